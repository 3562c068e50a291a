// Node numbering, offsets and box reads over a project's block tree.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>

#include "common/testsupport.h"
#include "foundation/voxels/conversion/blockaddressing.h"
#include "memoryproject.h"

using namespace ConversionTest;

namespace
{
// Node numbers of depth d start at (K^d - 1) / (K - 1).
int FirstNode(int K, int depth)
{
    // Sums the sizes of the levels above: K = 8, depth 2 gives 1 + 8 = 9, and K = 4, depth 3 gives
    // 1 + 4 + 16 = 21.
    int n = 0, p = 1;
    for (int d = 0; d < depth; ++d, p *= K)
        n += p;
    return n;
}

// The added 1 keeps every voxel inside a grid above zero, so a zero can only mean that nothing was
// written. Values are not unique: (13, 0, 0) and (0, 1, 0) both give 14. The largest grid used
// here, 24 x 20 x 16, peaks at 1786, well within 16 bits.
uint16_t Voxel(int x, int y, int z)
{
    return static_cast<uint16_t>(x + 13 * y + 101 * z + 1);
}

// A project of height H whose blocks at every depth d hold Voxel() of that
// depth's grid coordinates, so any box can be predicted.
MemoryHandle MakeGridProject(int K, int height, glm::ivec3 block)
{
    MemoryHandle h = MakeMemoryProject(K);
    h.impl->Describe(ProjectIO::UINT16, ProjectIO::SingleChannel, block, 1, height);
    for (int d = 0; d <= height; ++d)
    {
        // The difference of two level starts is the node count of this level, K to the power d, so
        // code runs over the whole level.
        const int nodes = FirstNode(K, d + 1) - FirstNode(K, d);
        for (int code = 0; code < nodes; ++code)
        {
            // The contents are placed by GetBlockOffset itself, so the box tests below rely on the
            // offset tests for the absolute positions.
            const glm::ivec3 o(GetBlockOffset(h.project, 0, d, code));
            Raster r = Raster::ConstructEmpty(Raster::R16, block);
            for (int z = 0; z < block.z; ++z)
                for (int y = 0; y < block.y; ++y)
                {
                    auto* row = reinterpret_cast<uint16_t*>(r.GetScanLinePtr(y, z));
                    for (int x = 0; x < block.x; ++x)
                        row[x] = Voxel(o.x + x, o.y + y, o.z + z);
                }
            // Blocks are stored by node number, which is the level's first node plus the code
            // within the level.
            h.impl->Put(0, FirstNode(K, d) + code, r);
        }
    }
    return h;
}

// Reads one 16-bit voxel, hence the two bytes per x step; it suits R16 rasters only. x, y and z
// count from the raster's own corner, not from the grid's.
uint16_t At(const Raster& r, int x, int y, int z)
{
    uint16_t v;
    std::memcpy(&v, r.GetScanLinePtr(y, z) + 2 * x, 2);
    return v;
}

// The raster holds Voxel() of the box at origin where the grid has voxels,
// zero elsewhere.
void ExpectBox(const Raster& r, glm::ivec3 origin, glm::ivec3 size, glm::ivec3 grid)
{
    ASSERT_EQ(r.GetSize(), size);
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
            {
                // Voxel is evaluated only for points inside the grid, so negative coordinates
                // never reach it. A grid of -1 makes every point count as outside, which turns
                // this into a check that the whole raster is zero.
                const glm::ivec3 p = origin + glm::ivec3(x, y, z);
                const bool inside = glm::all(glm::greaterThanEqual(p, glm::ivec3(0))) &&
                                    glm::all(glm::lessThan(p, grid));
                ASSERT_EQ(At(r, x, y, z), inside ? Voxel(p.x, p.y, p.z) : 0) << x << "," << y << "," << z;
            }
}
} // namespace

