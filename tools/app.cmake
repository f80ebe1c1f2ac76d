# Programs of the app subsystem.

# The library locator on its own: prints what it finds.
kelvo_tool(finden SOURCES finden.cc DEPS kelvo_finden)
