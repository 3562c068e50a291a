// The conversion driver's own logic over an in-memory project: both leaf
// paths, the level order, overhangs, memory budgets, progress and failures.
// Files written through the real back end are checked in test_convertfiles.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/readers/emptyreader.h"
#include "memoryproject.h"
#include "qxframework/qxtimer.h"
#include "testreaders.h"

using namespace ConversionTest;

namespace
{
// What one finished run leaves behind, copied out so that it can be checked after the driver is
// gone. The percentage is read after the error and is expected to be 100 for failed runs as well.
struct Converted
{
    MemoryHandle project;
    std::string error;
    float percentage = 0;
};

// Runs a whole conversion on the calling thread. A ramLimit of 0 means that no limit is set, so
// the driver keeps its default; it does not mean a limit of zero bytes.
Converted Convert(DataProvider input, bool mask = false, uint64_t ramLimit = 0)
{
    Converted c;
    c.project = MakeMemoryProject();
    ConversionDriver driver(mask);
    driver.SetInput(input);
    driver.SetOutput(c.project.project);
    // The limit is set after the input on purpose: a driver without an input ignores it, as
    // MemoryFiguresOfTheInput checks.
    if (ramLimit != 0)
        driver.SetRAMLimit(ramLimit);
    // The capture has to exist before Start so that it sees the lines of the run.
    OrvTest::LogCapture log;
    driver.Start();
    c.error = driver.GetError();
    c.percentage = driver.GetPercentage();
    // Failed assertions inside the driver show up in the log as text. They are looked for in
    // successful runs, where nothing else would reveal them; the text is cut to 2000 characters to
    // keep a failure readable.
    if (c.error.empty())
    {
        EXPECT_EQ(log.Text().find("OVASSERT"), std::string::npos) << log.Text().substr(0, 2000);
    }
    return c;
}

// The length is passed explicitly, so zero bytes, which are common in padded blocks, do not end
// the string. Comparing two results therefore compares the sizes of the rasters as well as their
// contents.
std::string Bytes(const Raster& r)
{
    return std::string(reinterpret_cast<const char*>(r.GetData()), r.GetDataSize());
}

// Every block of both projects holds the same bytes.
void ExpectSameBlocks(MemoryProject& a, MemoryProject& b, int frames, int nodes)
{
    // An ASSERT in a helper returns from the helper alone, so the calling test goes on after a
    // mismatch. The counts come first: with them equal, the loop over frames and nodes accounts
    // for everything stored.
    ASSERT_EQ(a.Count(), static_cast<size_t>(frames * nodes));
    ASSERT_EQ(b.Count(), a.Count());
    for (int t = 0; t < frames; ++t)
        for (int p = 0; p < nodes; ++p)
        {
            const Raster x = a.Stored(t, p);
            const Raster y = b.Stored(t, p);
            ASSERT_TRUE(x.Valid() && y.Valid()) << t << "/" << p;
            ASSERT_EQ(Bytes(x), Bytes(y)) << "time point " << t << ", block " << p;
        }
}

// Position of the first write of a path. A path that is not in the list gives order.size(), which
// compares as later than every block written, so callers check the length of the list as well.
int IndexOf(const std::vector<int>& order, int path)
{
    return static_cast<int>(std::find(order.begin(), order.end(), path) - order.begin());
}
} // namespace

TEST(ConversionDriver, StartRefusesWithoutInputOrOutput)
{
    {
        ConversionDriver driver;
        // The output is set here so that the missing input is the one thing left to complain
        // about.
        driver.SetOutput(MakeMemoryProject().project);
        driver.Start();
        EXPECT_NE(driver.GetError().find("no input"), std::string::npos) << driver.GetError();
        // A refused run also ends at 100 percent. Callers that poll the percentage depend on this
        // to stop waiting; success has to be read from GetError.
        EXPECT_EQ(driver.GetPercentage(), 100.0f);
        EXPECT_EQ(driver.GetMinimalNeededRAM(), 0u);
        EXPECT_EQ(driver.GetRAMLimit(), 0u);
    }
    {
        ConversionDriver driver;
        driver.SetInput(MakePattern({8, 8, 8}, ProjectIO::UINT8, ProjectIO::SingleChannel, 1, true));
        driver.StartAsynchronous();
        // The refusal may come from another thread, so the error is read only after the percentage
        // has reached 100. If a refusal left the percentage lower, this loop would not end.
        while (driver.GetPercentage() < 100.0f)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_NE(driver.GetError().find("no output"), std::string::npos) << driver.GetError();
    }
    {
        // A reader that holds nothing, as a file that did not open leaves it.
        MemoryHandle h = MakeMemoryProject();
        ConversionDriver driver;
        driver.SetInput(OpenEmptyReader());
        driver.SetOutput(h.project);
        driver.Start();
        EXPECT_NE(driver.GetError().find("no readable volume"), std::string::npos) << driver.GetError();
        // The refusal comes before the project is set up: its status is still invalid and it holds
        // no blocks.
        EXPECT_EQ(h.impl->GetStatus(), ProjectIO::PS_INVALID);
        EXPECT_EQ(h.impl->Count(), 0u);
    }
}

