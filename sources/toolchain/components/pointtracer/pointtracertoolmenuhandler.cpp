/*
 * Supplies a menu handler without a menu: CreateMenu returns null, which a caller must accept, and
 * a GUI action changes nothing.
 */
#include "toolchain/components/pointtracer/pointtracertoolmenuhandler.h"

PointTracerToolMenuHandler::PointTracerToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

PointTracerToolMenuHandler::~PointTracerToolMenuHandler() = default;

GUIElement* PointTracerToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void PointTracerToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
