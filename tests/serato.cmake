# Serato subsystem: the writer of Serato-shaped files and tagged audio bytes
# (tests and benchmarks), the golden tests on real files and the fault tests.
if(KELVO_TESTS OR KELVO_BENCH)
  add_library(kelvo_serato_schreiber STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/serato_schreiber.cc)
  target_include_directories(kelvo_serato_schreiber PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(kelvo_serato_schreiber PRIVATE ${KELVO_WARNINGS})
endif()

kelvo_test(serato_golden_test
  SOURCES serato_golden_test.cc
  DEPS kelvo_serato kelvo_serato_schreiber)
kelvo_test(serato_fehler_test
  SOURCES serato_fehler_test.cc
  DEPS kelvo_serato kelvo_serato_schreiber PkgConfig::HTTPLIB)
kelvo_test(serato_programm_test
  SOURCES serato_programm_test.cc
  DEPS kelvo_serato_schreiber)
if(TARGET serato_programm_test)
  add_dependencies(serato_programm_test serato)
endif()
