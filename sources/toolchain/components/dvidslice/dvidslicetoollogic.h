#pragma once

#include <glm/vec3.hpp>

#include "toolchain/toolcomponent.h"

class BaseProject;
class DVIDGrabber;

// The DVID slice tool's input. A trigger release places a square slice of
// the project's remote DVID volume at the controller (its corner at the
// anchor, spanning the controller's -x and -z, facing along its y) and the
// project's cut plane parallel to it; held, the trigger keeps placing it.
// A touchpad release toggles the lock: locked, the slice stays put (the
// dial steps it); unlocked, it follows the hand along its normal. Holding
// the touchpad over a second hides it. Without a DVID address the tool says
// so at the controller. The tool works in the project's model space and
// hands the grabber the slice in the grabber's own (uncorrected) frame.
class ORV_API DVIDSliceToolLogic : public ToolComponent
{
public:
    // A hold of the touchpad longer than this hides the slice.
    static constexpr float kHideSeconds = 1.0f;
    static constexpr const char* kNoAddressText = "Set DVID address to use this tool";

    explicit DVIDSliceToolLogic(Tool* tool);
    ~DVIDSliceToolLogic() override;

    // Trigger and touchpad presses are taken; other buttons are not.
    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    // A trigger release places the slice (taken when a project is bound); a
    // touchpad release toggles the lock (never taken).
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void Update(float seconds) override;
    // A bound project without a DVID address; without a project the tool
    // is not disabled.
    bool IsDisabled() override;

    // The slice from the controller's pose and this hand's size and
    // distance: the cut plane is set, the slice requested, locked and shown.
    void PlaceSlice();

    glm::vec3 m_lastTip{0.0f};
    bool m_triggerHeld = false;
    bool m_touchpadPressed = false;
    float m_touchpadHoldTime = 0.0f;

private:
    BaseProject* BoundProject() const;
    // The key ending in R for the primary controller, in L otherwise.
    int HandVariable(const char* stem) const;
    void DrawNoAddress();
};
