#include "toolchain/components/meshreview/meshreviewtoolmenuhandler.h"

MeshReviewToolMenuHandler::MeshReviewToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

MeshReviewToolMenuHandler::~MeshReviewToolMenuHandler() = default;

GUIElement* MeshReviewToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void MeshReviewToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
