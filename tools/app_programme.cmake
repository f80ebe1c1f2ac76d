kelvo_tool(kelvo-dovar SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/kelvo_dovar.cc DEPS kelvo_app)
add_dependencies(kelvo-dovar kelvo_fenster_gtk kelvo_ressourcen kelvo_backend kelvo_ladetest)
