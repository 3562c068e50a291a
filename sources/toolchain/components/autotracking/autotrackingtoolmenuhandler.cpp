#include "toolchain/components/autotracking/autotrackingtoolmenuhandler.h"

AutoTrackingToolMenuHandler::AutoTrackingToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

AutoTrackingToolMenuHandler::~AutoTrackingToolMenuHandler() = default;

GUIElement* AutoTrackingToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void AutoTrackingToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
