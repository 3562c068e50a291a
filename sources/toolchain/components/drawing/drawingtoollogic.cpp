/*
 * Passes the tool to the ToolComponent base and adds no state.
 */
#include "toolchain/components/drawing/drawingtoollogic.h"

DrawingToolLogic::DrawingToolLogic(Tool* tool) : ToolComponent(tool)
{
}

DrawingToolLogic::~DrawingToolLogic() = default;
