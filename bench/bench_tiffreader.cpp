// Planes per second reading a 2000-page TIFF and a series of 2000 one-page
// TIFF files, one plane at a time as the conversion reads them, on one
// thread and on the task pool; next to python3-tifffile reading the same
// files in the same run.
//
// Usage: bench_tiffreader [planes] [width] [height]   (default 2000 256 256,
// 16-bit samples). The files go to a temporary folder that is removed after.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/voxels/readers/openreaders.h"
#include "taskmanager/taskmanager.h"

namespace
{
using Clock = std::chrono::steady_clock;
// The tifffile script below repeats this number as range(3); keep them equal, so both sides take
// the best of as many runs.
constexpr int kRuns = 3;

// Takes the fastest run, which is the one least disturbed by other load and by a cold page cache.
// The huge start value loses to the first run.
double Best(const std::function<void()>& work)
{
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run)
    {
        const auto start = Clock::now();
        work();
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

// Writes the script into the folder, runs it with the folder as its first argument and returns its
// standard output. A non-zero exit appends a line with the word failed, which main searches for.
// Each call overwrites the previous script.
std::string RunPython(const std::string& folder, const std::string& script)
{
    const std::string path = folder + "/script.py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before python starts.
    std::ofstream(path) << script;
    const std::string command = "/usr/bin/python3 '" + path + "' '" + folder + "'";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[512];
        while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
            output += buffer;
        if (pclose(pipe) != 0)
            output += "(python failed)\n";
    }
    return output;
}

// Reads every plane z of frame 0; fails loudly on an empty plane.
bool ReadAll(DataProvider& provider, int planes)
{
    const glm::ivec3 size = provider.GetSize();
    for (int z = 0; z < planes; ++z)
        if (!provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0).Valid())
            return false;
    return true;
}

// Queues one task per plane. Unlike ReadAll, which stops at the first bad plane, it reads them all
// and then reports whether one failed.
bool ReadAllOnPool(DataProvider& provider, int planes, TaskManager& pool)
{
    const glm::ivec3 size = provider.GetSize();
    // Atomic because several workers may count a failure at the same moment.
    std::atomic<int> failed{0};
    for (int z = 0; z < planes; ++z)
        pool.AddTask(new TaskManager::Task([&, z](std::function<void()>&) {
            if (!provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0).Valid())
                ++failed;
        }));
    pool.Wait();
    return failed == 0;
}
} // namespace

int main(int argc, char** argv)
{
    const int planes = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int width = argc > 2 ? std::atoi(argv[2]) : 256;
    const int height = argc > 3 ? std::atoi(argv[3]) : 256;
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X characters in place, so the string must be writable, and it holds
    // the real folder name afterwards.
    std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/bench_tiffreader_XXXXXX";
    if (mkdtemp(folder.data()) == nullptr)
    {
        std::perror("mkdtemp");
        return 1;
    }

    // The raw string is interrupted to splice in the numbers, which by default gives the line
    // "planes, width, height = 2000, 256, 256". At two bytes a sample that is about 262 MB of
    // pixels, written once as a stack and once more as single files. The seed is fixed, so each
    // run reads the same values.
    const std::string made = RunPython(folder, R"PY(
import sys
import numpy as np
import tifffile
folder = sys.argv[1]
planes, width, height = )PY" + std::to_string(planes) + ", " + std::to_string(width) + ", " +
                                                   std::to_string(height) + R"PY(
data = np.random.default_rng(1).integers(0, 65535, size=(planes, height, width), dtype=np.uint16)
tifffile.imwrite(folder + "/stack.tif", data, photometric="minisblack")
for z in range(planes):
    tifffile.imwrite(folder + "/series_%05d.tif" % z, data[z], photometric="minisblack")
)PY");
    // The script prints nothing when it succeeds, so any output here means a failure.
    if (!made.empty())
    {
        std::printf("%s", made.c_str());
        return 1;
    }
    std::vector<std::string> series;
    for (int z = 0; z < planes; ++z)
    {
        char name[64];
        // Must match the pattern in the script above: plane 7 is /series_00007.tif in both.
        std::snprintf(name, sizeof(name), "/series_%05d.tif", z);
        series.push_back(folder + name);
    }

    // Both providers are opened once, outside the clock, and shared by the one-thread and the pool
    // runs. The tifffile functions open their files inside the timed work.
    DataProvider stack = OpenTIFF(folder + "/stack.tif");
    DataProvider files = OpenTIFFs(series, false);
    TaskManager pool;
    const unsigned workers = pool.GetThreadIds().size();
    bool ok = true;
    // The read stands before ok in the condition on purpose: the other way round, one failure
    // would skip all later reads and leave a meaninglessly short time.
    const double stackOne = Best([&] { ok = ReadAll(stack, planes) && ok; });
    const double filesOne = Best([&] { ok = ReadAll(files, planes) && ok; });
    const double stackPool = Best([&] { ok = ReadAllOnPool(stack, planes, pool) && ok; });
    const double filesPool = Best([&] { ok = ReadAllOnPool(files, planes, pool) && ok; });

    const std::string baseline = RunPython(folder, R"PY(
import glob, sys, time
import tifffile
folder = sys.argv[1]
def best(work):
    times = []
    for _ in range(3):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)
def pages():
    with tifffile.TiffFile(folder + "/stack.tif") as tif:
        for page in tif.pages:
            page.asarray()
series = sorted(glob.glob(folder + "/series_*.tif"))
def files():
    for name in series:
        tifffile.imread(name)
print(best(pages), best(lambda: tifffile.imread(folder + "/stack.tif")), best(files))
)PY");
    // Read in the order the script prints them: page by page, the whole stack, then the single
    // files. Values that cannot be read stay 0, and their rates then print as inf.
    double tifffilePages = 0, tifffileWhole = 0, tifffileFiles = 0;
    std::sscanf(baseline.c_str(), "%lf %lf %lf", &tifffilePages, &tifffileWhole, &tifffileFiles);

    std::printf("%d planes of %d x %d, 16-bit; best of %d runs (page cache warm)\n", planes, width, height, kRuns);
    std::printf("%-44s %10s\n", "", "planes/s");
    // The times are for all planes together, so 2000 planes in 0.1 s print as 20000.
    std::printf("%-44s %10.0f\n", "multi-page file, TIFFReader, one thread", planes / stackOne);
    std::printf("%-44s %10.0f   (%u workers)\n", "multi-page file, TIFFReader, task pool", planes / stackPool,
                workers);
    std::printf("%-44s %10.0f\n", "multi-page file, tifffile page by page", planes / tifffilePages);
    std::printf("%-44s %10.0f\n", "multi-page file, tifffile.imread whole", planes / tifffileWhole);
    std::printf("%-44s %10.0f\n", "one file per plane, TIFFReader, one thread", planes / filesOne);
    std::printf("%-44s %10.0f   (%u workers)\n", "one file per plane, TIFFReader, task pool", planes / filesPool,
                workers);
    std::printf("%-44s %10.0f\n", "one file per plane, tifffile.imread each", planes / tifffileFiles);
    if (!ok)
        std::printf("SOME PLANES FAILED TO READ\n");
    // Looks for the marker RunPython appends. A failed baseline is reported but does not change
    // the exit status, which depends on our own reads.
    if (baseline.find("failed") != std::string::npos)
        std::printf("tifffile baseline failed: %s\n", baseline.c_str());

    // With an error code the removal does not throw, so a file that cannot be deleted does not
    // spoil a finished run.
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return ok ? 0 : 1;
}
