/*
 * Splits the region into tiles and finds for each one a tree node whose block can supply its
 * voxels, moving up to coarser nodes until a resident block or the root is reached. Each tile is
 * then smoothed and turned into a distance field, and climbers search that field for candidates.
 * Synchronous runs do all of this inside Run and insert each tile's points at once. Asynchronous
 * runs pass each tile through a pool callback for the texture work and then a task for the climb;
 * the last climb to finish merges all candidates and queues the delivery. The two filters are
 * members reused by every tile, while the candidate list and the finished count are shared between
 * tasks under m_lock.
 */
#include "foundation/voxels/autoannotation/autocounting/autocounterdisfield.h"

#include <algorithm>
#include <cmath>

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/volumetexture.h"
#include "logging/logging.h"
#include "qxframework/qxtimer.h"
#include "taskmanager/taskmanager.h"

namespace
{
// The longest side of a tile, in full-resolution voxels.
constexpr int k_maxTile = 256;

// Size of one voxel, in full-resolution voxels, after going up the tree by the given steps: 3
// steps give (8, 8, 8). A tree with four children splits only x and y, so z stays 1 and the result
// is (8, 8, 1).
glm::vec3 LevelScale(int treeK, int steps)
{
    const float f = std::ldexp(1.0f, steps);
    return glm::vec3(f, f, treeK == 4 ? 1.0f : f);
}
} // namespace

// The kernel is set in project units and divided by the voxel size, so it is held in voxels per
// axis, with at least one voxel on each. A setting of 6 with voxels of (1, 1, 8) gives (6, 6, 1).
// The clock for the time printed by Deliver starts here, not in Run.
AutoCounterDisField::AutoCounterDisField(OctreeDriver* octree, ProjectIO::Project project, const glm::vec3& regionMin,
                                         const glm::vec3& regionMax, CountingPointManager* countingPoints,
                                         PacedTaskManager* taskPool, float threshold, bool async)
    : m_smoothing(project.GetVoxelSize(), threshold), m_distanceField(project.GetVoxelSize(), threshold),
      m_climber(project.GetVoxelSize(),
                glm::max(glm::vec3(ConfigManager::GetFloatVariable("autoCountKernel")) / project.GetVoxelSize(),
                         glm::vec3(1.0f))),
      m_octree(octree), m_countingPoints(countingPoints), m_taskPool(taskPool), m_regionMin(regionMin),
      m_regionMax(regionMax), m_async(async),
      m_startTime(static_cast<int64_t>(QX::GetTimeMicroseconds()))
{
    m_blockSize = project.GetBlockSize();
    m_voxelSize = project.GetVoxelSize();
    m_shape.dims = project.GetProjectDimensions();
    m_shape.pyramidHeight = project.GetPyramidHeight();
    m_shape.treeK = project.GetTreeK();
    if (m_regionMin == glm::vec3(0.0f) && m_regionMax == glm::vec3(0.0f))
    {
        // The project frame has its origin at the volume's centre, so the whole volume runs from
        // minus half to plus half its dimensions.
        m_regionMin = -m_shape.dims * 0.5f;
        m_regionMax = m_shape.dims * 0.5f;
    }
    // Smoothing uses the clamped kernel kept by the climber, so both work at the same size.
    m_smoothing.SetKernel(m_climber.GetKernel());
    m_smoothing.SetChannel(ConfigManager::GetIntVariable("autoCountChn"));
}

AutoCounterDisField::~AutoCounterDisField() = default;

