/*
 * Adds a cross of three separate line strips to Core's geometry renderer, centred on a stored
 * position that the current project's transformation maps into the world.
 */
#include "projects/crosshair.h"

#include <glm/vec4.hpp>

#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"

const glm::ivec4 Crosshair::k_color(100, 10, 10, 255);

void Crosshair::Draw()
{
    if (!m_visible || !m_core)
        return;
    BaseProject* project = m_core->GetProject();
    GeometryRenderer* renderer = m_core->GetGeometryRenderer();
    if (!project || !renderer || !project->GetTransformation())
        return;
    const glm::vec3 world = project->GetTransformation()->ModelToWorld(m_position);
    for (int axis = 0; axis < 3; ++axis)
    {
        // The offset is added after the mapping: for axis 1 and a centre at the origin, the line
        // runs from y 0.025 to -0.025.
        glm::vec3 half(0.0f);
        half[axis] = k_halfLength;
        renderer->AddVertex(world + half, k_width, k_color);
        renderer->AddVertex(world - half, k_width, k_color);
        renderer->EndLineStrip();
    }
}
