#include "toolchain/components/meshselector/meshselectortoolmenuhandler.h"

MeshSelectorToolMenuHandler::MeshSelectorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

MeshSelectorToolMenuHandler::~MeshSelectorToolMenuHandler() = default;

GUIElement* MeshSelectorToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void MeshSelectorToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
