/*
 * Builds two parallel planes from the head pose in world space and hands them to the project in
 * model space, with normals that face each other so that the slab lies between them.
 */
#include "projects/headslabmanager.h"

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxscene/vrworldtransform.h"

void HeadSlabManager::Update(const QX::VRWorldTransform& head, VoxelProject& project) const
{
    ITransformation* t = project.GetTransformation();
    if (!m_enabled || !t)
        return;
    const glm::vec3 z(head.GetRotatedDeviceMatrix()[2]);
    const glm::vec3 h = head.GetHeadInWorld();
    const glm::vec3 p0 = h - k_headDistance * z;
    const float scale = t->GetScale();
    const float width = ConfigManager::GetFloatVariable(m_useRightHand ? "slabWidthR" : "slabWidthL");
    const glm::vec3 p1 = p0 - width * scale * z;
    const glm::mat4 toModel = t->GetInverseCorrectedTransform();
    const glm::mat3 inverse(t->GetInverseMatrix());
    // A normal needs the transposed matrix. For rotation with uniform scale that is the inverse up
    // to length, and the per-axis correction multiplies instead of dividing.
    const glm::vec3 n = glm::normalize((inverse * -z) * t->GetCorrection());
    const glm::vec3 p0m(toModel * glm::vec4(p0, 1.0f));
    const glm::vec3 p1m(toModel * glm::vec4(p1, 1.0f));
    project.SetSlab(glm::vec4(n, -glm::dot(n, p0m)), glm::vec4(-n, glm::dot(n, p1m)), true);
}
