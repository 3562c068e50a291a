#include "toolchain/components/meshselector/meshmover.h"

MeshMover::MeshMover(Tool* tool) : ToolComponent(tool)
{
}

MeshMover::~MeshMover() = default;
