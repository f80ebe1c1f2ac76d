# The real service and app binaries started on free ports.
kelvo_test(service_it_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/service_it_test.cc
  DEPS kelvo_testprozess kelvo_base kelvo_store)
if(TARGET service_it_test)
  add_dependencies(service_it_test backend kelvo_ressourcen)
endif()

kelvo_test(fenster_it_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/fenster_it_test.cc
  DEPS kelvo_testprozess PkgConfig::HTTPLIB LABELS fenster TIMEOUT 180)
if(TARGET fenster_it_test)
  add_dependencies(fenster_it_test kelvo-dovar kelvo_fenster_gtk fenster_schliessen)
endif()

kelvo_test(update_it_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_it_test.cc
  DEPS kelvo_testprozess kelvo_konfig LABELS fenster TIMEOUT 300)
if(TARGET update_it_test)
  add_dependencies(update_it_test kelvo-dovar kelvo_backend kelvo_fenster_gtk fenster_schliessen
    code_bundle verdano_dev kelvo_ladetest bundle_lib_4)
endif()
