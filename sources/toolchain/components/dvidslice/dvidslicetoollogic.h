#pragma once

#include "toolchain/toolcomponent.h"

// The DVID slice tool's logic.
class ORV_API DVIDSliceToolLogic : public ToolComponent
{
public:
    explicit DVIDSliceToolLogic(Tool* tool);
    ~DVIDSliceToolLogic() override;
};
