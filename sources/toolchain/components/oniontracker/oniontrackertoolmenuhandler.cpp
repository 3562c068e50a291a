/*
 * Gives the tool a menu handler that builds no menu: CreateMenu returns null, and OnEvent ignores
 * the GUI actions it receives.
 */
#include "toolchain/components/oniontracker/oniontrackertoolmenuhandler.h"

OnionTrackerToolMenuHandler::OnionTrackerToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

OnionTrackerToolMenuHandler::~OnionTrackerToolMenuHandler() = default;

GUIElement* OnionTrackerToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void OnionTrackerToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
