# Energy analyser: the measurement of 90 s of audio, one decoder run, and
# measurement runs over 50 generated files with one and with all cores.
kelvo_bench(bench_energy SOURCES ${CMAKE_CURRENT_LIST_DIR}/energy_bench.cc DEPS kelvo_energy)
