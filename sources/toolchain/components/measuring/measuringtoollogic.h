/*
 * Declares a tool component that adds no behaviour to ToolComponent.
 */
#pragma once

#include "toolchain/toolcomponent.h"

// The measuring tool's logic.
class ORV_API MeasuringToolLogic : public ToolComponent
{
public:
    explicit MeasuringToolLogic(Tool* tool);
    ~MeasuringToolLogic() override;
};
