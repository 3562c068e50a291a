#pragma once

#include "toolchain/toolmenuhandler.h"

// The ray caster tool's menu.
class ORV_API RayCasterToolMenuHandler : public ToolMenuHandler
{
public:
    explicit RayCasterToolMenuHandler(Tool* tool);
    ~RayCasterToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
