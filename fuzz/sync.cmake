kelvo_fuzz(fuzz_konfig SOURCES ${CMAKE_CURRENT_LIST_DIR}/konfig.cc DEPS kelvo_konfig)
