// ZarrReader's blocks against numpy's slices of the arrays zarr-python (v2)
// and the format's own rules (v3, sharded) wrote: levels, frames, channel
// lists, odd extents, missing chunks, signed and big-endian samples.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "common/scriptserver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/readers/zarr/zarrreader.h"

namespace
{
// Holds the scratch folder that the python script filled and the parsed images.json, which gives
// for each image name its dtype and the shape of each level in (t, c, z, y, x) order.
struct Fixtures
{
    std::string folder;
    Json::Value images;
};

// The script runs on the first call only, and later calls return the same object. It is never
// freed, so references into it hold until the process ends. A failed script or parse is reported
// with EXPECT, which doesn't stop the caller.
const Fixtures& Load()
{
    static Fixtures* s_fixtures = [] {
        auto* f = new Fixtures;
        f->folder = OrvTest::MakeScratchDir("omezarr");
        const OrvTest::ProcessResult made = OrvTest::RunPython(
            OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/makeomezarr.py"), {f->folder});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        std::istringstream in(OrvTest::ReadFile(f->folder + "/images.json"));
        Json::CharReaderBuilder builder;
        std::string errors;
        EXPECT_TRUE(Json::parseFromStream(builder, in, &f->images, &errors)) << errors;
        return f;
    }();
    return *s_fixtures;
}

// One level as numpy holds it: (t, c, z, y, x), little-endian.
struct Level
{
    int shape[5] = {0, 0, 0, 0, 0};
    int sample = 2;
    bool isFloat = false;
    std::string bytes;

    // Row-major index with x running fastest. In level 0 of img.ome.zarr, of shape (2, 2, 37, 45,
    // 51), the sample t=1, c=0, z=0, y=0, x=3 has index 2 * 37 * 45 * 51 + 3 = 169833 and so
    // starts at byte 339666. Nothing is range checked, so callers must pass a position inside the
    // level.
    const char* At(int t, int c, int z, int y, int x) const
    {
        const size_t i = (((static_cast<size_t>(t) * shape[1] + c) * shape[2] + z) * shape[3] + y) * shape[4] + x;
        return bytes.data() + i * sample;
    }
};

// Reads the whole raw file afresh on each call, so a test that compares several blocks of one
// level does better to keep the result.
Level LoadLevel(const std::string& image, int level)
{
    const Fixtures& f = Load();
    const Json::Value& info = f.images[image];
    Level l;
    for (int i = 0; i < 5; ++i)
        l.shape[i] = info["levels"][level][i].asInt();
    const std::string dtype = info["dtype"].asString();
    // Every dtype but float32 counts as two bytes wide. Signed samples need no case of their own
    // because blocks are compared as bytes.
    l.sample = dtype == "float32" ? 4 : 2;
    l.isFloat = dtype == "float32";
    l.bytes = OrvTest::ReadFile(f.folder + "/" + image + "." + std::to_string(level) + ".raw");
    return l;
}

// The block must hold numpy's voxels inside the level and zero beyond it,
// also where the last chunks hold padding and for signed levels.
::testing::AssertionResult BlockMatches(const Raster& block, const Level& level, glm::ivec3 offset, glm::ivec3 size,
                                        int frame, const std::vector<int>& channels)
{
    if (block.GetSize() != size)
        return ::testing::AssertionFailure() << "size " << block.GetSize().x << "x" << block.GetSize().y << "x"
                                             << block.GetSize().z;
    const int n = static_cast<int>(channels.size());
    // The block holds only the included channels, so two 16-bit channels must give 4 bytes per
    // voxel however many the image has.
    if (block.GetBytesPerVoxel() != static_cast<uint64_t>(n * level.sample))
        return ::testing::AssertionFailure() << block.GetBytesPerVoxel() << " bytes per voxel";
    const glm::ivec3 extent(level.shape[4], level.shape[3], level.shape[2]);
    int bad = 0;
    std::ostringstream why;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
            {
                const glm::ivec3 p = offset + glm::ivec3(x, y, z);
                // Only the upper bounds are tested, so the offset must not be negative.
                const bool inside = glm::all(glm::lessThan(p, extent));
                for (int c = 0; c < n; ++c)
                {
                    // Channels are interleaved within a voxel. Here c is the place in the caller's
                    // list, while channels[c] is the channel in the file. With two 16-bit
                    // channels, x=3 and c=1 lie (3 * 2 + 1) * 2 = 14 bytes into the row.
                    const unsigned char* got = block.GetScanLinePtr(y, z) + (x * n + c) * level.sample;
                    // Four bytes fit the widest sample, a float. Beyond the level they stay zero,
                    // which is then the expected value.
                    char want[4] = {0, 0, 0, 0};
                    if (inside)
                        std::memcpy(want, level.At(frame, channels[c], p.z, p.y, p.x), level.sample);
                    bool same = std::memcmp(got, want, level.sample) == 0;
                    // NaNs can differ in their bits and still mean the same, so two NaNs count as
                    // equal. Other floats must match bit for bit.
                    if (!same && level.isFloat)
                    {
                        float a, b;
                        std::memcpy(&a, got, 4);
                        std::memcpy(&b, want, 4);
                        same = std::isnan(a) && std::isnan(b);
                    }
                    // Every differing sample is counted, but only the first three are described,
                    // which keeps the message short when a whole block is wrong.
                    if (!same && ++bad <= 3)
                        why << " (" << p.x << "," << p.y << "," << p.z << ") channel " << channels[c] << " got "
                            << OrvTest::HexDump(std::string(reinterpret_cast<const char*>(got), level.sample))
                            << " want " << OrvTest::HexDump(std::string(want, level.sample)) << ";";
                }
            }
    if (bad)
        return ::testing::AssertionFailure() << bad << " samples differ:" << why.str();
    return ::testing::AssertionSuccess();
}

// A local store that counts the chunk keys read.
class CountingStore : public Zarr::LocalStore
{
public:
    QX::FileHandle Read(const boost::filesystem::path& key, bool bypass) override
    {
        {
            // The lock covers the count alone and is released before the file is read, so threads
            // don't wait for each other's reads.
            std::lock_guard<std::mutex> lock(mutex);
            ++reads[key.string()];
        }
        (void)bypass;
        // LocalStore's two forms call each other's override.
        return Zarr::LocalStore::Read(key);
    }
    // Passes through the counting form, so a read is counted whichever form is called.
    QX::FileHandle Read(const boost::filesystem::path& key) override { return Read(key, false); }
    std::map<std::string, int> reads;
    // Guards the counts while chunks are read. The test looks at the map and clears it without the
    // lock, between its ReadBlock calls.
    std::mutex mutex;
};
} // namespace

TEST(ZarrReaderBlocks, SeededBoxesOfEveryImageEqualNumpy)
{
    struct Image
    {
        std::string name;
        ProjectIO::DataType type;
        int version;
    };
    const std::vector<Image> images = {{"img.ome.zarr", ProjectIO::UINT16, 2},  {"fill16.zarr", ProjectIO::UINT16, 2},
                                       {"fillnan.zarr", ProjectIO::FLOAT, 2},   {"signed.zarr", ProjectIO::UINT16, 2},
                                       {"bigendian.zarr", ProjectIO::UINT16, 2}, {"v3.ome.zarr", ProjectIO::UINT16, 3}};
    // The fixed seed makes a failing box come back on the next run. How std::shuffle uses the
    // generator is up to the standard library, so another library may draw other boxes.
    std::mt19937 random(121);
    for (const Image& image : images)
    {
        ZarrReader reader;
        ASSERT_TRUE(reader.OpenFile(Load().folder + "/" + image.name)) << image.name << ": " << reader.GetOpenError();
        EXPECT_EQ(reader.GetZarrVersion(), image.version);
        EXPECT_EQ(reader.GetDataType(), image.type) << image.name;
        const int levels = reader.GetResolutionLayersCount();
        EXPECT_EQ(levels, static_cast<int>(Load().images[image.name]["levels"].size()));
        const int channelCount = static_cast<int>(reader.GetChannelsCount());
        for (int k = 0; k < 10; ++k)
        {
            const int l = static_cast<int>(random() % levels);
            const Level level = LoadLevel(image.name, l);
            // This stops the test on a mismatch, because the channel numbers drawn below index
            // numpy's array.
            ASSERT_EQ(level.shape[1], channelCount);
            const glm::ivec3 extent(level.shape[4], level.shape[3], level.shape[2]);
            glm::ivec3 offset, size;
            for (int a = 0; a < 3; ++a)
            {
                // The box starts inside the level but may end well beyond it. For an extent of 51
                // the offset is 0 to 50 and the size 1 to 60, so both the last chunks' padding and
                // the zeros past the edge get compared.
                offset[a] = static_cast<int>(random() % extent[a]);
                size[a] = 1 + static_cast<int>(random() % (extent[a] + 9));
            }
            const int frame = static_cast<int>(random() % level.shape[0]);
            std::vector<int> channels;
            for (int c = 0; c < channelCount; ++c)
                channels.push_back(c);
            std::shuffle(channels.begin(), channels.end(), random);
            // Cutting the shuffled list leaves one to four distinct channels in random order, so
            // the block must follow the order of the list and not that of the file.
            channels.resize(1 + random() % std::min(channelCount, 4));
            reader.SetIncludedChannels(channels);
            const Raster block = reader.ReadBlock(offset, size, frame, l);
            EXPECT_TRUE(BlockMatches(block, level, offset, size, frame, channels))
                << image.name << " level " << l << " frame " << frame << " offset " << offset.x << "," << offset.y
                << "," << offset.z << " size " << size.x << "," << size.y << "," << size.z;
        }
    }
}

TEST(ZarrReaderBlocks, DescriptionOfTheMainImage)
{
    ZarrReader reader;
    ASSERT_TRUE(reader.OpenFile(Load().folder + "/img.ome.zarr"));
    EXPECT_EQ(reader.GetSize(), glm::ivec3(51, 45, 37));
    EXPECT_EQ(reader.GetFrameCount(), 2);
    EXPECT_EQ(reader.GetChannelsCount(), 2);
    EXPECT_EQ(reader.GetTreeK(), 8);
    EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(0.5f, 0.5f, 2.0f));
    // The micro sign is expected as the single Latin-1 byte B5, not as its two-byte UTF-8 form.
    EXPECT_EQ(reader.GetVoxelUnit(), "\xB5m");
    EXPECT_EQ((std::vector<std::string>{"DAPI", "GFP"}), reader.GetChannelNames());
    EXPECT_TRUE(reader.HasSupportOfArbitraryReads());
    // The separator is kept per level: this level's chunk keys use slashes, while those of level 0
    // use dots, as the next test's keys show.
    EXPECT_EQ(reader.GetLevels()[1].separator, "/");
    // A level the image lacks, a negative offset: no block.
    OrvTest::LogCapture log;
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(4), 0, 3).Valid());
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(-1, 0, 0), glm::ivec3(4), 0, 0).Valid());
    EXPECT_NE(log.Text().find("is not one to read"), std::string::npos);
}

