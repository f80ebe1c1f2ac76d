# Shared test support: child processes, temporary folders, raw HTTP.
if(KELVO_TESTS OR KELVO_BENCH)
  add_library(kelvo_testprozess STATIC support/prozess.cc)
  target_include_directories(kelvo_testprozess PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(kelvo_testprozess PRIVATE ${KELVO_WARNINGS})
endif()
