#pragma once

#include "toolchain/toolmenuhandler.h"

// The cut plane tool's menu.
class ORV_API CutPlaneToolMenuHandler : public ToolMenuHandler
{
public:
    explicit CutPlaneToolMenuHandler(Tool* tool);
    ~CutPlaneToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
