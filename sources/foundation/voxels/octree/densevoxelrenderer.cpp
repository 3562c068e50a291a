#include "foundation/voxels/octree/densevoxelrenderer.h"

void DenseVoxelRenderer::SetPaddedBlockSize(const glm::ivec3& blockSize)
{
    m_paddedBlockSize = (blockSize + 3) / 4 * 4;
}

void DenseVoxelRenderer::SetCutPlane(int index, const glm::vec4& plane)
{
    if (index < 0 || index >= k_cutPlaneSlots)
        return;
    m_cutPlanes[static_cast<size_t>(index)] = plane;
    if (m_cutPlaneCount <= index)
        m_cutPlaneCount = index + 1;
    else if (plane == glm::vec4(0.0f))
        --m_cutPlaneCount;
}

glm::vec4 DenseVoxelRenderer::GetCutPlane(int index) const
{
    return index >= 0 && index < k_cutPlaneSlots ? m_cutPlanes[static_cast<size_t>(index)] : glm::vec4(0.0f);
}
