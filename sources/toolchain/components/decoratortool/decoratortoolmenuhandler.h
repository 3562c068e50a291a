#pragma once

#include <cstdint>

#include "toolchain/toolmenuhandler.h"

class GUIRadioButton;

// The decorator tool's tablet menu ("DecoratorToolMenu.xml"): the mode and
// colour radios, and clearing all arrows or all boxes after a prompt.
class ORV_API DecoratorToolMenuHandler : public ToolMenuHandler
{
public:
    explicit DecoratorToolMenuHandler(Tool* tool);
    ~DecoratorToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    // The radios as the logic's state shows them: the eraser in delete
    // mode, else the scene's colour; box for states 2, 3 and 5.
    void SyncRadioButtons(int state);

    // Shown by the colour choice.
    int32_t m_colorIndex = 0;

private:
    GUIRadioButton* Radio(const char* name) const;
    void SelectColor(int index);
};
