#pragma once

#include "toolchain/toolcomponent.h"

// The mesh selector tool's logic.
class ORV_API MeshSelectorToolLogic : public ToolComponent
{
public:
    explicit MeshSelectorToolLogic(Tool* tool);
    ~MeshSelectorToolLogic() override;

    // Selects the mesh under the pointer of the bound or the attached
    // project; with useSelected only when one is selected already.
    void SelectUnderPointer(bool attachedProject, bool useSelected);
    // The selected mesh's label at the tool's controller.
    void DrawSelectionLabel(bool attachedProject);
};
