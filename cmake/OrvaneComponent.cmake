# One static library per component folder under sources/. libOrvane.so takes
# every component whole; tests link only the components they exercise, so they
# can reach internal (hidden) names too.
set(ORV_WARNINGS -Wall -Wextra)

# orv_component(<name> SOURCES ... [DEPS <components or libraries>...])
function(orv_component name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(orv_${name} STATIC ${A_SOURCES})
  target_include_directories(orv_${name} PUBLIC ${ORV_SOURCE_ROOT})
  target_compile_options(orv_${name} PRIVATE ${ORV_WARNINGS})
  target_link_libraries(orv_${name} PUBLIC ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY ORV_COMPONENTS orv_${name})
endfunction()

# orv_test(<component> SOURCES ... [DEPS ...] [LABELS ...])
# One GoogleTest executable per component; each case runs as its own CTest test.
function(orv_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(test_${name} ${A_SOURCES})
  target_compile_options(test_${name} PRIVATE ${ORV_WARNINGS})
  target_link_libraries(test_${name} PRIVATE ${A_DEPS} orv_testsupport)
  target_compile_definitions(test_${name} PRIVATE
    ORV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    ORV_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  set(labels unit ${A_LABELS})
  # Test discovery splits a list given in PROPERTIES and keeps only its first
  # label, so the labels are set by a file that CTest reads after discovery.
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    TEST_LIST test_${name}_TESTS
    DISCOVERY_TIMEOUT 60)
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_labels.cmake)
  file(WRITE ${labels_file}
    "if(test_${name}_TESTS)\n"
    "  set_tests_properties(\${test_${name}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
