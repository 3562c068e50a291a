# Build settings that end up in the engine as generated constants
# (generated/orvbuildsettings.h, through the orv_buildsettings target).

# Key of the resource archive data.qx: its entries are scrambled with it when
# the archive is packed and unscrambled with it when the engine mounts it.
set(ORV_RESOURCE_ARCHIVE_KEY "QuietHarborLanternMoss" CACHE STRING
  "Scrambling key of the resource archive data.qx (22 letters)")
# Key with which the profiler's log is scrambled when a crash dump saves it.
set(ORV_PROFILER_LOG_KEY "r7#Vq2!Lm9$Tz4&Hw8*Kp3(Nd6)Xb1-Fs5+Gj0=Yc2?Ue7%Ao4:Ri9,Wl3.Zt8~^" CACHE STRING
  "Scrambling key of saved profiler logs (64 printable characters; no space, quote, backslash or semicolon)")
# Key with which the usage log "metrics.json" is scrambled. It only keeps the
# file from being read at a glance; it protects nothing.
set(ORV_USAGE_LOG_KEY "Tq7mW2xK" CACHE STRING
  "Scrambling key of the usage log (8 letters and digits)")

if(NOT ORV_RESOURCE_ARCHIVE_KEY MATCHES "^[A-Za-z]+$")
  message(FATAL_ERROR "ORV_RESOURCE_ARCHIVE_KEY must consist of letters only")
endif()
string(LENGTH "${ORV_RESOURCE_ARCHIVE_KEY}" _orv_len)
if(NOT _orv_len EQUAL 22)
  message(FATAL_ERROR "ORV_RESOURCE_ARCHIVE_KEY must be 22 letters long, not ${_orv_len}")
endif()
# Printable ASCII from '!' to '~' except '"', '\\' and ';', so the text needs no
# escaping in C++ nor in CMake lists.
if(NOT ORV_PROFILER_LOG_KEY MATCHES "^[!-~]+$" OR ORV_PROFILER_LOG_KEY MATCHES "[\"\\;]")
  message(FATAL_ERROR "ORV_PROFILER_LOG_KEY may hold printable characters other than space, quote, backslash and semicolon only")
endif()
string(LENGTH "${ORV_PROFILER_LOG_KEY}" _orv_len)
if(NOT _orv_len EQUAL 64)
  message(FATAL_ERROR "ORV_PROFILER_LOG_KEY must be 64 characters long, not ${_orv_len}")
endif()
if(NOT ORV_USAGE_LOG_KEY MATCHES "^[A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9]$")
  message(FATAL_ERROR "ORV_USAGE_LOG_KEY must be 8 letters and digits")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/orvbuildsettings.h.in
  ${CMAKE_BINARY_DIR}/generated/orvbuildsettings.h @ONLY)
add_library(orv_buildsettings INTERFACE)
target_include_directories(orv_buildsettings INTERFACE ${CMAKE_BINARY_DIR}/generated)
