#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/container/flat_set.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/marchingcubes/marchingcubesmesh.h"
#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"

class Shader;
class VolumeTexture;

// A box in normalised volume coordinates (the volume is the unit cube):
// minimum x, y, z, then maximum x, y, z.
using NormalizedBox = std::array<float, 6>;
// Region faces passing through a block: minimum x, y, z, then maximum x, y, z.
using FaceFlags = std::array<bool, 6>;
// Voxel limits in a block (minimum xyz, maximum xyz); -1 is no limit.
using VoxelRange = std::array<int32_t, 6>;

// Where a neighbour's voxels go in a block raster grown by one plane.
struct NeighbourSlab
{
    glm::ivec3 size{0};
    glm::ivec3 offset{0};
};

// Names one cube edge in the whole volume at one level:
// 3 * (x + W * (y + H * z)) + axis, (x, y, z) being the edge's lower end.
using EdgeKey = uint64_t;

// A surface vertex of one block; the assembly numbers it.
struct WeldedVertex
{
    uint64_t index = 0;
    glm::vec3 position{0.0f};
};

// A triangle as the keys of its three edges, in table order.
struct EdgeTriangle
{
    EdgeKey keys[3] = {0, 0, 0};
};

// One block's surface: vertices by key (ascending) and triangles.
using BlockVertexMap = std::map<EdgeKey, WeldedVertex>;
using BlockTriangles = std::vector<EdgeTriangle>;

// The blocks' surfaces of one mesh creation, one slot per mask id: slot i
// holds the blocks that contributed to id i + 1. Appends from several
// threads share one mutex; the readers run after the last append.
class ORV_API MarchingCubesResults
{
public:
    static constexpr int k_multiLabelSlots = 65535;

    explicit MarchingCubesResults(bool multiLabel = false);

    // Empties every slot and sets the slot count: 65535 with multiLabel, else 1.
    void Reset(bool multiLabel);
    bool IsMultiLabel() const { return m_multiLabel; }
    int GetSlotCount() const { return static_cast<int>(m_blockCounts.size()); }

    // Adds one block's surface to id's slot and counts the block. An id
    // outside 1 .. slot count is logged and skipped (false).
    bool Append(int id, BlockVertexMap vertices, BlockTriangles triangles);

    // Contributing blocks of an id's slot; 0 for an id without a slot.
    int GetBlockCount(int id) const;
    // The slot's entries, in the order the blocks finished; empty for an id
    // without a slot.
    const std::vector<BlockVertexMap>& GetVertexMaps(int id) const;
    const std::vector<BlockTriangles>& GetTriangles(int id) const;

private:
    mutable std::mutex m_mutex;
    bool m_multiLabel = false;
    std::vector<std::vector<BlockTriangles>> m_triangles;
    std::vector<std::vector<BlockVertexMap>> m_vertexMaps;
    std::vector<int32_t> m_blockCounts;
};

// Cubes whose lower corner lies in [begin, end) in block voxel coordinates.
struct CubeRange
{
    glm::ivec3 begin{0};
    glm::ivec3 end{0};
};

// Vertex neighbours: the vertices sharing a triangle with a vertex, sorted.
using VertexNeighbours = boost::container::flat_set<uint64_t>;

// Surfaces from classified voxels by marching cubes: vertices at the
// midpoints of cut cube edges (voxel centres at integer + 0.5), named by edge
// key so that blocks extracted apart weld into one closed surface.
class ORV_API MarchingCubes
{
public:
    // Inside is a nonzero byte at channelByteOffset within each voxel.
    // Appends the block's surface to slot 1 when it holds a triangle. The
    // raster must reach end + 1 on every axis (the +1 planes come from the
    // neighbouring blocks); a raster, range or offset that does not fit is
    // logged and nothing is appended.
    static void ExtractMask(const Raster& raster, const CubeRange& range, const glm::ivec3& blockOrigin,
                            const glm::ivec3& gridSize, MarchingCubesResults& results, int32_t channelByteOffset);
    // Inside is an unsigned 16-bit word equal to the id (with labelsAsBits:
    // whose bit 1 << ((id - 1) mod 32) is set), once per id, each into its
    // own slot. Ids without a slot are logged and skipped.
    static void ExtractLabels(const Raster& raster, const CubeRange& range, const std::vector<uint16_t>& ids,
                              const glm::ivec3& blockOrigin, const glm::ivec3& gridSize,
                              MarchingCubesResults& results, bool labelsAsBits = false);

    // One cube of a case: the vertices of the cut edges this cube owns in its
    // block (its lower-corner edges, and the far ones on the range's last
    // cubes) and the case's triangles. cube and rangeEnd are global.
    static void ProcessCube(BlockVertexMap& vertices, BlockTriangles& triangles, int caseIndex,
                            const glm::ivec3& cube, const glm::ivec3& gridSize, const glm::ivec3& rangeEnd);
    // Key of edge 0..11 of a cube; ~0 for another edge.
    static EdgeKey GetEdgeKey(const glm::ivec3& cube, int edge, int32_t width, int32_t height);
    // Vertex position of an edge: cube + 0.5 + the edge's midpoint; the cube's
    // centre for an edge outside 0..11.
    static glm::vec3 GetEdgeMidpoint(const glm::ivec3& cube, int edge);

