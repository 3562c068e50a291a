// One chain per level is shared by every chunk task: eight threads decode
// through one chain at once (this executable also runs under
// ThreadSanitizer).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "zarrtestsupport.h"

using namespace ZarrTest;

TEST(ZarrThreads, EightThreadsThroughOneChain)
{
    Fixtures& fixtures = Load("zarr3_fixtures.py", "v3");
    const char* names[] = {"shardStart", "bloscLz4", "bytesBigGzip", "transpose120", "shardTransposedInner",
                           "zstdStreamed"};
    for (const char* name : names)
    {
        const Json::Value& c = fixtures.cases[name];
        // Built once per case on the main thread; all eight threads then decode through this same
        // object.
        const Built built = Build(c);
        ASSERT_TRUE(built.ok) << name;
        const int chunks = static_cast<int>(c["chunks"].size());
        // Both vectors are filled before the first thread starts and are only read afterwards, so
        // they need no lock.
        std::vector<std::string> bytes;
        std::vector<Expected> expected;
        for (int i = 0; i < chunks; ++i)
        {
            bytes.push_back(fixtures.store.Read(c["chunks"][i]["key"].asString()).ReadAll());
            expected.push_back(ExpectedOf(fixtures, c, c["chunks"][i]));
        }
        const Zarr::ChunkShape s = ShapeOf(c);
        std::atomic<int> wrong{0};
        std::atomic<int> done{0};
        std::vector<std::thread> threads;
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference, which holds because the threads are joined before these locals go out of
        // scope.
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round)
                {
                    // Neighbouring threads start on different chunks: with three chunks, thread 0
                    // takes 0, 1, 2, 0 while thread 1 takes 1, 2, 0, 1. The case needs at least
                    // one chunk.
                    const int i = (t + round) % chunks;
                    const int channel = round % s.c;
                    // Half the threads read from disk, half from memory.
                    QX::FileHandle handle = t % 2 ? MemoryHandle(bytes[i])
                                                  : fixtures.store.Read(c["chunks"][i]["key"].asString());
                    const Raster whole = Zarr::CodecChain::DecodeChunk(built.chain, handle, channel, 0);
                    // A region of a single voxel at (1, 1, 0), so the chunks must be at least two
                    // voxels wide in x and y.
                    const Raster box = Zarr::CodecChain::DecodeRegion(built.chain, MemoryHandle(bytes[i]),
                                                                      glm::ivec3(1, 1, 0), glm::ivec3(1, 1, 1),
                                                                      channel, 0);
                    if (!RasterMatches(whole, expected[i], glm::ivec3(0), glm::ivec3(s.x, s.y, s.z), channel, 0) ||
                        !RasterMatches(box, expected[i], glm::ivec3(1, 1, 0), glm::ivec3(1), channel, 0))
                        ++wrong;
                    ++done;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        // 8 threads times 20 rounds gives 160, which shows that no round was skipped before the
        // zero below is believed.
        EXPECT_EQ(done.load(), 160) << name;
        EXPECT_EQ(wrong.load(), 0) << name;
    }
}
