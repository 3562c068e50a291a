// Converting a 1 GiB 16-bit stack (2048 x 2048 x 128, read plane by plane)
// into a project under a memory limit. Printed next to LZ4 alone compressing
// the same leaf and parent blocks, one task per block, on as many threads as
// the conversion uses, into buffers made before its clock starts: the
// format's own ceiling. Peak RSS is compared with the memory limit plus one
// slab.
//
//   bench_conversion [RAM limit in MiB (4096)] [folder ($TMPDIR or /tmp)]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <lz4.h>

#include "conversionbench.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/conversionsizing.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "misc/systeminfo.h"
#include "taskmanager/taskmanager.h"

namespace
{
using ConversionBench::Clock;
using ConversionBench::PeakRSS;
using ConversionBench::Seconds;
const glm::ivec3 kSize(2048, 2048, 128);

// CPU seconds of this process so far, all threads.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

using OrvBench::ResetPeakRSS;

// Microscopy-like planes: smooth structures with noise in the low bits,
// made on the fly so that reading costs little.
class SyntheticStack : public IReader
{
public:
    using IReader::ReadBlock;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int) override
    {
        Raster r = Raster::ConstructEmpty(Raster::R16, size);
        if (offset.x != 0 || offset.y != 0 || size != glm::ivec3(kSize.x, kSize.y, 1))
            return Raster();
        const int z = offset.z;
        uint32_t seed = 2654435761u * static_cast<uint32_t>(z + 1);
        for (int y = 0; y < size.y; ++y)
        {
            auto* row = reinterpret_cast<uint16_t*>(r.GetScanLinePtr(y, 0));
            const int wave = ((y >> 5) + (z >> 2)) & 63;
            for (int x = 0; x < size.x; ++x)
            {
                seed = seed * 1664525u + 1013904223u;
                const int structure = ((x >> 6) ^ (y >> 6) ^ (z >> 3)) & 1 ? 9000 + 40 * wave : 600;
                row[x] = static_cast<uint16_t>(structure + ((x + wave) & 255) + (seed >> 29));
            }
        }
        return r;
    }
    glm::ivec3 GetSize() const override { return kSize; }
    int GetFrameCount() const override { return 1; }
    ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT16; }
    ProjectIO::Channels GetChannelsCount() const override { return ProjectIO::SingleChannel; }
    bool HasSupportOfArbitraryReads() const override { return false; }
};

// The raw bytes of every block in the file, decoded from its index.
std::vector<std::string> ReadBlocks(const std::filesystem::path& orv)
{
    std::ifstream in(orv, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> blocks;
    if (data.size() < 36 || data.compare(data.size() - 4, 4, "INDX") != 0)
        return blocks;
    uint64_t table = 0;
    std::memcpy(&table, data.data() + data.size() - 12, 8);
    int32_t head[3];
    std::memcpy(head, data.data() + table, 12);
    for (int i = 0; i < head[2]; ++i)
    {
        uint64_t offset = 0;
        std::memcpy(&offset, data.data() + table + 12 + 8 * i, 8);
        if (offset == 0)
            continue;
        // Past the record's 20-byte head: the stored and raw sizes, then the payload.
        int32_t prefix[2];
        std::memcpy(prefix, data.data() + offset + 20, 8);
        const char* payload = data.data() + offset + 28;
        std::string raw(static_cast<size_t>(prefix[1]), '\0');
        if (prefix[0] < 0)
            std::memcpy(&raw[0], payload, raw.size());
        else
            LZ4_decompress_safe(payload, &raw[0], prefix[0], prefix[1]);
        blocks.push_back(std::move(raw));
    }
    return blocks;
}
} // namespace

