# Programs of the online subsystem.

# The live discovery for one title and the nightly library run:
# entdecken [artist title] | entdecken --anreichern [count] [--nurhit].
kelvo_tool(entdecken SOURCES ${CMAKE_CURRENT_LIST_DIR}/entdecken.cc DEPS kelvo_online)
