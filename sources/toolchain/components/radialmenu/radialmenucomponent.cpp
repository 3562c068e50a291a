#include "toolchain/components/radialmenu/radialmenucomponent.h"

RadialMenuComponent::RadialMenuComponent(Tool* tool) : ToolComponent(tool)
{
}

RadialMenuComponent::~RadialMenuComponent() = default;
