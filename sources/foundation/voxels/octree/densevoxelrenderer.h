#pragma once

#include <array>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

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
    // Stores plane (a, b, c, d) at index 0 to 9 (others are ignored). Storing
    // at or past the count extends it; an all-zero plane below it takes one off.
    void SetCutPlane(int index, const glm::vec4& plane);
    // The count goes to 0; the stored planes stay.
    void ClearCutPlanes() { m_cutPlaneCount = 0; }
    glm::vec4 GetCutPlane(int index) const;
    int GetCutPlaneCount() const { return m_cutPlaneCount; }

private:
    static constexpr int k_cutPlaneSlots = 10;
    std::array<glm::vec4, k_cutPlaneSlots> m_cutPlanes{};
    int m_cutPlaneCount = 0;
    glm::mat4 m_colorMatrix{1.0f};
    glm::ivec3 m_paddedBlockSize{0};
    bool m_masksEnabled = false;
};
