kelvo_tool(backend SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/backend.cc DEPS kelvo_service)
