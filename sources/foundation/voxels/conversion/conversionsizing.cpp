#include "foundation/voxels/conversion/conversionsizing.h"

#include "qxframework/qxcommon.h"

namespace ConversionSizing
{
namespace
{
bool TooBig(const glm::i64vec3& s)
{
    return static_cast<uint64_t>(s.x * s.y * s.z) > k_maxBlockVoxels || s.x > k_maxBlockSide ||
           s.y > k_maxBlockSide || s.z > k_maxBlockSide;
}
} // namespace

Geometry ChooseGeometry(const glm::ivec3& imageSize)
{
    glm::i64vec3 s(imageSize);
    int height = 0;
    while (TooBig(s))
    {
        s = s / int64_t(2) + s % int64_t(2);
        ++height;
    }
    return GeometryOf(glm::ivec3((s + int64_t(3)) & ~int64_t(3)), height);
}

Geometry GeometryOf(const glm::ivec3& blockSize, int pyramidHeight)
{
    Geometry g;
    g.blockSize = blockSize;
    g.pyramidHeight = pyramidHeight;
    g.paddedSize = blockSize * ipow(2, pyramidHeight);
    g.blockCountPerFrame = (ipow(8, pyramidHeight + 1) - 1) / 7;
    return g;
}

uint64_t MinimalNeededRAM(const glm::ivec3& imageSize, uint64_t bytesPerVoxel)
{
    glm::i64vec3 s(imageSize);
    bool halved = false;
    while (TooBig(s))
    {
        // A side never drops to 0, which would make the minimum 0.
        s = glm::max(s / int64_t(2), glm::i64vec3(1));
        halved = true;
    }
    const uint64_t ram = bytesPerVoxel * static_cast<uint64_t>(s.x * s.y * s.z) * 3;
    return halved ? ram * 8 : ram;
}

int TotalWork(int frames, int blockCountPerFrame)
{
    return frames * (2 * blockCountPerFrame - blockCountPerFrame / 8);
}

Slab ChooseSlab(const Geometry& geometry, uint64_t bytesPerVoxel, uint64_t memory, uint64_t minimalRAM)
{
    const uint64_t px = static_cast<uint64_t>(geometry.paddedSize.x);
    const uint64_t bz = static_cast<uint64_t>(geometry.blockSize.z);
    Slab slab;
    // Below the minimum nothing is left for the slab: it gets the smallest
    // height (rather than a budget wrapped round to a huge number).
    slab.budget = memory > minimalRAM ? (memory - minimalRAM) * 2 / 3 : 0;
    int rows = geometry.paddedSize.y;
    auto bytesFor = [&](int r) { return bytesPerVoxel * px * bz * static_cast<uint64_t>(r); };
    // A row-slab holds at least one block row: the halving ends at B = H.
    while (bytesFor(rows) >= slab.budget && slab.halvings < geometry.pyramidHeight)
    {
        rows = rows / 2 + rows % 2;
        ++slab.halvings;
    }
    slab.rows = (rows + 3) & ~3;
    slab.bytes = bytesFor(slab.rows);
    slab.fits = slab.bytes < slab.budget;
    return slab;
}
} // namespace ConversionSizing
