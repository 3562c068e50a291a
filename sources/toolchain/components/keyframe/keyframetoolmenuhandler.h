#pragma once

#include "toolchain/toolmenuhandler.h"

// The key frame tool's menu.
class ORV_API KeyFrameToolMenuHandler : public ToolMenuHandler
{
public:
    explicit KeyFrameToolMenuHandler(Tool* tool);
    ~KeyFrameToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
