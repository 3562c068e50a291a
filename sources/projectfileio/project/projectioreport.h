#pragma once

// Failed checks of the project procedures (opening, creating, signing),
// reported under the source name and expression texts they are known by.

#include <atomic>

#include "qxframework/qxassert.h"

namespace ProjectIO
{
constexpr const char* k_projectioSource = "sources\\projectfileio\\projectio";
} // namespace ProjectIO

// Reports a failed check under the expression text it is known by; a check
// the user chose to ignore stays silent.
#define PROJECTIO_REPORT(expression, ...)                                                            \
    do                                                                                               \
    {                                                                                                \
        static std::atomic<bool> projectioIgnored_{false};                                           \
        if (!projectioIgnored_.load(std::memory_order_relaxed) &&                                    \
            QX::Detail::AssertionFailed(ProjectIO::k_projectioSource, __LINE__, expression,          \
                                        __VA_ARGS__) == 1)                                           \
            projectioIgnored_.store(true, std::memory_order_relaxed);                                \
    } while (0)