// Each base-K digit of the code picks a child, its bits 0, 1 and 2 giving the x, y and z half.
// Code 53 is 6 * 8 + 5: child 6 is (0, 1, 1) and child 5 is (1, 0, 1), so the block sits at 2 *
// (0, 1, 1) + (1, 0, 1) = (1, 2, 3), which times (10, 20, 30) is (10, 40, 90).
TEST(BlockAddressing, OffsetsOfAnOctreeOfHeightTwo)
{
    MemoryHandle h = MakeMemoryProject(8);
    const glm::ivec3 b(10, 20, 30);
    h.impl->Describe(ProjectIO::UINT8, ProjectIO::SingleChannel, b, 1, 2);
    struct Case
    {
        int depth, code;
        glm::vec3 offset;
    } cases[] = {
        {0, 0, {0, 0, 0}},
        {1, 1, {10, 0, 0}},
        {1, 6, {0, 20, 30}},
        {2, 0, {0, 0, 0}},        // node 9
        {2, 1, {10, 0, 0}},       // node 10
        {2, 8, {20, 0, 0}},       // node 17: child 0 of node 2
        {2, 63, {30, 60, 90}},    // node 72, the last
        {2, 8 * 6 + 5, {10, 40, 90}},
    };
    // Time point 7 lies beyond the single frame described above: the offset is expected to follow
    // from depth and code alone.
    for (const Case& c : cases)
        EXPECT_EQ(GetBlockOffset(h.project, 7, c.depth, c.code), c.offset) << c.depth << "/" << c.code;
}

// With four children only the x and y bits exist, so z stays 0 at every depth. Code 13 is 3 * 4 +
// 1: child (1, 1) and then child (1, 0) give block (3, 2), which times (8, 4) is (24, 8).
TEST(BlockAddressing, QuadtreeOffsetsNeverLeaveTheFirstLayer)
{
    MemoryHandle h = MakeMemoryProject(4);
    h.impl->Describe(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(8, 4, 6), 1, 3);
    EXPECT_EQ(GetBlockOffset(h.project, 0, 3, 63), glm::vec3(56, 28, 0));
    EXPECT_EQ(GetBlockOffset(h.project, 0, 2, 2), glm::vec3(0, 4, 0));
    EXPECT_EQ(GetBlockOffset(h.project, 0, 2, 4 * 3 + 1), glm::vec3(24, 8, 0));
    for (int code = 0; code < 64; ++code)
        EXPECT_EQ(GetBlockOffset(h.project, 0, 3, code).z, 0.0f);
}

TEST(BlockAddressing, LeafTableMapsGridPositionsToNodes)
{
    LeafTable table;
    // 73 is the node count of a full octree of height 2, 1 + 8 + 64, and its leaves form a grid of
    // 4 per axis. Only the 64 leaves enter this table, not the inner nodes.
    FillTable(8, table, 0, 0, glm::ivec3(0), 73, 4);
    ASSERT_EQ(table.size(), 64u);
    EXPECT_EQ(table.begin()->first, glm::ivec3(0));
    EXPECT_EQ(table.at(glm::ivec3(0, 0, 0)), 9);
    EXPECT_EQ(table.at(glm::ivec3(1, 0, 0)), 10);
    // The leaf at x = 2 belongs to the parent at x = 1, which is node 2, and the first child of
    // node 2 is 8 * 2 + 1 = 17.
    EXPECT_EQ(table.at(glm::ivec3(2, 0, 0)), 17);
    EXPECT_EQ(table.at(glm::ivec3(3, 3, 3)), 72);
    // Every leaf sits where its offset says.
    MemoryHandle h = MakeMemoryProject(8);
    h.impl->Describe(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(4, 6, 8), 1, 2);
    std::set<int> nodes;
    for (const auto& [grid, node] : table)
    {
        nodes.insert(node);
        // Leaves start at node 9, so subtracting 9 turns a node number into the code within depth
        // 2. The unequal block sides would expose swapped axes.
        EXPECT_EQ(GetBlockOffset(h.project, 0, 2, node - 9), glm::vec3(grid * glm::ivec3(4, 6, 8)));
    }
    EXPECT_EQ(*nodes.begin(), 9);
    EXPECT_EQ(*nodes.rbegin(), 72);

    LeafTable quad;
    FillTable(4, quad, 0, 0, glm::ivec3(0), 21, 4);
    EXPECT_EQ(quad.size(), 16u);
    // The same position as in the octree, but the first child of node 2 is now 4 * 2 + 1 = 9.
    EXPECT_EQ(quad.at(glm::ivec3(2, 0, 0)), 9);
    for (const auto& entry : quad)
        EXPECT_EQ(entry.first.z, 0);

    // A tree of one node is its own leaf.
    LeafTable single;
    FillTable(8, single, 0, 0, glm::ivec3(0), 1, 1);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single.at(glm::ivec3(0)), 0);
}