TEST(ConversionDriver, BothLeafPathsBuildTheSameTree)
{
    // The node counts are those of full octrees: 1 for height 0, 1 + 8 = 9 for height 1 and 1 + 8
    // + 64 = 73 for height 2. The sizes are chosen to reach these three heights with different
    // sample types, channels and frame counts.
    struct Case
    {
        glm::ivec3 size;
        ProjectIO::DataType type;
        ProjectIO::Channels channels;
        int frames;
        int nodes;
    } cases[] = {
        {{30, 20, 7}, ProjectIO::UINT16, ProjectIO::SingleChannel, 2, 1},
        {{4100, 24, 20}, ProjectIO::UINT8, ProjectIO::SingleChannel, 1, 73},
        {{2100, 9, 13}, ProjectIO::UINT8, ProjectIO::ThreeChannels, 2, 9},
        {{2050, 6, 5}, ProjectIO::UINT16, ProjectIO::TwoChannels, 1, 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.size.x << " x " << c.size.y << " x " << c.size.z);
        // The same pattern is offered twice: the last argument decides whether the reader hands
        // out boxes or only planes, and with it which leaf path the driver takes.
        DataProvider boxes = MakePattern(c.size, c.type, c.channels, c.frames, true);
        DataProvider planes = MakePattern(c.size, c.type, c.channels, c.frames, false);
        Converted a = Convert(boxes);
        Converted b = Convert(planes);
        EXPECT_EQ(a.error, "");
        EXPECT_EQ(b.error, "");
        EXPECT_EQ(a.percentage, 100.0f);
        EXPECT_TRUE(a.project.impl->finalised && b.project.impl->finalised);
        EXPECT_EQ(Pattern(planes).refusedReads.load(), 0);
        // Plane readers are read plane by plane, each plane once per frame.
        EXPECT_EQ(Pattern(planes).reads.load(), c.size.z * c.frames);
        ExpectSameBlocks(*a.project.impl, *b.project.impl, c.frames, c.nodes);
        // The leaves hold the image, zero beyond it.
        const glm::ivec3 block = a.project.impl->GetBlockSize();
        // The last leaf of the last frame lies at the far corner, where padding matters most. For
        // 4100 x 24 x 20 it covers rows 24 to 31, beyond the 24 rows of the image, so it must be
        // zero throughout.
        const int last = c.nodes - 1;
        const Raster leaf = a.project.impl->Stored(c.frames - 1, last);
        const int height = a.project.impl->GetPyramidHeight();
        // With 73 nodes this gives 72 / 8 = 9, so leaves are paths 9 to 72 and the last one has
        // index 63 in its level. With a single node it gives 0: the root is the leaf.
        const int firstLeaf = (c.nodes - 1) / 8; // (8^H - 1) / 7
        const glm::ivec3 o(GetBlockOffset(a.project.project, 0, height, last - firstLeaf));
        // Read straight from the source, so the stored leaf is compared with something that did
        // not pass through the driver. Comparing the two trees alone would miss an error common to
        // both paths.
        const Raster direct = boxes.ReadBlock(o, block, c.frames - 1);
        EXPECT_EQ(Bytes(leaf), Bytes(direct));
    }
}

TEST(ConversionDriver, EveryParentFollowsItsChildren)
{
    // Height 3: 512 leaves, 73 parents. Parents are made from their
    // children in memory, each as soon as its eighth child is made; under a
    // budget too small for the parents being filled they are read back
    // depth by depth instead: 72 ... 9, a barrier, 8 ... 1, a barrier, the
    // root.
    for (const uint64_t limit : {uint64_t(0), uint64_t(200000)})
    {
        SCOPED_TRACE(limit);
        OrvTest::LogCapture log;
        Converted c =
            Convert(MakePattern({8200, 4, 4}, ProjectIO::UINT8, ProjectIO::SingleChannel, 1, true), false, limit);
        ASSERT_EQ(c.error, "");
        const std::vector<int> order = c.project.impl->Order();
        // 1 + 8 + 64 + 512 blocks. The exact length matters for the order checks, since a block
        // written twice would make the list longer.
        ASSERT_EQ(order.size(), 585u);
        // The children of p are 8p + 1 to 8p + 8, so path 72 has the leaves 577 to 584. The order
        // among siblings is left open because workers may finish them in any order.
        for (int p = 0; p < 73; ++p)
            for (int child = 8 * p + 1; child <= 8 * p + 8; ++child)
                EXPECT_LT(IndexOf(order, child), IndexOf(order, p)) << p;
        // The root comes last, at the final index of the 585 writes.
        EXPECT_EQ(IndexOf(order, 0), 584);

        std::vector<std::string> barriers;
        for (const std::string& line : OrvTest::SplitLines(log.Text()))
            if (line.find("Passing level barrier") != std::string::npos)
                barriers.push_back(line);
        // Without a limit the parents come from memory and no level has to be finished before the
        // next, so a barrier line would mean that the wrong path was taken.
        if (limit == 0)
        {
            EXPECT_TRUE(barriers.empty()) << log.Text();
            continue;
        }
        // Paths 1 to 8 form the level below the root, 9 to 72 the next one and 73 to 584 the
        // leaves. The start value of firstMiddle lies above any index, so the first std::min
        // replaces it.
        int lastDeep = 0, firstMiddle = 1 << 30, lastMiddle = 0, lastLeaf = 0;
        for (int p = 9; p <= 72; ++p)
            lastDeep = std::max(lastDeep, IndexOf(order, p));
        for (int p = 1; p <= 8; ++p)
        {
            firstMiddle = std::min(firstMiddle, IndexOf(order, p));
            lastMiddle = std::max(lastMiddle, IndexOf(order, p));
        }
        for (int p = 73; p < 585; ++p)
            lastLeaf = std::max(lastLeaf, IndexOf(order, p));
        // Path 72 is compared because parents are read back in descending order, which makes it
        // the first one built. Its children must be stored by then, and here so must every other
        // leaf.
        EXPECT_LT(lastLeaf, IndexOf(order, 72));
        // A parent of the middle level reads its children back from the project, so the whole
        // level below must have been stored before the first of them is made.
        EXPECT_LT(lastDeep, firstMiddle);
        EXPECT_LT(lastMiddle, IndexOf(order, 0));
        // One barrier before paths 8 to 1 and one before the root. None is needed between the
        // leaves and path 72 as far as the log goes.
        ASSERT_EQ(barriers.size(), 2u) << log.Text();
        EXPECT_NE(barriers[0].find("Passing level barrier with path of 8."), std::string::npos);
        EXPECT_NE(barriers[1].find("Passing level barrier with path of 0."), std::string::npos);
    }

    // Height 1 read back: one barrier, before the root. Height 0: none.
    OrvTest::LogCapture log;
    EXPECT_EQ(Convert(MakePattern({2049, 3, 3}, ProjectIO::UINT8, ProjectIO::SingleChannel, 1, true), false, 100000)
                  .error,
              "");
    // Convert opens a capture of its own inside this one; the check relies on the outer capture
    // receiving the same lines.
    EXPECT_NE(log.Text().find("Passing level barrier with path of 0."), std::string::npos);
    // The barrier line of the previous run would otherwise still be found by the search below,
    // which expects none.
    log.Clear();
    EXPECT_EQ(Convert(MakePattern({20, 3, 3}, ProjectIO::UINT8, ProjectIO::SingleChannel, 1, true)).error, "");
    EXPECT_EQ(log.Text().find("Passing level barrier"), std::string::npos);
}

