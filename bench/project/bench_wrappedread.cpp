// Reading a MouseLight folder in place:
//  - blocks per second that GetBlock delivers from a cold cache (every block
//    asked for at once, the asks repeated each "frame" until all have come),
//    next to Raster::Import of the same block files on as many threads as the
//    back end's reading pool, the blocks kept as a cache keeps them;
//  - the 50th and 99th percentile of one GetBlock call while its readers are
//    saturated, next to the standard back end's over the same blocks in a
//    project file.
//
//   bench_wrappedread [height (3)] [block side (48)] [folder ($TMPDIR or /tmp)]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "projectfileio/mouselight/projectimplmouselight.h"
#include "projectfileio/project/index.h"
#include "projectfileio/project/projectio.h"
#include "taskmanager/taskmanager.h"

namespace
{
using Clock = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Microscopy-like voxels: a smooth signal with noise in the low bits.
Raster MakeBlock(int side, int seed)
{
    Raster r = Raster::ConstructEmpty(Raster::R16, glm::ivec3(side));
    std::mt19937 random(static_cast<uint32_t>(seed));
    uint16_t* v = reinterpret_cast<uint16_t*>(r.GetData());
    for (uint64_t i = 0; i < r.GetDataSize() / 2; ++i)
        v[i] = static_cast<uint16_t>(((i / 5 + seed * 311) & 0xFFF0) | (random() & 0xF));
    return r;
}

struct Timings
{
    double seconds = 0;
    std::vector<double> callMicroseconds;
};

// Asks for every block each "frame" until all have come; times each call.
Timings StreamAll(ProjectIO::Project& p, int blocks)
{
    Timings t;
    std::vector<bool> have(static_cast<size_t>(blocks), false);
    int left = blocks;
    const Clock::time_point start = Clock::now();
    while (left > 0)
    {
        for (int path = 0; path < blocks; ++path)
        {
            if (have[static_cast<size_t>(path)])
                continue;
            const Clock::time_point call = Clock::now();
            const bool valid = p.GetBlock(0, path, true).Valid();
            t.callMicroseconds.push_back(Seconds(call) * 1e6);
            if (valid)
            {
                have[static_cast<size_t>(path)] = true;
                --left;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    t.seconds = Seconds(start);
    return t;
}

double Percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[static_cast<size_t>(share * static_cast<double>(values.size() - 1))];
}
} // namespace

int main(int argc, char** argv)
{
    const int height = argc > 1 ? std::atoi(argv[1]) : 3;
    const int side = argc > 2 ? std::atoi(argv[2]) : 48;
    const char* tmp = std::getenv("TMPDIR");
    const stdfs::path root =
        stdfs::path(argc > 3 ? argv[3] : (tmp ? tmp : "/tmp")) / ("bench_wrappedread_" + std::to_string(::getpid()));
    const int blocks = static_cast<int>(ProjectIO::BlocksPerFrame(8, height));
    const double megabytes = static_cast<double>(blocks) * side * side * side * 2 / 1e6;
    std::printf("%d blocks of %d^3 16-bit voxels (%.0f MB), pyramid height %d\n", blocks, side, megabytes, height);

    // The same blocks as a MouseLight folder and as a project file.
    const stdfs::path folder = root / "tree";
    stdfs::create_directories(folder);
    std::vector<stdfs::path> files;
    {
        ProjectIO::Project orv = ProjectIO::CreateProject(root.string(), "orv");
        orv.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(side), 1, height);
        for (int path = 0; path < blocks; ++path)
        {
            const Raster block = MakeBlock(side, path);
            const std::string node = ProjectIO::ProjectImplMouselight::NodeFolder(path);
            stdfs::create_directories(folder / node);
            files.push_back(folder / node / "block.bin");
            if (!block.Export(files.back().string()))
                return std::printf("cannot write %s\n", files.back().c_str()), 1;
            orv.AddBlock(block, 0, path, orv.GetReserver().Reserve(2 * block.GetDataSize() + 64), false);
        }
        orv.FinilizeConversion();
        std::ofstream(folder / "tree.json")
            << "{\"voxelsize_used_um\": [1, 1, 1], \"origin_um\": [0, 0, 0], \"swc_offset_um\": [0, 0, 0],"
            << " \"levels\": " << height << ", \"block_filename\": \"block.bin\"}";
    }

    // Baseline: Raster::Import of every file, on as many threads as the
    // back end reads with, keeping the blocks as a cache does.
    const unsigned threads = TaskManager::DefaultThreadCount(std::thread::hardware_concurrency());
    double importSeconds = 0;
    {
        std::atomic<size_t> next{0};
        std::vector<Raster> kept(files.size());
        const Clock::time_point start = Clock::now();
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < threads; ++i)
            workers.emplace_back([&] {
                for (size_t f = next++; f < files.size(); f = next++)
                    if (!kept[f].Import(files[f].string()))
                        std::abort();
            });
        for (std::thread& w : workers)
            w.join();
        importSeconds = Seconds(start);
    }

    Timings mouselight;
    {
        ProjectIO::Project p = ProjectIO::OpenMouselight((folder / "tree.json").string());
        if (p.GetStatus() != ProjectIO::PS_VALID)
            return std::printf("the folder does not open\n"), 1;
        mouselight = StreamAll(p, blocks);
    }
    Timings standard;
    {
        ProjectIO::Project p = ProjectIO::OpenProject((root / "orv" / "orv.orv").string());
        if (p.GetStatus() != ProjectIO::PS_VALID)
            return std::printf("the project does not open\n"), 1;
        standard = StreamAll(p, blocks);
    }

    std::printf("Cold read of every block (%u reading threads):\n", threads);
    std::printf("  MouseLight GetBlock      %8.0f blocks/s  %7.1f MB/s\n", blocks / mouselight.seconds,
                megabytes / mouselight.seconds);
    std::printf("  Raster::Import (baseline)%8.0f blocks/s  %7.1f MB/s\n", blocks / importSeconds,
                megabytes / importSeconds);
    std::printf("One GetBlock call while the readers are saturated (%zu and %zu calls):\n",
                mouselight.callMicroseconds.size(), standard.callMicroseconds.size());
    std::printf("  MouseLight               p50 %7.2f us  p99 %7.2f us\n", Percentile(mouselight.callMicroseconds, 0.5),
                Percentile(mouselight.callMicroseconds, 0.99));
    std::printf("  project file (baseline)  p50 %7.2f us  p99 %7.2f us\n", Percentile(standard.callMicroseconds, 0.5),
                Percentile(standard.callMicroseconds, 0.99));
    std::error_code error;
    stdfs::remove_all(root, error);
    return 0;
}