TEST(BlockAddressing, BlockAtPositionFindsTheNodeHoldingIt)
{
    for (int K : {8, 4})
    {
        const glm::ivec3 b(6, 5, 4);
        MemoryHandle h = MakeGridProject(K, 2, b);
        for (int depth = 0; depth <= 2; ++depth)
        {
            const int n = 1 << depth;
            const glm::ivec3 grid(n * b.x, n * b.y, K == 8 ? n * b.z : b.z);
            // The probes are the first voxel, the last voxel, the first voxel of the second block
            // along x, a point just past the centre and an arbitrary one.
            for (glm::ivec3 p : {glm::ivec3(0), grid - 1, glm::ivec3(b.x, 0, 0), grid / 2 + 1, glm::ivec3(7, 9, 3)})
            {
                // The fixed probes do not fit the coarse levels: at depth 0 the grid is a single 6
                // x 5 x 4 block, so (6, 0, 0) and (7, 9, 3) are skipped there.
                if (glm::any(glm::greaterThanEqual(p, grid)))
                    continue;
                for (bool synchronous : {true, false})
                {
                    const PositionedBlock block = GetBlockAtPosition(h.project, 0, depth, glm::vec3(p), synchronous);
                    ASSERT_TRUE(block.raster.Valid()) << K << " depth " << depth;
                    const glm::ivec3 o(block.offset);
                    // Integer division rounds down to the block's corner: (7, 9, 3) / (6, 5, 4) is
                    // (1, 1, 0), giving the offset (6, 5, 0).
                    EXPECT_EQ(o, (p / b) * b) << K << " depth " << depth;
                    // The first voxel proves that the raster belongs to the reported offset, which
                    // the offset alone would not show.
                    EXPECT_EQ(At(block.raster, 0, 0, 0), Voxel(o.x, o.y, o.z));
                }
            }
        }
    }
}

TEST(BlockAddressing, CustomBlocksAssembleBoxesAcrossBlocks)
{
    for (int K : {8, 4})
    {
        const glm::ivec3 b(6, 5, 4);
        MemoryHandle h = MakeGridProject(K, 2, b);
        // A quadtree divides only x and y, so its level is one block thick whatever the depth.
        const glm::ivec3 leafGrid(4 * b.x, 4 * b.y, K == 8 ? 4 * b.z : b.z);
        struct Case
        {
            int depth;
            glm::ivec3 origin, size;
        } cases[] = {
            {2, {3, 2, 1}, {8, 7, 3}},   // inside, across blocks in every axis
            {2, {0, 0, 0}, leafGrid},    // the whole level
            {2, {20, 17, 1}, {9, 8, 2}}, // reaching beyond the volume
            {2, {-2, 1, 0}, {5, 3, 2}},  // starting before it
            {1, {5, 4, 0}, {4, 3, 2}},
            {0, {1, 1, 1}, {3, 2, 2}},
        };
        for (const Case& c : cases)
        {
            const int n = 1 << c.depth;
            const glm::ivec3 grid(n * b.x, n * b.y, K == 8 ? n * b.z : b.z);
            for (bool synchronous : {true, false})
            {
                // The result has the full size asked for even where the box leaves the volume;
                // ExpectBox wants zeros there. Synchronous and polled reads must give the same
                // voxels.
                const Raster r =
                    GetCustomBlock(h.project, 0, c.depth, glm::vec3(c.origin), glm::vec3(c.size), synchronous);
                SCOPED_TRACE(::testing::Message() << "K " << K << " depth " << c.depth);
                ExpectBox(r, c.origin, c.size, grid);
            }
        }
    }
}

