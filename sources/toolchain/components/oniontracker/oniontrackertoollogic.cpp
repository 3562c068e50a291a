/*
 * Hands the tool to ToolComponent and adds no behaviour beyond it.
 */
#include "toolchain/components/oniontracker/oniontrackertoollogic.h"

OnionTrackerToolLogic::OnionTrackerToolLogic(Tool* tool) : ToolComponent(tool)
{
}

OnionTrackerToolLogic::~OnionTrackerToolLogic() = default;
