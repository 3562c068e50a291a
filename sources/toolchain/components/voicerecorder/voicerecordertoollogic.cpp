#include "toolchain/components/voicerecorder/voicerecordertoollogic.h"

VoiceRecorderToolLogic::VoiceRecorderToolLogic(Tool* tool) : ToolComponent(tool)
{
}

VoiceRecorderToolLogic::~VoiceRecorderToolLogic() = default;
