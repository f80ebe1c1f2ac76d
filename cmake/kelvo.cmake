# Helpers shared by every subsystem's CMakeLists.
include(GoogleTest)

# Warnings are errors in the project's own code; system headers stay quiet.
set(KELVO_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
# GCC 12 reports std::variant and std::optional members as "maybe
# uninitialized", and std::string copies as overlapping or overflowing, at
# -O2/-O3 where they are not (known false positives of that release).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND KELVO_WARNINGS -Wno-maybe-uninitialized -Wno-restrict -Wno-stringop-overflow
       -Wno-stringop-overread -Wno-array-bounds)
endif()

# kelvo_library(name SOURCES a.cc b.cc DEPS other libs)
function(kelvo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${KELVO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# kelvo_test(name SOURCES a_test.cc DEPS libs [LABELS l] [FIXTURES f]) — one
# GoogleTest executable whose cases CTest discovers when the tests run.
# FIXTURES names CTest fixtures the cases need (e.g. "postgres", the
# throwaway PostgreSQL cluster whose URI is in KELVO_PG_URI_DATEI).
function(kelvo_test name)
  if(NOT KELVO_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS;FIXTURES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KELVO_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    KELVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KELVO_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    KELVO_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    KELVO_PG_URI_DATEI="${CMAKE_BINARY_DIR}/pg/uri")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Only the properties that have a value: an empty one would vanish from the
  # list and shift the next name into its place.
  set(_eigenschaften TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND _eigenschaften LABELS "${ARG_LABELS}")
  endif()
  if(ARG_FIXTURES)
    list(APPEND _eigenschaften FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${_eigenschaften})
endfunction()

# kelvo_tool(name SOURCES main.cc DEPS libs) — a thin command-line program.
function(kelvo_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${KELVO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# kelvo_fuzz(name SOURCES f.cc DEPS libs) — a libFuzzer target (clang only).
# fuzz/run.sh runs it briefly on its corpus fuzz/corpus/<name>/.
function(kelvo_fuzz name)
  if(NOT KELVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${KELVO_WARNINGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# kelvo_bench(name SOURCES b.cc DEPS libs) — a Google Benchmark program that
# prints figures; scripts/bench.sh runs them all.
function(kelvo_bench name)
  if(NOT KELVO_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KELVO_WARNINGS})
  target_compile_definitions(${name} PRIVATE KELVO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
