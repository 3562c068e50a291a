#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

// The mesh corrector's geometry over plain arrays: cutting a mesh by a plane,
// joining two meshes and sorting a brushed mesh into its partitions. Vertices
// are interleaved, floatsPerVertex floats each: the position, the packed
// normal word (its top four bits carry the brush marks), then with 5 or 7
// floats the colour word (three bytes and the layer byte), with 6 or 7 two
// texture coordinates. No graphics; any thread.
namespace MeshCorrection
{
// A vertex is on the positive side when (vertex - point) . normal > 0; both
// in the mesh's own frame, the normal need not be unit length.
struct CuttingPlane
{
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
};

// A mesh as the operations read it. Exactly one of indices16 and indices32
// is set.
struct MeshView
{
    const float* vertices = nullptr;
    int32_t vertexCount = 0;
    int32_t floatsPerVertex = 4;
    const uint16_t* indices16 = nullptr;
    const uint32_t* indices32 = nullptr;
    int32_t indexCount = 0;
};

// One result. shortIndices tells whether its indices fit 16 bits and the
// mesh should keep them so.
struct MeshArrays
{
    std::vector<float> vertices;
    int32_t floatsPerVertex = 4;
    std::vector<uint32_t> indices;
    bool shortIndices = true;
    glm::vec3 boxMin{1.0e12f};
    glm::vec3 boxMax{-1.0e24f};

    int32_t VertexCount() const
    {
        return floatsPerVertex > 0 ? static_cast<int32_t>(vertices.size() / floatsPerVertex) : 0;
    }
};

// Indices of a mesh with this many vertices fit 16 bits.
inline bool FitsShortIndices(size_t vertexCount)
{
    return vertexCount < 65536u;
}

// Brush marks of the packed normal word.
constexpr uint32_t kRemovedBit = 0x80000000u;
constexpr uint32_t kMarkBits = 0xF0000000u;
constexpr int kPartitionShift = 28;
constexpr int kPartitionCount = 8;

// The mesh name with a suffix before its extension, from the last component
// of the name read as a path: cell.obj and dir/cell.obj give cell_p.obj for
// "_p", a.b.obj gives a.b_p.obj, a name without a dot gets no extension.
ORV_API std::string DerivedName(const std::string& name, const std::string& suffix);

// Rotates a straddling triangle's corners cyclically (keeping its winding)
// until the corner alone on its side comes last; true when that corner is on
// the positive side.
ORV_API bool RotateLoneVertexLast(bool aPositive, bool bPositive, bool cPositive, uint32_t& a, uint32_t& b,
                                  uint32_t& c);

// Cuts the mesh by the plane into the positive and the negative half (on the
// plane counts as negative). Straddling triangles are cut along their edges;
// each cut point exists once per half, shared by the triangles of its edge.
// The boxes cover the halves' input vertices.
ORV_API void SplitMeshByPlane(const MeshView& input, const CuttingPlane& plane, MeshArrays& positive,
                              MeshArrays& negative);

// Joins a then b, four floats per vertex (extra floats of an input are left
// out), each input's vertices moved by its transform (normals turned with
// it), b's indices shifted by a's vertex count. 16-bit when both inputs are
// and the total fits.
ORV_API void MergeMeshes(const MeshView& a, const glm::mat4& aTransform, const MeshView& b,
                         const glm::mat4& bTransform, MeshArrays& merged);

// The partition of a triangle whose corners lie in partitions pa, pb, pc:
// the majority, the first corner when all differ.
inline int TrianglePartition(int pa, int pb, int pc)
{
    if (pa == pb || pa == pc)
        return pa;
    return pb == pc ? pb : pa;
}

// Sorts a brushed mesh into its eight partitions. Vertices marked removed
// and their triangles are dropped; the marks are cleared in vertices (the
// caller's array) and in the results. A triangle whose corners lie in
// several partitions goes to TrianglePartition's, with a fresh copy of every
// corner from another partition. A partition without triangles comes back
// without indices.
ORV_API void PartitionMesh(float* vertices, int32_t vertexCount, int32_t floatsPerVertex, const uint16_t* indices16,
                           const uint32_t* indices32, int32_t indexCount, MeshArrays (&outputs)[kPartitionCount]);
} // namespace MeshCorrection
