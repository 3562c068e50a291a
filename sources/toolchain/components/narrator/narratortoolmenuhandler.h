#pragma once

#include "toolchain/toolmenuhandler.h"

// The narrator tool's menu.
class ORV_API NarratorToolMenuHandler : public ToolMenuHandler
{
public:
    explicit NarratorToolMenuHandler(Tool* tool);
    ~NarratorToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
