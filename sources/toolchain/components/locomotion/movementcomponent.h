#pragma once

#include "toolchain/toolcomponent.h"

// Drags the user through the world with the grip.
class ORV_API MovementComponent : public ToolComponent
{
public:
    explicit MovementComponent(Tool* tool);
    ~MovementComponent() override;
};
