/*
 * Passes the tool on to the ToolComponent base and adds no behaviour.
 */
#include "toolchain/components/pointtracer/pointtracerlogic.h"

PointTracerLogic::PointTracerLogic(Tool* tool) : ToolComponent(tool)
{
}

PointTracerLogic::~PointTracerLogic() = default;
