#pragma once

#include "toolchain/toolmenuhandler.h"

// The point tracer's menu: the seven trace colours as a radio group. The
// eraser has no item; while it is chosen the radio keeps the colour it
// replaced. Main thread.
class ORV_API PointTracerToolMenuHandler : public ToolMenuHandler
{
public:
    explicit PointTracerToolMenuHandler(Tool* tool);
    ~PointTracerToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    // Checks that item when the menu holds it.
    void SelectColorRadio(int index);
};
