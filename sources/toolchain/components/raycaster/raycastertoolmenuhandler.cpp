#include "toolchain/components/raycaster/raycastertoolmenuhandler.h"

RayCasterToolMenuHandler::RayCasterToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

RayCasterToolMenuHandler::~RayCasterToolMenuHandler() = default;

GUIElement* RayCasterToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void RayCasterToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
