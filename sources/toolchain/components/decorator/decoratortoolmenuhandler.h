#pragma once

#include "toolchain/toolmenuhandler.h"

// The decorator tool's menu.
class ORV_API DecoratorToolMenuHandler : public ToolMenuHandler
{
public:
    explicit DecoratorToolMenuHandler(Tool* tool);
    ~DecoratorToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;

    // Shown by the colour choice.
    int32_t m_colorIndex = 0;
};
