#include "qxframework/qxfrustum.h"

#include <cmath>

#include <glm/geometric.hpp>

namespace QX
{
namespace
{
glm::vec4 Row(const glm::mat4& m, int r)
{
    return glm::vec4(m[0][r], m[1][r], m[2][r], m[3][r]);
}

glm::vec4 Normalised(const glm::vec4& plane)
{
    const float length = glm::length(glm::vec3(plane));
    return length > 0.0f ? plane / length : plane;
}

// The point on all three planes; the origin when their normals are
// linearly dependent.
glm::vec3 Meet(const glm::vec4& a, const glm::vec4& b, const glm::vec4& c)
{
    const glm::vec3 na(a), nb(b), nc(c);
    const glm::vec3 bc = glm::cross(nb, nc);
    const float determinant = glm::dot(na, bc);
    if (!(std::fabs(determinant) > 1e-12f))
        return glm::vec3(0.0f);
    return -(a.w * bc + b.w * glm::cross(nc, na) + c.w * glm::cross(na, nb)) / determinant;
}

float Side(const glm::vec4& plane, const glm::vec3& p)
{
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}
} // namespace

Frustum Frustum::FromMatrix(const glm::mat4& matrix)
{
    const glm::vec4 r0 = Row(matrix, 0), r1 = Row(matrix, 1), r2 = Row(matrix, 2), r3 = Row(matrix, 3);
    Frustum frustum;
    frustum.planes = {Normalised(r3 - r0), Normalised(r3 + r0), Normalised(r3 + r1),
                      Normalised(r3 - r1), Normalised(r3 - r2), Normalised(r3 + r2)};
    for (int i = 0; i < 8; ++i)
        frustum.corners[i] = Meet(frustum.planes[(i & 1) ? 1 : 0], frustum.planes[(i & 2) ? 3 : 2],
                                  frustum.planes[(i & 4) ? 5 : 4]);
    return frustum;
}

bool Frustum::IntersectsBox(const glm::vec3& boxMin, const glm::vec3& boxMax) const
{
    for (const glm::vec4& plane : planes)
    {
        bool allBehind = true;
        for (int i = 0; i < 8 && allBehind; ++i)
        {
            const glm::vec3 corner((i & 1) ? boxMax.x : boxMin.x, (i & 2) ? boxMax.y : boxMin.y,
                                   (i & 4) ? boxMax.z : boxMin.z);
            allBehind = Side(plane, corner) < 0.0f;
        }
        if (allBehind)
            return false;
    }
    for (int axis = 0; axis < 3; ++axis)
    {
        int above = 0, below = 0;
        for (const glm::vec3& corner : corners)
        {
            above += corner[axis] > boxMax[axis] ? 1 : 0;
            below += corner[axis] < boxMin[axis] ? 1 : 0;
        }
        if (above == 8 || below == 8)
            return false;
    }
    return true;
}
} // namespace QX
