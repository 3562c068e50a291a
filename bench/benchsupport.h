#pragma once

// Peak memory of the running benchmark, for the figures printed next to a
// baseline.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

// Writes a baseline script into folder, runs it with Debian's python3 and
// the folder as its argument, and returns the lines it printed.
inline std::vector<std::string> RunPythonBaseline(const char* script, const std::string& folder,
                                                  const std::string& name = "baselines.py")
{
    const std::string scriptPath = folder + "/" + name;
    FILE* file = std::fopen(scriptPath.c_str(), "w");
    if (file)
    {
        std::fputs(script, file);
        std::fclose(file);
    }
    const std::string command = "/usr/bin/python3 " + scriptPath + " " + folder;
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::string> lines;
    char line[256];
    while (pipe && std::fgets(line, sizeof(line), pipe))
        lines.push_back(line);
    if (pipe)
        pclose(pipe);
    return lines;
}
} // namespace OrvBench
