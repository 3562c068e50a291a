#pragma once

#include "toolchain/components/radialmenu/radialmenubase.h"

// The six-way radial menu on the controller.
class ORV_API HexaRadialMenuComponent : public RadialMenuBase
{
public:
    explicit HexaRadialMenuComponent(Tool* tool);
    ~HexaRadialMenuComponent() override;
};
