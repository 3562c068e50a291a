#include "toolchain/components/raycaster/raycastertoollogic.h"

RayCasterToolLogic::RayCasterToolLogic(Tool* tool) : ToolComponent(tool)
{
}

RayCasterToolLogic::~RayCasterToolLogic() = default;