TEST(BlockAddressing, TheWalkVisitsEachOverlappingBlockOnce)
{
    const glm::ivec3 b(6, 5, 4);
    MemoryHandle h = MakeGridProject(8, 2, b);
    // Walks a box at depth 2 and returns whether the walk ran to its end, with the offsets of the
    // blocks it met. The visitor returns false on call number stopAfter; 1000 exceeds the 64
    // leaves, so such a walk is never cut short.
    auto visit = [&](glm::vec3 origin, glm::vec3 size, int stopAfter) {
        std::vector<glm::ivec3> offsets;
        const bool completed = ForEachBlockInBox(
            h.project, 0, 2, origin, size, true,
            [&](const PositionedBlock& block, const Raster& part, const glm::ivec3& start, const glm::ivec3& end,
                const glm::vec3&) {
                offsets.emplace_back(block.offset);
                // The end is exclusive, so the part handed over measures exactly end - start.
                EXPECT_EQ(part.GetSize(), end - start);
                return static_cast<int>(offsets.size()) < stopAfter;
            });
        return std::make_pair(completed, offsets);
    };
    // A box of one plane visits one layer of blocks.
    auto [all, flat] = visit(glm::vec3(0, 0, 5), glm::vec3(12, 10, 1), 1000);
    EXPECT_TRUE(all);
    // The 12 x 10 face covers two blocks of 6 along x and two of 5 along y. Plane z = 5 falls in
    // the layer that starts at 4.
    EXPECT_EQ(flat.size(), 4u);
    for (const glm::ivec3& o : flat)
        EXPECT_EQ(o.z, 4);
    // Starting before the volume still hands each block over once.
    auto [all2, before] = visit(glm::vec3(-7, 0, 0), glm::vec3(20, 5, 4), 1000);
    // The box runs from x = -7 up to but not including 13. A walk that stepped in whole blocks
    // from the origin and clamped to the volume could meet block 0 twice, which the set of
    // distinct offsets would reveal.
    EXPECT_TRUE(all2);
    std::set<std::tuple<int, int, int>> distinct;
    for (const glm::ivec3& o : before)
        distinct.insert({o.x, o.y, o.z});
    EXPECT_EQ(before.size(), distinct.size());
    EXPECT_EQ(before.size(), 3u); // x blocks 0, 6, 12 hold x < 13
    // The visitor can stop the walk.
    auto [stopped, some] = visit(glm::vec3(0), glm::vec3(24, 20, 16), 3);
    // This box holds all 64 leaves. The third call returns false, so the walk ends there and
    // reports that it was incomplete.
    EXPECT_FALSE(stopped);
    EXPECT_EQ(some.size(), 3u);
}

TEST(BlockAddressing, APolledBlockIsWaitedForButNotForEver)
{
    const glm::ivec3 b(6, 5, 4);
    MemoryHandle h = MakeGridProject(8, 1, b);
    // Filling the grid does not poll, so the counter is still at 0: polls 1 to 200 come back empty
    // and poll 201 delivers, which is why the count must exceed 200.
    h.impl->pollsBeforeDelivery = 200;
    PositionedBlock late = GetBlockAtPosition(h.project, 0, 1, glm::vec3(7, 1, 1), false);
    ASSERT_TRUE(late.raster.Valid());
    EXPECT_GT(h.impl->polls.load(), 200);

    // The timeout is shared by all callers, so it is saved here and put back before the
    // expectations run; otherwise later tests would inherit the 150 ms.
    const int before = BlockAddressing::GetPollTimeoutMilliseconds();
    BlockAddressing::SetPollTimeoutMilliseconds(150);
    h.impl->pollsBeforeDelivery = -1;
    OrvTest::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    const PositionedBlock never = GetBlockAtPosition(h.project, 0, 1, glm::vec3(7, 1, 1), false);
    // Polls as well, since a synchronous read would find the stored blocks and return voxels. The
    // box is 8 wide and so touches two blocks of 6; with the lookup above that makes three waits
    // of 150 ms at most, far below the 5 seconds allowed.
    const Raster box = GetCustomBlock(h.project, 0, 1, glm::vec3(0), glm::vec3(8, 4, 4));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    BlockAddressing::SetPollTimeoutMilliseconds(before);
    EXPECT_FALSE(never.raster.Valid());
    EXPECT_LT(seconds, 5.0);
    EXPECT_NE(log.Text().find("did not arrive within 150 ms"), std::string::npos) << log.Text();
    // What never arrived stays zero.
    ExpectBox(box, glm::ivec3(0), glm::ivec3(8, 4, 4), glm::ivec3(-1));
}

