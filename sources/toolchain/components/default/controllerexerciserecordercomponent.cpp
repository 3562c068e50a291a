#include "toolchain/components/default/controllerexerciserecordercomponent.h"

ControllerExerciseRecorderComponent::ControllerExerciseRecorderComponent(Tool* tool) : ToolComponent(tool)
{
}

ControllerExerciseRecorderComponent::~ControllerExerciseRecorderComponent() = default;
