#pragma once

#include "toolchain/toolcomponent.h"

// The automatic tracking tool's logic.
class ORV_API AutoTrackingToolLogic : public ToolComponent
{
public:
    explicit AutoTrackingToolLogic(Tool* tool);
    ~AutoTrackingToolLogic() override;
};
