/*
 * Supplies the six directions and the order in which they compete for the stick; opening, drawing
 * and actions come from the base class, which Update drives once per frame.
 */
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"

namespace
{
// Order decides ties, as the later entry wins: straight down scores 1 for DownLeft and DownRight,
// so DownRight is picked.
const int kPickOrder[] = {RadialDirection::UpLeft, RadialDirection::DownLeft, RadialDirection::UpRight, RadialDirection::DownRight, RadialDirection::Right,
                          RadialDirection::Left};
const int kSections[] = {RadialDirection::UpRight, RadialDirection::DownRight, RadialDirection::UpLeft, RadialDirection::DownLeft, RadialDirection::Left,
                         RadialDirection::Right};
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
    // The count must match the length of kPickOrder.
    return PickByDot(stick, kPickOrder, 6);
}