int main(int argc, char** argv)
{
    const uint64_t limit = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 4096ull) << 20;
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path parent = argc > 2 ? argv[2] : (tmp ? tmp : "/tmp");
    const std::filesystem::path folder = parent / "bench_conversion";
    std::filesystem::remove_all(folder);
    const std::string orv = (folder / "bench.orv").string();
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const double inputMB = 2.0 * kSize.x * kSize.y * kSize.z / 1e6;

    // The slab the driver will choose under this limit.
    const ConversionSizing::Geometry geometry = ConversionSizing::ChooseGeometry(kSize);
    const uint64_t minimal = ConversionSizing::MinimalNeededRAM(kSize, 2);
    const ConversionSizing::Slab slab = ConversionSizing::ChooseSlab(
        geometry, 2, std::min(GetSystemMemoryStatus().availPhys, limit), minimal);

    std::string error;
    double convertSeconds = 0;
    double convertCpu = 0;
    uint64_t peak = 0;
    {
        ProjectIO::Project project;
        if (!CreateProjectFile(orv, project, error))
        {
            std::fprintf(stderr, "cannot create the project: %s\n", error.c_str());
            return 1;
        }
        ConversionDriver driver;
        driver.SetInput(DataProvider(std::make_shared<SyntheticStack>()));
        driver.SetOutput(project);
        driver.SetRAMLimit(limit);
        ResetPeakRSS();
        const uint64_t before = PeakRSS();
        const Clock::time_point start = Clock::now();
        const double cpu = CpuSeconds();
        driver.Start();
        convertSeconds = Seconds(start);
        convertCpu = CpuSeconds() - cpu;
        peak = PeakRSS() - std::min(before, PeakRSS());
        error = driver.GetError();
    }
    const std::vector<std::string> blocks = ReadBlocks(orv);
    const uint64_t fileBytes = std::filesystem::exists(orv) ? std::filesystem::file_size(orv) : 0;
    std::filesystem::remove_all(folder);
    if (!error.empty() || blocks.size() != static_cast<size_t>(geometry.blockCountPerFrame))
    {
        std::fprintf(stderr, "the conversion failed: %s (%zu blocks read back)\n", error.c_str(), blocks.size());
        return 1;
    }

    // Baselines: LZ4 alone on the same blocks, one task per block, same
    // threads; once into output buffers made and touched before the clock
    // starts (nothing but compression is timed), once allocating each
    // block's output in its task, as a writer must.
    uint64_t blockBytes = 0;
    for (const std::string& b : blocks)
        blockBytes += b.size();
    std::atomic<uint64_t> compressed{0};
    struct Baseline
    {
        double seconds = 0;
        double cpu = 0;
    } baselines[2];
    for (int fresh = 0; fresh < 2; ++fresh)
    {
        std::vector<std::string> outputs(blocks.size());
        if (!fresh)
            for (size_t i = 0; i < blocks.size(); ++i)
                outputs[i].assign(static_cast<size_t>(LZ4_compressBound(static_cast<int>(blocks[i].size()))), '\1');
        compressed = 0;
        TaskManager pool;
        pool.SetThreadCount(threads);
        const Clock::time_point start = Clock::now();
        const double cpu = CpuSeconds();
        for (size_t i = 0; i < blocks.size(); ++i)
            pool.AddTask(new TaskManager::Task([&b = blocks[i], &out = outputs[i], &compressed](std::function<void()>&) {
                if (out.empty())
                    out.resize(static_cast<size_t>(LZ4_compressBound(static_cast<int>(b.size()))));
                compressed += static_cast<uint64_t>(LZ4_compress_default(
                    b.data(), &out[0], static_cast<int>(b.size()), static_cast<int>(out.size())));
            }));
        pool.Wait();
        baselines[fresh].seconds = Seconds(start);
        baselines[fresh].cpu = CpuSeconds() - cpu;
    }

    const double blockMB = static_cast<double>(blockBytes) / 1e6;
    std::printf("%d x %d x %d R16 (%.0f MB), blocks %d x %d x %d, %d blocks (%.0f MB), file %.0f MB, %u threads\n",
                kSize.x, kSize.y, kSize.z, inputMB, geometry.blockSize.x, geometry.blockSize.y,
                geometry.blockSize.z, geometry.blockCountPerFrame, blockMB, static_cast<double>(fileBytes) / 1e6,
                threads);
    std::printf("conversion                        %8.1f MB/s of input, %8.1f MB/s of blocks  (%.2f s)\n",
                inputMB / convertSeconds, blockMB / convertSeconds, convertSeconds);
    const char* const names[2] = {"LZ4 alone, buffers made beforehand", "LZ4 alone, allocating its output  "};
    for (int fresh = 0; fresh < 2; ++fresh)
        std::printf("%s                 %8.1f MB/s of blocks  (%.2f s; conversion / this: %.2f; CPU %.1f s)\n",
                    names[fresh], blockMB / baselines[fresh].seconds, baselines[fresh].seconds,
                    baselines[fresh].seconds / convertSeconds, baselines[fresh].cpu);
    std::printf("%u threads; compressed to %.2f of the blocks; conversion CPU %.1f s\n", threads,
                static_cast<double>(compressed.load()) / blockBytes, convertCpu);
    std::printf("peak RSS %.0f MB; RAM limit %.0f MB + slab %.0f MB (%d rows) = %.0f MB: %s\n", peak / 1048576.0,
                limit / 1048576.0, slab.bytes / 1048576.0, slab.rows, (limit + slab.bytes) / 1048576.0,
                peak <= limit + slab.bytes ? "within" : "EXCEEDED");
    return peak <= limit + slab.bytes ? 0 : 1;
}
