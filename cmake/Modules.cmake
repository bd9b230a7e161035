# The module graph (cmake/module-graph.txt): per module, the modules it may use.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/module-graph.txt vnh_graph_lines REGEX "^[a-z_0-9]+ ")
foreach(line IN LISTS vnh_graph_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(REGEX MATCHALL "[^ \t]+" words "${line}")
  list(POP_FRONT words name folder)
  if(NOT name STREQUAL "backend" AND NOT name STREQUAL "cycles")
    set_property(GLOBAL PROPERTY VNH_GRAPH_${name} "${words}")
    set_property(GLOBAL APPEND PROPERTY VNH_GRAPH_MODULES ${name})
  endif()
endforeach()

# Fails the configuration when a module links one of ours outside what the graph
# lets it use (directly or through the modules it names).
function(vnh_check_module_deps target)
  get_property(known GLOBAL PROPERTY VNH_GRAPH_MODULES)
  if(NOT target IN_LIST known)
    message(FATAL_ERROR "${target} has no line in cmake/module-graph.txt; add one naming what it may use")
  endif()
  get_property(pending GLOBAL PROPERTY VNH_GRAPH_${target})
  set(allowed "")
  while(pending)
    list(POP_FRONT pending next)
    if(NOT next IN_LIST allowed)
      list(APPEND allowed ${next})
      get_property(more GLOBAL PROPERTY VNH_GRAPH_${next})
      list(APPEND pending ${more})
    endif()
  endwhile()
  foreach(dep IN LISTS ARGN)
    if(dep IN_LIST known AND NOT dep IN_LIST allowed)
      message(FATAL_ERROR "${target} may not link ${dep}: see cmake/module-graph.txt")
    endif()
  endforeach()
endfunction()

# vnh_module(<target> DEPS <targets...> [PRIVATE_DEPS <targets...>])
#   A static library from every .cpp/.c file below the calling folder. Headers are
#   included by their path below src/ ("platform/base/RunLoop.h"). Our modules
#   among the DEPS must be ones the module graph lets it use.
function(vnh_module target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  vnh_check_module_deps(${target} ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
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
endfunction()

# vnh_tests(<target> DEPS <targets...> [LABELS <labels...>]
#           [LABELLED <label> <gtest filter> [<label> <gtest filter>...]])
#   One GoogleTest executable from every .cpp below the calling folder, its tests
#   registered with ctest one by one. LABELLED gives the tests a filter matches
#   ("Suite.*:Other.Test") a label of their own as well, so that a run can leave
#   them out (ctest -LE <label>).
function(vnh_tests target)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS;LABELLED" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  set_property(GLOBAL APPEND PROPERTY VNH_TEST_TARGETS ${target})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} test_support GTest::gmock)
  # The test folder, for golden files: __FILE__ may be relative (ccache's base dir).
  target_compile_definitions(${target} PRIVATE VNH_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  # Where a test keeps what it leaves for people to look at (pictures of a run).
  target_compile_definitions(${target} PRIVATE VNH_TEST_ARTIFACT_DIR="${CMAKE_BINARY_DIR}/test-artifacts/${target}")
  add_dependencies(${target} bundle)
  set(properties ENVIRONMENT "VNH_BUNDLE_DIR=${CMAKE_BINARY_DIR}/resources")
  set(rest "")
  while(ARG_LABELLED)
    list(POP_FRONT ARG_LABELLED label filter)
    if(NOT filter)
      message(FATAL_ERROR "vnh_tests(${target}): LABELLED ${label} needs a gtest filter")
    endif()
    set(labels ${ARG_LABELS} ${label})
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_FILTER "${filter}"
                         PROPERTIES ${properties} LABELS "${labels}")
    string(APPEND rest ":${filter}")
  endwhile()
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(rest)
    # The others: everything the filters above did not take.
    string(SUBSTRING "${rest}" 1 -1 rest)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_FILTER "-${rest}" PROPERTIES ${properties})
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
  endif()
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