// Walks down from the root, halving the box at each level, for as long as one child still holds
// the whole tile. The local box is divided by the level's scale: in an eight-way tree, a tile 400
// units from the node's corner at a node two levels above the finest gets a local minimum of 100.
AutoCounterDisField::NodeBox AutoCounterDisField::FindNodeForBox(const TreeShape& shape, const glm::vec3& tileMin,
                                                                 const glm::vec3& tileMax)
{
    NodeBox node;
    glm::vec3 lo = -shape.dims * 0.5f;
    glm::vec3 hi = shape.dims * 0.5f;
    const int axes = shape.treeK == 4 ? 2 : 3;
    while (node.level < shape.pyramidHeight)
    {
        const glm::vec3 mid = (lo + hi) * 0.5f;
        bool found = false;
        for (int j = 0; j < shape.treeK && !found; ++j)
        {
            glm::vec3 childLo = lo;
            glm::vec3 childHi = hi;
            for (int c = 0; c < axes; ++c)
            {
                // Bit c of the child index selects the upper half on axis c: j = 5 is upper in x
                // and z, lower in y.
                if (j & (1 << c))
                    childLo[c] = mid[c];
                else
                    childHi[c] = mid[c];
            }
            if (glm::all(glm::lessThanEqual(childLo, tileMin)) && glm::all(glm::lessThanEqual(tileMax, childHi)))
            {
                // Ids number the tree level by level with the root as 0. With eight children,
                // child 3 of the root is 4 and child 0 of that node is 33; ToParentNode inverts
                // this, as (33 - 1) / 8 = 4.
                node.id = node.id * shape.treeK + j + 1;
                node.level += 1;
                lo = childLo;
                hi = childHi;
                found = true;
            }
        }
        // A tile that straddles a midplane fits into no child, so the current node is the deepest
        // one.
        if (!found)
            break;
    }
    const glm::vec3 scale = LevelScale(shape.treeK, shape.pyramidHeight - node.level);
    node.localMin = (tileMin - lo) / scale;
    node.localMax = (tileMax - lo) / scale;
    return node;
}

AutoCounterDisField::NodeBox AutoCounterDisField::ToParentNode(const TreeShape& shape, const NodeBox& node)
{
    if (node.id <= 0 || node.level <= 0)
        return node;
    NodeBox parent = node;
    const int e = (node.id - 1) % shape.treeK;
    // In local units a node has this same size at every level, because its box and its scale both
    // double on the way up.
    const glm::vec3 span = shape.dims * std::ldexp(1.0f, -shape.pyramidHeight);
    const int axes = shape.treeK == 4 ? 2 : 3;
    for (int c = 0; c < axes; ++c)
    {
        // The child's place in the parent is added before halving. With a span of 256, a local
        // minimum of 0 in an upper child becomes 128 in the parent.
        const float bit = (e >> c) & 1 ? 1.0f : 0.0f;
        parent.localMin[c] = (node.localMin[c] + bit * span[c]) / 2.0f;
        parent.localMax[c] = (node.localMax[c] + bit * span[c]) / 2.0f;
    }
    parent.id = (node.id - 1) / shape.treeK;
    parent.level = node.level - 1;
    return parent;
}

std::vector<AutoCounterDisField::VoxelBox> AutoCounterDisField::PlanTiles(const glm::ivec3& start,
                                                                          const glm::ivec3& extent,
                                                                          const glm::ivec3& blockSize)
{
    // Per axis, the runs [lo, hi) of the region.
    std::vector<std::pair<int, int>> runs[3];
    for (int c = 0; c < 3; ++c)
    {
        const int tile = std::min(extent[c], k_maxTile);
        const int b = std::max(blockSize[c], 1);
        for (int o = 0; o < extent[c];)
        {
            const int lo = start[c] + o;
            const int hi = std::min(lo + tile, start[c] + extent[c]);
            // Integer division rounds towards zero, which would put voxels -1 and 1 into the same
            // block; this rounds down, so a region starting before the volume's corner still gets
            // its block index right.
            auto floorDiv = [](int v, int d) { return v >= 0 ? v / d : -((-v + d - 1) / d); };
            const int crossed = floorDiv(hi - 1, b) - floorDiv(lo, b);
            // When the run crosses one block boundary, this takes off the part beyond it. With
            // blocks of 256, a start of 100 and an extent of 300, the first run would be [100,
            // 356) and is cut by 100 to [100, 256); the next is [256, 400).
            const int cut = hi - crossed * ((((hi - 1) % b) + b) % b + 1);
            runs[c].push_back({lo, cut});
            o = cut - start[c];
        }
    }
    std::vector<VoxelBox> tiles;
    for (const auto& x : runs[0])
        for (const auto& y : runs[1])
            for (const auto& z : runs[2])
                tiles.push_back({glm::ivec3(x.first, y.first, z.first), glm::ivec3(x.second, y.second, z.second)});
    return tiles;
}

VolumeTexture* AutoCounterDisField::ResidentTexture(int32_t id) const
{
    OctreeDriver::Node* node = m_octree ? m_octree->GetNodeByID(id) : nullptr;
    if (!node)
        return nullptr;
    // A loaded texture alone is not enough: its tag must also equal the octree's current frame.
    const bool current = node->ready && node->texture.IsLoaded() &&
                         node->texture.tag == static_cast<uint32_t>(m_octree->GetFrame());
    return current ? &node->texture : nullptr;
}

