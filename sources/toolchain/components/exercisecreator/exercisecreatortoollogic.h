#pragma once

#include "toolchain/toolcomponent.h"

// The exercise creator tool's logic; it holds nothing of its own.
class ORV_API ExerciseCreatorToolLogic : public ToolComponent
{
public:
    explicit ExerciseCreatorToolLogic(Tool* tool);
    ~ExerciseCreatorToolLogic() override;

    // Initialised and drawn like a scene when it holds the scene slot.
    bool IsHidden() override;
};
