#pragma once

// Peak memory of the running benchmark, for the figures printed next to a
// baseline.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace OrvBench
{
// Resets the process's peak resident size, so the next reading covers one step.
inline void ResetPeakRSS()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Peak resident memory of this process (VmHWM), in bytes.
inline uint64_t PeakRSS()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

inline double PeakMiB()
{
    return PeakRSS() / 1048576.0;
}
} // namespace OrvBench
