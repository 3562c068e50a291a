#pragma once

// Clock and memory figures shared by the conversion benchmarks.

#include <chrono>

#include "benchsupport.h"

namespace ConversionBench
{
using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using OrvBench::PeakRSS;
} // namespace ConversionBench
