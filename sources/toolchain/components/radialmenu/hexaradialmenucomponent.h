#pragma once

#include "toolchain/toolcomponent.h"

// The six-way radial menu on the controller.
class ORV_API HexaRadialMenuComponent : public ToolComponent
{
public:
    explicit HexaRadialMenuComponent(Tool* tool);
    ~HexaRadialMenuComponent() override;
};
