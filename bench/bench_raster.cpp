// Throughput of the block operations the conversion pipeline runs most:
// DownSample2X of 8-bit, 16-bit and RGBA blocks (source bytes per second),
// and Crop and Place (bytes copied per second), each printed next to a plain
// memcpy of the same number of bytes measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "foundation/voxels/raster/raster.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 7;

// Best time of the runs, in seconds.
double Best(const std::function<void()>& work)
{
    // Larger than any real time, so the first run always replaces it. The minimum is kept because
    // other load on the machine can only make a run slower.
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

// Both buffers are filled before timing, so their pages are already in memory. Reading a byte back
// into a volatile keeps the copy from being optimised away; bytes must not be zero, or that read
// has no element.
double MemcpySeconds(size_t bytes)
{
    std::vector<char> source(bytes, 1), destination(bytes);
    volatile char sink = 0;
    const double seconds = Best([&] {
        std::memcpy(destination.data(), source.data(), bytes);
        sink = sink + destination[bytes / 2];
    });
    return seconds;
}

// The fixed seed gives the same contents on every run, so figures can be compared between runs.
Raster Random(Raster::DataType type, const glm::ivec3& size)
{
    Raster r = Raster::ConstructEmpty(type, size);
    std::mt19937 random(1);
    for (uint64_t i = 0; i < r.GetDataSize(); i += 4)
    {
        const uint32_t value = random();
        // The last write is cut to what is left: with 6 bytes, the step at 4 writes only 2.
        std::memcpy(r.GetData() + i, &value, std::min<uint64_t>(4, r.GetDataSize() - i));
    }
    return r;
}

// Measures memcpy again for each size. The last figure is a ratio of times, so 2.00x means twice
// as long as the plain copy.
void Report(const char* what, size_t bytes, double seconds)
{
    const double memcpySeconds = MemcpySeconds(bytes);
    std::printf("%-34s %8.1f MiB  %7.2f GB/s   memcpy %7.2f GB/s   (%.2fx memcpy time)\n", what,
                bytes / 1048576.0, bytes / seconds / 1e9, bytes / memcpySeconds / 1e9, seconds / memcpySeconds);
}
} // namespace

int main()
{
    const glm::ivec3 block(256, 256, 256);
    std::printf("Raster operations on %d^3 blocks, best of %d runs\n", block.x, kRuns);

    for (Raster::DataType type : {Raster::R8, Raster::R16, Raster::RGBA8})
    {
        const Raster source = Random(type, block);
        for (bool vote : {false, true})
        {
            // Voting is measured for R16 only, so the three types give four lines.
            if (vote && type != Raster::R16)
                continue;
            volatile uint64_t sink = 0;
            const double seconds =
                Best([&] { sink = sink + source.DownSample2X(glm::ivec3(0), vote).GetDataSize(); });
            const char* name = type == Raster::R8 ? "DownSample2X R8"
                               : type == Raster::RGBA8 ? "DownSample2X RGBA8"
                               : vote                  ? "DownSample2X R16 vote, random labels"
                                                       : "DownSample2X R16";
            // Counts the bytes read, not the smaller result: 32 MiB for a 256^3 block of 16-bit
            // voxels.
            Report(name, source.GetDataSize(), seconds);
        }
    }

    const Raster volume = Random(Raster::RGB8, block);
    const glm::ivec3 box(200, 200, 200);
    // The box covers 20 to 219 on each axis, inside the block, and holds 24,000,000 bytes. Both
    // reports below count these bytes, not those of the whole volume.
    const Raster cropped = volume.Crop(glm::ivec3(20), box);
    {
        volatile uint64_t sink = 0;
        const double seconds = Best([&] { sink = sink + volume.Crop(glm::ivec3(20), box).GetDataSize(); });
        Report("Crop RGB8 200^3 out of 256^3", cropped.GetDataSize(), seconds);
    }
    {
        // Allocated outside the timed work, so Place is measured without it, whereas each Crop run
        // also creates its result.
        Raster target = Raster::ConstructEmpty(Raster::RGB8, block);
        // The far corner is at (217, 231, 205), within 256 on each axis, so the whole box is
        // placed.
        const double seconds = Best([&] { target.Place(cropped, glm::ivec3(17, 31, 5)); });
        Report("Place RGB8 200^3 into 256^3", cropped.GetDataSize(), seconds);
    }
    return 0;
}
