#pragma once

#include "toolchain/toolmenuhandler.h"

// The skeleton tool's menu.
class ORV_API SWCToolMenuHandler : public ToolMenuHandler
{
public:
    explicit SWCToolMenuHandler(Tool* tool);
    ~SWCToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    // The checkboxes follow the logic's mode.
    void SyncCheckboxes();
    // Enables or disables the controls a helper-graph calculation must not
    // be disturbed by.
    void SetControlsEnabled(bool enabled);

    // 0 manual, 1 assisted.
    int32_t m_currentTab = 0;
};
