#include "geometryrenderer/confettiburst.h"

#include <cmath>
#include <cstdlib>

#include <glm/geometric.hpp>

#include "foundation/colorhelpers/colorhelpers.h"
#include "geometryrenderer/geometryrenderer.h"

namespace
{
constexpr float kFloor = -0.5f;
constexpr float kParticleSize = 0.005f;

// Uniform in -0.25 to 0.25. glibc's rand reaches 2^31 - 1, so only its low 15
// bits are taken, the range the scale was made for.
float RandomOffset()
{
    const int r = std::rand() % 32768;
    return static_cast<float>(r) * (32769.0f / 2147483648.0f) - 0.25f;
}
} // namespace

ConfettiBurst::ConfettiBurst(const glm::vec3& origin, const glm::vec3& direction)
    : m_origin(origin), m_direction(glm::normalize(direction)), m_offsets(k_particleCount)
{
    for (glm::vec3& offset : m_offsets)
    {
        offset.x = RandomOffset();
        offset.y = RandomOffset();
        offset.z = RandomOffset();
    }
    m_offsets.back().z = 0.25f;
}

bool ConfettiBurst::Update(GeometryRenderer& renderer, float dt)
{
    m_age += 0.1f * dt;
    const float t = 0.2f * m_age;
    // Falls from 110 at age 0 towards 10.
    const float speed = std::pow(100.0f, 1.0f - 2.0f * m_age) + 10.0f;
    float lastZ = 0.0f;
    for (int j = 0; j < k_particleCount; ++j)
    {
        const glm::vec3 v = (m_offsets[j] + m_direction) * speed;
        // Five equal steps of length t under a gravity of 49 t per step.
        const glm::vec3 position(m_origin.x + 5.0f * t * v.x, m_origin.y + 5.0f * t * v.y,
                                 m_origin.z + 5.0f * t * v.z - 735.0f * t * t);
        if (position.z > kFloor)
            renderer.AddOpaqueVertex(position, kParticleSize, glm::ivec3(GetVec3Color(j)));
        lastZ = position.z;
    }
    renderer.EndPoints();
    return !(lastZ > kFloor);
}
