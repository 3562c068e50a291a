// Writing a project: 8 producer threads hand 64^3 R16 blocks to AddBlock
// (compression on the project's pool, one writer thread) until
// FinalizeConversion has put the last block and the index on disk. Printed
// next to LZ4 alone compressing the same blocks on the same number of
// threads in the same run, with the time one AddBlock call takes.
//
//   bench_projectwrite [blocks per producer (64)] [folder ($TMPDIR or /tmp)]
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

#include <leveldb/options.h>
#include <lz4.h>

#include "projectfileio/project/project.h"
#include "projectfileio/project/projectimplstandard.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kProducers = 8;
constexpr int kBlockSide = 64;
constexpr int kPatterns = 16;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Microscopy-like voxels: a smooth signal with noise in the low bits, which
// LZ4 shrinks to less than half.
Raster MakeBlock(int seed)
{
    Raster r = Raster::ConstructEmpty(Raster::R16, glm::ivec3(kBlockSide));
    std::mt19937 random(static_cast<uint32_t>(seed));
    uint16_t* v = reinterpret_cast<uint16_t*>(r.GetData());
    for (int z = 0; z < kBlockSide; ++z)
        for (int y = 0; y < kBlockSide; ++y)
            for (int x = 0; x < kBlockSide; ++x)
                *v++ = static_cast<uint16_t>(((x / 2 + y + 2 * z + seed * 17) << 3) + ((random() & 3) == 0 ? random() & 7 : 0));
    return r;
}

struct Latency
{
    double mean = 0, p50 = 0, p99 = 0, max = 0;
};

Latency Summarise(std::vector<double> us)
{
    Latency l;
    if (us.empty())
        return l;
    std::sort(us.begin(), us.end());
    for (double v : us)
        l.mean += v;
    l.mean /= static_cast<double>(us.size());
    l.p50 = us[us.size() / 2];
    l.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    l.max = us.back();
    return l;
}
} // namespace

int main(int argc, char** argv)
{
    const int perProducer = argc > 1 ? std::max(1, std::atoi(argv[1])) : 64;
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path parent = argc > 2 ? argv[2] : (tmp ? tmp : "/tmp");
    const std::filesystem::path folder = parent / "bench_projectwrite";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    std::vector<Raster> patterns;
    for (int i = 0; i < kPatterns; ++i)
        patterns.push_back(MakeBlock(i));
    const uint64_t blockBytes = patterns[0].GetDataSize();
    const int total = kProducers * perProducer;
    const int perFrame = 585; // pyramid height 3
    const int frames = (total + perFrame - 1) / perFrame;
    const double megabytes = static_cast<double>(blockBytes) * total / 1e6;

    // The project, set up as the project creator does.
    auto impl = std::make_shared<ProjectIO::ProjectImplStandard>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    impl->SetPaths(folder.string(), "bench");
    std::filesystem::remove_all(impl->GetMetadataFolder().string()); // left by an interrupted run
    leveldb::Options options;
    options.create_if_missing = true;
    options.error_if_exists = true;
    if (!impl->InitDB(options) || !impl->OpenBlockFile(QX::IFile::FILE_APPEND_PLUS))
    {
        std::fprintf(stderr, "cannot create the project in %s\n", folder.c_str());
        return 1;
    }
    ProjectIO::Project project(impl);
    impl.reset();
    project.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(kBlockSide), frames, 3);
    const uint64_t bound = static_cast<uint64_t>(LZ4_compressBound(static_cast<int>(blockBytes)));

    std::vector<std::vector<double>> latencies(kProducers);
    std::atomic<int> refused{0};
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            ProjectIO::Project mine = project;
            MemoryReserver reserver = mine.GetReserver();
            for (int i = 0; i < perProducer; ++i)
            {
                const int n = p * perProducer + i;
                MemoryReservation reservation = reserver.Reserve(bound);
                const Clock::time_point call = Clock::now();
                if (!mine.AddBlock(patterns[n % kPatterns], n / perFrame, n % perFrame, reservation, false))
                    ++refused;
                latencies[p].push_back(Seconds(call) * 1e6);
            }
        });
    for (std::thread& t : producers)
        t.join();
    const double producing = Seconds(start);
    project.FinilizeConversion();
    const double projectSeconds = Seconds(start);
    const bool done = project.GetStatus() == ProjectIO::PS_CONVERSION_DONE;
    const uint64_t fileBytes = std::filesystem::file_size(folder / "bench.orv");
    project.Close();

    // Baseline: LZ4 alone on the same blocks and threads.
    std::atomic<uint64_t> compressedBytes{0};
    const Clock::time_point lz4Start = Clock::now();
    std::vector<std::thread> compressors;
    for (int p = 0; p < kProducers; ++p)
        compressors.emplace_back([&, p] {
            std::unique_ptr<char[]> out(new char[bound]);
            uint64_t sum = 0;
            for (int i = 0; i < perProducer; ++i)
            {
                const Raster& r = patterns[(p * perProducer + i) % kPatterns];
                sum += static_cast<uint64_t>(LZ4_compress_default(reinterpret_cast<const char*>(r.GetData()),
                                                                  out.get(), static_cast<int>(blockBytes),
                                                                  static_cast<int>(bound)));
            }
            compressedBytes += sum;
        });
    for (std::thread& t : compressors)
        t.join();
    const double lz4Seconds = Seconds(lz4Start);

    std::vector<double> all;
    for (const std::vector<double>& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    const Latency l = Summarise(all);

    std::printf("%d producers, %d blocks of 64^3 R16 (%.1f MB), file %.1f MB%s%s\n", kProducers, total, megabytes,
                static_cast<double>(fileBytes) / 1e6, done ? "" : ", CONVERSION FAILED",
                refused.load() ? ", SOME BLOCKS REFUSED" : "");
    std::printf("project write (AddBlock .. FinalizeConversion) %8.1f MB/s   (producers done after %.3f s)\n",
                megabytes / projectSeconds, producing);
    std::printf("LZ4 alone, %d threads                        %8.1f MB/s   (ratio %.2f)\n", kProducers,
                megabytes / lz4Seconds, static_cast<double>(compressedBytes.load()) / (blockBytes * total));
    std::printf("AddBlock latency: mean %.1f us, median %.1f us, p99 %.1f us, max %.1f us\n", l.mean, l.p50, l.p99,
                l.max);
    std::filesystem::remove_all(folder);
    return done && refused.load() == 0 ? 0 : 1;
}
