#pragma once

#include "toolchain/toolcomponent.h"

// The skeleton tool's logic.
class ORV_API SWCToolLogic : public ToolComponent
{
public:
    explicit SWCToolLogic(Tool* tool);
    ~SWCToolLogic() override;
};
