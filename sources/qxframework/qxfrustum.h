#pragma once

#include <array>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"

namespace QX
{
// The clip volume of a projection (x view x model) matrix as six planes and
// eight corners, in the frame the matrix maps from. A plain value.
struct ORV_API Frustum
{
    // Right, left, bottom, top, far, near: (a, b, c, d) with a unit normal
    // (a, b, c) pointing inwards, so a point p is inside when a p.x + b p.y +
    // c p.z + d >= 0 for all six.
    std::array<glm::vec4, 6> planes{};
    // Where one plane of each pair meets the others: bit 0 of the index picks
    // left over right, bit 1 top over bottom, bit 2 near over far. Planes
    // that do not meet in one point give the origin.
    std::array<glm::vec3, 8> corners{};

    static Frustum FromMatrix(const glm::mat4& matrix);
    // False when the box lies wholly behind one plane, or when every corner
    // lies beyond one face of the box; true otherwise (a conservative test).
    bool IntersectsBox(const glm::vec3& boxMin, const glm::vec3& boxMax) const;
};
} // namespace QX
