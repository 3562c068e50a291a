#include "toolchain/components/default/linepointercomponent.h"

LinePointerComponent::LinePointerComponent(Tool* tool) : ToolComponent(tool)
{
}

LinePointerComponent::~LinePointerComponent() = default;
