# Engine: the real service on a generated library of 100,000 titles; /jetzt
# and /fuer over loopback, resident memory and start-up time.
kelvo_bench(bench_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cc
  DEPS kelvo_testprozess kelvo_djay_schreiber kelvo_store kelvo_keys kelvo_base)
if(TARGET bench_engine)
  add_dependencies(bench_engine backend kelvo_ressourcen)
endif()
