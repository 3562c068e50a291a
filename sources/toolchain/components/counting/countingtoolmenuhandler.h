/*
 * Declares a menu handler that remembers which of three tabs is selected, starting on the manual
 * one, beside the usual menu overrides.
 */
#pragma once

#include "toolchain/toolmenuhandler.h"

// The counting tool's menu.
class ORV_API CountingToolMenuHandler : public ToolMenuHandler
{
public:
    explicit CountingToolMenuHandler(Tool* tool);
    ~CountingToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;

    // 0 manual, 1 automated, 2 proofread.
    int32_t m_selectedTab = 0;
};
