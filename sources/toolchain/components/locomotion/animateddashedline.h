#pragma once

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"

class GeometryRenderer;

// A dashed line whose dashes run from its start towards its end: dashes 0.03
// long every 0.06, shifted by a process-wide phase that each draw advances.
class ORV_API AnimatedDashedLine
{
public:
    static constexpr float k_dashLength = 0.03f;
    static constexpr int k_maxDashes = 50;

    // The phase advances by speed x 0.01 and wraps to 0 above 0.06. With
    // fading, a dash vertex's alpha is 255 x its distance to the end x the
    // line's length.
    static void Draw(GeometryRenderer* renderer, const glm::vec3& start, const glm::vec3& end, float size,
                     const glm::ivec4& colour, float speed, bool fade);
    static float GetPhase();
    static void SetPhase(float phase);
};
