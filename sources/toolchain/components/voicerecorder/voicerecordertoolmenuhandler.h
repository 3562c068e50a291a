#pragma once

#include "toolchain/toolmenuhandler.h"

// The voice recorder tool's menu.
class ORV_API VoiceRecorderToolMenuHandler : public ToolMenuHandler
{
public:
    explicit VoiceRecorderToolMenuHandler(Tool* tool);
    ~VoiceRecorderToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
