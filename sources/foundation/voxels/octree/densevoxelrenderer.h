#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

// A volume project's GPU renderer. For now only the plain state that the
// octree driver reads.
class ORV_API DenseVoxelRenderer
{
public:
    bool GetMasksEnabled() const { return m_masksEnabled; }
    void SetMasksEnabled(bool enabled) { m_masksEnabled = enabled; }
    // Each side rounded up to a multiple of 4: the size of a mask block.
    void SetPaddedBlockSize(const glm::ivec3& blockSize);
    glm::ivec3 GetPaddedBlockSize() const { return m_paddedBlockSize; }
    void SetColorMatrix(const glm::mat4& matrix) { m_colorMatrix = matrix; }
    glm::mat4 GetColorMatrix() const { return m_colorMatrix; }

private:
    glm::mat4 m_colorMatrix{1.0f};
    glm::ivec3 m_paddedBlockSize{0};
    bool m_masksEnabled = false;
};