void AutoCounterDisField::Run()
{
    if (m_async)
    {
        // The lock guards the points and the finished count, which the climbing tasks also write.
        std::lock_guard<std::mutex> guard(m_lock);
        m_points.clear();
        m_totalTiles = 0;
        m_finishedTiles = 0;
        m_startedTiles = 0;
    }
    const bool lowRes = ConfigManager::GetBoolVariable("autoCountUseLowRes");
    glm::ivec3 extent;
    glm::ivec3 start;
    for (int c = 0; c < 3; ++c)
    {
        extent[c] = static_cast<int>((m_regionMax[c] - m_regionMin[c]) / m_voxelSize[c]);
        // Shifts from the centred project frame to voxel indices counted from the volume's minimum
        // corner: with dimensions of 1000, a region minimum of -200 and voxels of 0.5, the start
        // is voxel 600.
        start[c] = static_cast<int>((m_shape.dims[c] / 2.0f + m_regionMin[c]) / m_voxelSize[c]);
    }
    const std::vector<VoxelBox> boxes =
        PlanTiles(start, glm::max(extent, glm::ivec3(0)), m_blockSize);
    if (boxes.empty())
    {
        // Nothing to count: the empty result goes out at once and the bar
        // can close.
        m_climber.MergePoints({});
        m_settled = true;
        Deliver({});
        return;
    }
    // Must be set before the first callback is queued, since ClimbAsync recognises the last tile
    // by comparing its count with this total.
    if (m_async)
        m_totalTiles = static_cast<int>(boxes.size());

    // The streaming may not hold the root (a fixed level on show, or no
    // frame drawn yet), yet a tile without a resident block counts on it:
    // it is read here, once, as the streaming reads it.
    bool rootTried = false;
    for (const VoxelBox& box : boxes)
    {
        const glm::vec3 tileMin = glm::vec3(box.lo) * m_voxelSize - m_shape.dims * 0.5f;
        const glm::vec3 tileMax = glm::vec3(box.hi) * m_voxelSize - m_shape.dims * 0.5f;
        NodeBox node = FindNodeForBox(m_shape, tileMin, tileMax);
        // Each step up trades resolution for a block that is on hand. With the low-resolution
        // setting the walk goes straight to the root, and it ends there even when the root is not
        // resident.
        while ((lowRes || !ResidentTexture(node.id)) && node.level > 0)
            node = ToParentNode(m_shape, node);
        if (node.level == 0 && !rootTried && m_octree && !ResidentTexture(node.id))
        {
            rootTried = true;
            if (!m_octree->LoadRootBlock())
                Print(PRINT_WARNING, "The automatic count could not read the volume's root block");
        }

        CountTile tile;
        tile.nodeId = node.id;
        tile.centre = (tileMin + tileMax) * 0.5f;
        tile.scale = LevelScale(m_shape.treeK, m_shape.pyramidHeight - node.level);
        for (int c = 0; c < 3; ++c)
        {
            tile.offset[c] = std::round(node.localMin[c] / m_voxelSize[c]);
            const int end = static_cast<int>(std::round(node.localMax[c] / m_voxelSize[c]));
            // Rounds the size up to a multiple of 4: 101 becomes 104, and 100 stays.
            tile.size[c] = ((end - static_cast<int>(tile.offset[c])) + 3) & ~3;
        }

        if (m_async)
        {
            std::shared_ptr<AutoCounterDisField> self = shared_from_this();
            // The tile is captured by value because the loop variable is gone by the time the
            // callback runs.
            m_taskPool->AddCallback(new std::function<void()>([self, tile]() { self->ProcessTileAsync(tile); }));
            continue;
        }
        std::shared_ptr<VolumeTexture> texture;
        std::shared_ptr<Raster> field = FieldOfTile(tile, texture);
        if (!field)
            continue;
        m_climber.SetTile(texture, field, tile.centre, tile.scale);
        const std::vector<glm::vec3> merged = m_climber.ClimbOnGpu();
        // Clearing the tile drops the climber's hold on the texture and field before the next tile
        // allocates its own.
        m_climber.SetTile(nullptr, nullptr, glm::vec3(0.0f), glm::vec3(1.0f));
        if (m_countingPoints)
            m_countingPoints->InsertTempPoints(merged, {m_regionMin, m_regionMax});
    }
    if (!m_async)
    {
        // The points were inserted tile by tile above, so the empty delivery only turns on their
        // drawing and marks the count as delivered.
        m_settled = true;
        Deliver({});
    }
}