TEST(ConversionDriver, OverhangsOfLeavesAndParents)
{
    // Block (1028, 8, 8), padded (4112, 32, 32): the last column reaches 12
    // voxels beyond the image, the last row 8, the third layer 4 and the
    // fourth, wholly outside, 12.
    for (bool arbitrary : {true, false})
    {
        MemoryHandle h = MakeMemoryProject();
        ConversionDriver driver;
        driver.SetInput(MakePattern({4100, 24, 20}, ProjectIO::UINT8, ProjectIO::SingleChannel, 1, arbitrary));
        driver.SetOutput(h.project);
        driver.Start();
        ASSERT_EQ(driver.GetError(), "");
        // The overhangs are asked for after Start has returned, when the run has settled the
        // geometry of the input.
        ConversionDriverImpl& impl = ConversionDriverTestAccess::Impl(driver);
        LeafTable leaves;
        // The table maps a leaf's column, row and layer to its path, so the checks below can name
        // leaves by position.
        FillTable(8, leaves, 0, 0, glm::ivec3(0), 73, 4);
        EXPECT_EQ(impl.GetOverhang(leaves.at({0, 0, 0})), glm::ivec3(0));
        EXPECT_EQ(impl.GetOverhang(leaves.at({3, 0, 0})), glm::ivec3(12, 0, 0));
        // Row 3 ends at 32 where the image ends at 24, which gives 8. Layer 2 ends at 24 where the
        // image ends at 20, which gives 4.
        EXPECT_EQ(impl.GetOverhang(leaves.at({0, 3, 2})), glm::ivec3(0, 8, 4));
        // The overhang is measured from the end of the image and is not capped at the block size:
        // layer 3 ends at 32, so it is 32 - 20 = 12 although a block has only 8 layers.
        EXPECT_EQ(impl.GetOverhang(leaves.at({3, 3, 3})), glm::ivec3(12, 8, 12));
        EXPECT_EQ(impl.GetOverhang(leaves.at({2, 2, 2})), glm::ivec3(0, 0, 4));
        // Parents: half the largest overhang of their children.
        EXPECT_EQ(impl.GetOverhang(8), glm::ivec3(6, 4, 6));
        // Path 1 covers columns, rows and layers 0 and 1, which lie inside the image. Path 2
        // covers columns 2 and 3 instead, so only x is left over: 12 / 2 = 6.
        EXPECT_EQ(impl.GetOverhang(1), glm::ivec3(0, 0, 0));
        EXPECT_EQ(impl.GetOverhang(2), glm::ivec3(6, 0, 0));
        // The halving goes on up the tree: the largest overhang at the level below is (6, 4, 6),
        // at path 8.
        EXPECT_EQ(impl.GetOverhang(0), glm::ivec3(3, 2, 3));
    }
}

