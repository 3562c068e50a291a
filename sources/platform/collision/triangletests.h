#pragma once

#include <cmath>

#include <glm/vec3.hpp>

namespace Collision
{
// Whether every coordinate is a number (no NaN, no infinity).
inline bool Finite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A ray origin + t * direction, t >= 0, prepared for the watertight triangle
// test: the direction is not normalised and t counts in units of its length.
// The axes are permuted so that z is the direction's largest component and
// sheared so that the ray runs along z through the origin.
struct Ray
{
    Ray(const glm::vec3& origin, const glm::vec3& direction);

    glm::vec3 origin;
    glm::vec3 direction;
    glm::vec3 inverse; // 1 / direction per axis (infinite on a zero axis)
    int kx = 0;
    int ky = 1;
    int kz = 2;
    float sx = 0.0f;
    float sy = 0.0f;
    float sz = 0.0f;
    bool valid = false; // false for a zero (or non-finite) direction
};

// Whether the ray crosses the triangle, from either side; t receives the hit.
// Watertight: a ray through an edge or a vertex shared by triangles of a
// closed mesh crosses exactly one of them (as if the ray were moved by an
// infinitesimal, fixed amount), so crossing counts tell inside from outside.
// Triangles seen edge-on are never crossed.
bool RayTriangle(const Ray& ray, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, float& t);

// Whether the axis-aligned box (centre, half extents) and the triangle touch
// (separating axes: the box's three, the triangle's normal and the nine edge
// cross products). Touching at the boundary counts.
bool BoxTriangle(const glm::vec3& center, const glm::vec3& halfExtents, const glm::vec3& a, const glm::vec3& b,
                 const glm::vec3& c);

// The point of the triangle closest to p.
glm::vec3 ClosestPointOnTriangle(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c);

// Whether the sphere touches the triangle (distance to its closest point at
// most the radius).
bool SphereTriangle(const glm::vec3& center, float radius, const glm::vec3& a, const glm::vec3& b,
                    const glm::vec3& c);
} // namespace Collision
