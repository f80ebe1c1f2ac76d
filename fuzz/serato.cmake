# Serato readers of outside bytes.
kelvo_fuzz(fuzz_serato_chunks SOURCES ${CMAKE_CURRENT_LIST_DIR}/serato_chunks.cc DEPS kelvo_serato)
kelvo_fuzz(fuzz_serato_bibliothek SOURCES ${CMAKE_CURRENT_LIST_DIR}/serato_bibliothek.cc DEPS kelvo_serato)
kelvo_fuzz(fuzz_serato_tags SOURCES ${CMAKE_CURRENT_LIST_DIR}/serato_tags.cc DEPS kelvo_serato)
