#pragma once

#include "toolchain/toolcomponent.h"

// The voice recorder tool's logic.
class ORV_API VoiceRecorderToolLogic : public ToolComponent
{
public:
    explicit VoiceRecorderToolLogic(Tool* tool);
    ~VoiceRecorderToolLogic() override;
};
