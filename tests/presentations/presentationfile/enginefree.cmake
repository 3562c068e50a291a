# cmake -DBINARIES="a|b" -P enginefree.cmake: fails when one of the
# binaries, linked from the file targets only, holds code of the engine or
# of the exercises' played half (what the linker pulled in, by nm).
string(REPLACE "|" ";" binaries "${BINARIES}")
set(pattern " (Core|HUD|MenuStateMachine|VirtualDisplay|GeometryRenderer|Toolchain|VoxelProject|OVApplication)::|CreatePlayedExercise|IExercise::ClearHudText")
foreach(binary IN LISTS binaries)
  if(NOT EXISTS "${binary}")
    message(FATAL_ERROR "no ${binary}")
  endif()
  execute_process(COMMAND nm -C --defined-only "${binary}" COMMAND grep -E -m 3 "${pattern}"
    OUTPUT_VARIABLE found RESULTS_VARIABLE results)
  # grep stops nm after its matches; nm's status counts only without them.
  list(GET results 0 nm)
  if(NOT found STREQUAL "")
    message(FATAL_ERROR "${binary} holds engine code, such as:\n${found}")
  elseif(NOT nm EQUAL 0)
    message(FATAL_ERROR "nm could not read ${binary}")
  endif()
endforeach()