// Averaging label numbers would invent labels, so mask parents are reduced by a vote. The same
// input is converted both ways to tell the two reductions apart.
TEST(ConversionDriver, MaskParentsTakeTheMostFrequentLabel)
{
    // The first eight voxels, in child order, hold 3 3 5 5 5 0 0 1; the rest
    // of the volume is label 2.
    const VoxelFunction labels = [](unsigned char* voxel, int x, int y, int z, int) {
        static const uint16_t first[8] = {3, 3, 5, 5, 5, 0, 0, 1};
        // The index x + 2y + 4z is the child order, so first[] lists the eight voxels that become
        // voxel (0, 0, 0) of the root. The width of 2049 gives the tree a root that is built from
        // children.
        const uint16_t v = (x < 2 && y < 2 && z < 2) ? first[x + 2 * y + 4 * z] : 2;
        std::memcpy(voxel, &v, 2);
    };
    auto rootVoxel = [](Converted& c) {
        const Raster root = c.project.impl->Stored(0, 0);
        uint16_t v = 0;
        std::memcpy(&v, root.GetData(), 2);
        return v;
    };
    for (bool arbitrary : {true, false})
    {
        DataProvider input =
            MakePattern({2049, 8, 8}, ProjectIO::UINT16, ProjectIO::SingleChannel, 1, arbitrary, labels);
        Converted mask = Convert(input, true);
        Converted plain = Convert(input, false);
        ASSERT_EQ(mask.error, "");
        ASSERT_EQ(plain.error, "");
        // Label 5 occurs three times, 3 and 0 twice and 1 once, so the vote is not a tie.
        EXPECT_EQ(rootVoxel(mask), 5);
        // Adding 4 before the shift rounds to nearest: the sum is 22, and (22 + 4) >> 3 is 3,
        // where 22 >> 3 would be 2.
        EXPECT_EQ(rootVoxel(plain), (3 + 3 + 5 + 5 + 5 + 0 + 0 + 1 + 4) >> 3);
    }
}

TEST(ConversionDriver, ATightMemoryLimitUsesTheSmallestSlab)
{
    const glm::ivec3 size(4100, 60, 40);
    DataProvider boxes = MakePattern(size, ProjectIO::UINT16, ProjectIO::SingleChannel, 1, true);
    DataProvider planes = MakePattern(size, ProjectIO::UINT16, ProjectIO::SingleChannel, 1, false);
    Converted reference = Convert(boxes);
    ASSERT_EQ(reference.error, "");

    // Block (1028, 16, 12), height 2: the smallest slab is one block row.
    const ConversionSizing::Geometry g = ConversionSizing::ChooseGeometry(size);
    ASSERT_EQ(g.blockSize, glm::ivec3(1028, 16, 12));
    const uint64_t minimal = ConversionSizing::MinimalNeededRAM(size, 2);
    // Two bytes for each 16-bit voxel, the padded width of 4112, one block row of 16 and one block
    // layer of 12: 1579008 bytes.
    const uint64_t smallest = 2ull * g.paddedSize.x * g.blockSize.y * g.blockSize.z;
    // The first limit leaves room beyond the minimum; the second is one byte below it. Both must
    // succeed with the same slab, as falling short of the minimum is worth a warning but is no
    // error.
    for (uint64_t limit : {minimal + 2 * smallest, minimal - 1})
    {
        MemoryHandle h = MakeMemoryProject();
        ConversionDriver driver;
        driver.SetInput(planes);
        driver.SetOutput(h.project);
        driver.SetRAMLimit(limit);
        OrvTest::LogCapture log;
        driver.Start();
        ASSERT_EQ(driver.GetError(), "") << limit;
        EXPECT_EQ(h.project.GetCacheSize(), limit);
        const ConversionSizing::Slab slab = ConversionDriverTestAccess::Impl(driver).m_lastSlab;
        // The padded height of 64 rows is halved twice, 64 to 32 to 16. It stops there because 16
        // rows are one block row.
        EXPECT_EQ(slab.halvings, 2);
        EXPECT_EQ(slab.rows, 16);
        EXPECT_EQ(slab.bytes, smallest);
        EXPECT_EQ(h.impl->minCacheSize, smallest + minimal);
        if (limit < minimal)
        {
            EXPECT_NE(log.Text().find("Memory is short"), std::string::npos) << log.Text();
        }
        // The slab size may change how the planes are read, but not a single byte of the result.
        ExpectSameBlocks(*reference.project.impl, *h.impl, 1, 73);
    }
}

