#pragma once

#include "toolchain/toolmenuhandler.h"

// The drone director tool's menu.
class ORV_API DroneDirectorToolMenuHandler : public ToolMenuHandler
{
public:
    explicit DroneDirectorToolMenuHandler(Tool* tool);
    ~DroneDirectorToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
