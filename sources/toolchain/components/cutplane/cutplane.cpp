#include "toolchain/components/cutplane/cutplane.h"

CutPlane::CutPlane(Tool* tool) : ToolComponent(tool)
{
}

CutPlane::~CutPlane() = default;

void CutPlane::DrawForUser(float, const glm::mat4&, const glm::vec3&, bool, int)
{
    // pending: toolchain/components
}
