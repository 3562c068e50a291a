#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

namespace Collision
{
class Model;
}

namespace QX
{
// A triangle mesh for picking and containment tests, in the mesh's own
// coordinates. Queries change nothing, so any thread may run them at once;
// SetGeometry must not run while anyone queries.
class ORV_API CollisionMesh
{
public:
    CollisionMesh();
    ~CollisionMesh();
    CollisionMesh(const CollisionMesh&) = delete;
    CollisionMesh& operator=(const CollisionMesh&) = delete;

    // Swaps the vectors in (the caller's receive the previous contents):
    // x, y, z per vertex and three vertex indices per triangle, and builds
    // the query tree, replacing an earlier one. Triangles with an index
    // outside the vertices or a coordinate that is not finite are left out
    // with a warning.
    void SetGeometry(std::vector<float>& vertices, std::vector<int32_t>& indices);

    // The ray origin + t * direction, t >= 0, against both faces of every
    // triangle: the smallest t (in units of the direction's length). False,
    // writing nothing, without a hit.
    bool RayCast(const glm::vec3& origin, const glm::vec3& direction, float* distance) const;
    // The same, and the number of triangles the ray crosses (odd from inside
    // a closed mesh).
    bool RayCastTriangle(const glm::vec3& origin, const glm::vec3& direction, float* distance, int* hits) const;
    // True when the axis-aligned box of the two corners (either order)
    // touches no triangle.
    bool MissesBox(const glm::vec3& cornerA, const glm::vec3& cornerB) const;
    bool IntersectsSphere(const glm::vec3& center, float radius) const;

    const std::vector<float>& GetVertices() const { return m_vertices; }
    const std::vector<int32_t>& GetIndices() const { return m_indices; }

private:
    std::unique_ptr<Collision::Model> m_model;
    std::vector<float> m_vertices;
    std::vector<int32_t> m_indices;
};
} // namespace QX
