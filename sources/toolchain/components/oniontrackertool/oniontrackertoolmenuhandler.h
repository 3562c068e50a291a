#pragma once

#include "toolchain/toolmenuhandler.h"

class OnionTrackingManager;

// The onion tracker's menu: this hand's colour, frame skip and colour-series
// mode, and four shared settings (series numbers, trails, advance on
// release, erase whole series) whose change the other hand's menu takes
// over on its next frame through the onion manager's menus-dirty pair. Main
// thread.
class ORV_API OnionTrackerToolMenuHandler : public ToolMenuHandler
{
public:
    explicit OnionTrackerToolMenuHandler(Tool* tool);
    ~OnionTrackerToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void Update(float seconds) override;
    // The four shared check boxes from their variables.
    void RefreshCheckboxes();

private:
    OnionTrackingManager* Manager() const;
    void SetFrameSkipText(int skip);
};
