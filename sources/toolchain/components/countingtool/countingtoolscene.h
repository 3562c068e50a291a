#pragma once

#include <functional>
#include <string>

#include "toolchain/components/controllerdisplay/controllerdisplay.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

// The counting tool's scene: the controller with a small screen that shows
// the counting colour and how many points of it the project holds (or the
// eraser), and the keeper of that colour, which the logic, the menu and the
// screen share. Main thread.
class ORV_API CountingToolScene : public DefaultToolScene
{
public:
    // Colour ids of the shared counting palette; 7 erases.
    static constexpr int kEraser = 7;

    explicit CountingToolScene(Tool* tool);
    ~CountingToolScene() override;

    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    void Init(bool primary) override;
    void Draw(QX::RenderList& list, QX::Camera& camera) override;
    void AnimateMovingParts(ControllerModel& model, QX::RenderList& list,
                            const VRHandControllerPtr& controller) override;

    // The current colour id (0 to 7 for stored values 0 to 7).
    int GetColor() const { return m_color % 8; }
    // Remembers the current colour as the previous one; returns it.
    int SetColor(int id);
    void RestoreColor() { m_color = m_previousColor; }
    // The screen's lines for the current project, as drawn.
    std::string ColorLine() const;
    std::string CountLine() const;

    TwoAxisTouchpadDial m_dial;
    std::function<void()> m_dialCallback;
    ControllerDisplay m_display;

private:
    void DrawTablet();

    int32_t m_color = 0;
    int32_t m_previousColor = 0;
    QX::SceneNode* m_trackpadNode = nullptr;
    QX::SceneNode* m_arrowNode = nullptr;
};
