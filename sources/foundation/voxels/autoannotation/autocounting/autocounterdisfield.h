#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/autoannotation/autocounting/autocounter.h"
#include "foundation/voxels/autoannotation/autocounting/climber.h"
#include "foundation/voxels/imageprocessing/filters/distancefieldfilter.h"
#include "foundation/voxels/imageprocessing/filters/separableconvfilter.h"
#include "projectfileio/project/project.h"

class CountingPointManager;
class OctreeDriver;
class PacedTaskManager;
class VolumeTexture;

// Counts the objects of a region box tile by tile: each tile's resident
// block is smoothed and turned into a distance field on the card, climbers
// find the field's summits, and the candidates of all tiles merge into one
// counting point per object, delivered as the manager's temporary points.
//
// Asynchronous runs serve one tile per frame from the pool's main-thread
// callbacks and climb on its workers; the callbacks and tasks hold the
// counter by shared pointer, so it must be made with std::make_shared.
class ORV_API AutoCounterDisField : public AutoCounter, public std::enable_shared_from_this<AutoCounterDisField>
{
public:
    // What the tree walk needs of the project.
    struct TreeShape
    {
        glm::vec3 dims{1.0f};
        int pyramidHeight = 0;
        int treeK = 8;
    };
    // A node of the tree and a box in its local frame (project-frame units
    // at the node's level, from the node's minimum corner).
    struct NodeBox
    {
        int32_t id = 0;
        int level = 0;
        glm::vec3 localMin{0.0f};
        glm::vec3 localMax{0.0f};
    };
    // A tile's voxels at full resolution, [lo, hi).
    struct VoxelBox
    {
        glm::ivec3 lo{0};
        glm::ivec3 hi{0};
    };

    // regionMin, regionMax: the box to count in the project frame; all six
    // zero counts the whole volume. threshold: normalised, 0 to 1.
    AutoCounterDisField(OctreeDriver* octree, ProjectIO::Project project, const glm::vec3& regionMin,
                        const glm::vec3& regionMax, CountingPointManager* countingPoints, PacedTaskManager* taskPool,
                        float threshold, bool async);
    ~AutoCounterDisField() override;

    void Run() override;
    float GetProgress() override;
    bool IsDelivered() const override { return m_delivered; }

    // The deepest node whose box holds the tile box (project frame).
    static NodeBox FindNodeForBox(const TreeShape& shape, const glm::vec3& tileMin, const glm::vec3& tileMax);
    // The same box in the parent's frame; the root stays the root.
    static NodeBox ToParentNode(const TreeShape& shape, const NodeBox& node);
    // The tiles of the region starting at voxel start with that extent, x in
    // the outer loop and z in the inner: at most 256 voxels a side, cut back
    // to block boundaries, without gaps or overlap.
    static std::vector<VoxelBox> PlanTiles(const glm::ivec3& start, const glm::ivec3& extent,
                                           const glm::ivec3& blockSize);

    const glm::vec3& GetRegionMin() const { return m_regionMin; }
    const glm::vec3& GetRegionMax() const { return m_regionMax; }
    const glm::vec3& GetKernel() const { return m_climber.GetKernel(); }
    bool IsAsync() const { return m_async; }
    float GetThreshold() const { return m_smoothing.threshold; }

private:
    struct CountTile
    {
        glm::ivec3 size{0};
        glm::vec3 offset{0.0f};
        glm::vec3 scale{1.0f};
        int32_t nodeId = 0;
        glm::vec3 centre{0.0f};
    };

    // Smoothing and distance field of one tile on the card; null when a
    // pass did not run.
    std::shared_ptr<Raster> FieldOfTile(const CountTile& tile, std::shared_ptr<VolumeTexture>& texture);
    void ProcessTileAsync(const CountTile& tile);
    void ClimbAsync(const Raster& field, const glm::vec3& centre, const glm::vec3& scale);
    // Main thread: the result becomes the manager's temporary points.
    void Deliver(const std::vector<glm::vec3>& points);
    // The node's texture when it holds a block of the shown frame.
    VolumeTexture* ResidentTexture(int32_t id) const;

    SeparableConvFilter m_smoothing;
    DistanceFieldFilter m_distanceField;
    Climber m_climber;
    OctreeDriver* m_octree = nullptr;
    CountingPointManager* m_countingPoints = nullptr;
    PacedTaskManager* m_taskPool = nullptr;

    std::mutex m_lock;
    std::vector<glm::vec3> m_points;
    std::atomic<int> m_totalTiles{1};
    int m_finishedTiles = 0;
    std::atomic<int> m_startedTiles{0};
    // Runs without a tile part to report: synchronous, or no tile at all.
    std::atomic<bool> m_settled{false};
    // Set on the main thread once the points reached the manager.
    std::atomic<bool> m_delivered{false};

    glm::vec3 m_regionMin{0.0f};
    glm::vec3 m_regionMax{0.0f};
    glm::ivec3 m_blockSize{256};
    TreeShape m_shape;
    glm::vec3 m_voxelSize{1.0f};
    bool m_async = true;
    int64_t m_startTime = 0;
};
