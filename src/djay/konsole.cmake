# The console live mode of the djay bridge (the `bridge` program's library).
# Included by the build files of the programs and tests that use it.
include_guard(GLOBAL)
kelvo_library(kelvo_konsole
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/konsole.cc
  DEPS kelvo_djay kelvo_keys kelvo_store kelvo_base)
