#include "toolchain/components/camera/cameratoollogic.h"

CameraToolLogic::CameraToolLogic(Tool* tool) : ToolComponent(tool)
{
    for (glm::vec3& corner : m_frustumCorners)
        corner = glm::vec3(0.0f);
}

CameraToolLogic::~CameraToolLogic() = default;
