#pragma once

#include "toolchain/toolcomponent.h"

// The label tool's logic.
class ORV_API LabelToolLogic : public ToolComponent
{
public:
    explicit LabelToolLogic(Tool* tool);
    ~LabelToolLogic() override;
};
