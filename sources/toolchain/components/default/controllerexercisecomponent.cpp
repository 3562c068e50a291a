#include "toolchain/components/default/controllerexercisecomponent.h"

ControllerExerciseComponent::ControllerExerciseComponent(Tool* tool) : ToolComponent(tool)
{
}

ControllerExerciseComponent::~ControllerExerciseComponent() = default;
