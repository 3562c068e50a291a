#include "foundation/meshset/readers/polygontriangles.h"

#include <glm/vec2.hpp>

namespace
{
// Twice the signed area of the triangle a, b, c: positive when it turns left.
double Turn(const glm::dvec2& a, const glm::dvec2& b, const glm::dvec2& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The split the OBJ parser made of a quad: along the shorter diagonal,
// measured in single precision as it did, the second diagonal on a tie.
bool SplitsAlong02(const std::vector<glm::vec3>& c)
{
    const float e02x = c[2].x - c[0].x, e02y = c[2].y - c[0].y, e02z = c[2].z - c[0].z;
    const float e13x = c[3].x - c[1].x, e13y = c[3].y - c[1].y, e13z = c[3].z - c[1].z;
    return e02x * e02x + e02y * e02y + e02z * e02z < e13x * e13x + e13y * e13y + e13z * e13z;
}
} // namespace

namespace MeshReaders
{
std::vector<uint32_t> TriangulatePolygon(const std::vector<glm::vec3>& corners)
{
    const uint32_t n = static_cast<uint32_t>(corners.size());
    if (n < 3)
        return {};
    if (n == 3)
        return {0, 1, 2};

    // Newell's normal: its largest component names the axis plane the
    // polygon covers the most of, which keeps its shape best.
    glm::dvec3 normal(0.0);
    for (uint32_t i = 0; i < n; ++i)
    {
        const glm::dvec3 a(corners[i]);
        const glm::dvec3 b(corners[(i + 1) % n]);
        normal.x += (a.y - b.y) * (a.z + b.z);
        normal.y += (a.z - b.z) * (a.x + b.x);
        normal.z += (a.x - b.x) * (a.y + b.y);
    }
    const glm::dvec3 extent(normal.x < 0 ? -normal.x : normal.x, normal.y < 0 ? -normal.y : normal.y,
                            normal.z < 0 ? -normal.z : normal.z);
    const int drop = extent.x >= extent.y && extent.x >= extent.z ? 0 : (extent.y >= extent.z ? 1 : 2);
    std::vector<uint32_t> triangles;
    const auto fan = [&triangles](uint32_t first, const std::vector<uint32_t>& next) {
        for (uint32_t b = next[first]; next[b] != first; b = next[b])
            triangles.insert(triangles.end(), {first, b, next[b]});
    };
    std::vector<uint32_t> prev(n);
    std::vector<uint32_t> next(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        prev[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    if (!(extent[drop] > 0.0))
    {
        // On one line (or not finite): nothing to clip by.
        fan(0, next);
        return triangles;
    }
    // The other two axes in cyclic order, the second turned over when the
    // polygon faces away: it runs counter-clockwise in the plane then.
    const int u = (drop + 1) % 3;
    const int v = (drop + 2) % 3;
    const double flip = normal[drop] < 0.0 ? -1.0 : 1.0;
    std::vector<glm::dvec2> p(n);
    for (uint32_t i = 0; i < n; ++i)
        p[i] = glm::dvec2(corners[i][u], flip * static_cast<double>(corners[i][v]));

    if (n == 4)
    {
        const bool along02 = SplitsAlong02(corners);
        const uint32_t split02[6] = {0, 1, 2, 0, 2, 3};
        const uint32_t split13[6] = {0, 1, 3, 1, 2, 3};
        const auto inside = [&p](const uint32_t* t) {
            return Turn(p[t[0]], p[t[1]], p[t[2]]) > 0.0 && Turn(p[t[3]], p[t[4]], p[t[5]]) > 0.0;
        };
        const uint32_t* first = along02 ? split02 : split13;
        const uint32_t* second = along02 ? split13 : split02;
        const uint32_t* chosen = inside(first) || !inside(second) ? first : second;
        return std::vector<uint32_t>(chosen, chosen + 6);
    }

    const auto turn = [&](uint32_t i) { return Turn(p[prev[i]], p[i], p[next[i]]); };
    // Corners that do not turn left: only those can lie inside an ear.
    std::vector<char> reflex(n, 0);
    std::vector<uint32_t> reflexList;
    const auto refresh = [&](uint32_t i) {
        const bool now = !(turn(i) > 0.0);
        if (now && !reflex[i])
            reflexList.push_back(i);
        reflex[i] = now;
    };
    for (uint32_t i = 0; i < n; ++i)
        refresh(i);
    std::vector<char> removed(n, 0);
    uint32_t remaining = n;
    const auto unlink = [&](uint32_t i) {
        removed[i] = 1;
        next[prev[i]] = next[i];
        prev[next[i]] = prev[i];
        --remaining;
        refresh(prev[i]);
        refresh(next[i]);
    };
    // Corner i with its neighbours cuts off a triangle of the polygon: it
    // turns left and no other corner lies in it or on its sides. A corner
    // at the same place as one of the three (a polygon touching itself)
    // does not block it.
    const auto isEar = [&](uint32_t i) {
        if (reflex[i])
            return false;
        const glm::dvec2& a = p[prev[i]];
        const glm::dvec2& b = p[i];
        const glm::dvec2& c = p[next[i]];
        for (uint32_t r : reflexList)
        {
            if (removed[r] || !reflex[r] || r == prev[i] || r == next[i])
                continue;
            const glm::dvec2& q = p[r];
            if (q == a || q == b || q == c)
                continue;
            if (Turn(a, b, q) >= 0.0 && Turn(b, c, q) >= 0.0 && Turn(c, a, q) >= 0.0)
                return false;
        }
        return true;
    };

    uint32_t i = 0;
    uint32_t tried = 0;
    while (remaining > 3)
    {
        if (isEar(i))
        {
            triangles.insert(triangles.end(), {prev[i], i, next[i]});
            const uint32_t after = next[i];
            unlink(i);
            i = after;
            tried = 0;
            continue;
        }
        i = next[i];
        if (++tried < remaining)
            continue;
        // A whole turn without an ear. A corner on the line between its
        // neighbours spans no area and goes without a triangle; failing
        // that the polygon crosses itself, and a corner that turns left is
        // clipped as it is.
        tried = 0;
        bool progressed = false;
        for (int pass = 0; pass < 2 && !progressed; ++pass)
        {
            uint32_t k = i;
            for (uint32_t s = 0; s < remaining; ++s, k = next[k])
            {
                const double t = turn(k);
                if (pass == 0 ? t != 0.0 : !(t > 0.0))
                    continue;
                if (pass == 1)
                    triangles.insert(triangles.end(), {prev[k], k, next[k]});
                i = next[k];
                unlink(k);
                progressed = true;
                break;
            }
        }
        if (!progressed)
            break;
    }
    if (remaining > 3)
        fan(i, next);
    else if (turn(i) != 0.0)
        triangles.insert(triangles.end(), {prev[i], i, next[i]});
    return triangles;
}
} // namespace MeshReaders
