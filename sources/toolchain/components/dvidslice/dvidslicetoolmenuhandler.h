#pragma once

#include "toolchain/toolmenuhandler.h"

// The DVID slice tool's menu.
class ORV_API DVIDSliceToolMenuHandler : public ToolMenuHandler
{
public:
    explicit DVIDSliceToolMenuHandler(Tool* tool);
    ~DVIDSliceToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
