/*
 * Declares a menu handler that overrides menu creation and GUI actions while keeping the base
 * class's other OnEvent overloads visible.
 */
#pragma once

#include "toolchain/toolmenuhandler.h"

// The onion tracker tool's menu.
class ORV_API OnionTrackerToolMenuHandler : public ToolMenuHandler
{
public:
    explicit OnionTrackerToolMenuHandler(Tool* tool);
    ~OnionTrackerToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
