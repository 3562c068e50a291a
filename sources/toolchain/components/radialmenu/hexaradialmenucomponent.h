#pragma once

#include "toolchain/components/radialmenu/radialmenubase.h"

// The six-section radial menu: Left, Right and the four diagonals.
class ORV_API HexaRadialMenuComponent : public RadialMenuBase
{
public:
    explicit HexaRadialMenuComponent(Tool* tool);
    ~HexaRadialMenuComponent() override;

    void Update(float seconds) override;
    std::string GetGUIFileName() const override { return "HexaRadialMenu.xml"; }

protected:
    // Right wins within 24.2 degrees of the x axis; straight up is UpRight.
    int PickFromStick(const glm::vec2& stick) const override;
};