float AutoCounterDisField::GetProgress()
{
    if (m_settled)
        return 1.0f;
    const int total = m_totalTiles.load();
    const float tiles = total > 0 ? static_cast<float>(m_startedTiles.load()) / static_cast<float>(total) : 0.0f;
    // Started tiles fill the first fifth of the bar and the merge the rest: 5 of 10 tiles started
    // with no merge yet gives 0.1.
    return tiles * 0.2f + m_climber.GetMergeProgress() * 0.8f;
}

std::shared_ptr<Raster> AutoCounterDisField::FieldOfTile(const CountTile& tile,
                                                         std::shared_ptr<VolumeTexture>& texture)
{
    // The node is looked up by id again because in an asynchronous run frames can pass between
    // queueing the tile and this call.
    OctreeDriver::Node* node = m_octree ? m_octree->GetNodeByID(tile.nodeId) : nullptr;
    if (!node)
        return nullptr;
    m_smoothing.SetRegion(glm::ivec3(tile.offset), tile.size, tile.scale);
    m_smoothing.SetInput(&node->texture);
    texture = std::make_shared<VolumeTexture>();
    texture->Init();
    m_smoothing.SetOutput(texture);
    std::shared_ptr<Raster> field = m_smoothing.Process();
    if (field)
    {
        m_distanceField.SetTexture(texture);
        m_distanceField.SetRaster(field);
        field = m_distanceField.Process();
    }
    // Both filters are released even when smoothing failed, since the next tile uses the same
    // objects.
    m_smoothing.Release();
    m_distanceField.Release();
    return field;
}

// Does the texture work in the callback and hands only the raster to the worker, which climbs
// without the texture.
void AutoCounterDisField::ProcessTileAsync(const CountTile& tile)
{
    std::shared_ptr<VolumeTexture> texture;
    const std::shared_ptr<Raster> field = FieldOfTile(tile, texture);
    // A tile whose passes did not run still finishes, without candidates,
    // so the count is delivered.
    const Raster copy = field ? *field : Raster();
    std::shared_ptr<AutoCounterDisField> self = shared_from_this();
    const glm::vec3 centre = tile.centre;
    const glm::vec3 scale = tile.scale;
    m_taskPool->AddTask(new TaskManager::Task(
        [self, copy, centre, scale](std::function<void()>&) { self->ClimbAsync(copy, centre, scale); }));
}

void AutoCounterDisField::ClimbAsync(const Raster& field, const glm::vec3& centre, const glm::vec3& scale)
{
    m_startedTiles.fetch_add(1);
    // The climb runs outside the lock so that tiles can climb in parallel; only adding the results
    // is serialised.
    const std::vector<glm::vec3> candidates = m_climber.ClimbTile(field, centre, scale);
    std::lock_guard<std::mutex> guard(m_lock);
    m_points.insert(m_points.end(), candidates.begin(), candidates.end());
    m_finishedTiles += 1;
    // The count is raised under the lock, so exactly one task sees it reach the total and does the
    // merge. GetProgress does not take this lock and can report during the merge.
    if (m_finishedTiles != m_totalTiles.load())
        return;
    Print(PRINT_INFO, "%d points before filtering", static_cast<int>(m_points.size()));
    std::vector<glm::vec3> merged = m_climber.MergePoints(m_points);
    Print(PRINT_INFO, "%d points after filtering", static_cast<int>(merged.size()));
    // The points go to the manager on the main thread, where they are drawn.
    std::shared_ptr<AutoCounterDisField> self = shared_from_this();
    m_taskPool->AddCallback(new std::function<void()>([self, merged]() { self->Deliver(merged); }));
}

void AutoCounterDisField::Deliver(const std::vector<glm::vec3>& points)
{
    if (m_countingPoints)
    {
        if (!points.empty())
            m_countingPoints->InsertTempPoints(points, {m_regionMin, m_regionMax});
        m_countingPoints->SetDrawTempPoints(true);
        m_countingPoints->SetDrawLastTempPoints(true);
    }
    // Set after the insertion, so whoever sees the flag finds the points already with the manager.
    m_delivered = true;
    Print(PRINT_INFO, "---------------------- time = %.2f s",
          static_cast<double>(static_cast<int64_t>(QX::GetTimeMicroseconds()) - m_startTime) * 0.000001);
}
