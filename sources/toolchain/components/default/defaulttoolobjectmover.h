#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <memory>

#include "toolchain/toolcomponent.h"

class InteractiveObject;

// Grabs interactive objects with the trigger and moves them, with one hand or two.
class ORV_API DefaultToolObjectMover : public ToolComponent
{
public:
    explicit DefaultToolObjectMover(Tool* tool);
    ~DefaultToolObjectMover() override;

    // From the secondary hand's tip to the primary's, and their midpoint, in
    // the grabbed object's coordinates when the second hand grabbed.
    glm::vec3 m_twoHandVector = glm::vec3(0.0f);
    glm::vec3 m_twoHandMidpoint = glm::vec3(0.0f);
    bool m_grabbing = false;
    std::weak_ptr<InteractiveObject> m_hoveredObject;
    std::weak_ptr<InteractiveObject> m_lastReleasedObject;
    glm::mat4 m_objectMatrixAtGrab = glm::mat4(1.0f);
    glm::mat4 m_targetMatrix = glm::mat4(1.0f);
    glm::mat4 m_handMatrixAtGrab = glm::mat4(1.0f);
};
