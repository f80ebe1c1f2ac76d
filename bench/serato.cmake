# Serato readers: transition memory from sessions, the now-playing poll on a
# large log, the folder catalogue.
kelvo_bench(bench_serato SOURCES ${CMAKE_CURRENT_LIST_DIR}/serato_bench.cc
  DEPS kelvo_serato kelvo_serato_schreiber)
