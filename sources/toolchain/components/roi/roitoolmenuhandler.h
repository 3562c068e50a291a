/*
 * Declares a menu handler that plugs into ToolMenuHandler through two overrides; the using line
 * keeps the base's other OnEvent overloads visible.
 */
#pragma once

#include "toolchain/toolmenuhandler.h"

// The region-of-interest tool's menu.
class ORV_API RoiToolMenuHandler : public ToolMenuHandler
{
public:
    explicit RoiToolMenuHandler(Tool* tool);
    ~RoiToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
