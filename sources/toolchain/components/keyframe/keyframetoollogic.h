#pragma once

#include "toolchain/toolcomponent.h"

// The key frame tool's logic.
class ORV_API KeyFrameToolLogic : public ToolComponent
{
public:
    explicit KeyFrameToolLogic(Tool* tool);
    ~KeyFrameToolLogic() override;
};
