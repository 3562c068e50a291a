#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/screenbuffersizes.h"

// The desktop mouse's pointer into the scene. Only what the engine calls so far.
class MonitorLaser
{
public:
    void UpdateFromCursor(const glm::vec2&, const QX::ScreenBufferSizes&)
    {
        // pending: monitorlaser
    }
    glm::vec3 GetOrigin() const
    {
        // pending: monitorlaser
        return glm::vec3(0.0f);
    }
    glm::vec3 GetDirection() const
    {
        // pending: monitorlaser
        return glm::vec3(0.0f);
    }
    void SetPressed(bool)
    {
        // pending: monitorlaser
    }
    void Update(float)
    {
        // pending: monitorlaser
    }
    // The camera of the eye just drawn: left for even eyes, right for odd.
    void SetEyeCamera(bool /*left*/, const glm::vec3& /*position*/, const glm::mat4& /*projection*/, const glm::mat4& /*viewProjection*/)
    {
        // pending: monitorlaser
    }
};
