#pragma once

#include <cstdint>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

// One vertex record: position, then the packed normal (signed bytes nx, ny,
// nz: the unit normal times 127, rounded down, and a zero byte).
struct MarchingCubesVertex
{
    glm::vec3 position{0.0f};
    int8_t normal[4] = {0, 0, 0, 0};
};
static_assert(sizeof(MarchingCubesVertex) == 16, "four 4-byte words per vertex");

// The indexed triangle mesh that marching cubes builds. Positions are in voxel
// units of the extraction level until Transform maps them.
struct ORV_API MarchingCubesMesh
{
    static constexpr float k_boxMinStart = 1.0e12f;
    static constexpr float k_boxMaxStart = -1.0e24f;

    uint64_t vertexCount = 0;
    std::vector<MarchingCubesVertex> vertices;
    uint64_t triangleCount = 0;
    // Three vertex indices per triangle.
    std::vector<uint64_t> indices;
    // Retained connected components (0 when they were not computed), each
    // named by its root vertex, in ascending order of the root's index.
    uint64_t componentCount = 0;
    std::vector<uint64_t> componentRoots;
    // Per triangle, the root vertex of its component (only with components).
    std::vector<uint64_t> triangleComponents;
    glm::vec3 boundingBoxMin{k_boxMinStart};
    glm::vec3 boundingBoxMax{k_boxMaxStart};
    std::vector<uint64_t> componentVertexCounts;
    std::vector<uint64_t> componentTriangleCounts;

    // Area-weighted vertex normals from the triangles' windings, packed into
    // every vertex record.
    void ComputeNormals();
    // Maps every position by the matrix as a point (w = 1, no division); with
    // updateBoundingBox, widens the box by every new position.
    void Transform(const glm::mat4& matrix, bool updateBoundingBox);
};
