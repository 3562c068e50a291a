#include "toolchain/components/meshcorrector/meshcorrectortoollogic.h"

MeshCorrectorToolLogic::MeshCorrectorToolLogic(Tool* tool) : ToolComponent(tool)
{
}

MeshCorrectorToolLogic::~MeshCorrectorToolLogic() = default;
