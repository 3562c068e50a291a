#pragma once

// How the blocks of a project's tree are numbered and where they lie, and
// reading an arbitrary box of voxels out of a project by walking the blocks
// that cover it.
//
// The root is node 0; the children of node a are a*K + 1 ... a*K + K (K = 8
// for an octree, 4 for a tree that never splits z). Bit 0, 1, 2 of a child's
// index select the upper half in x, y, z. Positions at depth d are voxels of
// that depth's grid, 2^d blocks per axis (one block in z when K = 4).

#include <cstdint>
#include <functional>
#include <map>

#include <glm/glm.hpp>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/project/project.h"
#include "qxframework/qxexport.h"

// A block together with where it lies (voxels at its depth) and the time
// point it was read for.
struct ORV_API PositionedBlock
{
    Raster raster;
    glm::vec3 offset{0.0f};
    int timepoint = 0;
};

// Orders grid positions by x, then y, then z.
struct ORV_API comparator
{
    bool operator()(const glm::ivec3& a, const glm::ivec3& b) const
    {
        if (a.x != b.x)
            return a.x < b.x;
        if (a.y != b.y)
            return a.y < b.y;
        return a.z < b.z;
    }
};

// Grid position of a leaf -> its node number.
using LeafTable = std::map<glm::ivec3, int, comparator>;

// Offset of the node with this code (its index among the nodes of its
// depth) in voxels of that depth's grid. The second argument is unused.
ORV_API glm::vec3 GetBlockOffset(ProjectIO::Project project, int timepoint, int depth, int code);

// Enters every leaf below node (inclusive) into the table under its grid
// position. nodeCount: nodes of the whole tree; size: the root's extent in
// grid units (2^H for a tree of height H).
ORV_API void FillTable(int K, LeafTable& table, int node, int depth, glm::ivec3 position, int nodeCount, int size);

// Every node from index down: table[node] = (x, y, z, depth), x, y, z in
// blocks of that depth's grid. A node's children are entered when its first
// child's number is below nodeCount (the later children then follow even
// past it); children beyond the eighth lie at -1000 per axis.
ORV_API void FillTable(int K, std::map<int, glm::ivec4>& table, int index, int depth, glm::ivec3 position,
                       int nodeCount);

// The block of that depth and time point that holds the position (voxels at
// that depth, inside the depth's grid). Synchronous: read now, waiting for
// the file. Otherwise the project's loader is asked and polled; a block that
// does not arrive within the poll time-out comes back invalid.
PositionedBlock GetBlockAtPosition(ProjectIO::Project project, int timepoint, int depth, const glm::vec3& position,
                                   bool synchronous);

// (block, the overlapping part, the part's start and end inside the block,
// the walk's sampling position) -> false to stop the walk.
using BlockVisitor = std::function<bool(const PositionedBlock& block, const Raster& part, const glm::ivec3& start,
                                        const glm::ivec3& end, const glm::vec3& sample)>;

// Visits every block of that depth that overlaps [origin, origin + size),
// each once. Blocks that cannot be read are skipped. False when the visitor
// stopped the walk.
bool ForEachBlockInBox(ProjectIO::Project project, int timepoint, int depth, const glm::vec3& origin,
                       const glm::vec3& size, bool synchronous, const BlockVisitor& visitor);

// The box [origin, origin + size) at that depth and time point as one raster
// of the project's voxel type; voxels that no block supplies are zero.
ORV_API Raster GetCustomBlock(ProjectIO::Project project, int timepoint, int depth, const glm::vec3& origin,
                              const glm::vec3& size, bool synchronous = false);

// The largest byte in the box [from, to) of a one-byte-per-voxel raster; 0
// for an empty box.
ORV_API uint8_t GetMaxValue(const Raster& raster, const glm::ivec3& from, const glm::ivec3& to);

namespace BlockAddressing
{
// How long GetBlockAtPosition polls a loader for one block before it gives
// up (10 seconds unless changed).
void SetPollTimeoutMilliseconds(int milliseconds);
int GetPollTimeoutMilliseconds();
} // namespace BlockAddressing
