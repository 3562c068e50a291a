#include "toolchain/components/dvidslice/dvidslicetoollogic.h"

DVIDSliceToolLogic::DVIDSliceToolLogic(Tool* tool) : ToolComponent(tool)
{
}

DVIDSliceToolLogic::~DVIDSliceToolLogic() = default;
