#pragma once

#include "toolchain/toolmenuhandler.h"

// The multiplayer tool's menu.
class ORV_API MultiplayerToolMenuHandler : public ToolMenuHandler
{
public:
    explicit MultiplayerToolMenuHandler(Tool* tool);
    ~MultiplayerToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
