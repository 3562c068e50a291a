#pragma once

// A skeleton vertex's position as the tracing, Sholl and proofreading
// operations compare and measure it: narrowed to float.

#include <glm/vec3.hpp>

#include "foundation/swcparser/swcparser.h"

inline glm::vec3 VertexPosition(const SWCP::Vertex& v)
{
    return glm::vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}
