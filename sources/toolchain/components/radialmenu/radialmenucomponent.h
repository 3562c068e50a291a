#pragma once

#include "toolchain/components/radialmenu/radialmenubase.h"

// The four-way radial menu on the controller.
class ORV_API RadialMenuComponent : public RadialMenuBase
{
public:
    explicit RadialMenuComponent(Tool* tool);
    ~RadialMenuComponent() override;
};
