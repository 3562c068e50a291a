#include "toolchain/components/default/defaulttoolobjectmover.h"

DefaultToolObjectMover::DefaultToolObjectMover(Tool* tool) : ToolComponent(tool)
{
}

DefaultToolObjectMover::~DefaultToolObjectMover() = default;
