# The self-update of the logic layer and the loader of the service library.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
kelvo_library(kelvo_update
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/update.cc ${CMAKE_CURRENT_LIST_DIR}/bundle.cc
          ${CMAKE_CURRENT_LIST_DIR}/signatur.cc ${CMAKE_CURRENT_LIST_DIR}/dienst.cc
  DEPS kelvo_konfig kelvo_base OpenSSL::Crypto PkgConfig::LIBZIP ${CMAKE_DL_LIBS})
kelvo_test(update_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_test.cc
  DEPS kelvo_update kelvo_testprozess PkgConfig::HTTPLIB PkgConfig::LIBZIP)
if(TARGET update_test)
  add_dependencies(update_test kelvo_ladetest bundle_lib_1 bundle_lib_2 bundle_lib_3)
endif()

# The desktop app: start-up sequence and the run-time loaded window module.
kelvo_library(kelvo_app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app.cc ${CMAKE_CURRENT_LIST_DIR}/fenster_modul.cc
  DEPS kelvo_update kelvo_finden kelvo_konfig kelvo_sync ${CMAKE_DL_LIBS})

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
