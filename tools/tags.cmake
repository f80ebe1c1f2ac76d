# The tag factory's harvest run: tags (no arguments).
kelvo_tool(tags SOURCES ${CMAKE_CURRENT_LIST_DIR}/tags.cc DEPS kelvo_tags)
