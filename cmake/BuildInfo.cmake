# Run at build time (cmake -P): writes the build number and source revision
# into OUTPUT, touching it only when they changed so nothing rebuilds needlessly.
# Inputs: SOURCE_DIR, OUTPUT.
set(build_number "$ENV{ORVANE_BUILD_NUMBER}")
if(build_number STREQUAL "")
  set(build_number "local")
endif()
execute_process(COMMAND git describe --always --dirty --tags
  WORKING_DIRECTORY "${SOURCE_DIR}"
  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE git_result ERROR_QUIET)
if(NOT git_result EQUAL 0 OR revision STREQUAL "")
  set(revision "unknown")
endif()
set(content "#pragma once\n#define ORV_BUILD_NUMBER \"${build_number}\"\n#define ORV_GIT_DESCRIBE \"${revision}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT "${old}" STREQUAL "${content}")
  file(WRITE "${OUTPUT}" "${content}")
endif()
