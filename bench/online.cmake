# Online enrichment: the parallel bulk run against the fake music-information
# server with a 100 ms answer delay (1 and 6 workers), and the key groups of
# 20,000 online finds.
kelvo_bench(bench_online SOURCES ${CMAKE_CURRENT_LIST_DIR}/online_bench.cc
  DEPS kelvo_online kelvo_musik_fake kelvo_testprozess kelvo_store kelvo_keys)
