#pragma once

#include <cstdint>

#include "qxframework/qxexport.h"

// Readings of a monotonic clock for measuring durations. The zero point is
// arbitrary: only differences between two readings mean anything. Safe to
// call from any thread.
namespace QX
{
ORV_API uint64_t GetTimeMilliseconds();
ORV_API uint64_t GetTimeMicroseconds();
} // namespace QX
