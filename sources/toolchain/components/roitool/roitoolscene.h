#pragma once

#include <functional>

#include "toolchain/components/controllerdisplay/controllerdisplay.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

// The region-of-interest tool's scene: the controller with its small display
// (the current mask's colour, name and volume while the region is locked)
// and the touchpad dial that sets the brush size in paint mode.
class ORV_API RoiToolScene : public DefaultToolScene
{
public:
    static constexpr int kDialDetents = 16;

    explicit RoiToolScene(Tool* tool);
    ~RoiToolScene() override;

    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsHidden() override;
    bool IsDisabled() override;
    void Init(bool primary) override;
    void Draw(QX::RenderList& list, QX::Camera& camera) override;

    void MarkDisplayDirty(bool showMask, bool alsoOtherHand);
    void RedrawDisplay();
    // The dial as a fresh scene sets it up: 16 detents, no coasting, no
    // wrap, resting in the middle of detent 15.
    static void SetUpDial(TouchpadDial& dial);
    // Brush steps for a detent: detents 0 to 15 give 16 down to 1.
    static int BrushStepsForDetent(int detent);
    // How often the display was redrawn.
    int GetRedrawCount() const { return m_redrawCount; }

    TouchpadDial m_dial;
    std::function<void()> m_dialCallback;
    ControllerDisplay m_display;
    bool m_displayDirty = true;
    bool m_displayShowsMask = false;

private:
    int m_redrawCount = 0;
};
