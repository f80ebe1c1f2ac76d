# The desktop app: start-up sequence and the run-time loaded window module.
kelvo_library(kelvo_app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app.cc ${CMAKE_CURRENT_LIST_DIR}/fenster_modul.cc
  DEPS kelvo_service kelvo_finden kelvo_konfig ${CMAKE_DL_LIBS})

pkg_check_modules(WEBKIT IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
if(WEBKIT_FOUND)
  add_library(kelvo_fenster_gtk MODULE ${CMAKE_CURRENT_LIST_DIR}/fenster_gtk.cc)
  set_target_properties(kelvo_fenster_gtk PROPERTIES PREFIX "lib")
  target_include_directories(kelvo_fenster_gtk PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(kelvo_fenster_gtk PRIVATE ${KELVO_WARNINGS} -Wno-deprecated-declarations)
  target_link_libraries(kelvo_fenster_gtk PRIVATE PkgConfig::WEBKIT)
else()
  add_custom_target(kelvo_fenster_gtk)
  message(WARNING "WebKitGTK 4.1 not found: the app will print the install hint")
endif()

kelvo_test(app_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_test.cc DEPS kelvo_app)
