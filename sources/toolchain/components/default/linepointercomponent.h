#pragma once

#include <glm/vec3.hpp>

#include "toolchain/toolcomponent.h"

// Draws the hand's laser line.
class ORV_API LinePointerComponent : public ToolComponent
{
public:
    // Where the laser starts: this far along the pointer from its origin.
    static constexpr float k_startOffset = 0.05f;
    // The length of a line given none.
    static constexpr float k_defaultLength = 1000.0f;

    explicit LinePointerComponent(Tool* tool);
    ~LinePointerComponent() override;

    bool IsHidden() override { return false; }
    bool IsDisabled() override { return false; }

    // A line along the controller's pointer in the world, from 0.05 ahead of
    // its origin to length from it (1000 when length is not above 0); shared
    // with the other users when asked.
    void DrawLine(const VRHandControllerPtr& controller, float length, float width, const glm::ivec3& colour,
                  bool share);
};
