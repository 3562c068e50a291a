#include "toolchain/components/narrator/narratortoollogic.h"

NarratorToolLogic::NarratorToolLogic(Tool* tool) : ToolComponent(tool)
{
}

NarratorToolLogic::~NarratorToolLogic() = default;
