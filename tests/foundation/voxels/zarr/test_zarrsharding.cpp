// The sharding codec on shards written by zarr3_fixtures.py: what it reads,
// missing inner chunks, channel groups and entries that leave the shard.

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/voxels/zarr/shardingcodec.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "zarrtestsupport.h"

using namespace ZarrTest;

namespace
{
struct Shard
{
    Json::Value c;
    Built built;
    std::string path;
    const Zarr::ShardingCodec* codec = nullptr;
};

Shard Open(const std::string& name, int chunk = 0)
{
    Shard shard;
    shard.c = V3().cases[name];
    shard.built = Build(shard.c);
    EXPECT_TRUE(shard.built.ok) << shard.built.log;
    shard.path = V3().folder + "/v3/" + shard.c["chunks"][chunk]["key"].asString();
    if (shard.built.ok)
        shard.codec = dynamic_cast<const Zarr::ShardingCodec*>(shard.built.chain.arrayBytesCodec.get());
    EXPECT_TRUE(shard.codec);
    return shard;
}

// The shard's disk file behind a counting file.
std::pair<QX::FileHandle, CountingFile*> Counted(const std::string& path)
{
    auto* counting = new CountingFile(std::make_shared<QX::DiskFile>(path, QX::IFile::FILE_READ));
    return {QX::FileHandle(counting, path), counting};
}
} // namespace

// A one-voxel box at the corner shared by eight inner chunks reads the index
// (once) and the one inner chunk that holds it, and nothing else.
TEST(ZarrSharding, OneVoxelReadsTheIndexAndOneInnerChunk)
{
    const Shard shard = Open("shard64");
    const Expected expected = ExpectedOf(V3(), shard.c, shard.c["chunks"][0]);
    const uint64_t size = OrvTest::ReadFile(shard.path).size();
    const glm::ivec3 corners[] = {{3, 3, 3}, {4, 4, 4}, {4, 3, 4}, {7, 8, 11}};
    for (const glm::ivec3& voxel : corners)
    {
        auto [handle, counting] = Counted(shard.path);
        const Raster raster =
            Zarr::CodecChain::DecodeRegion(shard.built.chain, handle, voxel, glm::ivec3(1), 0, 0);
        EXPECT_TRUE(RasterMatches(raster, expected, voxel, glm::ivec3(1), 0, 0));
        ASSERT_EQ(counting->reads.size(), 2u);
        EXPECT_EQ(counting->reads[0].position, size - shard.codec->GetIndexBytes());
        EXPECT_EQ(counting->reads[0].count, 64u * 16 + 4);
        EXPECT_LT(counting->reads[1].count, 4u * 4 * 4 * 2 + 64) << "one compressed inner chunk";
    }
    // The whole shard visits each of the 64 inner chunks once.
    auto [handle, counting] = Counted(shard.path);
    EXPECT_TRUE(RasterMatches(Zarr::CodecChain::DecodeChunk(shard.built.chain, handle, 0, 0), expected,
                              glm::ivec3(0), glm::ivec3(16), 0, 0));
    EXPECT_EQ(counting->reads.size(), 65u);
}

// With the index at the start and a checksum after it, 16 N + 4 bytes are
// read from offset 0.
TEST(ZarrSharding, IndexAtTheStart)
{
    const Shard shard = Open("shardStart");
    ASSERT_TRUE(shard.codec->IsIndexAtStart());
    auto [handle, counting] = Counted(shard.path);
    const Raster raster = Zarr::CodecChain::DecodeChunk(shard.built.chain, handle, 0, 0);
    EXPECT_TRUE(RasterMatches(raster, ExpectedOf(V3(), shard.c, shard.c["chunks"][0]), glm::ivec3(0),
                              glm::ivec3(4, 6, 4), 0, 0));
    ASSERT_FALSE(counting->reads.empty());
    EXPECT_EQ(counting->reads[0].position, 0u);
    EXPECT_EQ(counting->reads[0].count, 2u * 2 * 2 * 16 + 4);
    // Seven inner chunks are stored, one is missing.
    EXPECT_EQ(counting->reads.size(), 1u + 7);
}

