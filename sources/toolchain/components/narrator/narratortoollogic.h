#pragma once

#include "toolchain/toolcomponent.h"

// The narrator tool's logic.
class ORV_API NarratorToolLogic : public ToolComponent
{
public:
    explicit NarratorToolLogic(Tool* tool);
    ~NarratorToolLogic() override;
};
