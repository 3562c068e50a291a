#include "toolchain/components/transformation/transformationtool.h"

TransformationTool::TransformationTool(Tool* tool) : ToolComponent(tool)
{
}

TransformationTool::~TransformationTool() = default;

void TransformationTool::DrawForUser(int)
{
    // pending: toolchain/components
}
