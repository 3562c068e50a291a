#pragma once

#include "toolchain/components/radialmenu/radialmenubase.h"

// The four-section radial menu: Up, Down, Left and Right.
class ORV_API RadialMenuComponent : public RadialMenuBase
{
public:
    explicit RadialMenuComponent(Tool* tool);
    ~RadialMenuComponent() override;

    void Update(float seconds) override;
    std::string GetGUIFileName() const override { return "RadialMenu.xml"; }

protected:
    // On an exact diagonal the horizontal direction wins.
    int PickFromStick(const glm::vec2& stick) const override;
};
