#pragma once

// Marks the names that libOrvane.so exports; everything else stays hidden.
#if defined(__GNUC__)
#define ORV_API __attribute__((visibility("default")))
#else
#define ORV_API
#endif

// printf-style argument checking for our variadic functions.
#if defined(__GNUC__)
#define ORV_PRINTF(fmtIndex, argIndex) __attribute__((format(printf, fmtIndex, argIndex)))
#else
#define ORV_PRINTF(fmtIndex, argIndex)
#endif
