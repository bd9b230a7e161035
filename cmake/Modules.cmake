# vnh_module(<target> DEPS <targets...>)
#   A static library from every .cpp/.c file below the calling folder. Headers are
#   included by their path below src/ ("platform/base/RunLoop.h").
function(vnh_module target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    # A module that has only headers so far.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_definitions(${target} PUBLIC VNH_DEFAULT_BUNDLE_DIR="${CMAKE_BINARY_DIR}/resources")
endfunction()

# vnh_tests(<target> DEPS <targets...> [LABELS <labels...>])
#   One GoogleTest executable from every .cpp below the calling folder, its tests
#   registered with ctest one by one.
function(vnh_tests target)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} test_support GTest::gmock)
  # The test folder, for golden files: __FILE__ may be relative (ccache's base dir).
  target_compile_definitions(${target} PRIVATE VNH_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  add_dependencies(${target} bundle)
  set(properties ENVIRONMENT "VNH_BUNDLE_DIR=${CMAKE_BINARY_DIR}/resources")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()

# vnh_fuzz_target(<name> SOURCES <files...> DEPS <targets...>)
#   A libFuzzer executable fuzz_<name> (built only in the fuzz tree). Its seed
#   corpus lives in fuzz/corpus/fuzz_<name>/.
function(vnh_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT VNH_FUZZ)
    return()
  endif()
  add_executable(fuzz_${name} ${ARG_SOURCES})
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY VNH_FUZZ_TARGETS fuzz_${name})
endfunction()

# vnh_benchmark(<name> SOURCES <files...> DEPS <targets...>)
#   A Google Benchmark executable bench_<name>; not run by the tests.
function(vnh_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(bench_${name} ${ARG_SOURCES})
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
