#include "toolchain/components/locomotion/movementcomponent.h"

MovementComponent::MovementComponent(Tool* tool) : ToolComponent(tool)
{
}

MovementComponent::~MovementComponent() = default;
