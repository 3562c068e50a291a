#pragma once

#include "toolchain/toolcomponent.h"

// Listens for voice commands while its button is held.
class ORV_API VoiceControlComponent : public ToolComponent
{
public:
    explicit VoiceControlComponent(Tool* tool);
    ~VoiceControlComponent() override;
};
