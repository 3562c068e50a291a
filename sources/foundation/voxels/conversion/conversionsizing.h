#pragma once

// The arithmetic of a conversion: block size and tree height for an image,
// the memory its tasks need, and the height of the plane-wise slab.

#include <cstdint>

#include <glm/glm.hpp>

namespace ConversionSizing
{
// The most voxels one block may hold.
constexpr uint64_t k_maxBlockVoxels = 67108864;
// The longest block side: the smallest 3-D texture side that the OpenGL
// implementations we run on must accept, so that every block can be drawn.
constexpr int k_maxBlockSide = 2048;

struct Geometry
{
    glm::ivec3 blockSize{0};
    // Halvings: the depth of the leaves.
    int pyramidHeight = 0;
    // blockSize * 2^pyramidHeight: the extent the leaves cover.
    glm::ivec3 paddedSize{0};
    // Nodes of one time point's octree, (8^(H+1) - 1) / 7.
    int blockCountPerFrame = 0;
};

// Halves all three sides (rounding up) while the block holds more than
// k_maxBlockVoxels voxels or a side is longer than k_maxBlockSide, then
// rounds each side up to a multiple of 4.
Geometry ChooseGeometry(const glm::ivec3& imageSize);

// The octree of blocks of this size, pyramidHeight halvings deep.
Geometry GeometryOf(const glm::ivec3& blockSize, int pyramidHeight);

// The memory the block tasks need at the least: the image halved (rounding
// down) as for the block size, times bytes per voxel times 3, times a
// further 8 when it was halved at all.
uint64_t MinimalNeededRAM(const glm::ivec3& imageSize, uint64_t bytesPerVoxel);

// Progress units of a conversion: one per leaf, eight per parent.
int TotalWork(int frames, int blockCountPerFrame);

struct Slab
{
    // B: how often the slab height was halved; the layer is cut into 2^B
    // row-slabs.
    int halvings = 0;
    // R: rows of one row-slab.
    int rows = 0;
    // Bytes of the slab: bytes per voxel * PX * R * bz.
    uint64_t bytes = 0;
    // The slab is below the budget. False only for the smallest slab (one
    // block row), which is used all the same.
    bool fits = true;
    // (memory - minimal) * 2 / 3, or 0 when the memory is below the minimum.
    uint64_t budget = 0;
};

// The tallest row-slab below two thirds of the memory left after the
// minimum: the slab's height is halved (rounding up, then to a multiple of
// 4) until it fits or is one block row high.
Slab ChooseSlab(const Geometry& geometry, uint64_t bytesPerVoxel, uint64_t memory, uint64_t minimalRAM);

// Bytes a task reserves for one leaf block of w raw bytes.
inline uint64_t LeafReservation(uint64_t w, bool mask)
{
    return mask ? 2 * w : 2 * (w + w / 255) + 32;
}

// Bytes a task that halves one child of a parent reserves: the child as
// read (twice the block, as the project reads it) and the child's half. wb:
// raw bytes of one block; half: raw bytes of the child's half. The parent
// itself takes what a leaf takes.
inline uint64_t ChildReservation(uint64_t wb, uint64_t half)
{
    return 2 * wb + 8 + half;
}
} // namespace ConversionSizing
