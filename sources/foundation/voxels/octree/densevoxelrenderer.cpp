#include "foundation/voxels/octree/densevoxelrenderer.h"

void DenseVoxelRenderer::SetPaddedBlockSize(const glm::ivec3& blockSize)
{
    m_paddedBlockSize = (blockSize + 3) / 4 * 4;
}
