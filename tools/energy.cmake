# Programs of the energy analyser and the console live mode.

# The measurement run: energie [limit].
kelvo_tool(energie SOURCES ${CMAKE_CURRENT_LIST_DIR}/energie.cc DEPS kelvo_energy)
if(TARGET energy_test)
  add_dependencies(energy_test energie)
endif()

# The console live mode of the djay bridge: bridge [--replay].
include(${PROJECT_SOURCE_DIR}/src/djay/konsole.cmake)
kelvo_tool(bridge SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge.cc DEPS kelvo_konsole)
