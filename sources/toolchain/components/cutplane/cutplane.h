#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "toolchain/toolcomponent.h"

// The cut plane tool's logic.
class ORV_API CutPlane : public ToolComponent
{
public:
    explicit CutPlane(Tool* tool);
    ~CutPlane() override;

    // A user's hand-held cut plane: the angle offset in degrees, the pose and
    // position of the hand, its primary flag and the user slot.
    void DrawForUser(float angleOffset, const glm::mat4& pose, const glm::vec3& position, bool primary,
                     int userSlot);
};
