#include "toolchain/components/radialmenu/radialmenucomponent.h"

RadialMenuComponent::RadialMenuComponent(Tool* tool) : RadialMenuBase(tool)
{
}

RadialMenuComponent::~RadialMenuComponent() = default;
