#pragma once

#include <functional>
#include <string>

#include "toolchain/components/controllerdisplay/controllerdisplay.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

class VoxelProject;

// The onion tracker's scene: this hand's colour (or the eraser while the
// grip is held), the colour before the eraser and the frame skip; a dial of
// eight detents on the touchpad that steps the volume by the skip, one step
// per detent; the cursor at the tip and the controller's screen with the
// track, frame and skip. Main thread.
class ORV_API OnionTrackerToolScene : public DefaultToolScene
{
public:
    static constexpr int kDialDetents = 8;
    static constexpr int kEraser = 7;

    explicit OnionTrackerToolScene(Tool* tool);
    ~OnionTrackerToolScene() override;

    void ReadParameters(const pugi::xml_node& element) override;
    void Init(bool primary) override;
    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void Update(float seconds) override;
    void Draw(QX::RenderList& list, QX::Camera& camera) override;

    int GetColor() const { return m_color; }
    // The colour it replaces, unless the eraser, becomes the previous one.
    void SetColor(int id);
    int GetPreviousColor() const { return m_previousColor; }
    int GetFrameSkip() const { return m_frameSkip; }
    void SetFrameSkip(int skip) { m_frameSkip = skip; }
    // +1 forward, -1 back, 0 none for a detent change from previous to
    // current: descending detents (with 0 to 7) go forward.
    static int DialStep(int previous, int current);
    // The screen's text as drawn.
    std::string TabletText() const;

    TouchpadDial m_dial;
    std::function<void()> m_dialCallback;
    ControllerDisplay m_display;

private:
    VoxelProject* Project() const;
    void RenderTablet();
    void DrawCursor();

    int32_t m_previousDialIndex = 0;
    int32_t m_frameSkip = 1;
    int32_t m_color = 0;
    int32_t m_previousColor = 0;
};
