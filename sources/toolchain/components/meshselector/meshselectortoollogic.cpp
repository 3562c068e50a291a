#include "toolchain/components/meshselector/meshselectortoollogic.h"

MeshSelectorToolLogic::MeshSelectorToolLogic(Tool* tool) : ToolComponent(tool)
{
}

MeshSelectorToolLogic::~MeshSelectorToolLogic() = default;

void MeshSelectorToolLogic::SelectUnderPointer(bool, bool)
{
    // pending: toolchain/components
}

void MeshSelectorToolLogic::DrawSelectionLabel(bool)
{
    // pending: toolchain/components
}
