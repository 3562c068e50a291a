/*
 * Derives a menu handler that overrides menu creation and the GUIAction event while keeping the
 * base's other OnEvent overloads visible.
 */
#pragma once

#include "toolchain/toolmenuhandler.h"

// The label tool's menu.
class ORV_API LabelToolMenuHandler : public ToolMenuHandler
{
public:
    explicit LabelToolMenuHandler(Tool* tool);
    ~LabelToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
