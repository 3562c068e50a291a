#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "toolchain/toolcomponent.h"

class Core;
class ITransformation;

// Moves the selected mesh rigidly with the hand: from the grab on, the mesh
// keeps the place it had relative to the controller, computed in the space
// of the volume that holds it. Each frame of a move stores the mesh's
// transform in the project and shares it. A mesh selected in the current
// project takes precedence over one in the attached project. Main thread
// only.
class ORV_API MeshMover : public ToolComponent
{
public:
    enum Mode
    {
        MODE_IDLE = 0,
        MODE_CURRENT = 1,
        MODE_ATTACHED = 2,
    };
    // World units of hand travel between haptic ticks.
    static constexpr float kTickDistance = 0.05f;

    explicit MeshMover(Tool* tool);
    ~MeshMover() override;

    void Update(float seconds) override;
    bool IsHidden() override;

    void BeginMove(const VRHandControllerPtr& controller);
    // Ends a move (also when none runs) and lets an active key frame keep
    // the result.
    void EndMove(const VRHandControllerPtr& controller);

    // A controller pose (world position, world axes) in the space of a
    // project placed by transformation: translated to the model point and
    // turned by the inverse of the project's rotation, so that it stays a
    // rigid motion whatever the project's scale and position.
    static glm::mat4 PoseInProject(const ITransformation& transformation, const glm::vec3& worldPosition,
                                   const glm::mat4& worldOrientation);

    // With key frames active and a current world-state key frame, that key
    // frame takes the current shared state (after a move or an opacity
    // change).
    static void RecaptureKeyFrame(Core* core);

    int GetMode() const { return m_mode; }

    int m_mode = MODE_IDLE;
    glm::mat4 m_grabPoseCurrent = glm::mat4(1.0f);
    glm::mat4 m_grabPoseAttached = glm::mat4(1.0f);
    glm::vec3 m_lastPulsePosition = glm::vec3(0.0f);
    glm::mat4 m_targetAttached = glm::mat4(1.0f);
    glm::mat4 m_targetCurrent = glm::mat4(1.0f);

    // The grabbed mesh's placement in its set's space at the grab, and its
    // inverse; one for the process, the last grab's.
    static glm::mat4 s_grabPlacementCurrent;
    static glm::mat4 s_grabPlacementAttached;
    static glm::mat4 s_grabPlacementCurrentInverse;
    static glm::mat4 s_grabPlacementAttachedInverse;

private:
    // The controller's pose in the project's space; identity without one.
    glm::mat4 Pose(const VRHandControllerPtr& controller, ITransformation* transformation) const;
    void Track(const VRHandControllerPtr& controller);
};
