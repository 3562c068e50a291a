#include "toolchain/components/blockselector/blockselectortoollogic.h"

BlockSelectorToolLogic::BlockSelectorToolLogic(Tool* tool) : ToolComponent(tool)
{
}

BlockSelectorToolLogic::~BlockSelectorToolLogic() = default;
