#include "toolchain/components/voicerecorder/voicerecordertoolmenuhandler.h"

VoiceRecorderToolMenuHandler::VoiceRecorderToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

VoiceRecorderToolMenuHandler::~VoiceRecorderToolMenuHandler() = default;

GUIElement* VoiceRecorderToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void VoiceRecorderToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
