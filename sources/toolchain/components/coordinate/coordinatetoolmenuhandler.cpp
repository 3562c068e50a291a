/*
 * Defines a menu handler whose construction only passes the tool on to ToolMenuHandler; its menu
 * is null and actions are ignored.
 */
#include "toolchain/components/coordinate/coordinatetoolmenuhandler.h"

CoordinateToolMenuHandler::CoordinateToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

CoordinateToolMenuHandler::~CoordinateToolMenuHandler() = default;

GUIElement* CoordinateToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void CoordinateToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
