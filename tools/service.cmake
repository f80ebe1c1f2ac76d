kelvo_tool(backend SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/backend.cc DEPS kelvo_update)
add_dependencies(backend kelvo_backend kelvo_ressourcen kelvo_ladetest)
kelvo_tool(kelvo_ladetest SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/kelvo_ladetest.cc DEPS ${CMAKE_DL_LIBS})
kelvo_tool(code_bundle SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/code_bundle.cc DEPS kelvo_update)
