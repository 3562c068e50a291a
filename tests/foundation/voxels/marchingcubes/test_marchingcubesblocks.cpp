// The block geometry that plans a mesh creation: child boxes, overlap, the
// region in a block with its face flags, neighbour nodes and slabs.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"

namespace
{
// Three minimum coordinates come first, then three maximum ones, so entries a and a + 3 bound axis
// a.
const NormalizedBox k_unit{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};

// In the octree, child c of node n is node 8n + 1 + c, with the root at 0. Bits 0, 1 and 2 of c
// select the upper half in x, y and z. A lookup gives -1 when the step leaves the root's box or
// the direction lies outside 0 to 6.
TEST(MarchingCubesBlocks, NeighbourNodesFollowTheTree)
{
    struct Case
    {
        int64_t node;
        int direction;
        int64_t neighbour;
    };
    // Node 10 is child 1 of node 1, already in the upper x half, so a step in x crosses into node
    // 2 and lands on its child 0: 2 * 8 + 1 = 17. Likewise node 16, child 7 of node 1, steps in z
    // to child 3 of node 5: 5 * 8 + 1 + 3 = 44.
    for (const Case& c : {Case{1, 0, 2}, Case{2, 0, -1}, Case{2, 1, 4}, Case{9, 0, 10}, Case{10, 0, 17},
                          Case{1, 6, 8}, Case{8, 6, -1}, Case{1, 7, -1}, Case{1, -1, -1}, Case{3, 3, -1},
                          Case{1, 2, 5}, Case{5, 2, -1}, Case{12, 2, 16}, Case{16, 2, 44}})
        EXPECT_EQ(MarchingCubes::GetNeighbourNode(c.node, c.direction), c.neighbour)
            << c.node << " towards " << c.direction;
    for (int d = 0; d < 7; ++d)
        EXPECT_EQ(MarchingCubes::GetNeighbourNode(0, d), -1);
    // A quadtree has no z neighbours; x and y work as in the octree.
    EXPECT_EQ(MarchingCubes::GetNeighbourNode(1, 0, 4), 2);
    EXPECT_EQ(MarchingCubes::GetNeighbourNode(1, 2, 4), -1);
    // With four children the numbering is 4n + 1 + c, so node 6 is 4 * 1 + 1 + 1 and the expected
    // node 9 is 4 * 2 + 1.
    EXPECT_EQ(MarchingCubes::GetNeighbourNode(6, 0, 4), 9) << "child 1 of node 1 to child 0 of node 2";
}

// Every neighbour of every node at level 2 touches it: its box is the node's
// box moved by one block along the direction's axes.
TEST(MarchingCubesBlocks, NeighboursAreTheAdjacentBoxes)
{
    std::vector<NormalizedBox> level{k_unit};
    for (int d = 0; d < 2; ++d)
    {
        std::vector<NormalizedBox> next;
        // Appending the children in parent order keeps the vector in node order, so entry i is
        // node 9 + i once both rounds are done; the lookups below depend on this.
        for (const NormalizedBox& box : level)
            for (int c = 0; c < 8; ++c)
                next.push_back(MarchingCubes::GetChildBox(box, c));
        level.swap(next);
    }
    const int first = 9;
    // Bit masks of the axes each direction moves along: 1 is x, 2 is y, 4 is z. Direction 4, for
    // example, has mask 5 and moves in x and z.
    const int axes[7] = {1, 2, 4, 3, 5, 6, 7};
    for (int i = 0; i < 64; ++i)
        for (int d = 0; d < 7; ++d)
        {
            const int64_t n = MarchingCubes::GetNeighbourNode(first + i, d);
            NormalizedBox moved = level[static_cast<size_t>(i)];
            bool inside = true;
            for (int a = 0; a < 3; ++a)
                if (axes[d] & (1 << a))
                {
                    // A quarter is the block edge at level 2 and exact in binary, which lets the
                    // boxes be compared without a tolerance.
                    moved[a] += 0.25f;
                    moved[3 + a] += 0.25f;
                    inside = inside && moved[3 + a] <= 1.0f;
                }
            if (!inside)
            {
                EXPECT_EQ(n, -1) << i << " " << d;
                continue;
            }
            // Both bounds must hold before n - first is used as an index.
            ASSERT_GE(n, first);
            ASSERT_LT(n, first + 64);
            EXPECT_EQ(level[static_cast<size_t>(n - first)], moved) << i << " " << d;
        }
}

// Levels 1 to 3 against numpy's grid of the nodes (nodegrid.py): the node at
// each place, found by cutting the unit cube with GetChildBox, and every
// neighbour lookup.
TEST(MarchingCubesBlocks, NodesAndNeighboursMatchANumpyGrid)
{
    for (int level = 1; level <= 3; ++level)
    {
        // The script prints lines of integers: four are a node and its x, y, z cell, three are a
        // node, a direction and the expected neighbour.
        const OrvTest::ProcessResult grid =
            OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/nodegrid.py"),
                               {std::to_string(level)});
        ASSERT_EQ(grid.exitCode, 0);
        std::map<int64_t, NormalizedBox> boxes{{0, k_unit}};
        for (int l = 0; l < level; ++l)
        {
            std::map<int64_t, NormalizedBox> next;
            for (const auto& [node, box] : boxes)
                for (int c = 0; c < 8; ++c)
                    next[node * 8 + 1 + c] = MarchingCubes::GetChildBox(box, c);
            boxes.swap(next);
        }
        const float cells = static_cast<float>(1 << level);
        size_t places = 0;
        size_t lookups = 0;
        for (const std::string& line : OrvTest::SplitLines(grid.output))
        {
            std::istringstream in(line);
            std::vector<int64_t> v;
            for (int64_t x = 0; in >> x;)
                v.push_back(x);
            if (v.size() == 4)
            {
                // Checked first because operator[] on a missing node would insert an empty box and
                // also change the size compared at the end.
                ASSERT_EQ(boxes.count(v[0]), 1u) << "level " << level << " node " << v[0];
                const NormalizedBox& box = boxes[v[0]];
                for (int a = 0; a < 3; ++a)
                {
                    EXPECT_EQ(box[a] * cells, static_cast<float>(v[1 + a])) << "node " << v[0];
                    EXPECT_EQ(box[3 + a] * cells, static_cast<float>(v[1 + a] + 1)) << "node " << v[0];
                }
                ++places;
            }
            else
            {
                ASSERT_EQ(v.size(), 3u) << line;
                EXPECT_EQ(MarchingCubes::GetNeighbourNode(v[0], static_cast<int>(v[1])), v[2])
                    << "level " << level << " node " << v[0] << " towards " << v[1];
                ++lookups;
            }
        }
        // Without these totals, missing output would pass unnoticed. Level 3 needs 512 places and
        // 3584 lookups.
        EXPECT_EQ(places, boxes.size());
        EXPECT_EQ(lookups, 7 * boxes.size());
    }
}

