/*
 * Builds a four-section radial menu on RadialMenuBase: the constructor adds the sections, Update
 * refreshes the menu every frame, and stick input is matched against a fixed list of directions by
 * the base's PickByDot.
 */
#include "toolchain/components/radialmenu/radialmenucomponent.h"

namespace
{
const int kPickOrder[] = {RadialDirection::Up, RadialDirection::Down, RadialDirection::Right, RadialDirection::Left};
const int kSections[] = {RadialDirection::Up, RadialDirection::Down, RadialDirection::Left, RadialDirection::Right};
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