TEST(BlockAddressing, MaxValueOfABox)
{
    Raster r = Raster::ConstructEmpty(Raster::R8, glm::ivec3(5, 4, 3));
    // Scan lines are addressed by y and z, then indexed by x: 77 sits at (2, 1, 1), 200 at (4, 3,
    // 2) and 9 at the origin.
    r.GetScanLinePtr(1, 1)[2] = 77;
    r.GetScanLinePtr(3, 2)[4] = 200;
    r.GetScanLinePtr(0, 0)[0] = 9;
    EXPECT_EQ(GetMaxValue(r, glm::ivec3(0), glm::ivec3(5, 4, 3)), 200);
    // The upper corner is exclusive: ending at x = 4 leaves out the 200 at x = 4, so 77 is the
    // largest value left.
    EXPECT_EQ(GetMaxValue(r, glm::ivec3(0), glm::ivec3(4, 4, 3)), 77);
    EXPECT_EQ(GetMaxValue(r, glm::ivec3(0), glm::ivec3(1, 1, 1)), 9);
    EXPECT_EQ(GetMaxValue(r, glm::ivec3(2, 1, 1), glm::ivec3(3, 2, 2)), 77);
    // An empty box, on any axis.
    EXPECT_EQ(GetMaxValue(r, glm::ivec3(3, 0, 0), glm::ivec3(3, 4, 3)), 0);
    // Here the end lies before the start along z, which counts as empty just like equal corners.
    EXPECT_EQ(GetMaxValue(r, glm::ivec3(0, 0, 2), glm::ivec3(5, 4, 1)), 0);
    // A box beyond the raster reads only what is there.
    EXPECT_EQ(GetMaxValue(r, glm::ivec3(-3), glm::ivec3(100)), 200);
    // An invalid raster gives 0 as well, whatever the box.
    EXPECT_EQ(GetMaxValue(Raster(), glm::ivec3(0), glm::ivec3(4)), 0);
}

// The node table (index -> x, y, z, depth) against a small Python walk of the
// same numbering, including trees whose last level is cut short and the
// quadtree.
TEST(NodeTable, MatchesAnIndependentWalk)
{
    const char* oracle = R"PY(
import sys
K, length = int(sys.argv[1]), int(sys.argv[2])
table = {}
def fill(index, depth, pos):
    table[index] = pos + (depth,)
    if K <= 0 or K * index + 1 >= length:
        return
    for i in range(K):
        off = ((i & 1), (i >> 1) & 1, (i >> 2) & 1) if i < 8 else (-1000,) * 3
        fill(K * index + 1 + i, depth + 1, tuple(2 * p + o for p, o in zip(pos, off)))
fill(0, 0, (0, 0, 0))
for k in sorted(table):
    print(k, *table[k])
)PY";
    // A node whose first child lies below the length gets all K children, even those past the
    // length. For K = 8 and length 12, node 1 has first child 9 and so fills 9 to 16, while node 2
    // would start at 17 and stays a leaf. K = 10 reaches children beyond the eighth, which get the
    // offset -1000, and K = 0 leaves just the root.
    const std::vector<std::pair<int, int>> cases = {{8, 9}, {8, 73}, {4, 5}, {4, 21}, {8, 12}, {2, 40}, {10, 25},
                                                    {1, 6}, {0, 5}, {8, 1}};
    for (const auto& [K, length] : cases)
    {
        SCOPED_TRACE("K " + std::to_string(K) + ", length " + std::to_string(length));
        std::map<int, glm::ivec4> table;
        FillTable(K, table, 0, 0, glm::ivec3(0), length);
        std::string ours;
        // The map iterates by ascending index, matching the sorted keys that the script prints, so
        // the two texts can be compared whole. The w component is the depth.
        for (const auto& [index, node] : table)
            ours += std::to_string(index) + " " + std::to_string(node.x) + " " + std::to_string(node.y) + " " +
                    std::to_string(node.z) + " " + std::to_string(node.w) + "\n";
        const OrvTest::ProcessResult python = OrvTest::RunPython(oracle, {std::to_string(K), std::to_string(length)});
        ASSERT_EQ(python.exitCode, 0);
        EXPECT_EQ(ours, python.output);
    }
    // Entries already there are overwritten, others kept.
    std::map<int, glm::ivec4> table{{0, glm::ivec4(9)}, {100, glm::ivec4(7)}};
    // Length 9 writes the root and its eight children, nodes 0 to 8; with the untouched entry 100
    // that makes 10.
    FillTable(8, table, 0, 0, glm::ivec3(0), 9);
    EXPECT_EQ(table.at(0), glm::ivec4(0));
    EXPECT_EQ(table.at(100), glm::ivec4(7));
    EXPECT_EQ(table.size(), 10u);
}

// A chain as long as a big tree must not exhaust the stack.
TEST(NodeTable, LongChainNeedsNoRecursion)
{
    std::map<int, glm::ivec4> table;
    // With K = 1 the only child of node i is node i + 1, so depth equals index. Child 0 adds
    // nothing to the position, so the last node is (0, 0, 0) at depth 299999.
    FillTable(1, table, 0, 0, glm::ivec3(0), 300000);
    ASSERT_EQ(table.size(), 300000u);
    EXPECT_EQ(table.rbegin()->second, glm::ivec4(0, 0, 0, 299999));
}
