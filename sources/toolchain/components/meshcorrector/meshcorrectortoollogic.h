#pragma once

#include "toolchain/toolcomponent.h"

// The mesh corrector tool's logic.
class ORV_API MeshCorrectorToolLogic : public ToolComponent
{
public:
    explicit MeshCorrectorToolLogic(Tool* tool);
    ~MeshCorrectorToolLogic() override;
};
