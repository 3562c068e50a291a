#pragma once

#include "toolchain/toolmenuhandler.h"

// The camera tool's menu.
class ORV_API CameraToolMenuHandler : public ToolMenuHandler
{
public:
    explicit CameraToolMenuHandler(Tool* tool);
    ~CameraToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
