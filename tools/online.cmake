# Programs of the online subsystem.

# The live discovery for one title and the nightly library run:
# entdecken [artist title] | entdecken --anreichern [count] [--nurhit].
kelvo_tool(entdecken SOURCES ${CMAKE_CURRENT_LIST_DIR}/entdecken.cc DEPS kelvo_online)

# The parallel bulk run: anreichern_schnell [count [workers]].
kelvo_tool(anreichern_schnell SOURCES ${CMAKE_CURRENT_LIST_DIR}/anreichern_schnell.cc
  DEPS kelvo_online)

# The file-year run: dateien_jahr [folder ...].
kelvo_tool(dateien_jahr SOURCES ${CMAKE_CURRENT_LIST_DIR}/dateien_jahr.cc DEPS kelvo_dateien_jahr)
