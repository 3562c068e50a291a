#pragma once

#include "toolchain/toolmenuhandler.h"

// The coordinate tool's menu: a panel that explains the tool; it sends no
// action the tool reacts to.
class ORV_API CoordinateToolMenuHandler : public ToolMenuHandler
{
public:
    explicit CoordinateToolMenuHandler(Tool* tool);
    ~CoordinateToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