// Parents built in memory under a limit that holds only a few of them, on
// more workers than leaves a row-slab or a tree path hands over at once:
// workers that waited for a parent's memory while holding their leaves used
// to take all of it and wait for each other for ever. A run whose progress
// stands still fails the test, and lifting the limit lets it end.
TEST(ConversionDriver, ManyWorkersUnderATightLimitNeverWaitForEachOther)
{
    struct Case
    {
        glm::ivec3 size;
        bool arbitrary;
        // The limit: the minimum plus this many smallest slabs.
        double slabs;
        unsigned workers;
        // A plane that cannot be read, or -1.
        int failingPlane;
    } cases[] = {
        {{4100, 20, 90}, false, 1.75, 16, -1},
        {{4100, 20, 40}, true, 2.0, 16, -1},
        {{4100, 20, 90}, false, 1.75, 16, 61},
    };
    // Cheap voxels: reading them is not what this is about.
    const VoxelFunction voxels = [](unsigned char* voxel, int x, int y, int z, int) {
        const uint16_t value = static_cast<uint16_t>(x * 7 + y * 131 + z * 1009);
        std::memcpy(voxel, &value, sizeof(value));
    };
    // The trees to compare with, converted box by box under the default limit.
    std::vector<std::pair<glm::ivec3, Converted>> references;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.size.x << " x " << c.size.y << " x " << c.size.z
                                          << (c.arbitrary ? " by boxes" : " by planes") << ", " << c.workers
                                          << " workers, plane " << c.failingPlane);
        DataProvider input =
            MakePattern(c.size, ProjectIO::UINT16, ProjectIO::SingleChannel, 1, c.arbitrary, voxels);
        Pattern(input).failingPlane = c.failingPlane;
        const ConversionSizing::Geometry g = ConversionSizing::ChooseGeometry(c.size);
        // The limits are built from the slab size of each case, so they stay equally tight if the
        // chosen geometry changes.
        const uint64_t smallest = 2ull * g.paddedSize.x * g.blockSize.y * g.blockSize.z;
        const uint64_t limit =
            ConversionSizing::MinimalNeededRAM(c.size, 2) + static_cast<uint64_t>(c.slabs * smallest);

        MemoryHandle h = MakeMemoryProject();
        ConversionDriver driver;
        ConversionDriverImpl& impl = ConversionDriverTestAccess::Impl(driver);
        // The worker count is set before the start, so the crowding does not depend on the number
        // of cores of the machine.
        impl.m_workerCount = c.workers;
        driver.SetInput(input);
        driver.SetOutput(h.project);
        driver.SetRAMLimit(limit);
        driver.StartAsynchronous();
        float progress = 0.0f;
        auto moved = std::chrono::steady_clock::now();
        // The 30 seconds count from the last change of the percentage and not from the start. A
        // slow machine passes as long as it moves at all, while a deadlock is noticed.
        while (driver.GetPercentage() < 100.0f && std::chrono::steady_clock::now() - moved < std::chrono::seconds(30))
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (driver.GetPercentage() != progress)
            {
                progress = driver.GetPercentage();
                moved = std::chrono::steady_clock::now();
            }
        }
        if (driver.GetPercentage() < 100.0f)
        {
            ADD_FAILURE() << "the conversion is stuck";
            // A limit of 2^40 bytes gives the waiting workers the memory they wait for, so that
            // the stuck run can finish and the next case can be tried.
            driver.SetRAMLimit(uint64_t(1) << 40);
            continue;
        }
        // The parents were built in memory.
        EXPECT_GT(impl.m_parentLimit, 0u);
        // A failing plane must also wake workers that wait for memory, or the loop above would
        // report a stuck run. No complete tree exists then, so the comparison is skipped.
        if (c.failingPlane >= 0)
        {
            EXPECT_NE(driver.GetError().find("plane " + std::to_string(c.failingPlane)), std::string::npos)
                << driver.GetError();
            EXPECT_FALSE(h.impl->finalised);
            continue;
        }
        ASSERT_EQ(driver.GetError(), "");
        auto reference = std::find_if(references.begin(), references.end(),
                                      [&](const auto& r) { return r.first == c.size; });
        // References are kept by size, so cases that share a size need one conversion. The
        // iterator returned by insert replaces the old one, which the growing vector may have
        // invalidated.
        if (reference == references.end())
            reference = references.insert(
                reference,
                {c.size, Convert(MakePattern(c.size, ProjectIO::UINT16, ProjectIO::SingleChannel, 1, true, voxels))});
        ASSERT_EQ(reference->second.error, "");
        ExpectSameBlocks(*reference->second.project.impl, *h.impl, 1, g.blockCountPerFrame);
    }
}

TEST(ConversionDriver, RowSlabsWhollyBelowAFlatImageAreZero)
{
    // Three image rows in a padded extent of 16: with one block row (4 rows)
    // per row-slab, three of the four row-slabs hold no image row.
    const glm::ivec3 size(4100, 3, 20);
    Converted reference = Convert(MakePattern(size, ProjectIO::UINT8, ProjectIO::SingleChannel, 1, true));
    ASSERT_EQ(reference.error, "");
    DataProvider planes = MakePattern(size, ProjectIO::UINT8, ProjectIO::SingleChannel, 1, false);
    MemoryHandle h = MakeMemoryProject();
    ConversionDriver driver;
    driver.SetInput(planes);
    driver.SetOutput(h.project);
    // Small enough to force the padded 16 rows down to 8 and then to 4, one block row, as the two
    // halvings below confirm.
    driver.SetRAMLimit(400000);
    driver.Start();
    ASSERT_EQ(driver.GetError(), "");
    const ConversionSizing::Slab slab = ConversionDriverTestAccess::Impl(driver).m_lastSlab;
    EXPECT_EQ(slab.halvings, 2);
    EXPECT_EQ(slab.rows, 4);
    EXPECT_EQ(Pattern(planes).refusedReads.load(), 0);
    // Planes are read for the one row-slab that holds image rows only.
    EXPECT_EQ(Pattern(planes).reads.load(), 20);
    ExpectSameBlocks(*reference.project.impl, *h.impl, 1, 73);
}

TEST(ConversionDriver, AMemoryLimitThatCanNeverFitIsReported)
{
    for (bool arbitrary : {true, false})
    {
        MemoryHandle h = MakeMemoryProject();
        ConversionDriver driver;
        driver.SetInput(MakePattern({4100, 60, 40}, ProjectIO::UINT16, ProjectIO::SingleChannel, 1, arbitrary));
        driver.SetOutput(h.project);
        // Less than a single leaf, which takes 1028 x 16 x 12 x 2 = 394752 bytes, so no smaller
        // slab could help. This differs from a limit just below the minimum, which still converts.
        driver.SetRAMLimit(100000);
        driver.Start();
        EXPECT_NE(driver.GetError().find("too small"), std::string::npos) << driver.GetError();
        EXPECT_EQ(driver.GetPercentage(), 100.0f);
        EXPECT_FALSE(h.impl->finalised);
        // The limit is judged before any work is stored, so the project is left without blocks.
        EXPECT_EQ(h.impl->Count(), 0u);
    }
}

