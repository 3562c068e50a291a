#include "toolchain/components/keyframe/keyframetoolmenuhandler.h"

KeyFrameToolMenuHandler::KeyFrameToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

KeyFrameToolMenuHandler::~KeyFrameToolMenuHandler() = default;

GUIElement* KeyFrameToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void KeyFrameToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
