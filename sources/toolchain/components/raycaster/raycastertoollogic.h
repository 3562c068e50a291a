#pragma once

#include "toolchain/toolcomponent.h"

// The ray caster tool's logic.
class ORV_API RayCasterToolLogic : public ToolComponent
{
public:
    explicit RayCasterToolLogic(Tool* tool);
    ~RayCasterToolLogic() override;
};
