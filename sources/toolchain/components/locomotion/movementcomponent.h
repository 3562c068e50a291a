#pragma once

#include <glm/vec3.hpp>

#include "toolchain/toolcomponent.h"

// Grab to move: while the flip menu's grab-to-move switch is on, the
// trigger drags the world against the hand. One drag at a time, shared by
// both hands' tools; it passes to the other hand when that hand holds its
// trigger as the dragging one lets go.
class ORV_API MovementComponent : public ToolComponent
{
public:
    explicit MovementComponent(Tool* tool);
    ~MovementComponent() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void Update(float seconds) override;

    // The hand's active tool notes the hand's tracked position, and the
    // world's position is noted for the drag.
    void StartDrag(const VRHandControllerPtr& controller);

    // Whether a drag is on, and by which hand (true: primary).
    static bool IsDragging();
    static bool GetDraggingHand();

    glm::vec3 m_grabPosition = glm::vec3(0.0f);
    glm::vec3 m_targetPosition = glm::vec3(0.0f);
};
