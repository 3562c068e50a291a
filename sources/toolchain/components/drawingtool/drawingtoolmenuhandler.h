#pragma once

#include <cstdint>

#include "toolchain/toolmenuhandler.h"

class DrawingManager;
class GUIRadioButton;

// The drawing tool's tablet menu ("DrawingToolMenu.xml"): the colour radio
// (the eraser last) and the brush radio, plane or cube, of the hand.
class ORV_API DrawingToolMenuHandler : public ToolMenuHandler
{
public:
    explicit DrawingToolMenuHandler(Tool* tool);
    ~DrawingToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    // Follows brush and colour changes made elsewhere.
    void Update(float seconds) override;

    int32_t m_shownBrushType = 0;

private:
    DrawingManager* Drawings() const;
    bool Hand() const;
    GUIRadioButton* Radio(const char* name) const;
};
