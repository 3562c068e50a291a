/*
 * Overrides menu creation and GUI action handling; the using line keeps the base's other OnEvent
 * overloads visible.
 */
#pragma once

#include "toolchain/toolmenuhandler.h"

// The measuring tool's menu.
class ORV_API MeasuringToolMenuHandler : public ToolMenuHandler
{
public:
    explicit MeasuringToolMenuHandler(Tool* tool);
    ~MeasuringToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
