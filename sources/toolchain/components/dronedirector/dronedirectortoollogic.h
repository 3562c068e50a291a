#pragma once

#include "toolchain/toolcomponent.h"

// The drone director tool's logic.
class ORV_API DroneDirectorToolLogic : public ToolComponent
{
public:
    explicit DroneDirectorToolLogic(Tool* tool);
    ~DroneDirectorToolLogic() override;
};
