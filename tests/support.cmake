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
