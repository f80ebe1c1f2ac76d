# Gigs: the anlass program run on temporary databases.
kelvo_test(gigs_it_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/gigs_anlass_test.cc
  DEPS kelvo_testprozess kelvo_base kelvo_store)
if(TARGET gigs_it_test)
  add_dependencies(gigs_it_test anlass)
endif()
