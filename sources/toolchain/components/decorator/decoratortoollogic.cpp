/*
 * Hands the tool to the base component and adds no behaviour.
 */
#include "toolchain/components/decorator/decoratortoollogic.h"

DecoratorToolLogic::DecoratorToolLogic(Tool* tool) : ToolComponent(tool)
{
}

DecoratorToolLogic::~DecoratorToolLogic() = default;
