#include "toolchain/components/multiplayer/multiplayertoolmenuhandler.h"

MultiplayerToolMenuHandler::MultiplayerToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

MultiplayerToolMenuHandler::~MultiplayerToolMenuHandler() = default;

GUIElement* MultiplayerToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void MultiplayerToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