TEST(MarchingCubesBlocks, BoxesRegionsAndSlabs)
{
    // Child 5 is binary 101: upper half in x and z, lower half in y. An index past 7 returns the
    // box unchanged, and boxes that only share a face do not overlap.
    EXPECT_EQ(MarchingCubes::GetChildBox(k_unit, 5), (NormalizedBox{0.5f, 0.0f, 0.5f, 1.0f, 0.5f, 1.0f}));
    EXPECT_EQ(MarchingCubes::GetChildBox(k_unit, 9), k_unit);
    EXPECT_FALSE(MarchingCubes::BoxesOverlap(k_unit, NormalizedBox{1.0f, 0.0f, 0.0f, 2.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(MarchingCubes::BoxesOverlap(k_unit, NormalizedBox{0.9f, 0.9f, 0.9f, 2.0f, 2.0f, 2.0f}));

    const NormalizedBox block{0.5f, 0.0f, 0.0f, 1.0f, 0.5f, 0.5f};
    FaceFlags faces{};
    ConfigManager::SetBoolVariable("watertight", true);
    // The result is in block units, clamped to 0 to 1: x starts at (0.6 - 0.5) / 0.5 = 0.2, and
    // the z end of 1.0 / 0.5 = 2 becomes 1. Flags follow the box's order, minimum faces first; the
    // last stays false because the region ends beyond the block in z.
    const NormalizedBox inside =
        MarchingCubes::GetRoiInBlock(NormalizedBox{0.6f, 0.1f, 0.0f, 0.9f, 0.5f, 1.0f}, block, 0.5f, faces);
    EXPECT_NEAR(inside[0], 0.2f, 1e-6f);
    EXPECT_NEAR(inside[1], 0.2f, 1e-6f);
    EXPECT_NEAR(inside[3], 0.8f, 1e-6f);
    EXPECT_EQ(inside[4], 1.0f);
    EXPECT_EQ(inside[5], 1.0f);
    EXPECT_EQ(faces, (FaceFlags{true, true, true, true, true, false})) << "a face on the block's face counts";
    ConfigManager::SetBoolVariable("watertight", false);
    // The flags still hold true values from the call above, so this also shows that they are
    // overwritten when the setting is off.
    MarchingCubes::GetRoiInBlock(k_unit, block, 0.5f, faces);
    EXPECT_EQ(faces, FaceFlags{});

    // A region face on the face two blocks share passes through both.
    ConfigManager::SetBoolVariable("watertight", true);
    const NormalizedBox lower{0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f};
    const NormalizedBox upper{0.5f, 0.0f, 0.0f, 1.0f, 0.5f, 0.5f};
    const NormalizedBox roi{0.25f, 0.1f, 0.1f, 0.5f, 0.4f, 0.4f};
    FaceFlags lowerFaces{};
    FaceFlags upperFaces{};
    MarchingCubes::GetRoiInBlock(roi, lower, 0.5f, lowerFaces);
    // The region only touches this block, so its x range shrinks to zero width at 0. Its start at
    // 0.25 lies before the block, hence flag 0 is clear while flag 3 is set.
    const NormalizedBox inUpper = MarchingCubes::GetRoiInBlock(roi, upper, 0.5f, upperFaces);
    EXPECT_TRUE(lowerFaces[3]);
    EXPECT_TRUE(upperFaces[3]);
    EXPECT_FALSE(upperFaces[0]);
    EXPECT_EQ(inUpper[0], 0.0f);
    EXPECT_EQ(inUpper[3], 0.0f);
    // A block inside the region sees it whole; flags stay clear.
    const NormalizedBox around{-0.5f, -0.5f, -0.5f, 1.5f, 1.5f, 1.5f};
    const NormalizedBox whole = MarchingCubes::GetRoiInBlock(around, lower, 0.5f, lowerFaces);
    EXPECT_EQ(whole, k_unit);
    EXPECT_EQ(lowerFaces, FaceFlags{});
    // The setting outlives the test, so it is left off for whatever runs next in the process.
    ConfigManager::SetBoolVariable("watertight", false);

    // Three different sizes make a mix-up of axes visible.
    const glm::ivec3 s(16, 8, 4);
    struct Slab
    {
        int direction;
        glm::ivec3 size;
        glm::ivec3 offset;
    };
    // A slab is one voxel thick along the axes its direction moves in and starts there at the
    // block's size; other axes keep their full size and offset 0. Directions outside 0 to 6 return
    // the block's size as both size and offset.
    for (const Slab& c : {Slab{0, {1, 8, 4}, {16, 0, 0}}, Slab{1, {16, 1, 4}, {0, 8, 0}},
                          Slab{2, {16, 8, 1}, {0, 0, 4}}, Slab{3, {1, 1, 4}, {16, 8, 0}},
                          Slab{4, {1, 8, 1}, {16, 0, 4}}, Slab{5, {16, 1, 1}, {0, 8, 4}},
                          Slab{6, {1, 1, 1}, {16, 8, 4}}, Slab{7, s, s}, Slab{-1, s, s}})
    {
        const NeighbourSlab slab = MarchingCubes::GetNeighbourSlab(s, c.direction);
        EXPECT_EQ(slab.size, c.size) << "direction " << c.direction;
        EXPECT_EQ(slab.offset, c.offset) << "direction " << c.direction;
    }
}
} // namespace
