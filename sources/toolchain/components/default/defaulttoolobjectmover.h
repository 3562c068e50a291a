#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <utility>

#include "toolchain/toolcomponent.h"

class Core;
class InteractiveObject;

// Grabs interactive objects with the trigger and moves them, with one hand or
// two: one hand carries the object rigidly; two hands on a scalable object
// turn it by half the turn of the line between them and scale it by how far
// they moved apart, about their midpoint.
class ORV_API DefaultToolObjectMover : public ToolComponent
{
public:
    explicit DefaultToolObjectMover(Tool* tool);
    ~DefaultToolObjectMover() override;

    // The trigger grabs the hovered object; taken only then.
    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    // The trigger lets the grabbed object go; taken only then.
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    // Hover, then the grabbed object follows the hand (or both hands).
    void Update(float seconds) override;
    bool IsHidden() override { return false; }
    bool IsDisabled() override { return false; }

    // Finds the object at the controller's tip and keeps the highlight,
    // hover callbacks and the one-hand target matrix.
    void UpdateHover(const VRHandControllerPtr& controller, Core* core, DefaultToolScene* scene);
    // translate(world position) x world rotation of the controller.
    glm::mat4 ComputeHandMatrix(const VRHandControllerPtr& controller) const;
    // The tool's controller's tip and the other hand's (the same point
    // without another hand).
    std::pair<glm::vec3, glm::vec3> GetTipPositions() const;
    // The other hand's controller: the devices' primary one unless that is
    // the tool's own, then the secondary one.
    VRHandControllerPtr GetOtherController() const;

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

private:
    // The other hand's active tool's mover, or null.
    DefaultToolObjectMover* OtherMover(const VRHandControllerPtr& other) const;
};
