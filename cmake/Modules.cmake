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
  # Eight files to a compile unit, as the tests are (see vnh_tests): names
  # private to a file must differ within a module. The C files (the crash
  # reporter's) are compiled alone: each sets its own feature macros before its
  # first include, and they are quick to compile anyway. So is a file that
  # includes Xlib, whose macros would break the files after it.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} xlib REGEX "^#include <X11/" LIMIT_COUNT 1)
    if(source MATCHES "\\.c$" OR xlib)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# vnh_tests(<target> DEPS <targets...> [LABELS <labels...>]
#           [LABELLED <labels> <gtest filter> [<labels> <gtest filter>...]])
#   One GoogleTest executable from every .cpp below the calling folder, its tests
#   registered with ctest one by one. LABELLED gives the tests a filter matches
#   ("Suite.*:Other.Test") labels of their own as well (one, or several in one
#   argument separated by blanks: "window sanitized_window"), so that a run can
#   leave them out (ctest -LE <label>) or pick them (ctest -L <label>). The
#   filters must not overlap.
function(vnh_tests target)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS;LABELLED" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  # The sanitized run leaves out the signal tests (scripts/test-sanitized), so
  # its tree has no executable that holds nothing else, nor its tests.
  if(VNH_SANITIZE AND "crash_signals" IN_LIST ARG_LABELS)
    return()
  endif()
  add_executable(${target} ${sources})
  set_property(GLOBAL APPEND PROPERTY VNH_TEST_TARGETS ${target})
  # The test files are compiled eight to a unit: most of a test file's compile
  # time is spent on the same headers (GoogleTest's, the platform's), and the
  # build's time on a two-core CI machine is mostly the tests'. Names private to
  # a test file must therefore differ between the files of one folder. A file
  # that includes Xlib is compiled alone: its macros (None, Bool, Status) would
  # break the files after it.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # The tests' own code is optimised less than the code it tests, which keeps
  # its level: optimising it took a quarter of a test unit's compile time in
  # the Release tree (-O1 runs the tests as fast as -O3 did) and two fifths in
  # the sanitized one (-O0 there; a few CPU-bound tests run slower).
  if(VNH_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  else()
    target_compile_options(${target} PRIVATE -O1)
  endif()
  foreach(source IN LISTS sources)
    file(STRINGS ${source} xlib REGEX "^#include <X11/" LIMIT_COUNT 1)
    if(xlib)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} test_support GTest::gmock)
  # The test folder, for golden files: __FILE__ may be relative (ccache's base dir).
  target_compile_definitions(${target} PRIVATE VNH_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  # Where a test keeps what it leaves for people to look at (pictures of a run).
  target_compile_definitions(${target} PRIVATE VNH_TEST_ARTIFACT_DIR="${CMAKE_BINARY_DIR}/test-artifacts/${target}")
  add_dependencies(${target} bundle)
  set(properties ENVIRONMENT "VNH_BUNDLE_DIR=${CMAKE_BINARY_DIR}/resources")
  set(rest "")
  set(index 0)
  while(ARG_LABELLED)
    list(POP_FRONT ARG_LABELLED label filter)
    if(NOT filter)
      message(FATAL_ERROR "vnh_tests(${target}): LABELLED ${label} needs a gtest filter")
    endif()
    string(REPLACE " " ";" label "${label}")
    set(labels ${ARG_LABELS} ${label})
    math(EXPR index "${index} + 1")
    set(list ${target}_LABELLED_${index})
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_FILTER "${filter}" TEST_LIST ${list}
                         PROPERTIES ${properties} LABELS "${labels}")
    list(LENGTH labels count)
    if(count GREATER 1)
      # A list does not survive the discovery as one property value: the labels
      # are set once ctest has read the tests the filter found.
      set(script "${CMAKE_CURRENT_BINARY_DIR}/${list}.cmake")
      file(WRITE "${script}" "foreach(test IN LISTS ${list})\n"
                             "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\n"
                             "endforeach()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
    endif()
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
#   corpus lives in fuzz/corpus/fuzz_<name>/; a dictionary fuzz_<name>.dict
#   beside its sources is passed to it by support/FuzzDefaults.h.
function(vnh_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT VNH_FUZZ)
    return()
  endif()
  add_executable(fuzz_${name} ${ARG_SOURCES})
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/fuzz)
  # The target's dictionary, when it has one, comes along (support/FuzzDefaults.h).
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_${name}.dict)
    target_compile_definitions(fuzz_${name} PRIVATE VNH_FUZZ_DICTIONARY="${CMAKE_CURRENT_SOURCE_DIR}/fuzz_${name}.dict")
  endif()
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
