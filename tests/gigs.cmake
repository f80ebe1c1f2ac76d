# Gigs: the anlass program run on temporary databases, and the gig routes of
# the real service binary.
kelvo_test(gigs_it_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gigs_anlass_test.cc ${CMAKE_CURRENT_LIST_DIR}/gigs_routen_test.cc
  DEPS kelvo_testprozess kelvo_base kelvo_store)
if(TARGET gigs_it_test)
  add_dependencies(gigs_it_test anlass backend kelvo_ressourcen)
endif()
