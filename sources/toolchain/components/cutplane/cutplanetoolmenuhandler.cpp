#include "toolchain/components/cutplane/cutplanetoolmenuhandler.h"

CutPlaneToolMenuHandler::CutPlaneToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

CutPlaneToolMenuHandler::~CutPlaneToolMenuHandler() = default;

GUIElement* CutPlaneToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void CutPlaneToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
