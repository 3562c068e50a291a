#pragma once

#include "toolchain/toolmenuhandler.h"

// The block selector tool's menu.
class ORV_API BlockSelectorToolMenuHandler : public ToolMenuHandler
{
public:
    explicit BlockSelectorToolMenuHandler(Tool* tool);
    ~BlockSelectorToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
