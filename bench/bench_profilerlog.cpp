// The engine's in-memory log: a million formatted lines through PrintFunc
// into the profiler log (which keeps its newest 16 MiB), next to the same
// lines formatted and appended to a plain std::string that keeps them all.
// Time and peak memory of each, then the cost of the window's copy of a full
// log.
// Usage: bench_profilerlog [lines]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "logging/logging.h"
#include "logging/profilerlog.h"

namespace
{
constexpr const char* kFormat = "I: frame %d: block %d of level %d loaded in %.3f ms\n";

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main(int argc, char** argv)
{
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1000000;
    LoggingFunc = &ProfilerLogPrint;
    ProfilerClearLog();

    OrvBench::ResetPeakRSS();
    const double baseMiB = OrvBench::PeakMiB();
    auto start = std::chrono::steady_clock::now();
    {
        std::string plain;
        char line[256];
        for (int i = 0; i < lines; ++i)
        {
            const int length = std::snprintf(line, sizeof(line), kFormat, i / 100, i, i % 7, i * 0.001);
            plain.append(line, static_cast<size_t>(length));
        }
        const double seconds = SecondsSince(start);
        std::printf("std::string append:  %8.3f s  %8.1f ns/line  peak %7.1f MiB  keeps %7.1f MiB\n", seconds,
                    seconds * 1e9 / lines, OrvBench::PeakMiB() - baseMiB, plain.size() / 1048576.0);
    }

    OrvBench::ResetPeakRSS();
    const double logBaseMiB = OrvBench::PeakMiB();
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < lines; ++i)
        PrintFunc(kFormat, i / 100, i, i % 7, i * 0.001);
    const double seconds = SecondsSince(start);
    ProfilerLog& log = ProfilerLog::GetInstance();
    const std::string kept = log.GetText();
    std::printf("profiler log:        %8.3f s  %8.1f ns/line  peak %7.1f MiB  keeps %7.1f MiB (%zu lines)\n", seconds,
                seconds * 1e9 / lines, OrvBench::PeakMiB() - logBaseMiB, kept.size() / 1048576.0,
                log.GetLineOffsets().size());

    // What the profiler window pays when the log changed.
    uint64_t generation = 0;
    std::string copy;
    std::vector<int> offsets;
    const int copies = 20;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < copies; ++i)
    {
        generation = 0;
        log.CopyIfChanged(generation, copy, offsets);
    }
    std::printf("window copy of the log: %6.2f ms each (%.1f MiB)\n", SecondsSince(start) * 1e3 / copies,
                copy.size() / 1048576.0);
    return 0;
}
