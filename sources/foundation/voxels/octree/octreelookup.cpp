// Queries outside the per-frame loop: how fine a fixed level a region of
// interest allows, and one voxel of the finest level.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <glm/common.hpp>
#include <glm/gtc/packing.hpp>

#include "foundation/voxels/octree/octreedriver.h"
#include "logging/logging.h"
#include "projects/itransformation.h"

namespace
{
int32_t RoundToInt32(double value)
{
    if (!std::isfinite(value))
        return value > 0 ? std::numeric_limits<int32_t>::max()
                         : value < 0 ? std::numeric_limits<int32_t>::min() : 0;
    const double rounded = std::nearbyint(value);
    return static_cast<int32_t>(std::min<double>(std::max<double>(rounded, std::numeric_limits<int32_t>::min()),
                                                 std::numeric_limits<int32_t>::max()));
}
} // namespace

void OctreeDriver::UpdateMaxFixedLevelByRoi(const glm::vec3& roiMin, const glm::vec3& roiMax)
{
    if (!m_transformation)
        return;
    const int height = m_project.GetPyramidHeight();
    const ITransformation::Box bounds = m_transformation->GetBoundingBox();
    const Box volumeBox{bounds.first, bounds.second};
    const glm::vec3 scale = m_treeK == 8 ? glm::vec3(0.5f) : glm::vec3(0.5f, 0.5f, 1.0f);
    glm::vec3 extent = volumeBox.max - volumeBox.min;
    for (int level = 0; level < height; ++level)
        extent *= scale;
    if (extent.x == 0.0f || extent.y == 0.0f || extent.z == 0.0f)
    {
        m_view.resolutionMode = 0;
        m_maxFixedLevel = 0;
        m_fixedLevel = 0;
        return;
    }
    const double capacity = static_cast<double>(m_maxCachedBlocksWithMasks);
    int32_t level = height;
    if (m_view.resolutionMode != 0)
    {
        // Blocks of each level that the region touches, finest first.
        for (; level >= 1; --level)
        {
            double blocks = 1.0;
            for (int axis = 0; axis < 3; ++axis)
                blocks *= std::ceil((roiMax[axis] - volumeBox.min[axis]) / extent[axis]) -
                          std::floor((roiMin[axis] - volumeBox.min[axis]) / extent[axis]);
            if (std::trunc(blocks) <= capacity)
                break;
            extent /= scale;
        }
    }
    else
    {
        // Tree nodes under the driver's region, level by level from the root.
        std::vector<Box> boxes{volumeBox};
        double total = 0.0;
        level = -1;
        for (int depth = 0; depth <= height && !boxes.empty(); ++depth)
        {
            total += static_cast<double>(boxes.size());
            if (total > capacity)
                break;
            level = depth;
            if (depth == height)
                break;
            std::vector<Box> next;
            for (const Box& box : boxes)
                if (IntersectsRoi(m_view, box))
                    for (int i = 0; i < m_treeK; ++i)
                        next.push_back(GetChildBox(box, i));
            boxes.swap(next);
        }
    }
    m_maxFixedLevel = level;
    m_fixedLevel = std::min(m_fixedLevel, m_maxFixedLevel);
}

int32_t OctreeDriver::GetValueAtPosition(int32_t frame, int32_t channel, const glm::vec3& position)
{
    const int channels = static_cast<int>(m_project.GetChannelCount());
    if (m_nodeCount < 1 || frame < 0 || frame >= m_project.GetFrameCount() || channel < 0 || channel >= channels ||
        !std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
        return 0;
    const int height = m_project.GetPyramidHeight();
    const int64_t side = int64_t(1) << height;
    glm::i64vec3 blocksPerAxis(side, side, m_treeK == 8 ? side : 1);
    const glm::dvec3 blockSize(m_blockSize);
    // The grid's corner becomes the origin. Floors, not truncation: a point
    // just before the corner is outside, not in the first voxel.
    glm::dvec3 p = glm::dvec3(position) + glm::dvec3(blocksPerAxis) * blockSize * 0.5;
    glm::i64vec3 leaf(0);
    for (int axis = 0; axis < 3; ++axis)
    {
        const double cell = std::floor(p[axis] / blockSize[axis]);
        if (!(cell >= 0.0 && cell < static_cast<double>(blocksPerAxis[axis])))
            return 0;
        leaf[axis] = static_cast<int64_t>(cell);
    }
    int64_t node = 0;
    int64_t power = 1;
    for (int level = 0; level < height; ++level)
    {
        node += power;
        power *= m_treeK;
    }
    // Down from the root: each split axis adds its child bit.
    const int splitAxes = m_treeK == 8 ? 3 : 2;
    for (int level = height - 1; level >= 0; --level)
    {
        int64_t weight = 1;
        for (int c = 0; c < level; ++c)
            weight *= m_treeK;
        for (int axis = 0; axis < splitAxes; ++axis)
        {
            const int64_t half = blocksPerAxis[axis] / 2;
            if (leaf[axis] >= half)
            {
                leaf[axis] -= half;
                p[axis] -= static_cast<double>(half) * blockSize[axis];
                node += (int64_t(1) << axis) * weight;
            }
            blocksPerAxis[axis] = half;
        }
    }
    if (node >= m_nodeCount)
        return 0;
    const Raster block = m_project.WaitForBlock(frame, static_cast<int>(node), true);
    if (!block.Valid())
    {
        Print(PRINT_ERROR, "The value at (%g, %g, %g) is not known: block %lld of frame %d cannot be read.",
              static_cast<double>(position.x), static_cast<double>(position.y), static_cast<double>(position.z),
              static_cast<long long>(node), frame);
        return 0;
    }
    const glm::ivec3 size = block.GetSize();
    const glm::i64vec3 voxel(std::floor(p.x), std::floor(p.y), std::floor(p.z));
    if (voxel.x < 0 || voxel.y < 0 || voxel.z < 0 || voxel.x >= size.x || voxel.y >= size.y || voxel.z >= size.z)
        return 0;
    const unsigned char* row = block.GetScanLinePtr(static_cast<int>(voxel.y), static_cast<int>(voxel.z));
    const size_t element = static_cast<size_t>(channel) + static_cast<size_t>(voxel.x) * static_cast<size_t>(channels);
    switch (m_project.GetDataType())
    {
    case ProjectIO::UINT8:
        return row[element];
    case ProjectIO::UINT16:
    {
        uint16_t value;
        std::memcpy(&value, row + 2 * element, sizeof value);
        return value;
    }
    case ProjectIO::UINT32:
    {
        uint32_t value;
        std::memcpy(&value, row + 4 * element, sizeof value);
        return static_cast<int32_t>(value);
    }
    case ProjectIO::HALF_FLOAT:
    {
        uint16_t value;
        std::memcpy(&value, row + 2 * element, sizeof value);
        return RoundToInt32(static_cast<double>(glm::unpackHalf1x16(value)));
    }
    case ProjectIO::FLOAT:
    {
        float value;
        std::memcpy(&value, row + 4 * element, sizeof value);
        return RoundToInt32(static_cast<double>(value));
    }
    }
    return 0;
}
