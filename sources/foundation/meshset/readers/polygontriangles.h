#pragma once

// Triangles of one planar polygon, as a mesh file's face gives it: corners
// in order, convex or not, wound either way.

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

namespace MeshReaders
{
// The triangles that cover the polygon and nothing outside it, by ear
// clipping in the plane of the polygon's largest projection: corner
// numbers, three a triangle, each wound as the polygon. A triangle is
// returned as it is; a quad is split along its shorter diagonal (as the
// OBJ parser split quads) unless that diagonal runs outside it. In a
// polygon that does not cross itself, a corner on the line between its
// neighbours is used by a triangle where it can be, never by one of no
// area. A polygon whose corners all lie on one line gives its fan; one
// that crosses itself is clipped as far as it can be and the rest fanned.
std::vector<uint32_t> TriangulatePolygon(const std::vector<glm::vec3>& corners);
} // namespace MeshReaders
