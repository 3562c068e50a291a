// Milliseconds to reload (read, parse, rebuild and save again) and to save a
// volume library of 10,000 entries, next to python's json.load and json.dump
// (three-space indent, sorted keys) of the same file, measured in the same
// run. Best of five runs each.
// Usage: bench_libraries [entries, default 10000]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <boost/filesystem.hpp>

#include "datalibraries/volumelibrary/volumelibrary.h"
#include "logging/logging.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Takes the smallest of five runs, because other load on the machine can only lengthen a run. The
// runs are not independent: each one starts from the state the previous one left, so the work has
// to be repeatable.
double BestMilliseconds(const std::function<void()>& work)
{
    double best = 1e30;
    for (int run = 0; run < 5; ++run)
    {
        const Clock::time_point start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// Times the baseline the same way as BestMilliseconds, best of five. It prints the load time and
// then the dump time in milliseconds, the order in which main scans them. The dump goes to a
// second file ending in .python, so the library file that is loaded and sized stays as SaveLibrary
// wrote it.
const char* kPython = R"(
import json, sys, time
path = sys.argv[1]
def best(work):
    times = []
    for _ in range(5):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times) * 1000
doc = json.load(open(path))
def dump():
    with open(path + '.python', 'w') as f:
        json.dump(doc, f, indent=3, sort_keys=True)
print('%f %f' % (best(lambda: json.load(open(path))), best(dump)))
)";
} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    char folder[] = "/tmp/bench_libraries-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    // Has to come before the first VolumeLibrary, so that the library file lands in the temporary
    // folder where path looks for it below.
    setenv("ORVANE_PROGRAM_DATA", folder, 1);
    LoggingFunc = nullptr;

    {
        VolumeLibrary library;
        for (int i = 0; i < count; ++i)
        {
            char name[32];
            std::snprintf(name, sizeof(name), "project%05d", i);
            VolumeLibrary::LibraryEntry entry;
            entry.name = name;
            entry.path = std::string("/data/projects/") + name + "/" + name + ".orv";
            // Spreads the entries over 120 display folders, as the pair of remainders repeats
            // after 120 entries. Entry 45 goes to Course5 and Week9.
            entry.displayPath = "Teaching\\Course" + std::to_string(i % 40) + "\\Week" + std::to_string(i % 12);
            entry.notes = "Imaged at 40x; cleared with a solvent; three channels.";
            entry.voxelSize = "0.5 0.5 2.0";
            entry.creationDate = "2024-05-01T10:00:00Z";
            entry.dataType = "16-Bit";
            entry.thumbnail = entry.path + ".png";
            entry.isSigned = static_cast<VolumeLibrary::LibraryEntry::Signed>(i % 3);
            // The second argument differs for each entry, so no two entries arrive under the same
            // one.
            library.PutEntry(entry, "hash" + std::to_string(i), false);
        }
        library.SaveLibrary();
    }
    const std::string path = std::string(folder) + "/OrvaneProjectsLibrary.json";

    VolumeLibrary library;
    const double reload = BestMilliseconds([&] { library.ReloadLibrary(); });
    const double save = BestMilliseconds([&] { library.SaveLibrary(); });
    // A reload that dropped entries would look fast, so a wrong count ends the run before any
    // figure is printed.
    if (library.GetLibraryEntries().size() != static_cast<size_t>(count))
    {
        std::fprintf(stderr, "the library lost entries\n");
        return 1;
    }

    const std::string script = std::string(folder) + "/baseline.py";
    FILE* file = std::fopen(script.c_str(), "w");
    if (!file)
        return 1;
    std::fputs(kPython, file);
    std::fclose(file);
    // These values stay in the table as -1.0 when the baseline prints nothing.
    double load = -1.0;
    double dump = -1.0;
    FILE* pipe = popen(("/usr/bin/python3 " + script + " " + path).c_str(), "r");
    if (!pipe || std::fscanf(pipe, "%lf %lf", &load, &dump) != 2)
        std::fprintf(stderr, "the python baseline did not run\n");
    if (pipe)
        pclose(pipe);

    std::printf("Volume library of %d entries (%ju bytes)\n", count,
                static_cast<uintmax_t>(boost::filesystem::file_size(path)));
    std::printf("  ReloadLibrary (read, parse, rebuild, save)  %8.1f ms\n", reload);
    std::printf("  SaveLibrary                                 %8.1f ms\n", save);
    std::printf("  baseline: python json.load                  %8.1f ms\n", load);
    std::printf("  baseline: python json.dump (indent 3)       %8.1f ms\n", dump);

    boost::system::error_code ec;
    // With an error code passed in, a failed removal neither throws nor changes the exit status.
    boost::filesystem::remove_all(folder, ec);
    return 0;
}
