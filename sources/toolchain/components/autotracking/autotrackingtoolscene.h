#pragma once

#include <functional>

#include "toolchain/components/controllerdisplay/controllerdisplay.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

// The automatic tracking tool's scene: the controller with its small display
// showing the current frame, and the touchpad dial that steps through the
// frames, one frame per detent.
class ORV_API AutoTrackingToolScene : public DefaultToolScene
{
public:
    static constexpr int kDialDetents = 8;

    explicit AutoTrackingToolScene(Tool* tool);
    ~AutoTrackingToolScene() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    void Init(bool primary) override;
    void Draw(QX::RenderList& list, QX::Camera& camera) override;

    // The frame step of a detent change from prev to cur on an 8-detent
    // dial: +1 turning back (or wrapping 0 -> 7), -1 turning on (or
    // wrapping 7 -> 0), 0 for no change.
    static int FrameStepForDetents(int prev, int cur);
    // The frame number the display shows (-1 before any), and how often it
    // was redrawn.
    int GetShownFrame() const { return m_shownFrame; }
    int GetRedrawCount() const { return m_redrawCount; }

    TouchpadDial m_dial;
    std::function<void()> m_dialCallback;
    ControllerDisplay m_display;
    int m_lastDetent = 0;
    int m_previousDetent = 0;
    int m_frameStep = 1;

private:
    void RedrawDisplay(int frame);

    int m_shownFrame = -1;
    int m_redrawCount = 0;
};
