/*
 * Offers no menu: CreateMenu returns null, and OnEvent ignores the GUI action it is given, so no
 * state changes here.
 */
#include "toolchain/components/decorator/decoratortoolmenuhandler.h"

DecoratorToolMenuHandler::DecoratorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

DecoratorToolMenuHandler::~DecoratorToolMenuHandler() = default;

GUIElement* DecoratorToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void DecoratorToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
