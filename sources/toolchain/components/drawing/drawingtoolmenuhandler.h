/*
 * Declares a tool's menu handler; the using line keeps the base's other OnEvent overloads visible
 * beside the one overridden here.
 */
#pragma once

#include "toolchain/toolmenuhandler.h"

// The drawing tool's menu.
class ORV_API DrawingToolMenuHandler : public ToolMenuHandler
{
public:
    explicit DrawingToolMenuHandler(Tool* tool);
    ~DrawingToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
