/*
 * Declares a tool component that adds only construction and destruction to ToolComponent.
 */
#pragma once

#include "toolchain/toolcomponent.h"

// The counting tool's logic.
class ORV_API CountingToolLogic : public ToolComponent
{
public:
    explicit CountingToolLogic(Tool* tool);
    ~CountingToolLogic() override;
};
