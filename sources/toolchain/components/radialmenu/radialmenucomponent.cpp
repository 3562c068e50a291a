#include "toolchain/components/radialmenu/radialmenucomponent.h"

namespace
{
const int kPickOrder[] = {RADIAL_UP, RADIAL_DOWN, RADIAL_RIGHT, RADIAL_LEFT};
const int kSections[] = {RADIAL_UP, RADIAL_DOWN, RADIAL_LEFT, RADIAL_RIGHT};
} // namespace

RadialMenuComponent::RadialMenuComponent(Tool* tool) : RadialMenuBase(tool)
{
    for (int direction : kSections)
        AddSection(direction);
}

RadialMenuComponent::~RadialMenuComponent() = default;

void RadialMenuComponent::Update(float)
{
    UpdateMenu();
}

int RadialMenuComponent::PickFromStick(const glm::vec2& stick) const
{
    return PickByDot(stick, kPickOrder, 4);
}
