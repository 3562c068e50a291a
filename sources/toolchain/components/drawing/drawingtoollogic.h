#pragma once

#include "toolchain/toolcomponent.h"

// The drawing tool's logic.
class ORV_API DrawingToolLogic : public ToolComponent
{
public:
    explicit DrawingToolLogic(Tool* tool);
    ~DrawingToolLogic() override;
};
