#include "toolchain/components/blockselector/blockselectortoolmenuhandler.h"

BlockSelectorToolMenuHandler::BlockSelectorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

BlockSelectorToolMenuHandler::~BlockSelectorToolMenuHandler() = default;

GUIElement* BlockSelectorToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void BlockSelectorToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
