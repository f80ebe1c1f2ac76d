# djay readers of outside bytes.
kelvo_fuzz(fuzz_fastcoder SOURCES ${CMAKE_CURRENT_LIST_DIR}/fastcoder.cc DEPS kelvo_djay)
kelvo_fuzz(fuzz_djay_roh SOURCES ${CMAKE_CURRENT_LIST_DIR}/djay_roh.cc DEPS kelvo_djay)
