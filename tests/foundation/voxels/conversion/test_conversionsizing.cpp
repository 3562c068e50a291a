// Block size, tree height, memory and slab height of conversions.

#include <gtest/gtest.h>

#include "foundation/voxels/conversion/conversionsizing.h"

using namespace ConversionSizing;

TEST(ConversionSizing, BlockSizeAndHeightFollowTheVoxelAndSideLimits)
{
    struct Case
    {
        glm::ivec3 image;
        glm::ivec3 block;
        int height;
        int nodes;
        int workPerFrame;
    } cases[] = {
        {{100, 100, 100}, {100, 100, 100}, 0, 1, 2},
        {{1000, 1000, 1000}, {252, 252, 252}, 2, 73, 137},
        {{513, 1, 1}, {516, 4, 4}, 0, 1, 2},
        {{1025, 1025, 1025}, {260, 260, 260}, 2, 73, 137},
        {{300, 200, 70}, {300, 200, 72}, 0, 1, 2},
        // 64M voxels exactly is one block; one more plane halves.
        {{1024, 1024, 64}, {1024, 1024, 64}, 0, 1, 2},
        {{1024, 1024, 65}, {512, 512, 36}, 1, 9, 17},
        // Sides longer than 2048 halve although the voxel count is small,
        // so every block fits a 3-D texture.
        {{2049, 8, 8}, {1028, 4, 4}, 1, 9, 17},
        {{4096, 4096, 4}, {2048, 2048, 4}, 1, 9, 17},
        {{4100, 24, 20}, {1028, 8, 8}, 2, 73, 137},
        {{3, 5000, 2}, {4, 1252, 4}, 2, 73, 137},
        {{2048, 2048, 2048}, {256, 256, 256}, 3, 585, 1097},
    };
    for (const Case& c : cases)
    {
        const Geometry g = ChooseGeometry(c.image);
        SCOPED_TRACE(::testing::Message() << c.image.x << " x " << c.image.y << " x " << c.image.z);
        EXPECT_EQ(g.blockSize, c.block);
        EXPECT_EQ(g.pyramidHeight, c.height);
        EXPECT_EQ(g.paddedSize, c.block * (1 << c.height));
        EXPECT_EQ(g.blockCountPerFrame, c.nodes);
        EXPECT_EQ(TotalWork(1, g.blockCountPerFrame), c.workPerFrame);
        EXPECT_EQ(TotalWork(3, g.blockCountPerFrame), 3 * c.workPerFrame);
        EXPECT_LE(uint64_t(g.blockSize.x) * g.blockSize.y * g.blockSize.z, k_maxBlockVoxels + 3u * 1024 * 1024);
        EXPECT_LE(std::max({g.blockSize.x, g.blockSize.y, g.blockSize.z}), 2048);
        EXPECT_TRUE(glm::all(glm::greaterThanEqual(g.paddedSize, c.image)));
    }
}

TEST(ConversionSizing, MinimalMemory)
{
    EXPECT_EQ(MinimalNeededRAM({1000, 1000, 1000}, 1), 375000000u);
    EXPECT_EQ(MinimalNeededRAM({1000, 1000, 1000}, 2), 750000000u);
    // Not halved: three copies of the image, without the factor 8.
    EXPECT_EQ(MinimalNeededRAM({100, 100, 100}, 2), 6000000u);
    // Halving rounds down here: 1025 -> 512 -> 256.
    EXPECT_EQ(MinimalNeededRAM({1025, 1025, 1025}, 1), 256ull * 256 * 256 * 3 * 8);
    EXPECT_EQ(MinimalNeededRAM({4100, 24, 20}, 1), 1025ull * 6 * 5 * 3 * 8);
    // A side never halves to nothing.
    EXPECT_EQ(MinimalNeededRAM({100000, 1, 1}, 1), 1562ull * 3 * 8);
}

TEST(ConversionSizing, SlabOfAThousandCubedImage)
{
    const Geometry g = ChooseGeometry({1000, 1000, 1000});
    const uint64_t minimal = MinimalNeededRAM({1000, 1000, 1000}, 1);
    const uint64_t full = 1008ull * 1008 * 252;
    // Ample memory: the whole layer is one slab.
    Slab s = ChooseSlab(g, 1, minimal + 3 * full, minimal);
    EXPECT_EQ(s.halvings, 0);
    EXPECT_EQ(s.rows, 1008);
    EXPECT_EQ(s.bytes, full);
    EXPECT_TRUE(s.fits);
    // Two thirds of what is left lies between a half and a whole layer.
    s = ChooseSlab(g, 1, minimal + full, minimal);
    EXPECT_EQ(s.halvings, 1);
    EXPECT_EQ(s.rows, 504);
    EXPECT_EQ(s.bytes, full / 2);
    EXPECT_TRUE(s.fits);
    // Little memory: one block row, the smallest slab.
    s = ChooseSlab(g, 1, minimal + full / 4, minimal);
    EXPECT_EQ(s.halvings, 2);
    EXPECT_EQ(s.rows, 252);
    EXPECT_FALSE(s.fits);
}

TEST(ConversionSizing, MemoryBelowTheMinimumGivesTheSmallestSlab)
{
    const Geometry g = ChooseGeometry({1000, 1000, 1000});
    const uint64_t minimal = MinimalNeededRAM({1000, 1000, 1000}, 1);
    for (uint64_t memory : {uint64_t(0), uint64_t(1), minimal - 1, minimal})
    {
        const Slab s = ChooseSlab(g, 1, memory, minimal);
        EXPECT_EQ(s.budget, 0u);
        EXPECT_EQ(s.halvings, 2);
        EXPECT_EQ(s.rows, 252);
        EXPECT_FALSE(s.fits);
    }
    // Without a pyramid the only slab is the whole layer.
    const Geometry flat = ChooseGeometry({100, 100, 100});
    const Slab s = ChooseSlab(flat, 2, 0, 6000000);
    EXPECT_EQ(s.halvings, 0);
    EXPECT_EQ(s.rows, 100);
    EXPECT_EQ(s.bytes, 2ull * 100 * 100 * 100);
}

TEST(ConversionSizing, TaskReservations)
{
    const uint64_t w = 252ull * 252 * 252;
    EXPECT_EQ(LeafReservation(w, false), 2 * (w + w / 255) + 32);
    EXPECT_EQ(LeafReservation(w, true), 2 * w);
    const uint64_t half = w / 8;
    EXPECT_EQ(ChildReservation(w, half), 2 * w + 8 + half);
}
