/*
 * Defines a menu handler that passes its tool on to ToolMenuHandler; CreateMenu gives a null menu
 * and OnEvent ignores the action.
 */
#include "toolchain/components/counting/countingtoolmenuhandler.h"

CountingToolMenuHandler::CountingToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

CountingToolMenuHandler::~CountingToolMenuHandler() = default;

GUIElement* CountingToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void CountingToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
