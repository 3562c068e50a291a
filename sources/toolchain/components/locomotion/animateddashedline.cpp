/*
 * Draws each dash as its own two-vertex strip and makes the dashes creep along by starting them at
 * a phase that all callers share, so two lines drawn in one frame advance it twice.
 */
#include "toolchain/components/locomotion/animateddashedline.h"

#include <algorithm>

#include <glm/geometric.hpp>

#include "geometryrenderer/geometryrenderer.h"

namespace
{
float s_phase = 0.0f;
constexpr float kPeriod = 0.06f;
} // namespace

float AnimatedDashedLine::GetPhase()
{
    return s_phase;
}

void AnimatedDashedLine::SetPhase(float phase)
{
    s_phase = phase;
}

void AnimatedDashedLine::Draw(GeometryRenderer* renderer, const glm::vec3& start, const glm::vec3& end, float size,
                              const glm::ivec4& colour, float speed, bool fade)
{
    // This comes before the renderer and length tests, so the phase moves even when nothing is
    // drawn.
    s_phase += speed * 0.01f;
    if (s_phase > kPeriod)
        s_phase = 0.0f;
    if (!renderer)
        return;
    const float length = glm::distance(start, end);
    if (!(length > 0.0f))
        return;
    const glm::vec3 along = (end - start) / length;
    const auto vertex = [&](float s) {
        const glm::vec3 p = start + s * along;
        glm::ivec4 c = colour;
        if (fade)
            c.a = std::max(0, std::min(255, static_cast<int>(255.0f * glm::distance(p, end) * length)));
        renderer->AddVertex(p, size, c);
    };
    const auto dash = [&](float from, float to) {
        vertex(from);
        vertex(std::min(to, length));
        renderer->EndLineStrip();
    };
    int dashes = 0;
    // A dash cut by the phase leads while the phase is past a dash length.
    if (s_phase > k_dashLength)
    {
        // At a phase of 0.05 this draws 0 to 0.02, the end of the dash before; the loop goes on at
        // 0.05, which leaves the usual 0.03 gap.
        dash(0.0f, s_phase - k_dashLength);
        ++dashes;
    }
    // Fifty dashes every 0.06 cover about 3 units; a longer line stays bare beyond that.
    for (float s = s_phase; s < length && dashes < k_maxDashes; s += kPeriod, ++dashes)
        dash(s, s + k_dashLength);
}
