#include "toolchain/components/locomotion/swipecontrolcomponent.h"

SwipeControlComponent::SwipeControlComponent(Tool* tool) : ToolComponent(tool)
{
}

SwipeControlComponent::~SwipeControlComponent() = default;