    // Welds every block of id's slot into one mesh, vertices numbered in
    // ascending key order. With components, finds the connected components
    // and retains those with more than k_componentThreshold vertices and
    // triangles.
    static std::shared_ptr<MarchingCubesMesh> AssembleMesh(const MarchingCubesResults& results, bool components,
                                                           int id);
    // The same with the welded mesh simplified to a third of its triangles
    // before the component analysis.
    static std::shared_ptr<MarchingCubesMesh> AssembleSimplifiedMesh(const MarchingCubesResults& results,
                                                                     bool components, int id);
    // One mesh per retained component of a mesh assembled with components,
    // vertices numbered in the order their triangles first use them.
    static std::vector<std::shared_ptr<MarchingCubesMesh>> SplitComponents(const MarchingCubesMesh& mesh);

    // Uniform Laplacian smoothing (Jacobi steps over whole vertex records).
    static void SmoothMesh(MarchingCubesMesh& mesh, uint32_t iterations);
    static std::vector<VertexNeighbours> BuildVertexNeighbours(const MarchingCubesMesh& mesh);
    // Surface area inside one cube of voxel size (sx, sy, sz), per case.
    static std::vector<double> BuildAreaTable(const glm::vec3& voxelSize);

    // Block geometry of a mesh creation. Child k of a box takes the upper
    // half along x, y, z where bit 0, 1, 2 of k is set (k of 0 .. 7).
    static NormalizedBox GetChildBox(const NormalizedBox& box, int k);
    // The boxes share a region of positive volume (touching faces do not).
    static bool BoxesOverlap(const NormalizedBox& a, const NormalizedBox& b);
    // The region in the block's own 0 .. 1 coordinates (blockSize: the
    // block's edge in normalised units); faces get the region faces that pass
    // through the block, all clear when "watertight" is off.
    static NormalizedBox GetRoiInBlock(const NormalizedBox& roi, const NormalizedBox& block, float blockSize,
                                       FaceFlags& faces);
    // The block lies below the region on some axes, sharing the region's
    // lower face there, and overlaps it on the others: a watertight mesh
    // needs its last cube layer on those axes to close that face.
    static bool BoxTouchesRegionFromBelow(const NormalizedBox& block, const NormalizedBox& roi);
    // The cubes of a block to polygonise: those over the region's voxels
    // clipMin .. clipMax, grown by one cube across each region face that
    // passes through the block, so that the background just outside the
    // region closes the surface there. The raster reaches blockSize + 1.
    static CubeRange GetCubeRange(const glm::ivec3& clipMin, const glm::ivec3& clipMax, const FaceFlags& faces,
                                  const glm::ivec3& blockSize);
    // The node of the same level touching node in a direction (0 +x, 1 +y,
    // 2 +z, 3 +x+y, 4 +x+z, 5 +y+z, 6 +x+y+z) in a tree of k children per
    // node (8, or 4 without z); -1 for the root, at the volume's upper faces
    // or for another direction.
    static int64_t GetNeighbourNode(int64_t node, int direction, int k = 8);
    // The slab of a neighbour in a direction: its size from the neighbour's
    // voxel (0, 0, 0) and its place in the grown raster of a block of size S.
    static NeighbourSlab GetNeighbourSlab(const glm::ivec3& blockSize, int direction);
    // OpenGL thread. Runs the "Mask" program over the grown block raster and
    // reads its result back into it: with splitByID one 16-bit id per voxel
    // (the raster becomes R16), else a byte at each voxel's channel offset
    // that is nonzero inside. mask: the block's mask ids as a texture (R16)
    // on the raster's grid. range: the region in block voxels, -1 where
    // unlimited. block: the block's box grown by one voxel.
    static void PrepareMaskRaster(Raster& raster, Shader* program, const VolumeTexture& mask,
                                  const VoxelRange& range, const NormalizedBox& roi, const NormalizedBox& block,
                                  int32_t channel, int32_t bytesPerChannel, bool splitByID, bool cullOnly,
                                  bool maskFromOctree);
    // The same pass over the raster's planes zBegin .. zEnd - 1 alone (z
    // from the raster's first plane), so that a block may be classified a
    // slab at a time; only those planes go up and come back. With splitByID
    // the ids go into labels (made R16 at the raster's size when it is not,
    // its other planes kept), else into the raster's own bytes; the mask
    // covers the whole raster. False when nothing ran (logged).
    static bool PrepareMaskPlanes(Raster& raster, Raster& labels, Shader* program, const VolumeTexture& mask,
                                  const VoxelRange& range, const NormalizedBox& roi,
                                  const NormalizedBox& block, int32_t channel, int32_t bytesPerChannel,
                                  bool splitByID, bool cullOnly, bool maskFromOctree, int32_t zBegin, int32_t zEnd);

    // OpenGL thread. Runs the pass above over a tiny grown block with an
    // R16 mask, split by id (16-bit voxels, as creations hand them) and not
    // (voxels of this type), in slabs of a power-of-two depth and of
    // another, as a creation's slabs come: a software renderer builds the
    // program's code for such bindings at their first dispatch, which would
    // otherwise stall a creation's first frames. Leaves the program, its
    // "u_cullPaint", the image units 1 and 2 and the texture units 6 and 7
    // as they were.
    static void WarmMaskPass(Shader* program, Raster::DataType voxels);

    // A component is retained with more than this many vertices and triangles.
    static constexpr uint64_t k_componentThreshold = 99;
};