TEST(ZarrReaderBlocks, EachChunkOfEachIncludedChannelIsReadOnce)
{
    auto store = std::make_shared<CountingStore>();
    ASSERT_TRUE(store->Open(Load().folder + "/img.ome.zarr", ""));
    ZarrReader reader;
    ASSERT_TRUE(reader.OpenStore(store));
    // Opening the store may already have read metadata through it, so the counts start over here.
    store->reads.clear();
    // 2 x 2 x 2 chunks of 16, both channels, frame 1.
    const Raster block = reader.ReadBlock(glm::ivec3(8, 8, 8), glm::ivec3(16, 16, 16), 1);
    // No channels were set on this reader, so both are expected, in file order.
    EXPECT_TRUE(BlockMatches(block, LoadLevel("img.ome.zarr", 0), glm::ivec3(8), glm::ivec3(16), 1, {0, 1}));
    // Voxels 8 to 23 touch chunks 0 and 1 on each axis, which makes 8 chunks for each of the 2
    // channels.
    EXPECT_EQ(store->reads.size(), 16u);
    for (const auto& read : store->reads)
    {
        EXPECT_EQ(read.second, 1) << read.first;
        // The keys must begin with level 0 and frame 1, so a read of the other frame fails here.
        EXPECT_EQ(read.first.rfind("0/1.", 0), 0u) << read.first;
    }
    // One chunk: one read per channel.
    store->reads.clear();
    // Voxels 17 to 19 lie within chunk 1, which spans 16 to 31, on every axis.
    reader.ReadBlock(glm::ivec3(17, 17, 17), glm::ivec3(3, 3, 3), 0);
    EXPECT_EQ(store->reads.size(), 2u);
    // A map's count is 0 or 1, so a sum of 2 means that both keys, which differ only in the
    // channel index, were read.
    EXPECT_EQ(store->reads.count("0/0.0.1.1.1") + store->reads.count("0/0.1.1.1.1"), 2u);
}

