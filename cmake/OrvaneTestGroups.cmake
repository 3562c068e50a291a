# Read by CTest, not by the configure step: lists the cases of one GoogleTest
# executable and writes the CTest tests that run them into a file that the
# executable's include file then reads.
#
# By default each test suite of the executable is one CTest test, its cases
# run in one process: starting a test process loads some two hundred shared
# libraries, and a drawing test's first engine also loads the OpenGL driver
# and compiles its shaders, which later engines in the same process reuse.
# Suites whose cases need a process each (CASE_PROCESSES: start-up tests that
# set the process's environment and folders) get a CTest test per case. The
# tests are named after the executable's component: "menustates/Menus" for a
# suite, "engine/Startup.SecondFreeOnlyWarns" for a case. COST orders the
# run, largest first (CTest then ignores the times it measured itself): a
# test's seconds in COSTS (lines "name seconds", tests/costs/ written by
# scripts/test-costs.sh) or, for a suite not listed there, its case count.
#
# orv_write_test_groups(EXECUTABLE <path> TARGET <name> OUTPUT <file>
#   WORKING_DIRECTORY <dir> LABELS <labels> [FILTER <gtest filter>]
#   [COSTS <file>] [CASE_PROCESSES <suite>...] [SERIAL <suite>...])
# SERIAL suites run while no other test runs (RUN_SERIAL): cases that play
# sound on the wall clock against a frame-counted script.
function(orv_write_test_groups)
  cmake_parse_arguments(A "" "EXECUTABLE;TARGET;OUTPUT;WORKING_DIRECTORY;FILTER;COSTS" "LABELS;CASE_PROCESSES;SERIAL" ${ARGN})
  if(A_COSTS AND EXISTS "${A_COSTS}")
    file(STRINGS "${A_COSTS}" cost_lines)
    foreach(line IN LISTS cost_lines)
      if(line MATCHES "^([^ ]+) ([0-9.]+)$")
        set("cost_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
      endif()
    endforeach()
  endif()
  set(filter_arg)
  if(A_FILTER)
    set(filter_arg "--gtest_filter=${A_FILTER}")
  endif()
  execute_process(
    COMMAND "${A_EXECUTABLE}" --gtest_list_tests ${filter_arg}
    WORKING_DIRECTORY "${A_WORKING_DIRECTORY}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    # A test that fails and shows why, rather than a suite that silently
    # lost its cases.
    file(WRITE "${A_OUTPUT}"
      "add_test([=[${A_TARGET}_LISTING_FAILED]=] \"${CMAKE_COMMAND}\" -E echo [=[${A_EXECUTABLE} --gtest_list_tests: ${status} ${listing_errors}]=])\n"
      "set_tests_properties([=[${A_TARGET}_LISTING_FAILED]=] PROPERTIES WILL_FAIL TRUE LABELS \"${A_LABELS}\")\n")
    return()
  endif()

  # The listing: "Suite." lines, each followed by its "  Case" lines;
  # parameterised ones carry a "  # GetParam() = ..." or "# TypeParam = ..."
  # comment, which is not part of the name.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite "")
  set(count_suites 0)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "^[^ ]")
      if(NOT line MATCHES "\\.$")
        continue() # GoogleTest's own notes, such as "Running main() from ..."
      endif()
      string(REGEX REPLACE "\\.$" "" suite "${line}")
      list(APPEND suites "${suite}")
      set(key ${count_suites})
      math(EXPR count_suites "${count_suites} + 1")
      set(cases_${key})
    elseif(NOT suite STREQUAL "")
      string(STRIP "${line}" case)
      # Disabled cases stay out, as GoogleTest leaves them out of a run.
      if(suite MATCHES "^DISABLED_" OR case MATCHES "^DISABLED_")
        continue()
      endif()
      list(APPEND cases_${key} "${case}")
    endif()
  endforeach()

  string(REGEX REPLACE "^test_" "" component "${A_TARGET}")
  set(script "")
  # Appends to the caller's script one CTest test running the cases that
  # SELECTION names.
  function(orv_append_group_test name selection properties)
    string(APPEND script
      "add_test([=[${name}]=] \"${A_EXECUTABLE}\" [=[--gtest_filter=${selection}]=])\n"
      "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${A_WORKING_DIRECTORY}]=] LABELS \"${A_LABELS}\" ${properties})\n")
    set(script "${script}" PARENT_SCOPE)
  endfunction()
  set(skip "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
  set(key -1)
  foreach(suite IN LISTS suites)
    math(EXPR key "${key} + 1")
    list(LENGTH cases_${key} count)
    if(count EQUAL 0)
      continue()
    endif()
    # (CTest reads this without the policies that allow IN_LIST.)
    list(FIND A_CASE_PROCESSES "${suite}" case_processes)
    if(NOT case_processes EQUAL -1)
      foreach(case IN LISTS cases_${key})
        set(name "${component}/${suite}.${case}")
        set(properties "${skip}")
        if(DEFINED "cost_${name}")
          string(APPEND properties " COST ${cost_${name}}")
        endif()
        orv_append_group_test("${name}" "${suite}.${case}" "${properties}")
      endforeach()
      continue()
    endif()
    set(name "${component}/${suite}")
    if(A_FILTER)
      # Only the cases the filter kept.
      list(TRANSFORM cases_${key} PREPEND "${suite}.")
      list(JOIN cases_${key} ":" selection)
    else()
      set(selection "${suite}.*")
    endif()
    # A case that skips itself shows as skipped only in a test of one case:
    # in a larger one the pattern would hide a failure beside it.
    set(properties "")
    if(count EQUAL 1)
      set(properties "${skip}")
    endif()
    if(DEFINED "cost_${name}")
      string(APPEND properties " COST ${cost_${name}}")
    elseif(count GREATER 1)
      string(APPEND properties " COST ${count}")
    endif()
    list(FIND A_SERIAL "${suite}" serial)
    if(NOT serial EQUAL -1)
      string(APPEND properties " RUN_SERIAL TRUE")
    endif()
    orv_append_group_test("${name}" "${selection}" "${properties}")
  endforeach()
  file(WRITE "${A_OUTPUT}" "${script}")
endfunction()
