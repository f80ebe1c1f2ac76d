# Programs of the gigs subsystem.

# The occasion-profile run: rebuilds track_anlass from the linked history.
kelvo_tool(anlass SOURCES ${CMAKE_CURRENT_LIST_DIR}/anlass.cc DEPS kelvo_gigs)
