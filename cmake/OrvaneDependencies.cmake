# Third-party libraries, all from Debian packages (scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(glm REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(Boost REQUIRED COMPONENTS filesystem regex)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
# Argon2id for the keys of a session's access code
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(ZLIB REQUIRED)
# Debian's Python 3.11 with numpy: the embedded interpreter, and the host of
# the generated module. Named outright: another python3 may come first on
# the PATH.
set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Debian's python3")
find_package(Python3 3.11 EXACT REQUIRED COMPONENTS Interpreter Development.Embed Development.Module NumPy)
find_package(SWIG 4.1 REQUIRED COMPONENTS python)
# Zarr chunk codecs.
pkg_check_modules(BLOSC REQUIRED IMPORTED_TARGET blosc)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
find_package(pugixml REQUIRED)
# The command socket's listener and dialer.
find_package(nng 1.5 CONFIG REQUIRED)
# Imaris and TCF files (Debian's thread-safe serial build, C API only).
pkg_check_modules(HDF5 REQUIRED IMPORTED_TARGET hdf5)

# LevelDB: Debian's CMake package names a snappy development library that the
# shared library does not need at link time, so the library is found directly.
if(NOT TARGET Orv::leveldb)
  find_path(LEVELDB_INCLUDE_DIR leveldb/db.h REQUIRED)
  find_library(LEVELDB_LIBRARY leveldb REQUIRED)
  add_library(Orv::leveldb UNKNOWN IMPORTED GLOBAL)
  set_target_properties(Orv::leveldb PROPERTIES
    IMPORTED_LOCATION ${LEVELDB_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${LEVELDB_INCLUDE_DIR})
endif()

# The orvane command's argument parser (header-only).
find_package(CLI11 CONFIG REQUIRED)

if(NOT TARGET JsonCpp::JsonCpp)
  find_package(jsoncpp CONFIG REQUIRED)
endif()

# Window, OpenGL context and input (GLFW over X11); OpenGL entry points (libepoxy).
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
# The profiler window (Dear ImGui 1.86 with its OpenGL 3 back end).
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)

# Mesh files: OBJ (tinyobjloader), FBX (assimp), binary glTF (tinygltf, built
# by Debian as a shared library) and STEP (OpenCASCADE's data exchange and
# meshing toolkits).
pkg_check_modules(TINYOBJLOADER REQUIRED IMPORTED_TARGET tinyobjloader)
pkg_check_modules(ASSIMP REQUIRED IMPORTED_TARGET assimp)
pkg_check_modules(TINYGLTF REQUIRED IMPORTED_TARGET tinygltf)
if(NOT TARGET Orv::opencascade)
  find_path(OPENCASCADE_INCLUDE_DIR STEPControl_Reader.hxx PATHS /usr/include/opencascade REQUIRED)
  add_library(Orv::opencascade INTERFACE IMPORTED GLOBAL)
  set(orv_occt_libraries)
  foreach(toolkit TKSTEP TKSTEPAttr TKSTEP209 TKSTEPBase TKXSBase TKShHealing TKMesh TKPrim TKTopAlgo TKBRep
                  TKGeomAlgo TKGeomBase TKG3d TKG2d TKMath TKernel)
    find_library(OCCT_${toolkit}_LIBRARY ${toolkit} REQUIRED)
    list(APPEND orv_occt_libraries ${OCCT_${toolkit}_LIBRARY})
  endforeach()
  set_target_properties(Orv::opencascade PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${OPENCASCADE_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "${orv_occt_libraries}")
endif()

# Audio files (FFmpeg 5.1: decoding, filter graphs, MP3 and WAV encoding),
# video files of the capture (H.264, H.265 and AAC in MP4), and the sound
# devices (OpenAL Soft). Only FFmpeg's headers are used here:
# sources/platform/ffmpeg loads its libraries when the engine first calls them.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavfilter libswscale libswresample libavutil)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
# Speech to text: Debian's PocketSphinx 0.8 and its sphinxbase. Their .pc
# files name /usr/include/sphinxbase, which the multiarch package moved, so
# the target takes only the folders that exist.
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx sphinxbase)
set(ORV_POCKETSPHINX_INCLUDES)
foreach(dir ${POCKETSPHINX_INCLUDE_DIRS})
  if(IS_DIRECTORY ${dir})
    list(APPEND ORV_POCKETSPHINX_INCLUDES ${dir})
  endif()
endforeach()
add_library(orv_pocketsphinx INTERFACE)
target_include_directories(orv_pocketsphinx SYSTEM INTERFACE ${ORV_POCKETSPHINX_INCLUDES})
target_link_libraries(orv_pocketsphinx INTERFACE ${POCKETSPHINX_LINK_LIBRARIES})
