#pragma once

#include <string>

#include "toolchain/toolmenuhandler.h"

// The transformation tool's menu.
class ORV_API TransformationToolMenuHandler : public ToolMenuHandler
{
public:
    explicit TransformationToolMenuHandler(Tool* tool);
    ~TransformationToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;

    std::string m_pointCheckbox = "point_checkbox_0";

    // One per hand (0 primary, 1 secondary), shared by every instance: the
    // hand's menu must set its point-set choice back to none, and its tool
    // must leave point-set mode.
    static bool s_resetRadioPending[2];
    static bool s_resetModePending[2];
};
