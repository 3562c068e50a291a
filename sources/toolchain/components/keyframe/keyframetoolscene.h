#pragma once

#include <string>

#include "toolchain/components/controllerdisplay/controllerdisplay.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

class KeyFrameManager;

// The key frame tool's scene: the controller with its small screen showing
// the clock's time and the key frame under it, and a touchpad dial of 12
// detents whose every detent steps the clock by 100 ms (at most one step a
// frame). It takes every touch; presses go on to the radial menu. Main
// thread.
class ORV_API KeyFrameToolScene : public DefaultToolScene
{
public:
    static constexpr int kDialDetents = 12;

    explicit KeyFrameToolScene(Tool* tool);
    ~KeyFrameToolScene() override;

    bool OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int) override { return false; }
    bool OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int) override { return false; }
    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Init(bool primary) override;
    void Update(float seconds) override;

    // The clock step of a detent change from previous to current.
    static int DialStep(int previous, int current, int detents = kDialDetents);
    // " #n " for the key frame under the clock (n counted from 1), "None".
    static std::string GetFrameLabel(const KeyFrameManager& manager);
    // The screen's text for the manager's clock.
    static std::string ReadoutText(const KeyFrameManager& manager);
    void DrawReadout();

    int GetLastDetent() const { return m_lastDetent; }

    TouchpadDial m_dial;
    ControllerDisplay m_display;

private:
    KeyFrameManager* Manager() const;

    int m_lastDetent = 0;
};
