# Tag factory: harvests over djay-shaped databases and Serato folders, the
# templates, real Serato crates, and the tags program as a child process.
kelvo_test(tags_it_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tags_ernte_test.cc ${CMAKE_CURRENT_LIST_DIR}/tags_programm_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/tags_engine_test.cc
  DEPS kelvo_tags kelvo_engine kelvo_djay_schreiber kelvo_serato_schreiber kelvo_testprozess)
if(KELVO_TESTS)
  add_dependencies(tags_it_test tags)
endif()

# The template editor's routes through the service's route table.
kelvo_test(tags_routen_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tags_routen_test.cc
  DEPS kelvo_service kelvo_tags kelvo_djay_schreiber kelvo_testprozess)
