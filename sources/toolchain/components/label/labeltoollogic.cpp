/*
 * Passes the tool on to the ToolComponent base and adds no behaviour.
 */
#include "toolchain/components/label/labeltoollogic.h"

LabelToolLogic::LabelToolLogic(Tool* tool) : ToolComponent(tool)
{
}

LabelToolLogic::~LabelToolLogic() = default;
