#pragma once

#include "toolchain/toolcomponent.h"

// The onion tracker tool's logic.
class ORV_API OnionTrackerToolLogic : public ToolComponent
{
public:
    explicit OnionTrackerToolLogic(Tool* tool);
    ~OnionTrackerToolLogic() override;
};
