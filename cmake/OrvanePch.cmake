# Precompiled headers: a target of its own compiles a set of headers once,
# and the test executables (or the components) reuse it instead of parsing
# those headers in every translation unit.
#
# A compiler takes a precompiled header only when the flags that shape it
# match those it was made with: -fPIE or -fPIC, the sanitizers, whether it
# optimises, and the macros the headers look at. So each set is made by a
# target of the same kind as its users, in the folder whose compile options
# they share, and users link the same libraries (orv_pch_<name>_usage) for the
# same definitions. -Winvalid-pch (CMake's default) names any mismatch.
#
# On by default with GCC only. ccache cannot share clang's precompiled headers
# between clones: clang 14 writes the absolute paths of their headers into
# them, and ccache 4.7 hashes the absolute path after -Xclang -include, so a
# fresh clone would build the sanitizer trees cold where it now hits.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(_orv_pch_default ON)
else()
  set(_orv_pch_default OFF)
endif()
option(ORV_PCH "Precompile the headers that most tests and components include" ${_orv_pch_default})

# GCC takes a precompiled header only for the first -include of the command
# line. CMake puts its -include after the target's options, where orv_paths'
# headers stand already, so orv_pch_use() puts it first instead; a second
# -include of it would make ccache 4.7 refuse the compile ("multiple input
# files"), so CMake adds none (-Winvalid-pch stays).
if(ORV_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH "")
endif()

# orv_pch(<name> EXECUTABLE|LIBRARY HEADERS <header>... [INCLUDES <dir>...]
#         [LIBRARIES <lib>...])
# Creates orv_pch_<name>, whose precompiled headers orv_pch_use() hands on;
# its users get the include folders and the libraries' usage requirements too.
# Headers of the checkout are named in quotes as found on the include path
# ([["common/testsupport.h"]]), so no checkout's path ends up in the
# generated header and ccache hits in every clone.
function(orv_pch name kind)
  if(NOT ORV_PCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "HEADERS;LIBRARIES;INCLUDES" ${ARGN})
  set(target orv_pch_${name})
  add_library(${target}_usage INTERFACE)
  target_include_directories(${target}_usage INTERFACE ${A_INCLUDES})
  target_link_libraries(${target}_usage INTERFACE ${A_LIBRARIES})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  if(kind STREQUAL "EXECUTABLE")
    file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
    add_executable(${target} EXCLUDE_FROM_ALL ${source})
  else()
    file(CONFIGURE OUTPUT ${source} CONTENT "// Only its precompiled headers are used.\n")
    add_library(${target} STATIC EXCLUDE_FROM_ALL ${source})
  endif()
  target_compile_options(${target} PRIVATE ${ORV_WARNINGS}
    # Without timestamps in it, a clang PCH that ccache hands back is not
    # taken for stale because its headers were checked out again.
    "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
  target_link_libraries(${target} PRIVATE ${target}_usage)
  target_precompile_headers(${target} PRIVATE ${A_HEADERS})
endfunction()

# orv_pch_use(<target> <name>): TARGET's C++ sources use orv_pch_<name>'s
# precompiled headers (nothing when ORV_PCH is off).
function(orv_pch_use target name)
  set(creator orv_pch_${name})
  if(NOT ORV_PCH OR NOT TARGET ${creator})
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${creator})
  target_link_libraries(${target} PRIVATE ${creator}_usage)
  # The headers are C++ only; CMake would look for a C set too.
  get_target_property(sources ${target} SOURCES)
  foreach(src IN LISTS sources)
    if(src MATCHES "\\.c$")
      set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  # With GCC the set's -include goes first (see above).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    get_target_property(dir ${creator} BINARY_DIR)
    target_compile_options(${target} BEFORE PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${dir}/CMakeFiles/${creator}.dir/cmake_pch.hxx>")
  endif()
endfunction()
