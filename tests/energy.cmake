# The console live mode of the djay bridge: its memory, suggestions and
# display, and the `bridge` program against djay-shaped and learned
# databases. (The energy analyser's own tests lie beside its code.)
include(${PROJECT_SOURCE_DIR}/src/djay/konsole.cmake)
kelvo_test(bridge_konsole_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_konsole_test.cc
  DEPS kelvo_konsole kelvo_djay_schreiber kelvo_testprozess)
if(TARGET bridge_konsole_test)
  add_dependencies(bridge_konsole_test bridge)
endif()
