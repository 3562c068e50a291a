/*
 * Passes the tool to the ToolComponent base and adds nothing more.
 */
#include "toolchain/components/measuring/measuringtoollogic.h"

MeasuringToolLogic::MeasuringToolLogic(Tool* tool) : ToolComponent(tool)
{
}

MeasuringToolLogic::~MeasuringToolLogic() = default;
