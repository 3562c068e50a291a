#pragma once

#include <memory>

#include "toolchain/toolcomponent.h"

class AutoTracker;
class InteractiveObject;

// The automatic tracking tool's input: tracking boxes added, resized, moved
// and deleted with the trigger and the grip through the project's tracker,
// the hover state of the tracker's handles, and the tip marker.
class ORV_API AutoTrackingToolLogic : public ToolComponent
{
public:
    explicit AutoTrackingToolLogic(Tool* tool);
    ~AutoTrackingToolLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void Update(float seconds) override;
    bool IsDisabled() override;

    bool IsDraggingBox() const { return m_draggingBox; }
    bool IsDraggingCorner() const { return m_draggingCorner; }
    bool IsGripHeld() const { return m_gripHeld; }

    // Half the side of a new box: 0.025 of the stack size's length.
    static float NewBoxHalfSide(const glm::vec3& stackSize);

private:
    // The other hand (its controller) drags with this tool.
    bool OtherHandBusy(const VRHandControllerPtr& other) const;
    void Hover(AutoTracker& tracker);
    void Unhover(InteractiveObject& object) const;

    std::shared_ptr<InteractiveObject> m_hovered;
    bool m_draggingBox = false;
    bool m_draggingCorner = false;
    bool m_gripHeld = false;
};
