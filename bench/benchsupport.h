#pragma once

// Peak memory of the running benchmark, for the figures printed next to a
// baseline.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace OrvBench
{

// The shortest of a few runs of one step, in seconds: the least disturbed by
// whatever else the machine does.
inline double BestSeconds(const std::function<void()>& step, int runs = 3)
{
    double best = 1e300;
    for (int run = 0; run < runs; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        step();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}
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

// One run of another program, measured from outside: its wall time and its
// own peak resident size (from wait4, so this process's memory is not in it).
struct ChildRun
{
    bool ok = false; // started and exited with status 0
    double seconds = 0.0;
    double peakMiB = 0.0;
};

// Runs argv (looked up on PATH) and waits for it; with quiet its standard
// output and error go to /dev/null.
inline ChildRun RunChild(const std::vector<std::string>& argv, bool quiet = false)
{
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
    {
        if (quiet)
        {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return run;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = usage.ru_maxrss / 1024.0;
    return run;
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

// The numbers after the first word of the baseline line that starts with
// it, or -1s.
inline std::vector<double> BaselineFigures(const std::vector<std::string>& lines, const std::string& word,
                                           size_t count)
{
    std::vector<double> figures(count, -1.0);
    for (const std::string& line : lines)
        if (line.rfind(word + " ", 0) == 0)
        {
            const char* p = line.c_str() + word.size();
            for (size_t i = 0; i < count; ++i)
            {
                char* end = nullptr;
                figures[i] = std::strtod(p, &end);
                p = end;
            }
        }
    return figures;
}
} // namespace OrvBench
