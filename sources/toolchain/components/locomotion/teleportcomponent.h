#pragma once

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "toolchain/toolcomponent.h"

// Teleports the user to where the hand's arc meets the floor.
class ORV_API TeleportComponent : public ToolComponent
{
public:
    explicit TeleportComponent(Tool* tool);
    ~TeleportComponent() override;

    // Where the aiming arc meets the floor, from where, which way and in what
    // colour.
    struct TeleportArc
    {
        glm::vec3 landingPoint = glm::vec3(0.0f);
        glm::vec3 origin = glm::vec3(0.0f);
        glm::vec3 direction = glm::vec3(0.0f);
        int32_t color[3] = {0, 0, 0};
    };

    glm::vec3 m_target = glm::vec3(0.0f);
    glm::mat4 m_chairMatrix = glm::mat4(1.0f);
    TeleportArc m_ray;
    bool m_aiming = false;
    bool m_targetValid = false;
    bool m_committed = false;
    bool m_snappedToChair = false;
    int32_t m_holdTime = 0;
    glm::vec3 m_lastHapticPoint = glm::vec3(0.0f);
};
