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
  DEPS kelvo_djay kelvo_djay_schreiber)
