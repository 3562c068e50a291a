/*
 * Keeps a triangle list together with a Collision::Model built from it and passes the ray, box and
 * sphere queries on to that model. Until SetGeometry has run there is no model, and each query
 * then answers as for an empty mesh.
 */
#include "qxframework/qxscene/collisionmesh.h"

#include <glm/common.hpp>

#include "logging/logging.h"
#include "platform/collision/collisionmodel.h"

namespace QX
{
CollisionMesh::CollisionMesh() = default;
// Defined here, where Collision::Model is a complete type, because the unique_ptr member has to
// delete it.
CollisionMesh::~CollisionMesh() = default;

void CollisionMesh::SetGeometry(std::vector<float>& vertices, std::vector<int32_t>& indices)
{
    m_vertices.swap(vertices);
    m_indices.swap(indices);
    std::unique_ptr<Collision::Model> model(new Collision::Model());
    // The divisions drop an incomplete group at the end: 10 floats count as 3 vertices.
    model->Build(m_vertices.data(), m_vertices.size() / 3, m_indices.data(), m_indices.size() / 3);
    if (model->GetSkippedTriangles() != 0)
    {
        Print(PRINT_WARNING, "Collision mesh: %zu of %zu triangles left out (index out of range or not finite)",
              model->GetSkippedTriangles(), m_indices.size() / 3);
        PrintFunc("File:%s\nline:%d\n", "qxframework/qxscene/collisionmesh", __LINE__);
    }
    m_model = std::move(model);
}

bool CollisionMesh::RayCast(const glm::vec3& origin, const glm::vec3& direction, float* distance) const
{
    float closest = 0.0f;
    if (!m_model || !m_model->RayCast(origin, direction, &closest, nullptr))
        return false;
    if (distance)
        *distance = closest;
    return true;
}

bool CollisionMesh::RayCastTriangle(const glm::vec3& origin, const glm::vec3& direction, float* distance,
                                    int* hits) const
{
    float closest = 0.0f;
    int crossings = 0;
    if (!m_model || !m_model->RayCast(origin, direction, &closest, &crossings))
        return false;
    if (distance)
        *distance = closest;
    if (hits)
        *hits = crossings;
    return true;
}

bool CollisionMesh::MissesBox(const glm::vec3& cornerA, const glm::vec3& cornerB) const
{
    // The corners are sorted per axis first: (1, 0, 0) and (0, 2, 0) become minimum (0, 0, 0) and
    // maximum (1, 2, 0).
    return !m_model || !m_model->TouchesBox(glm::min(cornerA, cornerB), glm::max(cornerA, cornerB));
}

bool CollisionMesh::IntersectsSphere(const glm::vec3& center, float radius) const
{
    return m_model && m_model->TouchesSphere(center, radius);
}
} // namespace QX
