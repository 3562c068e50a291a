/*
 * Forwards the tool to the base handler; it supplies no menu element and does nothing on a GUI
 * action.
 */
#include "toolchain/components/roi/roitoolmenuhandler.h"

RoiToolMenuHandler::RoiToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

RoiToolMenuHandler::~RoiToolMenuHandler() = default;

GUIElement* RoiToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void RoiToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
