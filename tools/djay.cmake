# Programs of the djay subsystem.

# The catalogue run from djay's analysis: katalog_neu [--genre N].
kelvo_tool(katalog_neu SOURCES ${CMAKE_CURRENT_LIST_DIR}/katalog_neu.cc DEPS kelvo_djay kelvo_online)
