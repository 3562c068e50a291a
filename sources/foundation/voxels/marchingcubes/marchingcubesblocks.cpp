#include <algorithm>

#include "configsettings/configmanager.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "logging/logging.h"

namespace
{
// Axis bits of the neighbour directions 0 .. 6.
constexpr int k_directionAxes[7] = {1, 2, 4, 3, 5, 6, 7};
} // namespace

NormalizedBox MarchingCubes::GetChildBox(const NormalizedBox& box, int k)
{
    NormalizedBox child = box;
    if (k < 0 || k > 7)
    {
        Print(PRINT_ERROR, "Marching cubes: child %d of a box does not exist", k);
        return child;
    }
    for (int a = 0; a < 3; ++a)
    {
        const float mid = (box[a] + box[3 + a]) * 0.5f;
        if (k & (1 << a))
            child[a] = mid;
        else
            child[3 + a] = mid;
    }
    return child;
}

bool MarchingCubes::BoxesOverlap(const NormalizedBox& a, const NormalizedBox& b)
{
    for (int i = 0; i < 3; ++i)
        if (a[i] >= b[3 + i] || a[3 + i] <= b[i])
            return false;
    return true;
}

NormalizedBox MarchingCubes::GetRoiInBlock(const NormalizedBox& roi, const NormalizedBox& block, float blockSize,
                                           FaceFlags& faces)
{
    const bool watertight = ConfigManager::GetBoolVariable("watertight");
    const float scale = 1.0f / blockSize;
    NormalizedBox inBlock{};
    for (int a = 0; a < 3; ++a)
    {
        faces[a] = watertight && block[a] <= roi[a] && roi[a] <= block[3 + a];
        faces[3 + a] = watertight && block[a] <= roi[3 + a] && roi[3 + a] <= block[3 + a];
        inBlock[a] = std::clamp((roi[a] - block[a]) * scale, 0.0f, 1.0f);
        inBlock[3 + a] = std::clamp((roi[3 + a] - block[a]) * scale, 0.0f, 1.0f);
    }
    return inBlock;
}

bool MarchingCubes::BoxTouchesRegionFromBelow(const NormalizedBox& block, const NormalizedBox& roi)
{
    bool touches = false;
    for (int a = 0; a < 3; ++a)
    {
        if (roi[a] >= roi[3 + a] || block[a] >= roi[3 + a] || block[3 + a] < roi[a])
            return false;
        touches = touches || block[3 + a] == roi[a];
    }
    return touches;
}

CubeRange MarchingCubes::GetCubeRange(const glm::ivec3& clipMin, const glm::ivec3& clipMax, const FaceFlags& faces,
                                      const glm::ivec3& blockSize)
{
    // The voxels just outside a region face are classified as background by
    // the mask pass; the extra cube takes them in. A lower face on the
    // block's first voxel plane is closed by the block below it (see
    // BoxTouchesRegionFromBelow); an upper face on the grown plane is closed
    // by the last cube, whose far voxels lie outside the region.
    CubeRange range{clipMin, clipMax};
    for (int a = 0; a < 3; ++a)
    {
        if (faces[a] && clipMin[a] > 0)
            --range.begin[a];
        if (faces[3 + a] && clipMax[a] < blockSize[a])
            ++range.end[a];
    }
    return range;
}

int64_t MarchingCubes::GetNeighbourNode(int64_t node, int direction, int k)
{
    if (node <= 0 || direction < 0 || direction > 6 || (k != 8 && k != 4))
        return -1;
    const int axes = k_directionAxes[direction];
    // A quadtree has no z neighbours.
    if (k == 4 && (axes & 4))
        return -1;
    const int child = static_cast<int>((node - 1) % k);
    const int crossing = axes & child;
    if (crossing == 0)
        return node + axes;
    int parentDirection = -1;
    for (int d = 0; d < 7; ++d)
        if (k_directionAxes[d] == crossing)
            parentDirection = d;
    const int64_t parent = GetNeighbourNode((node - 1) / k, parentDirection, k);
    if (parent < 0)
        return -1;
    const int across = (child & ~crossing) | (axes & ~crossing);
    return parent * k + 1 + across;
}

NeighbourSlab MarchingCubes::GetNeighbourSlab(const glm::ivec3& s, int direction)
{
    if (direction < 0 || direction > 6)
        return {s, s};
    const int axes = k_directionAxes[direction];
    NeighbourSlab slab{s, glm::ivec3(0)};
    for (int a = 0; a < 3; ++a)
        if (axes & (1 << a))
        {
            slab.size[a] = 1;
            slab.offset[a] = s[a];
        }
    return slab;
}
