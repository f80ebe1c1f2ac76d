# sync: the setup flow, the console program and the development back office,
# all as real binaries on loopback.
kelvo_test(sync_it_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_it_test.cc
  DEPS kelvo_testprozess kelvo_djay_schreiber kelvo_serato_schreiber kelvo_store kelvo_keys
       kelvo_base util)
if(TARGET sync_it_test)
  add_dependencies(sync_it_test backend rirovizova_sync verdano_dev kelvo_ressourcen)
endif()
