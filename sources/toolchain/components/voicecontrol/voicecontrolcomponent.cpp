#include "toolchain/components/voicecontrol/voicecontrolcomponent.h"

VoiceControlComponent::VoiceControlComponent(Tool* tool) : ToolComponent(tool)
{
}

VoiceControlComponent::~VoiceControlComponent() = default;