TEST(ZarrReaderBlocks, ReadsFromManyThreadsAtOnce)
{
    ZarrReader reader;
    ASSERT_TRUE(reader.OpenFile(Load().folder + "/v3.ome.zarr"));
    const Level level = LoadLevel("v3.ome.zarr", 0);
    std::vector<std::thread> threads;
    // One int per thread. Elements of a vector of bool could share a byte, and writing them from
    // several threads would be a data race.
    std::vector<int> good(6, 0);
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            // The boxes differ but overlap, so threads ask for the same voxels of one reader at
            // the same time.
            const glm::ivec3 offset(i * 3, i * 2, i);
            const Raster block = reader.ReadBlock(offset, glm::ivec3(20, 19, 21), 0);
            good[static_cast<size_t>(i)] =
                BlockMatches(block, level, offset, glm::ivec3(20, 19, 21), 0, {0, 1});
        });
    // The results are judged only after every thread has ended, which also keeps the reader and
    // the level alive while they are in use.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(good, std::vector<int>(6, 1));
}

TEST(ZarrReaderBlocks, ARemoteChunkWhoseCachedCopyIsBrokenIsFetchedAgain)
{
    // Set before the first reader opens, and not put back afterwards, so later tests in this
    // process see this value too.
    ConfigManager::SetFloatVariable("defaultZarrCacheLimit", 1e9f);
    OrvTest::ScriptServer server(std::string(ORV_ZARR_STORE_SCRIPTS) + "/zarrservers.py", {"http", Load().folder});
    ASSERT_TRUE(server.Running());
    const std::string cache = OrvTest::MakeScratchDir("zarrbrokencache");
    const Level level = LoadLevel("img.ome.zarr", 0);
    {
        // The scope ends this reader before its cached file is overwritten.
        ZarrReader reader;
        ASSERT_TRUE(reader.OpenFile(server.Url("/img.ome.zarr"), cache)) << reader.GetOpenError();
        EXPECT_EQ(reader.GetStoreType(), Zarr::Http);
        EXPECT_TRUE(BlockMatches(reader.ReadBlock(glm::ivec3(0), glm::ivec3(16), 0), level, glm::ivec3(0),
                                 glm::ivec3(16), 0, {0, 1}));
    }
    // The cache keeps a chunk under the same key as the store, which is how the test finds the
    // file to break.
    ASSERT_TRUE(std::filesystem::is_regular_file(cache + "/0/0.0.0.0.0"));
    EXPECT_EQ(server.Count("GET", "/img.ome.zarr/0/0.0.0.0.0"), 1);
    OrvTest::WriteFile(cache + "/0/0.0.0.0.0", "not a blosc chunk");
    // A new reader has nothing from the first one's memory, so it must turn to the cache folder.
    ZarrReader again;
    ASSERT_TRUE(again.OpenFile(server.Url("/img.ome.zarr"), cache));
    EXPECT_TRUE(BlockMatches(again.ReadBlock(glm::ivec3(0), glm::ivec3(16), 0), level, glm::ivec3(0),
                             glm::ivec3(16), 0, {0, 1}));
    // The second request is the fetch that replaces the broken copy. The other channel's chunk,
    // left intact, must still have been requested just once.
    EXPECT_EQ(server.Count("GET", "/img.ome.zarr/0/0.0.0.0.0"), 2);
    EXPECT_EQ(server.Count("GET", "/img.ome.zarr/0/0.1.0.0.0"), 1);
}