TEST(ConversionDriver, AnUnreadablePlaneFailsTheRun)
{
    DataProvider planes = MakePattern({2100, 9, 30}, ProjectIO::UINT8, ProjectIO::SingleChannel, 1, false);
    // Set on the reader before the run begins. The plane lies in the middle of the 30, so the
    // failure meets a run that is already under way.
    Pattern(planes).failingPlane = 17;
    Converted c = Convert(planes);
    EXPECT_NE(c.error.find("plane 17 of time point 0 could not be read"), std::string::npos) << c.error;
    EXPECT_EQ(c.percentage, 100.0f);
    EXPECT_FALSE(c.project.impl->finalised);
}

TEST(ConversionDriver, ProgressRisesToNinetyEightThenOneHundred)
{
    MemoryHandle h = MakeMemoryProject();
    ConversionDriver driver;
    driver.SetInput(MakePattern({4100, 24, 40}, ProjectIO::UINT8, ProjectIO::SingleChannel, 2, false));
    driver.SetOutput(h.project);
    // A copy shares the run and its progress.
    const ConversionDriver observer(driver);
    driver.StartAsynchronous();
    std::vector<float> seen;
    // Polls without sleeping to catch as many different values as possible. The loop ends because
    // the percentage reaches 100 at the end of any run, failed or not.
    for (float p = 0; p < 100.0f;)
    {
        p = observer.GetPercentage();
        if (seen.empty() || seen.back() != p)
            seen.push_back(p);
        EXPECT_GE(observer.GetRemainingTime(), 0.0f);
    }
    // Guards the access to seen.size() - 2 below. Repeated values were dropped, so that element is
    // the last percentage seen before 100.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100.0f);
    // Below 98 until the project is finished.
    EXPECT_LE(seen[seen.size() - 2], 98.0f);
    EXPECT_EQ(observer.GetRemainingTime(), 0.0f);
    EXPECT_GT(observer.GetElapsedTime(), 0.0f);
    EXPECT_EQ(observer.GetError(), "");
    EXPECT_EQ(h.impl->Count(), 2u * 73u);
}

TEST(ConversionDriver, RemainingTimeAtTheStart)
{
    ConversionDriver driver;
    ConversionDriverImpl& impl = ConversionDriverTestAccess::Impl(driver);
    // Sets the start two seconds back, so that the estimate can be checked without a run and
    // without waiting.
    impl.m_startTime = QX::GetTimeMilliseconds() - 2000;
    impl.m_percentage = 0.0f;
    const float e = driver.GetElapsedTime();
    EXPECT_NEAR(e, 2.0f, 0.5f);
    // At 0 percent the estimate stays finite: the expected total is a million times the elapsed
    // time. The tolerance is wide because one millisecond between the two calls already shifts the
    // result by about 1000 seconds.
    EXPECT_NEAR(driver.GetRemainingTime(), e * 1000000.0f - e, e * 1000.0f);
    impl.m_percentage = 50.0f;
    // Half done means that as much time remains as has passed: 2 s elapsed make a total of 4 s and
    // leave 2 s.
    EXPECT_NEAR(driver.GetRemainingTime(), driver.GetElapsedTime(), 0.1f);
    impl.m_percentage = 100.0f;
    EXPECT_EQ(driver.GetRemainingTime(), 0.0f);
    EXPECT_EQ(driver.GetMaxBlockSize(), 67108864u);
}

TEST(ConversionDriver, MemoryFiguresOfTheInput)
{
    MemoryHandle h = MakeMemoryProject();
    ConversionDriver driver;
    driver.SetRAMLimit(123456789); // no input yet: ignored
    driver.SetOutput(h.project);
    EXPECT_EQ(driver.GetRAMLimit(), 0u);
    driver.SetInput(OpenEmptyReader({1000, 1000, 1000}, ProjectIO::SingleChannel, ProjectIO::UINT8));
    // 10^9 voxels of one byte need three eighths of their size.
    EXPECT_EQ(driver.GetMinimalNeededRAM(), 375000000u);
    // The early limit was dropped and not kept for later: setting the input does not bring it
    // back.
    EXPECT_NE(h.project.GetCacheSize(), 123456789u);
    driver.SetRAMLimit(987654321);
    EXPECT_EQ(driver.GetRAMLimit(), 987654321u);
    EXPECT_EQ(h.project.GetCacheSize(), 987654321u);
    EXPECT_GT(driver.GetFreeRAM(), 0u);
}

