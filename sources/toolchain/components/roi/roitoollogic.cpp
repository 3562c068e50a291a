/*
 * Defines the shared surfaces flag and resets it with each new instance.
 */
#include "toolchain/components/roi/roitoollogic.h"

bool RoiToolLogic::s_surfacesRequested = false;

RoiToolLogic::RoiToolLogic(Tool* tool) : ToolComponent(tool)
{
    s_surfacesRequested = false;
}

RoiToolLogic::~RoiToolLogic() = default;
