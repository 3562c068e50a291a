# Run at build time (cmake -P): writes the build number and source revision
# into OUTPUT (a header) and, when given, OUTPUT_TEXT (the resource file
# buildInfo.txt), touching each only when it changed so nothing rebuilds
# needlessly. Inputs: SOURCE_DIR, OUTPUT, OUTPUT_TEXT (optional).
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

function(write_if_changed path content)
  set(old "")
  if(EXISTS "${path}")
    file(READ "${path}" old)
  endif()
  if(NOT "${old}" STREQUAL "${content}")
    file(WRITE "${path}" "${content}")
  endif()
endfunction()

write_if_changed("${OUTPUT}"
  "#pragma once\n#define ORV_BUILD_NUMBER \"${build_number}\"\n#define ORV_GIT_DESCRIBE \"${revision}\"\n")
if(OUTPUT_TEXT)
  write_if_changed("${OUTPUT_TEXT}" "BUILD: ${build_number}\nGIT_DESCRIBE: ${revision}\n")
endif()
