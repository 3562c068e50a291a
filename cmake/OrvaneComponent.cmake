# One static library per component folder under sources/. libOrvane.so takes
# every component whole; tests link only the components they exercise, so they
# can reach internal (hidden) names too.
set(ORV_WARNINGS -Wall -Wextra)
set(ORV_TEST_GROUPS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/OrvaneTestGroups.cmake)

# orv_component(<name> SOURCES ... [DEPS <components or libraries>...])
function(orv_component name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(orv_${name} STATIC ${A_SOURCES})
  target_include_directories(orv_${name} PUBLIC ${ORV_SOURCE_ROOT})
  target_compile_options(orv_${name} PRIVATE ${ORV_WARNINGS})
  target_link_libraries(orv_${name} PUBLIC ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY ORV_COMPONENTS orv_${name})
endfunction()

# orv_test(<component> SOURCES ... [DEPS ...] [LABELS ...] [SANITIZED_FILTER pattern]
#          [CASE_PROCESSES suite...] [SERIAL suite...])
# One GoogleTest executable per component. Each of its test suites runs as one
# CTest test, its cases in one process; the cases of the suites named after
# CASE_PROCESSES run each as its own test, for cases that need a fresh process
# (cmake/OrvaneTestGroups.cmake); the suites named after SERIAL run while no
# other test runs. In a sanitizer tree only the cases matching
# SANITIZED_FILTER (a GoogleTest filter) are registered, so long sessions run
# there only where they check threads or memory; such an executable is named
# in MAIN_SUITE_KEEPS in scripts/test.sh, since the main suite leaves to the
# sanitizer suites only the executables they run whole.
function(orv_test name)
  cmake_parse_arguments(A "" "SANITIZED_FILTER" "SOURCES;DEPS;LABELS;CASE_PROCESSES;SERIAL" ${ARGN})
  add_executable(test_${name} ${A_SOURCES})
  if(test_${name} IN_LIST ORV_TESTS_NOT_IN_ALL)
    set_property(TARGET test_${name} PROPERTY EXCLUDE_FROM_ALL TRUE)
  endif()
  # The tests' precompiled system headers first (tests/common/CMakeLists.txt).
  if(TARGET orv_testpch)
    target_compile_options(test_${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${ORV_TEST_PCH_HEADER}>")
    add_dependencies(test_${name} orv_testpch)
    if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
      set_property(TARGET test_${name} PROPERTY CXX_COMPILER_LAUNCHER
        env CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_PCH_EXTSUM=true ${CMAKE_CXX_COMPILER_LAUNCHER})
    endif()
  endif()
  target_compile_options(test_${name} PRIVATE ${ORV_WARNINGS})
  target_link_libraries(test_${name} PRIVATE ${A_DEPS} orv_testsupport)
  orv_paths(test_${name}
    ORV_TEST_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}"
    ORV_TEST_BINARY_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(labels unit ${A_LABELS})
  set(filter "")
  if(ORV_SANITIZE AND A_SANITIZED_FILTER)
    set(filter "${A_SANITIZED_FILTER}")
  endif()
  # The cases are listed when CTest starts, again only after the executable,
  # this file or the tree's cost table changed; an executable that was not
  # built (a sanitizer tree builds a few) has one unlabelled test that fails,
  # so "-L unit" skips it.
  # Each tree orders its suites by the times measured in its own kind of run.
  if(ORV_SANITIZE MATCHES "thread")
    set(costs ${CMAKE_SOURCE_DIR}/tests/costs/tsan.txt)
  elseif(ORV_SANITIZE MATCHES "address")
    set(costs ${CMAKE_SOURCE_DIR}/tests/costs/asan.txt)
  else()
    set(costs ${CMAKE_SOURCE_DIR}/tests/costs/main.txt)
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_include.cmake)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_tests.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(exe [=[$<TARGET_FILE:test_${name}>]=])
if(EXISTS \"\${exe}\")
  if(NOT EXISTS [=[${list_file}]=] OR \"\${exe}\" IS_NEWER_THAN [=[${list_file}]=]
     OR \"\${CMAKE_CURRENT_LIST_FILE}\" IS_NEWER_THAN [=[${list_file}]=]
     OR [=[${ORV_TEST_GROUPS_SCRIPT}]=] IS_NEWER_THAN [=[${list_file}]=]
     OR [=[${costs}]=] IS_NEWER_THAN [=[${list_file}]=])
    include([=[${ORV_TEST_GROUPS_SCRIPT}]=])
    orv_write_test_groups(EXECUTABLE \"\${exe}\" TARGET test_${name}
      OUTPUT [=[${list_file}]=] WORKING_DIRECTORY [=[${CMAKE_CURRENT_BINARY_DIR}]=]
      LABELS \"${labels}\" FILTER [=[${filter}]=] COSTS [=[${costs}]=]
      CASE_PROCESSES \"${A_CASE_PROCESSES}\" SERIAL \"${A_SERIAL}\")
  endif()
  include([=[${list_file}]=])
else()
  add_test(test_${name}_NOT_BUILT test_${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# orv_paths(<target> [PUBLIC] NAME VALUE [NAME VALUE...])
# Folders and files of the checkout or the build, each a const char* that the
# macro NAME stands for. The values live in a generated source of the target,
# not on its command line: a command line holding the checkout's path would
# make ccache compile every user of it again in each new clone.
function(orv_paths target)
  set(args ${ARGN})
  set(scope PRIVATE)
  list(GET args 0 first)
  if(first STREQUAL "PUBLIC")
    set(scope PUBLIC)
    list(POP_FRONT args)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/orvpaths)
  set(header "#pragma once\n")
  set(source "")
  while(args)
    list(POP_FRONT args name value)
    # Named after the target too: a library's paths never meet its users'.
    set(symbol orv_path_${target}_${name})
    string(APPEND header "extern const char* const ${symbol};\n#define ${name} ${symbol}\n")
    string(APPEND source "extern const char* const ${symbol} = \"${value}\";\n")
  endwhile()
  # A target may call this more than once: each call has its own pair.
  get_target_property(calls ${target} ORV_PATHS_CALLS)
  if(NOT calls)
    set(calls 0)
  endif()
  math(EXPR calls "${calls} + 1")
  set_target_properties(${target} PROPERTIES ORV_PATHS_CALLS ${calls})
  set(stem ${dir}/${target}_${calls})
  file(GENERATE OUTPUT ${stem}.h CONTENT "${header}")
  file(GENERATE OUTPUT ${stem}.cpp CONTENT "${source}")
  target_sources(${target} PRIVATE ${stem}.cpp)
  target_compile_options(${target} ${scope} "SHELL:-include ${stem}.h")
endfunction()
