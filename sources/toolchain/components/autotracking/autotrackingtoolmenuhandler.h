#pragma once

#include "toolchain/toolmenuhandler.h"

// The automatic tracking tool's menu.
class ORV_API AutoTrackingToolMenuHandler : public ToolMenuHandler
{
public:
    explicit AutoTrackingToolMenuHandler(Tool* tool);
    ~AutoTrackingToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;

    int32_t m_selectedChannel = 0;
};
