// Reading a project back:
//  - blocks per second loaded by GetBlock from a cold cache (every block asked
//    for at once, the asks repeated each "frame" until all have arrived), next
//    to reading the same records with pread and LZ4-decoding them on one
//    thread, and on as many threads as the project's decompression pool;
//  - the time of one GetBlock call: a hit, a miss that schedules a read, a
//    miss whose read is already pending;
//  - the time of one FreeBlock with 10^5 blocks cached, next to building a
//    binary heap of as many stamps with std::make_heap.
//
//   bench_projectread [frames (4)] [folder ($TMPDIR or /tmp)]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <lz4.h>

#include "projectfileio/project/projectimplstandard.h"
#include "projectfileio/project/projectio.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kBlockSide = 64;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Microscopy-like voxels: a smooth signal with noise in the low bits.
Raster MakeBlock(Raster::DataType type, int side, int seed)
{
    Raster r = Raster::ConstructEmpty(type, glm::ivec3(side));
    std::mt19937 random(static_cast<uint32_t>(seed));
    unsigned char* v = r.GetData();
    for (uint64_t i = 0; i < r.GetDataSize(); ++i)
        v[i] = static_cast<unsigned char>(((i / 3 + seed * 17) & 0xF8) | ((random() & 3) == 0 ? random() & 7 : 0));
    return r;
}

void Write(const std::filesystem::path& parent, const std::string& name, Raster::DataType type,
           ProjectIO::DataType dataType, int side, int frames, int height)
{
    ProjectIO::Project p = ProjectIO::CreateProject(parent.string(), name);
    p.Init(dataType, ProjectIO::SingleChannel, glm::ivec3(side), frames, height);
    const int perFrame = static_cast<int>(ProjectIO::BlocksPerFrame(8, height));
    std::vector<Raster> patterns;
    for (int i = 0; i < 16; ++i)
        patterns.push_back(MakeBlock(type, side, i));
    for (int t = 0; t < frames; ++t)
        for (int path = 0; path < perFrame; ++path)
        {
            const Raster& block = patterns[(t * perFrame + path) % patterns.size()];
            p.AddBlock(block, t, path, p.GetReserver().Reserve(2 * block.GetDataSize() + 64), false);
        }
    p.FinilizeConversion();
}

std::shared_ptr<ProjectIO::ProjectImplStandard> Open(const std::filesystem::path& folder, const std::string& name)
{
    auto impl = std::make_shared<ProjectIO::ProjectImplStandard>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    impl->SetPaths(folder.string(), name);
    impl->OpenBlockFile(QX::IFile::FILE_READ_UPDATE);
    impl->CreateIndex();
    return impl;
}

struct Record
{
    uint64_t offset;
    uint32_t bytes;
};

// The records of a plain block file, from its index table.
std::vector<Record> Records(const std::string& path)
{
    std::vector<Record> records;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    uint64_t table = 0;
    int32_t count = 0;
    if (::pread(fd, &table, 8, size - 12) != 8 || ::pread(fd, &count, 4, static_cast<off_t>(table + 8)) != 4)
        return records;
    std::vector<uint64_t> offsets(static_cast<size_t>(count));
    if (::pread(fd, offsets.data(), offsets.size() * 8, static_cast<off_t>(table + 12)) !=
        static_cast<ssize_t>(offsets.size() * 8))
        return records;
    for (uint64_t offset : offsets)
    {
        int32_t byteSize = 0;
        if (offset != 0 && ::pread(fd, &byteSize, 4, static_cast<off_t>(offset + 4)) == 4)
            records.push_back({offset, static_cast<uint32_t>(byteSize)});
    }
    ::close(fd);
    return records;
}

