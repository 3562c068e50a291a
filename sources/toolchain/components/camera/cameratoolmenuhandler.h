#pragma once

#include "toolchain/toolmenuhandler.h"

// The camera tool's menu: three check boxes for the photo settings. A change
// in one hand's menu marks the other hand's camera menu for a refresh.
class ORV_API CameraToolMenuHandler : public ToolMenuHandler
{
public:
    explicit CameraToolMenuHandler(Tool* tool);
    ~CameraToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void Update(float seconds) override;
    // The check boxes from the settings; clears this hand's dirty flag.
    void RefreshMenu();
};
