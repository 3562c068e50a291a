/*
 * Declares a ToolMenuHandler that overrides menu creation and the GUI action event, keeping the
 * base's OnEvent overloads visible beside its own.
 */
#pragma once

#include "toolchain/toolmenuhandler.h"

// The point tracer tool's menu.
class ORV_API PointTracerToolMenuHandler : public ToolMenuHandler
{
public:
    explicit PointTracerToolMenuHandler(Tool* tool);
    ~PointTracerToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
