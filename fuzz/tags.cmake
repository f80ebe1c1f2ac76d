# The crate reader of the tag factory on arbitrary bytes.
kelvo_fuzz(fuzz_tags_crate SOURCES ${CMAKE_CURRENT_LIST_DIR}/tags_crate.cc DEPS kelvo_tags)
