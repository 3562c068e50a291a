#pragma once

#include "toolchain/toolcomponent.h"

// The block selector tool's logic.
class ORV_API BlockSelectorToolLogic : public ToolComponent
{
public:
    explicit BlockSelectorToolLogic(Tool* tool);
    ~BlockSelectorToolLogic() override;
};
