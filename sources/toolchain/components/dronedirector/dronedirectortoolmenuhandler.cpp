#include "toolchain/components/dronedirector/dronedirectortoolmenuhandler.h"

DroneDirectorToolMenuHandler::DroneDirectorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

DroneDirectorToolMenuHandler::~DroneDirectorToolMenuHandler() = default;

GUIElement* DroneDirectorToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void DroneDirectorToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
