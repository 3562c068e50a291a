/*
 * Supplies the constructor and destructor of a component that passes its tool to ToolComponent.
 */
#include "toolchain/components/counting/countingtoollogic.h"

CountingToolLogic::CountingToolLogic(Tool* tool) : ToolComponent(tool)
{
}

CountingToolLogic::~CountingToolLogic() = default;
