/*
 * Works on a finished indexed mesh: derives normals, maps positions, smooths them, and tabulates
 * the surface area of each marching-cubes case. Normals and smoothing both walk the triangle list
 * and pass over triangles with an index out of range. Smoothing and transforming move positions
 * without updating the packed normals, so ComputeNormals belongs after them.
 */
#include "foundation/voxels/marchingcubes/marchingcubesmesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/marchingcubes/marchingcubestables.h"

void MarchingCubesMesh::ComputeNormals()
{
    // Unnormalised cross products: larger triangles weigh more.
    std::vector<glm::vec3> sums(vertices.size(), glm::vec3(0.0f));
    for (uint64_t t = 0; t < triangleCount && 3 * t + 2 < indices.size(); ++t)
    {
        const uint64_t a = indices[3 * t];
        const uint64_t b = indices[3 * t + 1];
        const uint64_t c = indices[3 * t + 2];
        if (a >= sums.size() || b >= sums.size() || c >= sums.size())
            continue;
        const glm::vec3 pc = vertices[c].position;
        // The vector's length is twice the triangle's area, and it points to the side from which
        // a, b, c run counterclockwise. For a = (1, 0, 0), b = (0, 1, 0) and c at the origin it is
        // (0, 0, 1).
        const glm::vec3 n = glm::cross(vertices[a].position - pc, vertices[b].position - pc);
        sums[a] += n;
        sums[b] += n;
        sums[c] += n;
    }
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        const glm::dvec3 v(sums[i]);
        const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        for (int k = 0; k < 3; ++k)
        {
            int value = 0;
            // A vertex without triangles, or whose contributions cancel out, keeps a zero normal
            // and avoids a division by zero. Rounding down is not symmetric: a unit component of
            // 0.5 gives 63, and -0.5 gives -64.
            if (length > 0)
            {
                // Rounded down; the clamp only catches rounding noise past
                // the unit length, which would wrap to -128.
                value = static_cast<int>(std::floor(v[k] * 127.0 / length));
                value = std::clamp(value, -127, 127);
            }
            vertices[i].normal[k] = static_cast<int8_t>(value);
        }
        vertices[i].normal[3] = 0;
    }
}

void MarchingCubesMesh::Transform(const glm::mat4& matrix, bool updateBoundingBox)
{
    for (MarchingCubesVertex& vertex : vertices)
    {
        vertex.position = glm::vec3(matrix * glm::vec4(vertex.position, 1.0f));
        if (!updateBoundingBox)
            continue;
        // The box is only ever widened, so bounds it already holds remain part of it. The start
        // values lie far outside on the opposite sides, so the first position replaces them.
        const glm::vec3& p = vertex.position;
        boundingBoxMin.x = std::min(boundingBoxMin.x, p.x);
        boundingBoxMin.y = std::min(boundingBoxMin.y, p.y);
        boundingBoxMax.x = std::max(boundingBoxMax.x, p.x);
        boundingBoxMax.y = std::max(boundingBoxMax.y, p.y);
        boundingBoxMax.z = std::max(boundingBoxMax.z, p.z);
        boundingBoxMin.z = std::min(boundingBoxMin.z, p.z);
    }
}

std::vector<VertexNeighbours> MarchingCubes::BuildVertexNeighbours(const MarchingCubesMesh& mesh)
{
    std::vector<VertexNeighbours> neighbours(mesh.vertexCount);
    for (uint64_t t = 0; t < mesh.triangleCount && 3 * t + 2 < mesh.indices.size(); ++t)
    {
        const uint64_t a = mesh.indices[3 * t];
        const uint64_t b = mesh.indices[3 * t + 1];
        const uint64_t c = mesh.indices[3 * t + 2];
        if (a >= mesh.vertexCount || b >= mesh.vertexCount || c >= mesh.vertexCount)
            continue;
        // The set drops repeats: an edge shared by two triangles offers the same neighbour twice
        // but stores it once, so smoothing gives each neighbour equal weight.
        neighbours[a].insert(b);
        neighbours[a].insert(c);
        neighbours[b].insert(a);
        neighbours[b].insert(c);
        neighbours[c].insert(a);
        neighbours[c].insert(b);
    }
    return neighbours;
}

void MarchingCubes::SmoothMesh(MarchingCubesMesh& mesh, uint32_t iterations)
{
    if (iterations == 0)
        return;
    // Smoothing moves vertices but not triangles, so one neighbour list serves all iterations.
    const std::vector<VertexNeighbours> neighbours = BuildVertexNeighbours(mesh);
    const size_t count = std::min<size_t>(mesh.vertices.size(), neighbours.size());
    // Whole records, the packed normal word too, as four floats; the normal
    // is computed again afterwards.
    std::vector<glm::vec4> source(count);
    std::vector<glm::vec4> destination(count);
    static_assert(sizeof(glm::vec4) == sizeof(MarchingCubesVertex), "a record is four floats");
    std::memcpy(source.data(), mesh.vertices.data(), count * sizeof(glm::vec4));
    for (uint32_t iteration = 0; iteration < iterations; ++iteration)
    {
        for (size_t i = 0; i < count; ++i)
        {
            // The vertex counts itself once: x = 0 with neighbours at 3 and 6 moves to 9 / 3 = 3.
            // Without neighbours the divisor is 1 and the vertex stays put. Reading only from
            // source makes the result independent of vertex order.
            glm::vec4 sum = source[i];
            for (const uint64_t n : neighbours[i])
                sum += source[n];
            destination[i] = sum / static_cast<float>(neighbours[i].size() + 1);
        }
        // The newest positions are in source after each step, so the copy back is right for odd
        // and even iteration counts.
        std::swap(source, destination);
    }
    std::memcpy(static_cast<void*>(mesh.vertices.data()), source.data(), count * sizeof(glm::vec4));
}

std::vector<double> MarchingCubes::BuildAreaTable(const glm::vec3& voxelSize)
{
    using namespace MarchingCubesTables;
    std::vector<double> table(256, 0.0);
    for (int c = 0; c < 256; ++c)
    {
        const int32_t* row = k_triTable[c];
        // Cases with no cut edge end at once and keep area 0.
        for (int i = 0; row[i] != -1; i += 3)
        {
            const glm::vec3 m1 = k_edgeMidpoints[row[i]];
            // Scaling the edge vectors per axis before the cross product keeps the area right for
            // voxels of unequal sides. With unit voxels, a triangle cutting off one corner has
            // edge vectors such as (-0.5, 0.5, 0) and (-0.5, 0, 0.5), a cross product of length
            // about 0.433 and an area of about 0.217.
            const glm::vec3 d1 = (k_edgeMidpoints[row[i + 1]] - m1) * voxelSize;
            const glm::vec3 d2 = (k_edgeMidpoints[row[i + 2]] - m1) * voxelSize;
            const float area = glm::length(glm::cross(d1, d2));
            table[c] += 0.5 * static_cast<double>(area);
        }
    }
    return table;
}
