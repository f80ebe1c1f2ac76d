kelvo_tool(serato SOURCES serato.cc DEPS kelvo_serato)
