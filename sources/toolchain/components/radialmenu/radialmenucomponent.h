#pragma once

#include "toolchain/toolcomponent.h"

// The four-way radial menu on the controller.
class ORV_API RadialMenuComponent : public ToolComponent
{
public:
    explicit RadialMenuComponent(Tool* tool);
    ~RadialMenuComponent() override;
};