namespace
{
// A finished project of height 1, blocks of 8^3 8-bit voxels: the leaves
// given hold the value 100 + node; the others were never written.
MemoryHandle MakeFinishedProject(const std::vector<int>& leaves)
{
    MemoryHandle h = MakeMemoryProject();
    // Describe gives a project that accepts changes, whereas Init leaves one that counts as still
    // being converted. Nothing is stored for the root, so a root found later was built by the
    // driver.
    h.impl->Describe(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(8), 1, 1);
    for (int node : leaves)
    {
        Raster r = Raster::ConstructEmpty(Raster::R8, glm::ivec3(8));
        std::memset(r.GetData(), 100 + node, r.GetDataSize());
        h.impl->Put(0, node, r);
    }
    return h;
}

Raster Filled(Raster::DataType type, glm::ivec3 size, int value)
{
    Raster r = Raster::ConstructEmpty(type, size);
    // memset fills bytes, not voxels: with a 16-bit type and the value 1 each voxel holds 257.
    std::memset(r.GetData(), value, r.GetDataSize());
    return r;
}

uint8_t ByteAt(const Raster& r, int x, int y, int z)
{
    // The x index counts bytes, so this fits rasters with one 8-bit channel.
    return r.GetScanLinePtr(y, z)[x];
}

glm::mat4 Translation(glm::vec3 t)
{
    glm::mat4 m(1.0f);
    // glm stores matrices by column, so the translation is the fourth column, m[3].
    m[3] = glm::vec4(t, 1.0f);
    return m;
}
} // namespace

TEST(ConversionDriverFragments, OnlyLeavesTheFragmentOverlapsAreRewritten)
{
    // The box [4, 8) x [0, 4) x [0, 4) lies in leaf 1 and touches leaf 2
    // (x from 8) at a face: leaf 1 is rewritten and then the root, nothing
    // else.
    MemoryHandle h = MakeFinishedProject({1, 2, 3, 4, 5, 6, 7, 8});
    // Writes made while the project was set up are skipped, so the order checked below holds those
    // of the fragment alone.
    const size_t before = h.impl->Order().size();
    ConversionDriver driver;
    driver.SetOutput(h.project);
    OrvTest::LogCapture log;
    driver.AddImageFragment(Filled(Raster::R8, glm::ivec3(4), 7), Translation({4, 0, 0}), 0);
    EXPECT_EQ(driver.GetError(), "");
    EXPECT_EQ(driver.GetPercentage(), 100.0f);
    const std::vector<int> order = h.impl->Order();
    // The leaf comes before the root because the root is rebuilt from it.
    EXPECT_EQ(std::vector<int>(order.begin() + before, order.end()), (std::vector<int>{1, 0}));
    const Raster leaf = h.impl->Stored(0, 1);
    EXPECT_EQ(ByteAt(leaf, 4, 0, 0), 7);
    EXPECT_EQ(ByteAt(leaf, 7, 3, 3), 7);
    EXPECT_EQ(ByteAt(leaf, 3, 0, 0), 101);
    EXPECT_EQ(ByteAt(leaf, 4, 4, 0), 101);
    EXPECT_EQ(ByteAt(leaf, 4, 0, 4), 101);
    // The root is rebuilt from the new leaf 1: its octant holds 7 where
    // the fragment was pasted.
    const Raster root = h.impl->Stored(0, 0);
    // Root voxel (2, 0, 0) averages leaf voxels 4 and 5 in x and 0 and 1 in y and z, which all
    // hold 7. Root x from 4 on belongs to leaf 2, hence 102.
    EXPECT_EQ(ByteAt(root, 2, 0, 0), 7);
    EXPECT_EQ(ByteAt(root, 0, 0, 0), 101);
    EXPECT_EQ(ByteAt(root, 4, 0, 0), 102);
    // Every leaf examined is named in the log, overlapping or not.
    int offsets = 0;
    for (const std::string& line : OrvTest::SplitLines(log.Text()))
        offsets += line.find("offset for path") != std::string::npos;
    EXPECT_EQ(offsets, 8);
    EXPECT_NE(log.Text().find("offset for path 2 is 8.000000, 0.000000, 0.000000"), std::string::npos);

    // A fragment wholly outside the project changes nothing.
    const size_t written = h.impl->Order().size();
    // The box [-4, 0) touches leaf 1 at x = 0 without overlapping it. That is not an error, and
    // not even the root is written again.
    driver.AddImageFragment(Filled(Raster::R8, glm::ivec3(4), 9), Translation({-4, 0, 0}), 0);
    EXPECT_EQ(driver.GetError(), "");
    EXPECT_EQ(h.impl->Order().size(), written);
}

TEST(ConversionDriverFragments, AMissingLeafStartsAsZeros)
{
    // Leaf 3 (upper half in y) was never written.
    MemoryHandle h = MakeFinishedProject({1, 2, 4, 5, 6, 7, 8});
    ConversionDriver driver;
    driver.SetOutput(h.project);
    // Leaf 3 starts at y = 8, so the fragment at y 9 and 10 lands on rows 1 and 2 of the leaf.
    driver.AddImageFragment(Filled(Raster::R8, glm::ivec3(2), 9), Translation({1, 9, 1}), 0);
    EXPECT_EQ(driver.GetError(), "");
    const Raster leaf = h.impl->Stored(0, 3);
    ASSERT_TRUE(leaf.Valid());
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
            {
                // Voxels outside the fragment must be 0 and not left undefined, since the leaf had
                // no stored content to start from.
                const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3 && z >= 1 && z < 3;
                ASSERT_EQ(ByteAt(leaf, x, y, z), inside ? 9 : 0) << x << "," << y << "," << z;
            }
    EXPECT_TRUE(h.impl->Stored(0, 0).Valid());
}

