#include "platform/collision/triangletests.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <glm/geometric.hpp>

namespace Collision
{
namespace
{
// The sign an edge function takes when the ray is moved by (e, e^2) in the
// sheared plane, e infinitesimal, for an edge function that is exactly zero:
// e(p, q) = px qy - py qx becomes e + e (py - qy) + e^2 (qx - px). Two
// triangles sharing the edge compute the same value or its exact negation,
// and lie on opposite sides of it, so exactly one of them keeps the ray.
int TieSign(float px, float py, float qx, float qy)
{
    if (py != qy)
        return py > qy ? 1 : -1;
    if (qx != px)
        return qx > px ? 1 : -1;
    return 0;
}

int Sign(double value, int tie)
{
    return value > 0.0 ? 1 : (value < 0.0 ? -1 : tie);
}

glm::vec3 ClosestPointOnSegment(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b)
{
    const glm::vec3 ab = b - a;
    const float length2 = glm::dot(ab, ab);
    if (length2 == 0.0f)
        return a;
    return a + ab * std::clamp(glm::dot(p - a, ab) / length2, 0.0f, 1.0f);
}

float Distance2(const glm::vec3& a, const glm::vec3& b)
{
    return glm::dot(a - b, a - b);
}

// Whether the projections of the three points onto axis miss [-r, r].
bool Separated(const glm::vec3& axis, const glm::vec3& halfExtents, const glm::vec3& v0, const glm::vec3& v1,
               const glm::vec3& v2)
{
    const float p0 = glm::dot(axis, v0);
    const float p1 = glm::dot(axis, v1);
    const float p2 = glm::dot(axis, v2);
    const float r = halfExtents.x * std::fabs(axis.x) + halfExtents.y * std::fabs(axis.y) +
                    halfExtents.z * std::fabs(axis.z);
    return std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r;
}
} // namespace

Ray::Ray(const glm::vec3& origin_, const glm::vec3& direction_) : origin(origin_), direction(direction_)
{
    for (int i = 0; i < 3; ++i)
        inverse[i] = direction[i] != 0.0f ? 1.0f / direction[i]
                                          : std::copysign(std::numeric_limits<float>::infinity(), direction[i]);
    const glm::vec3 magnitude(std::fabs(direction.x), std::fabs(direction.y), std::fabs(direction.z));
    kz = magnitude.x >= magnitude.y ? (magnitude.x >= magnitude.z ? 0 : 2) : (magnitude.y >= magnitude.z ? 1 : 2);
    kx = (kz + 1) % 3;
    ky = (kx + 1) % 3;
    // Keeps the triangles' winding in the sheared plane.
    if (direction[kz] < 0.0f)
        std::swap(kx, ky);
    valid = Finite(origin) && Finite(direction) && direction[kz] != 0.0f;
    if (!valid)
        return;
    sx = direction[kx] / direction[kz];
    sy = direction[ky] / direction[kz];
    sz = 1.0f / direction[kz];
}

bool RayTriangle(const Ray& ray, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, float& t)
{
    if (!ray.valid)
        return false;
    const glm::vec3 A = a - ray.origin;
    const glm::vec3 B = b - ray.origin;
    const glm::vec3 C = c - ray.origin;
    const float ax = A[ray.kx] - ray.sx * A[ray.kz];
    const float ay = A[ray.ky] - ray.sy * A[ray.kz];
    const float bx = B[ray.kx] - ray.sx * B[ray.kz];
    const float by = B[ray.ky] - ray.sy * B[ray.kz];
    const float cx = C[ray.kx] - ray.sx * C[ray.kz];
    const float cy = C[ray.ky] - ray.sy * C[ray.kz];

    // Products of floats are exact in double: each edge function is the
    // correctly rounded value of the exact one, so its sign and its zero are
    // exact, and the same edge seen from the neighbouring triangle gives the
    // exact negation.
    const double u = static_cast<double>(cx) * by - static_cast<double>(cy) * bx; // edge C B
    const double v = static_cast<double>(ax) * cy - static_cast<double>(ay) * cx; // edge A C
    const double w = static_cast<double>(bx) * ay - static_cast<double>(by) * ax; // edge B A
    const int su = Sign(u, TieSign(cx, cy, bx, by));
    const int sv = Sign(v, TieSign(ax, ay, cx, cy));
    const int sw = Sign(w, TieSign(bx, by, ax, ay));
    if (su == 0 || su != sv || su != sw)
        return false;
    const double det = u + v + w;
    if (det == 0.0)
        return false;
    const double az = ray.sz * A[ray.kz];
    const double bz = ray.sz * B[ray.kz];
    const double cz = ray.sz * C[ray.kz];
    const double hit = (u * az + v * bz + w * cz) / det;
    if (!(hit >= 0.0))
        return false;
    t = static_cast<float>(hit);
    return true;
}

bool BoxTriangle(const glm::vec3& center, const glm::vec3& halfExtents, const glm::vec3& a, const glm::vec3& b,
                 const glm::vec3& c)
{
    const glm::vec3 v0 = a - center;
    const glm::vec3 v1 = b - center;
    const glm::vec3 v2 = c - center;
    const glm::vec3 edges[3] = {v1 - v0, v2 - v1, v0 - v2};
    // The box's own axes.
    for (int i = 0; i < 3; ++i)
        if (std::min({v0[i], v1[i], v2[i]}) > halfExtents[i] || std::max({v0[i], v1[i], v2[i]}) < -halfExtents[i])
            return false;
    // Edge cross box axis.
    for (const glm::vec3& edge : edges)
    {
        if (Separated(glm::vec3(0.0f, -edge.z, edge.y), halfExtents, v0, v1, v2) ||
            Separated(glm::vec3(edge.z, 0.0f, -edge.x), halfExtents, v0, v1, v2) ||
            Separated(glm::vec3(-edge.y, edge.x, 0.0f), halfExtents, v0, v1, v2))
            return false;
    }
    // The triangle's plane.
    const glm::vec3 normal = glm::cross(edges[0], edges[1]);
    const float distance = glm::dot(normal, v0);
    const float r = halfExtents.x * std::fabs(normal.x) + halfExtents.y * std::fabs(normal.y) +
                    halfExtents.z * std::fabs(normal.z);
    return std::fabs(distance) <= r;
}

glm::vec3 ClosestPointOnTriangle(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    // The Voronoi regions of the corners, then of the edges, then the face.
    const glm::vec3 ab = b - a;
    const glm::vec3 ac = c - a;
    const glm::vec3 ap = p - a;
    const float d1 = glm::dot(ab, ap);
    const float d2 = glm::dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f)
        return a;
    const glm::vec3 bp = p - b;
    const float d3 = glm::dot(ab, bp);
    const float d4 = glm::dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3)
        return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
        return a + ab * (d1 / (d1 - d3));
    const glm::vec3 cp = p - c;
    const float d5 = glm::dot(ab, cp);
    const float d6 = glm::dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6)
        return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
        return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float sum = va + vb + vc;
    if (sum == 0.0f)
    {
        // A triangle without area: the nearest of its edges.
        const glm::vec3 candidates[3] = {ClosestPointOnSegment(p, a, b), ClosestPointOnSegment(p, b, c),
                                         ClosestPointOnSegment(p, c, a)};
        const glm::vec3* best = &candidates[0];
        for (const glm::vec3& candidate : candidates)
            if (Distance2(p, candidate) < Distance2(p, *best))
                best = &candidate;
        return *best;
    }
    return a + ab * (vb / sum) + ac * (vc / sum);
}

bool SphereTriangle(const glm::vec3& center, float radius, const glm::vec3& a, const glm::vec3& b,
                    const glm::vec3& c)
{
    const glm::vec3 offset = ClosestPointOnTriangle(center, a, b, c) - center;
    return glm::dot(offset, offset) <= radius * radius;
}
} // namespace Collision
