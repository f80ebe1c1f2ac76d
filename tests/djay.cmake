# djay: the test-support writer of djay-shaped databases and the tests that
# read real djay blobs or put djay's database under load.
if(KELVO_TESTS OR KELVO_BENCH)
  kelvo_library(kelvo_djay_schreiber
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/support/djay_schreiber.cc
    DEPS kelvo_store kelvo_base)
  target_include_directories(kelvo_djay_schreiber PUBLIC ${CMAKE_CURRENT_LIST_DIR})
endif()

kelvo_test(djay_integration_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/djay_golden_test.cc ${CMAKE_CURRENT_LIST_DIR}/djay_fehler_test.cc
          ${CMAKE_CURRENT_LIST_DIR}/djay_programm_test.cc
  DEPS kelvo_djay kelvo_djay_schreiber)
if(TARGET djay_integration_test)
  add_dependencies(djay_integration_test katalog_neu)
endif()

# The fuzz entry points, renamed so both link into one test that runs them on
# their seed corpora.
kelvo_test(djay_fuzz_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/djay_fuzz_test.cc
          ${PROJECT_SOURCE_DIR}/fuzz/fastcoder.cc ${PROJECT_SOURCE_DIR}/fuzz/djay_roh.cc
  DEPS kelvo_djay)
set_source_files_properties(${PROJECT_SOURCE_DIR}/fuzz/fastcoder.cc PROPERTIES
  COMPILE_DEFINITIONS LLVMFuzzerTestOneInput=kelvo_fuzz_fastcoder)
set_source_files_properties(${PROJECT_SOURCE_DIR}/fuzz/djay_roh.cc PROPERTIES
  COMPILE_DEFINITIONS LLVMFuzzerTestOneInput=kelvo_fuzz_djay_roh)
