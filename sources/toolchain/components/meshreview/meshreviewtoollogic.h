#pragma once

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <memory>

#include "toolchain/toolcomponent.h"

namespace QX
{
class Texture;
}

// The mesh review tool's logic.
class ORV_API MeshReviewToolLogic : public ToolComponent
{
public:
    explicit MeshReviewToolLogic(Tool* tool);
    ~MeshReviewToolLogic() override;

    bool m_triggerHeld = false;
    bool m_laserMode = false;
    int32_t m_hoveredMarker = -1;
    int32_t m_hoveredStroke = -1;
    // Metres between the markers of one stroke.
    float m_markerSpacing = 0.01f;
    int32_t m_lastColor = -1;
    int32_t m_lastAction = -1;
    glm::vec3 m_laserHit = glm::vec3(0.0f);
    glm::mat4 m_laserMatrix = glm::mat4(1.0f);
    std::shared_ptr<QX::Texture> m_goodIcon;
    std::shared_ptr<QX::Texture> m_badIcon;
    std::shared_ptr<QX::Texture> m_skipIcon;
    std::shared_ptr<QX::Texture> m_undoIcon;
};
