#include "toolchain/components/autotracking/autotrackingtoollogic.h"

AutoTrackingToolLogic::AutoTrackingToolLogic(Tool* tool) : ToolComponent(tool)
{
}

AutoTrackingToolLogic::~AutoTrackingToolLogic() = default;
