#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"

namespace
{
const int kPickOrder[] = {RADIAL_UP_LEFT, RADIAL_DOWN_LEFT, RADIAL_UP_RIGHT, RADIAL_DOWN_RIGHT, RADIAL_RIGHT,
                          RADIAL_LEFT};
const int kSections[] = {RADIAL_UP_RIGHT, RADIAL_DOWN_RIGHT, RADIAL_UP_LEFT, RADIAL_DOWN_LEFT, RADIAL_LEFT,
                         RADIAL_RIGHT};
} // namespace

HexaRadialMenuComponent::HexaRadialMenuComponent(Tool* tool) : RadialMenuBase(tool)
{
    for (int direction : kSections)
        AddSection(direction);
}

HexaRadialMenuComponent::~HexaRadialMenuComponent() = default;

void HexaRadialMenuComponent::Update(float)
{
    UpdateMenu();
}

int HexaRadialMenuComponent::PickFromStick(const glm::vec2& stick) const
{
    return PickByDot(stick, kPickOrder, 6);
}
