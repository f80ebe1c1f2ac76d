# Engine: the real service on a djay-shaped library (end to end), and the
# stress test of requests against the refresh thread and library reloads.
kelvo_test(engine_it_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_it_test.cc
  DEPS kelvo_testprozess kelvo_djay_schreiber kelvo_serato_schreiber kelvo_store kelvo_base
       PkgConfig::HTTPLIB)
kelvo_test(engine_stress_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_stress_test.cc
  DEPS kelvo_testprozess kelvo_djay_schreiber kelvo_store kelvo_base LABELS concurrency)
foreach(_t engine_it_test engine_stress_test)
  if(TARGET ${_t})
    add_dependencies(${_t} backend kelvo_ressourcen)
  endif()
endforeach()
