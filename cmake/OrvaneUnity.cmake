# Batched compiles: each target's C++ sources are compiled in batches of
# ORV_UNITY_BATCH files, one translation unit a batch, so the heavy headers
# they share are parsed once a batch instead of once a file.
#
# CMake's own unity build names the sources by absolute paths; a batch file
# holding the checkout's path would make ccache miss in every new clone. These
# batch files include their sources by paths relative to themselves, which
# are the same in every clone whose build folder sits in the checkout.
#
# Left out of batches: generated sources, sources with flags of their own,
# sources that more than one target compiles, and any source whose
# ORV_UNITY_SKIP property is set (for a file whose file-local names cannot
# share a translation unit).

# All targets defined in DIR and the folders below it.
function(_orv_unity_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _orv_unity_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Absolute paths of TARGET's sources that may go into a batch.
function(_orv_unity_candidates target out)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(result)
  foreach(src IN LISTS sources)
    if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_filename_component(path "${src}" ABSOLUTE BASE_DIR "${dir}")
    string(FIND "${path}" "${CMAKE_BINARY_DIR}/" in_build)
    if(in_build EQUAL 0)
      continue()
    endif()
    get_source_file_property(generated "${path}" TARGET_DIRECTORY ${target} GENERATED)
    get_source_file_property(skip "${path}" TARGET_DIRECTORY ${target} ORV_UNITY_SKIP)
    get_source_file_property(options "${path}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    get_source_file_property(defines "${path}" TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
    get_source_file_property(flags "${path}" TARGET_DIRECTORY ${target} COMPILE_FLAGS)
    if(generated OR skip OR options OR defines OR flags)
      continue()
    endif()
    list(APPEND result "${path}")
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(orv_unity_batches)
  if(NOT ORV_UNITY_BATCH GREATER 1)
    return()
  endif()
  _orv_unity_targets(${CMAKE_SOURCE_DIR} targets)

  # A source that two targets compile stays a file of its own in both.
  set(seen)
  set(shared)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    _orv_unity_candidates(${target} candidates)
    set(cand_${target} ${candidates})
    foreach(path IN LISTS candidates)
      if(path IN_LIST seen)
        list(APPEND shared "${path}")
      else()
        list(APPEND seen "${path}")
      endif()
    endforeach()
  endforeach()

  set(batch_dir ${CMAKE_BINARY_DIR}/orvunity)
  foreach(target IN LISTS targets)
    set(files)
    foreach(path IN LISTS cand_${target})
      if(NOT path IN_LIST shared)
        list(APPEND files "${path}")
      endif()
    endforeach()
    list(LENGTH files count)
    if(count LESS 2)
      continue()
    endif()
    set(batch 0)
    set(content "")
    set(in_batch 0)
    foreach(path IN LISTS files)
      file(RELATIVE_PATH rel "${batch_dir}" "${path}")
      string(APPEND content "#include \"${rel}\"\n")
      math(EXPR in_batch "${in_batch} + 1")
      set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
      if(in_batch EQUAL ORV_UNITY_BATCH)
        _orv_unity_write(${target} ${batch} "${content}")
        math(EXPR batch "${batch} + 1")
        set(content "")
        set(in_batch 0)
      endif()
    endforeach()
    if(in_batch GREATER 0)
      _orv_unity_write(${target} ${batch} "${content}")
    endif()
  endforeach()
endfunction()

function(_orv_unity_write target batch content)
  set(file ${CMAKE_BINARY_DIR}/orvunity/${target}_${batch}.cpp)
  # Written only when it changes, so a new configure rebuilds nothing.
  file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
  target_sources(${target} PRIVATE ${file})
  # GCC warns of a file's anonymous-namespace types used by its own classes
  # (a test fixture and its TEST_F) whenever that file is an included one.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${file} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  endif()
endfunction()
