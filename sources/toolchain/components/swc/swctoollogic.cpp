/*
 * Forwards the tool to ToolComponent and defines the defaulted destructor.
 */
#include "toolchain/components/swc/swctoollogic.h"

SWCToolLogic::SWCToolLogic(Tool* tool) : ToolComponent(tool)
{
}

SWCToolLogic::~SWCToolLogic() = default;
