/*
 * Declares a tool component that adds no state or handlers to its base.
 */
#pragma once

#include "toolchain/toolcomponent.h"

// The decorator tool's logic.
class ORV_API DecoratorToolLogic : public ToolComponent
{
public:
    explicit DecoratorToolLogic(Tool* tool);
    ~DecoratorToolLogic() override;
};