TEST(ConversionDriverFragments, FragmentsThatCannotBePastedAreRefused)
{
    struct Case
    {
        const char* name;
        bool output;
        Raster fragment;
        int timepoint;
        const char* reason;
    };
    // The project has 8-bit voxels and one time point, so 0 is the only valid index. An empty
    // raster is turned away by the same type check as a 16-bit one.
    const std::vector<Case> cases = {
        {"no project", false, Filled(Raster::R8, glm::ivec3(2), 1), 0, "no output"},
        {"other voxel type", true, Filled(Raster::R16, glm::ivec3(2), 1), 0, "project's type"},
        {"no voxels", true, Raster(), 0, "project's type"},
        {"time point beyond", true, Filled(Raster::R8, glm::ivec3(2), 1), 1, "time point 1 is not in the project"},
        {"negative time point", true, Filled(Raster::R8, glm::ivec3(2), 1), -1, "time point -1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MemoryHandle h = MakeFinishedProject({1, 2, 3, 4, 5, 6, 7, 8});
        const size_t before = h.impl->Order().size();
        ConversionDriver driver;
        if (c.output)
            driver.SetOutput(h.project);
        driver.AddImageFragment(c.fragment, glm::mat4(1.0f), c.timepoint);
        EXPECT_NE(driver.GetError().find(c.reason), std::string::npos) << driver.GetError();
        EXPECT_EQ(driver.GetPercentage(), 100.0f);
        // A refusal writes nothing, neither a leaf nor a parent.
        EXPECT_EQ(h.impl->Order().size(), before);
    }
    // A project still being converted is not changed either.
    MemoryHandle converting = MakeMemoryProject();
    converting.impl->Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(8), 1, 1);
    ConversionDriver driver;
    driver.SetOutput(converting.project);
    driver.AddImageFragment(Filled(Raster::R8, glm::ivec3(2), 1), glm::mat4(1.0f), 0);
    EXPECT_NE(driver.GetError().find("not open"), std::string::npos) << driver.GetError();
    EXPECT_EQ(converting.impl->Count(), 0u);
}

TEST(ConversionDriverTimepoints, AOneBlockProjectGetsOneBlock)
{
    // Height 0: the new time point is a single block, no parents. The
    // source's first frame is read on both paths, whatever the time point.
    for (bool arbitrary : {true, false})
    {
        SCOPED_TRACE(arbitrary ? "boxes" : "planes");
        MemoryHandle h = MakeMemoryProject();
        // Three time points exist already, 0 to 2, so the new one gets index 3.
        h.impl->Describe(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(32, 20, 8), 3, 0);
        DataProvider input = MakePattern({30, 20, 7}, ProjectIO::UINT16, ProjectIO::SingleChannel, 1, arbitrary);
        ConversionDriver driver;
        driver.SetInput(input);
        driver.SetOutput(h.project);
        OrvTest::LogCapture log;
        driver.AddTimepoint();
        EXPECT_EQ(driver.GetError(), "");
        EXPECT_EQ(driver.GetPercentage(), 100.0f);
        // The source has one frame. Asking it for frame 3, the index in the project, would be a
        // read it cannot serve.
        EXPECT_EQ(Pattern(input).refusedReads.load(), 0);
        EXPECT_EQ(h.impl->Order(), std::vector<int>{0});
        EXPECT_EQ(log.Text().find("Passing level barrier"), std::string::npos);
        const Raster block = h.impl->Stored(3, 0);
        // The expected block is the 30 x 20 x 7 image read as a whole 32 x 20 x 8 block, so the
        // padding is compared as well.
        EXPECT_EQ(Bytes(block), Bytes(MakePattern({30, 20, 7}, ProjectIO::UINT16, ProjectIO::SingleChannel, 1, true)
                                          .ReadBlock(glm::ivec3(0), glm::ivec3(32, 20, 8), 0)));
        EXPECT_GE(driver.GetElapsedTime(), 0.0f);
    }
}

TEST(ConversionDriverTimepoints, InputsThatDoNotFitAreRefused)
{
    struct Case
    {
        const char* name;
        glm::ivec3 size;
        ProjectIO::DataType type;
        ProjectIO::Channels channels;
        bool finished;
        const char* reason;
    };
    // Each case differs from a fitting input in one respect. The extent is 8 voxels times 2
    // blocks, 16 on each axis, so 17 layers are one too many, while the last case fits and fails
    // because of the project's state.
    const std::vector<Case> cases = {
        {"other sample type", {16, 16, 16}, ProjectIO::UINT8, ProjectIO::SingleChannel, true, "differ from the project"},
        {"other channels", {16, 16, 16}, ProjectIO::UINT16, ProjectIO::TwoChannels, true, "differ from the project"},
        {"larger than the extent", {16, 16, 17}, ProjectIO::UINT16, ProjectIO::SingleChannel, true, "does not fit"},
        {"project being converted", {16, 16, 16}, ProjectIO::UINT16, ProjectIO::SingleChannel, false, "not open"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MemoryHandle h = MakeMemoryProject();
        if (c.finished)
            h.impl->Describe(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(8), 2, 1);
        else
            h.impl->Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(8), 2, 1);
        ConversionDriver driver;
        driver.SetInput(MakePattern(c.size, c.type, c.channels, 1, true));
        driver.SetOutput(h.project);
        driver.AddTimepoint();
        EXPECT_NE(driver.GetError().find(c.reason), std::string::npos) << driver.GetError();
        EXPECT_EQ(driver.GetPercentage(), 100.0f);
        // The checks run before the first block is stored, so a refused input leaves no part of a
        // time point behind.
        EXPECT_EQ(h.impl->Count(), 0u);
    }
}
