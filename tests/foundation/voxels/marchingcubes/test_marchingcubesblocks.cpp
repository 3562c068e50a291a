// The block geometry that plans a mesh creation: child boxes, overlap, the
// region in a block with its face flags, neighbour nodes and slabs.

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"

namespace
{
const NormalizedBox k_unit{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};

TEST(MarchingCubesBlocks, NeighbourNodesFollowTheTree)
{
    struct Case
    {
        int64_t node;
        int direction;
        int64_t neighbour;
    };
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
        for (const NormalizedBox& box : level)
            for (int c = 0; c < 8; ++c)
                next.push_back(MarchingCubes::GetChildBox(box, c));
        level.swap(next);
    }
    const int first = 9;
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
                    moved[a] += 0.25f;
                    moved[3 + a] += 0.25f;
                    inside = inside && moved[3 + a] <= 1.0f;
                }
            if (!inside)
            {
                EXPECT_EQ(n, -1) << i << " " << d;
                continue;
            }
            ASSERT_GE(n, first);
            ASSERT_LT(n, first + 64);
            EXPECT_EQ(level[static_cast<size_t>(n - first)], moved) << i << " " << d;
        }
}

TEST(MarchingCubesBlocks, BoxesRegionsAndSlabs)
{
    EXPECT_EQ(MarchingCubes::GetChildBox(k_unit, 5), (NormalizedBox{0.5f, 0.0f, 0.5f, 1.0f, 0.5f, 1.0f}));
    EXPECT_EQ(MarchingCubes::GetChildBox(k_unit, 9), k_unit);
    EXPECT_FALSE(MarchingCubes::BoxesOverlap(k_unit, NormalizedBox{1.0f, 0.0f, 0.0f, 2.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(MarchingCubes::BoxesOverlap(k_unit, NormalizedBox{0.9f, 0.9f, 0.9f, 2.0f, 2.0f, 2.0f}));

    const NormalizedBox block{0.5f, 0.0f, 0.0f, 1.0f, 0.5f, 0.5f};
    FaceFlags faces{};
    ConfigManager::SetBoolVariable("watertight", true);
    const NormalizedBox inside =
        MarchingCubes::GetRoiInBlock(NormalizedBox{0.6f, 0.1f, 0.0f, 0.9f, 0.5f, 1.0f}, block, 0.5f, faces);
    EXPECT_NEAR(inside[0], 0.2f, 1e-6f);
    EXPECT_NEAR(inside[1], 0.2f, 1e-6f);
    EXPECT_NEAR(inside[3], 0.8f, 1e-6f);
    EXPECT_EQ(inside[4], 1.0f);
    EXPECT_EQ(inside[5], 1.0f);
    EXPECT_EQ(faces, (FaceFlags{true, true, true, true, true, false})) << "a face on the block's face counts";
    ConfigManager::SetBoolVariable("watertight", false);
    MarchingCubes::GetRoiInBlock(k_unit, block, 0.5f, faces);
    EXPECT_EQ(faces, FaceFlags{});

    const glm::ivec3 s(16, 8, 4);
    const NeighbourSlab xy = MarchingCubes::GetNeighbourSlab(s, 3);
    EXPECT_EQ(xy.size, glm::ivec3(1, 1, 4));
    EXPECT_EQ(xy.offset, glm::ivec3(16, 8, 0));
    const NeighbourSlab all = MarchingCubes::GetNeighbourSlab(s, 6);
    EXPECT_EQ(all.size, glm::ivec3(1));
    EXPECT_EQ(all.offset, s);
    EXPECT_EQ(MarchingCubes::GetNeighbourSlab(s, 7).offset, s);
}
} // namespace
