#include "toolchain/components/camera/cameratoolmenuhandler.h"

CameraToolMenuHandler::CameraToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

CameraToolMenuHandler::~CameraToolMenuHandler() = default;

GUIElement* CameraToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void CameraToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
