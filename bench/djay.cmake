# djay readers: FastCoder records, transition memory, file-location maps.
kelvo_bench(bench_djay SOURCES ${CMAKE_CURRENT_LIST_DIR}/djay_bench.cc
  DEPS kelvo_djay kelvo_djay_schreiber)
