# Shared test support: child processes, temporary folders, raw HTTP.
if(KELVO_TESTS OR KELVO_BENCH)
  add_library(kelvo_testprozess STATIC support/prozess.cc)
  target_include_directories(kelvo_testprozess PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(kelvo_testprozess PRIVATE ${KELVO_WARNINGS})
endif()

# Closes a window the way a window manager's close button does (X11).
pkg_check_modules(X11 IMPORTED_TARGET x11)
if(X11_FOUND AND KELVO_TESTS)
  add_executable(fenster_schliessen support/fenster_schliessen.c)
  target_link_libraries(fenster_schliessen PRIVATE PkgConfig::X11)
endif()

# Stand-ins for the service library inside test bundles of the self-update.
if(KELVO_TESTS)
  foreach(_art 1 2 3 4)
    add_library(bundle_lib_${_art} MODULE support/bundle_lib.cc)
    target_compile_definitions(bundle_lib_${_art} PRIVATE BUNDLE_ART=${_art})
    set_target_properties(bundle_lib_${_art} PROPERTIES PREFIX "")
  endforeach()
endif()
