#pragma once

// Which sanitizer this test build runs under, for GCC (which defines
// __SANITIZE_*) and clang (which answers __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define ORV_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define ORV_THREAD_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(ORV_ADDRESS_SANITIZER)
#define ORV_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer) && !defined(ORV_THREAD_SANITIZER)
#define ORV_THREAD_SANITIZER 1
#endif
#endif

// A test executable whose cases change or skip under a sanitizer must be
// named in MAIN_SUITE_KEEPS in scripts/test.sh if a sanitizer suite runs it:
// the main suite leaves the others' cases to the sanitizer suites.
