#include "toolchain/components/meshreview/meshreviewtoollogic.h"

MeshReviewToolLogic::MeshReviewToolLogic(Tool* tool) : ToolComponent(tool)
{
}

MeshReviewToolLogic::~MeshReviewToolLogic() = default;
