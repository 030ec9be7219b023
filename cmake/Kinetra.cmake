# Helpers shared by every folder's CMakeLists.

# kinetra_subdirectories(): adds every immediate subfolder that has a CMakeLists.txt.
function(kinetra_subdirectories)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# _kinetra_program(NAME PACKAGE SOURCES LIBS): an executable of the tree's own
# tests, fuzz targets and benchmarks, linked with LIBS and the framework PACKAGE
# (none when empty), told where the source tree and the Spine examples are.
function(_kinetra_program name package sources libs)
  if(package)
    find_package(${package} REQUIRED)
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${libs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  target_compile_definitions(${name} PRIVATE
    KINETRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KINETRA_SPINE_EXAMPLES="${KINETRA_SPINE_EXAMPLES}"
    KINETRA_SPINE_EXAMPLES4="${KINETRA_SPINE_EXAMPLES4}")
endfunction()

# kinetra_test(NAME SOURCES a.cpp ... LIBS lib ...)
# A GoogleTest executable whose cases CTest lists one by one.
function(kinetra_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  _kinetra_program(${name} GTest "${T_SOURCES}" "${T_LIBS};GTest::gtest;GTest::gmock;GTest::gtest_main")
  target_compile_definitions(${name} PRIVATE KINETRA_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    PROPERTIES TIMEOUT 600)
endfunction()

# kinetra_fuzz(NAME SOURCES a.cpp ... LIBS lib ... CORPUS dir)
# A libFuzzer entry point (LLVMFuzzerTestOneInput). In a normal build it is linked
# with a small driver that replays the corpus, and CTest runs it over the corpus
# under the sanitizers; with KINETRA_LIBFUZZER (clang) it is a real fuzzer.
function(kinetra_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  _kinetra_program(${name} "" "${F_SOURCES}" "${F_LIBS}")
  if(KINETRA_LIBFUZZER)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  endif()
  set_property(GLOBAL APPEND PROPERTY KINETRA_FUZZ_TARGETS "${name}|${F_CORPUS}")
  if(NOT KINETRA_LIBFUZZER)
    add_test(NAME fuzz.${name} COMMAND ${name} ${F_CORPUS})
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 900)
  endif()
endfunction()

# kinetra_bench(NAME [COUNT_ALLOCATIONS] SOURCES a.cpp ... LIBS lib ...)
# COUNT_ALLOCATIONS links bench/alloc_count.cpp (HeapAllocations()).
function(kinetra_bench name)
  cmake_parse_arguments(B "COUNT_ALLOCATIONS" "" "SOURCES;LIBS" ${ARGN})
  _kinetra_program(${name} benchmark "${B_SOURCES}" "${B_LIBS};benchmark::benchmark")
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  if(B_COUNT_ALLOCATIONS)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/alloc_count.cpp)
  endif()
endfunction()

# kinetra_library(NAME LIBS lib ...): a static library of every .cpp in the
# calling folder, whose headers its users include by name; none while the
# folder holds no source.
function(kinetra_library name)
  cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  endif()
endfunction()
