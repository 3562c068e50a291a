#pragma once

#include "toolchain/toolcomponent.h"

// Hands the controller's buttons to the exercise being recorded.
class ORV_API ControllerExerciseRecorderComponent : public ToolComponent
{
public:
    explicit ControllerExerciseRecorderComponent(Tool* tool);
    ~ControllerExerciseRecorderComponent() override;
};
