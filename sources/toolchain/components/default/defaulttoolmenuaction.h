#pragma once

#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "toolchain/toolcomponent.h"

class Core;

// Points at and presses the virtual display's and the tablet's menus with the
// trigger, draws the laser, scrolls menus with the stick and shows the
// tutorial's button hints on the controller.
class ORV_API DefaultToolMenuAction : public ToolComponent
{
public:
    explicit DefaultToolMenuAction(Tool* tool);
    ~DefaultToolMenuAction() override;

    // The menu button's press is taken without effect; a trigger press is
    // taken when the tool's pointer hits the tablet or the display (or the
    // tool list shows).
    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    // The menu button opens or closes the menus; a trigger release goes where
    // the press would have gone, with a short pulse.
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    // Cursors follow the pointer, the laser is drawn, the stick scrolls the
    // menu pointed at and the tutorial's hints show.
    void Update(float seconds) override;
    bool IsHidden() override { return false; }
    bool IsDisabled() override { return false; }

    // A labelled leader line from a point given in the controller's frame,
    // turned towards the head.
    static void DrawButtonHint(Core* core, const VRHandControllerPtr& controller, const glm::vec3& point,
                               const glm::ivec2& labelSize, const std::string& text, const glm::ivec4& colour);

    // Both hit tests' distances (a miss is not above 0): the tablet takes
    // the pointer only when it is hit and strictly nearer than the display.
    static bool TabletTakesPointer(float tabletDistance, float displayDistance)
    {
        return tabletDistance > 0.0f && (!(displayDistance > 0.0f) || tabletDistance < displayDistance);
    }

    bool IsHorizontalScrollArmed() const { return m_horizontalScrollArmed; }

private:
    bool m_horizontalScrollArmed = false;
};
