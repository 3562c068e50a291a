#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

// The classic 256-case marching-cubes tables (marchingcubestables.cpp) and
// the cube geometry they are read with.
namespace MarchingCubesTables
{
// Per case, bit e set when edge e is cut (its two corners differ).
extern const int32_t k_edgeTable[256];
// Per case, up to five triangles as triples of edge numbers, ended by -1.
extern const int32_t k_triTable[256][16];
// Offset of corner i (bit i of a case) from the cube's lower corner.
extern const glm::ivec3 k_cornerOffsets[8];
// The two corners each edge joins.
extern const int32_t k_edgeCorners[12][2];
// Axis of each edge (0 x, 1 y, 2 z) and the offset of its lower end.
extern const int32_t k_edgeAxis[12];
extern const glm::ivec3 k_edgeLowerEnd[12];
// Each edge's midpoint in the unit cube.
extern const glm::vec3 k_edgeMidpoints[12];
} // namespace MarchingCubesTables
