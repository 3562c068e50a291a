/*
 * Passes the tool to the ToolMenuHandler base, whose menu creation and GUI action handling are
 * overridden here for the drawing tool.
 */
#include "toolchain/components/drawing/drawingtoolmenuhandler.h"

DrawingToolMenuHandler::DrawingToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

DrawingToolMenuHandler::~DrawingToolMenuHandler() = default;

GUIElement* DrawingToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void DrawingToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