// Reads and decodes records [first, end) with pread and LZ4 alone.
uint64_t ReadDirect(const std::string& path, const std::vector<Record>& records, size_t first, size_t end,
                    size_t raw)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> payload;
    std::vector<char> out(raw);
    uint64_t sum = 0;
    for (size_t i = first; i < end; ++i)
    {
        payload.resize(records[i].bytes);
        if (::pread(fd, payload.data(), payload.size(), static_cast<off_t>(records[i].offset + 20)) !=
            static_cast<ssize_t>(payload.size()))
            continue;
        int32_t comp = 0;
        std::memcpy(&comp, payload.data(), 4);
        if (comp < 0)
            std::memcpy(out.data(), payload.data() + 8, raw);
        else
            LZ4_decompress_safe(payload.data() + 8, out.data(), comp, static_cast<int>(raw));
        sum += static_cast<unsigned char>(out[i % raw]);
    }
    ::close(fd);
    return sum;
}
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path parent = std::filesystem::path(argc > 2 ? argv[2] : (tmp ? tmp : "/tmp")) /
                                         "bench_projectread";
    std::filesystem::remove_all(parent);
    std::filesystem::create_directories(parent);

    // --- Cold-cache loads -------------------------------------------------------
    const int height = 2;
    Write(parent, "read", Raster::R16, ProjectIO::UINT16, kBlockSide, frames, height);
    const std::filesystem::path folder = parent / "read";
    const std::string orv = (folder / "read.orv").string();
    const int perFrame = static_cast<int>(ProjectIO::BlocksPerFrame(8, height));
    const int blocks = frames * perFrame;
    const size_t raw = static_cast<size_t>(kBlockSide) * kBlockSide * kBlockSide * 2;
    const double megabytes = static_cast<double>(blocks) * raw / 1e6;
    const std::vector<Record> records = Records(orv);
    // Warm the page cache so both sides read from memory.
    ReadDirect(orv, records, 0, records.size(), raw);

    std::shared_ptr<ProjectIO::ProjectImplStandard> impl = Open(folder, "read");
    ProjectIO::Project p(impl);
    const auto wanted = [] { return true; };
    std::vector<double> missSchedule;
    std::vector<double> missPending;
    Clock::time_point start = Clock::now();
    for (int t = 0; t < frames; ++t)
        for (int path = 0; path < perFrame; ++path)
        {
            const Clock::time_point call = Clock::now();
            p.GetBlock(t, path, true, wanted);
            missSchedule.push_back(Seconds(call) * 1e9);
        }
    int arrived = 0;
    while (arrived < blocks)
    {
        arrived = 0;
        for (int t = 0; t < frames; ++t)
            for (int path = 0; path < perFrame; ++path)
            {
                const Clock::time_point call = Clock::now();
                const bool valid = p.GetBlock(t, path, true, wanted).Valid();
                if (!valid && missPending.size() < 100000)
                    missPending.push_back(Seconds(call) * 1e9);
                arrived += valid ? 1 : 0;
            }
        // One round of asks per frame, as the renderer asks.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double loadSeconds = Seconds(start);

    start = Clock::now();
    const uint64_t checksum = ReadDirect(orv, records, 0, records.size(), raw);
    const double directSeconds = Seconds(start);

    const unsigned threads = std::max(1u, std::thread::hardware_concurrency() - 1);
    start = Clock::now();
    std::vector<std::thread> readers;
    std::atomic<uint64_t> parallelSum{0};
    for (unsigned k = 0; k < threads; ++k)
        readers.emplace_back([&, k] {
            const size_t first = records.size() * k / threads;
            const size_t end = records.size() * (k + 1) / threads;
            parallelSum += ReadDirect(orv, records, first, end, raw);
        });
    for (std::thread& t : readers)
        t.join();
    const double parallelSeconds = Seconds(start);

    // Hits: every block is cached now.
    const int hitCalls = 1000000;
    start = Clock::now();
    uint64_t hitBytes = 0;
    for (int i = 0; i < hitCalls; ++i)
        hitBytes += p.GetBlock(i % frames, i % perFrame, true, wanted).GetDataSize();
    const double hitNs = Seconds(start) * 1e9 / hitCalls;

    std::sort(missSchedule.begin(), missSchedule.end());
    std::sort(missPending.begin(), missPending.end());
    const auto median = [](const std::vector<double>& v) { return v.empty() ? 0.0 : v[v.size() / 2]; };
    std::printf("Cold cache, %d blocks of %d^3 R16 (%.1f MB), page cache warm:\n", blocks, kBlockSide, megabytes);
    std::printf("  GetBlock until all arrived:        %8.0f blocks/s  %8.1f MB/s\n", blocks / loadSeconds,
                megabytes / loadSeconds);
    std::printf("  pread + LZ4 decode, 1 thread:      %8.0f blocks/s  %8.1f MB/s\n", blocks / directSeconds,
                megabytes / directSeconds);
    std::printf("  pread + LZ4 decode, %2u threads:    %8.0f blocks/s  %8.1f MB/s\n", threads,
                blocks / parallelSeconds, megabytes / parallelSeconds);
    std::printf("GetBlock call (ns): hit %.0f; miss scheduling a read %.0f (median); miss already pending %.0f "
                "(median)\n",
                hitNs, median(missSchedule), median(missPending));
    std::printf("  (checksums %llu %llu %llu)\n", static_cast<unsigned long long>(checksum),
                static_cast<unsigned long long>(parallelSum.load()), static_cast<unsigned long long>(hitBytes));
    p = ProjectIO::Project();
    impl.reset();

    // --- FreeBlock with 10^5 cached blocks ----------------------------------------
    // 4^3 R8 blocks, pyramid height 5: 37449 paths a frame, three frames.
    Write(parent, "many", Raster::R8, ProjectIO::UINT8, 4, 3, 5);
    impl = Open(parent / "many", "many");
    p = ProjectIO::Project(impl);
    const int many = 3 * static_cast<int>(ProjectIO::BlocksPerFrame(8, 5));
    for (int i = 0; i < many; ++i)
        p.GetBlockSynchronous(i / 37449, i % 37449, MemoryReservation(), true);
    int cached = 0;
    for (int i = 0; i < many; ++i)
        cached += p.GetBlock(i / 37449, i % 37449, false).Valid() ? 1 : 0;
    const int evictions = 200;
    start = Clock::now();
    for (int i = 0; i < evictions; ++i)
        impl->FreeBlock();
    const double freeUs = Seconds(start) * 1e6 / evictions;

    std::vector<int64_t> stamps(static_cast<size_t>(cached));
    std::mt19937_64 random(5);
    for (int64_t& s : stamps)
        s = static_cast<int64_t>(random() >> 2);
    start = Clock::now();
    for (int i = 0; i < evictions; ++i)
    {
        std::make_heap(stamps.begin(), stamps.end(), std::greater<int64_t>());
        std::pop_heap(stamps.begin(), stamps.end(), std::greater<int64_t>());
        stamps.back() = static_cast<int64_t>(random() >> 2);
    }
    const double heapUs = Seconds(start) * 1e6 / evictions;
    std::printf("FreeBlock with %d blocks cached: %.1f us; std::make_heap + pop_heap of as many stamps: %.1f us\n",
                cached, freeUs, heapUs);
    p = ProjectIO::Project();
    impl.reset();
    std::filesystem::remove_all(parent);
    return 0;
}
