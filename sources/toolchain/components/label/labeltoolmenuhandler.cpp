/*
 * Passes the tool to the ToolMenuHandler base; CreateMenu returns null and a GUI action changes
 * nothing.
 */
#include "toolchain/components/label/labeltoolmenuhandler.h"

LabelToolMenuHandler::LabelToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

LabelToolMenuHandler::~LabelToolMenuHandler() = default;

GUIElement* LabelToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void LabelToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
