/*
 * Returns null from CreateMenu and ignores GUI actions, so code that asks for the menu has to
 * accept getting none.
 */
#include "toolchain/components/measuring/measuringtoolmenuhandler.h"

MeasuringToolMenuHandler::MeasuringToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

MeasuringToolMenuHandler::~MeasuringToolMenuHandler() = default;

GUIElement* MeasuringToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void MeasuringToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
