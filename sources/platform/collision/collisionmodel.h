#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

namespace Collision
{
struct Triangle
{
    glm::vec3 a;
    glm::vec3 b;
    glm::vec3 c;
};

// A triangle mesh with a bounding-volume tree (axis-aligned boxes, split by
// the surface-area heuristic) for ray, box and sphere queries in the mesh's
// own coordinates. The model keeps its own copy of the triangles. Queries
// change nothing and share no state, so any number of threads may query one
// model at once; Build and Clear must not run while anyone queries.
class Model
{
public:
    // Replaces the tree with one over the given triangles: three vertex
    // indices each into vertices (x, y, z per vertex). A triangle with an
    // index outside the vertices or a coordinate that is not finite is left
    // out and counted by GetSkippedTriangles.
    void Build(const float* vertices, size_t vertexCount, const int32_t* indices, size_t triangleCount);
    void Clear();

    bool IsEmpty() const { return m_nodes.empty(); }
    size_t GetTriangleCount() const { return m_triangles.size(); }
    size_t GetSkippedTriangles() const { return m_skipped; }
    // The triangles kept, in the tree's order.
    const std::vector<Triangle>& GetTriangles() const { return m_triangles; }

    // Every triangle the ray origin + t * direction (t >= 0) crosses, from
    // either side (see RayTriangle): the smallest t and, when crossings is
    // given, their number. False, writing nothing, when the ray crosses none.
    bool RayCast(const glm::vec3& origin, const glm::vec3& direction, float* closest, int* crossings) const;
    // Whether the axis-aligned box from minimum to maximum touches a triangle.
    bool TouchesBox(const glm::vec3& minimum, const glm::vec3& maximum) const;
    // Whether the sphere touches a triangle.
    bool TouchesSphere(const glm::vec3& center, float radius) const;

private:
    struct Node
    {
        glm::vec3 minimum;
        uint32_t first; // first triangle of a leaf, left child of an inner node
        glm::vec3 maximum;
        uint32_t count; // triangles of a leaf; 0 for an inner node
    };

    // Depth first over the nodes that enter accepts, calling leaf with each
    // accepted leaf's triangle range; stops, true, once leaf returns true.
    template <typename Enter, typename Leaf>
    bool Visit(const Enter& enter, const Leaf& leaf) const;

    std::vector<Node> m_nodes;
    std::vector<Triangle> m_triangles;
    size_t m_skipped = 0;
};
} // namespace Collision
