# Online enrichment: the fake music-information server and the tests that run
# the clients, the discovery and the bulk runs against it.
if(KELVO_TESTS OR KELVO_BENCH)
  add_library(kelvo_musik_fake STATIC ${CMAKE_CURRENT_LIST_DIR}/support/musik_fake.cc)
  target_include_directories(kelvo_musik_fake PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(kelvo_musik_fake PRIVATE ${KELVO_WARNINGS})
  target_link_libraries(kelvo_musik_fake PUBLIC kelvo_base PkgConfig::HTTPLIB Threads::Threads)
endif()

kelvo_test(online_it_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/online_klienten_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/online_entdecken_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/online_massen_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/online_katalog_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/online_funde_test.cc
  DEPS kelvo_online kelvo_dateien_jahr kelvo_musik_fake kelvo_testprozess kelvo_djay_schreiber)

# The online routes through the service's route table.
kelvo_test(online_routen_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/online_routen_test.cc
  DEPS kelvo_service kelvo_online kelvo_musik_fake kelvo_testprozess)
if(TARGET online_it_test)
  add_dependencies(online_it_test entdecken anreichern_schnell dateien_jahr)
endif()
