#pragma once

#include <vector>

#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

class GeometryRenderer;

// One short burst of 20 confetti particles shot from an origin along a
// direction; they fan out, slow down and fall under gravity. Positions are
// recomputed from the burst's age on every update. Main thread only.
class ORV_API ConfettiBurst
{
public:
    static constexpr int k_particleCount = 20;

    // The direction is normalised. Each particle gets a random offset of
    // -0.25 to 0.25 per axis from the C library's rand; the last one flies
    // highest.
    ConfettiBurst(const glm::vec3& origin, const glm::vec3& direction);

    // Advances the burst by dt seconds and adds its particles above z = -0.5
    // to the renderer as points. True once the last particle is at or below
    // z = -0.5: the burst is over.
    bool Update(GeometryRenderer& renderer, float dt);

private:
    glm::vec3 m_origin;
    glm::vec3 m_direction;
    std::vector<glm::vec3> m_offsets;
    float m_age = 0.0f;
};