// Missing inner chunks read as the fill value in the array's type.
TEST(ZarrSharding, MissingInnerChunksHoldTheFillValue)
{
    struct Case
    {
        const char* name;
        glm::ivec3 inside; // a voxel of a missing inner chunk
        uint32_t sample;
        int bytes;
    };
    float minusOneAndHalf = -1.5f;
    uint32_t floatBits;
    std::memcpy(&floatBits, &minusOneAndHalf, 4);
    const Case cases[] = {
        {"shardEnd", {1, 3, 0}, 258, 2},   // inner (z 0, y 1, x 0) of 2^3
        {"shardStart", {3, 1, 2}, 7, 2},   // inner (1, 0, 1) of 2 x 3 x 2
        {"shardBigIndex", {0, 0, 0}, 1, 2},
        {"shardFloatFill", {3, 1, 1}, floatBits, 4},
    };
    for (const Case& c : cases)
    {
        const Shard shard = Open(c.name);
        const Raster raster =
            Zarr::CodecChain::DecodeRegion(shard.built.chain, V3().store.Read(shard.c["chunks"][0]["key"].asString()),
                                           c.inside, glm::ivec3(1), 0, 0);
        ASSERT_TRUE(raster.Valid()) << c.name;
        uint32_t sample = 0;
        std::memcpy(&sample, raster.GetData(), c.bytes);
        EXPECT_EQ(sample, c.sample) << c.name;
    }
}

// Channel 3 of a shard of 4 channels whose inner chunks hold 2 takes the
// index of channel group 1 and channel 1 inside the inner chunk.
TEST(ZarrSharding, ChannelGroups)
{
    const Shard shard = Open("shardChannels");
    EXPECT_EQ(shard.codec->GetInnerShape().c, 2);
    const Expected expected = ExpectedOf(V3(), shard.c, shard.c["chunks"][0]);
    for (int channel = 0; channel < 4; ++channel)
    {
        EXPECT_TRUE(RasterMatches(Zarr::CodecChain::DecodeChunk(shard.built.chain,
                                                                V3().store.Read(shard.c["chunks"][0]["key"].asString()),
                                                                channel, 0),
                                  expected, glm::ivec3(0), glm::ivec3(4, 4, 2), channel, 0))
            << "channel " << channel;
    }
    EXPECT_FALSE(
        Zarr::CodecChain::DecodeChunk(shard.built.chain, V3().store.Read(shard.c["chunks"][0]["key"].asString()), 4, 0)
            .Valid());
}

// An entry whose bytes reach past the shard's end fails the decode, rather
// than decoding bytes that are not there; so does an offset at the end.
TEST(ZarrSharding, EntriesLeavingTheShardFail)
{
    const Shard shard = Open("shardFloatFill"); // index at the end, no checksum
    const std::string bytes = OrvTest::ReadFile(shard.path);
    ASSERT_TRUE(Zarr::CodecChain::DecodeChunk(shard.built.chain, MemoryHandle(bytes), 0, 0).Valid());
    const size_t index = bytes.size() - 2 * 16;
    uint64_t entry[2];
    std::memcpy(entry, bytes.data() + index, 16);
    ASSERT_NE(entry[0], ~uint64_t(0)) << "inner chunk 0 is stored";
    const uint64_t edits[][2] = {
        {entry[0], bytes.size() - entry[0] + 1},    // one byte past the end
        {entry[0], ~uint64_t(0) - entry[0] + 2},    // offset + length wraps around
        {bytes.size(), 0},                          // an offset at the end
        {entry[0], entry[1] - 1},                   // stays inside, one byte short
    };
    for (const auto& edit : edits)
    {
        std::string damaged = bytes;
        std::memcpy(&damaged[index], edit, 16);
        EXPECT_FALSE(Zarr::CodecChain::DecodeChunk(shard.built.chain, MemoryHandle(damaged), 0, 0).Valid())
            << edit[0] << " + " << edit[1];
        EXPECT_FALSE(Zarr::CodecChain::DecodeRegion(shard.built.chain, MemoryHandle(damaged), glm::ivec3(0),
                                                    glm::ivec3(1), 0, 0)
                         .Valid())
            << edit[0] << " + " << edit[1];
    }
}

// Inner extents that are zero or do not divide the shard are refused; so is
// a chunk shape that does not list every dimension.
TEST(ZarrSharding, ConfigurationChecks)
{
    const Zarr::AxisLayout layout = LayoutOfDims("zyx");
    const struct
    {
        const char* shape;
        bool parses;
    } cases[] = {
        {"[2, 2, 2]", true}, {"[4, 6, 2]", true}, {"[1, 1, 1]", true}, {"[0, 2, 2]", false},
        {"[2, 4, 3]", false}, {"[2, 2]", false}, {"[2, 2, 2, 1]", false}, {"[2, -2, 2]", false},
        {"[2, 2.5, 2]", false}, {"\"2\"", false}, {"[8, 2, 2]", false},
    };
    for (const auto& c : cases)
    {
        Zarr::ShardingCodec codec(ProjectIO::UINT16, Zarr::ChunkShape{2, 6, 4, 1, 1}, 0, layout);
        const Json::Value configuration = ParseJson(std::string(R"({"chunk_shape": )") + c.shape +
                                                    R"(, "codecs": [{"name": "bytes"}],
                                                    "index_codecs": [{"name": "bytes"}, {"name": "crc32c"}]})");
        EXPECT_EQ(codec.ParseConfiguration(configuration), c.parses) << c.shape;
    }
}
