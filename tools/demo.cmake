# The demo library generator (demo and browser tests). It builds the djay and
# Serato writers of the test support into itself, so it also builds where the
# tests are switched off (scripts/demo.sh uses the release build folder).
kelvo_tool(demo_daten SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_daten.cc
  ${PROJECT_SOURCE_DIR}/tests/support/djay_schreiber.cc
  ${PROJECT_SOURCE_DIR}/tests/support/serato_schreiber.cc
  DEPS kelvo_keys kelvo_store kelvo_base)
if(TARGET demo_daten)
  target_include_directories(demo_daten PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
endif()
