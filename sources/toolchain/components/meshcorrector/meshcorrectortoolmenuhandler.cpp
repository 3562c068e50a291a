#include "toolchain/components/meshcorrector/meshcorrectortoolmenuhandler.h"

MeshCorrectorToolMenuHandler::MeshCorrectorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

MeshCorrectorToolMenuHandler::~MeshCorrectorToolMenuHandler() = default;

GUIElement* MeshCorrectorToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void MeshCorrectorToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
