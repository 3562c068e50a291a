#pragma once

// Regions of interest and masks of a project: the current box (shown,
// dragged, stepped through 2-D slices, drawn every frame with its handles and
// kept in step with a session or a narration), the saved boxes of the
// project's store, the mask names, colours and undo pairs, masks filled from
// closed meshes, and the writing of mask records into the project's mask
// file (".ovk"), which the octree driver allocates.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

class BaseProject;
class Core;
class DenseVoxelRenderer;
class GeometryRenderer;
class ITransformation;
class OctreeDriver;
class RenderSchemes;
class TaskManager;
class VoxelProject;
namespace QX
{
class CollisionMesh;
}

class ORV_API ROIManager
{
public:
    // An axis-aligned box of floats.
    struct aabbf
    {
        glm::vec3 min{0.0f};
        glm::vec3 max{0.0f};
    };
    // One saved region; the store keeps it with its corners divided by the
    // project's voxel size.
    struct RoiMeta
    {
        int32_t id = 0;
        aabbf bb;
    };
    static size_t RoiMeta_size() { return sizeof(RoiMeta); }
    using dvrPtr = std::shared_ptr<DenseVoxelRenderer>;

    ROIManager(Core* core, bool attached);
    // Unless attached: the driver's index is written and every block it still
    // has to save is saved synchronously; then the pool stops.
    ~ROIManager();
    ROIManager(const ROIManager&) = delete;
    ROIManager& operator=(const ROIManager&) = delete;

    // The octree driver whose mask file the manager writes (not owned; null
    // detaches). Without a project in Core it also stands for the project's
    // driver, renderer and placement.
    void InjectOctreeDriver(OctreeDriver* driver);

    // The per-frame step: completions of the pool's jobs run here; the box
    // is drawn with its handles; the box is published when asked to, or else
    // the session's region items are taken in; the shown box goes to the
    // project's driver and renderer.
    void Update(GeometryRenderer* geometry, BaseProject* project);
    // Stores the world state again into the key frame under the key-frame
    // clock, while key frames are active.
    void UpdateKeyFrame();

    // The region items a session or a played narration delivered.
    struct SharedRoiItems
    {
        // The world state changed since the last frame.
        bool dirty = false;
        // MultiplayerClient::State and NarrationPlayer::GetState.
        int clientState = 0;
        int narrationState = 0;
        // The shared box, whether the sender's box is a committed region,
        // and the mask display mode.
        glm::vec3 min{0.0f};
        glm::vec3 max{0.0f};
        bool committed = false;
        int32_t maskDisplayMode = 0;
        // The encoded mask-stroke and mask-texel lists (empty: none).
        std::string strokes;
        std::string texels;
    };
    // The lists that were taken (or refused) and are to be emptied.
    struct SharedRoiTaken
    {
        bool strokes = false;
        bool texels = false;
    };
    // Applies the items while the world state is dirty and a session is
    // connected or a narration plays (state 2 or 3); otherwise nothing. A
    // list that does not decode whole is dropped; a box with a corner that is
    // not finite is ignored.
    SharedRoiTaken ApplySharedState(const SharedRoiItems& items, BaseProject* project);

    // Paints the current mask id into every voxel of the renderer's paint
    // mask whose centre lies inside the closed mesh, on the pool; the next
    // Update after it makes roiBox the current, locked box and saves it as a
    // new region. voxelToMesh maps voxel (x, y, z, 1) to the mesh's
    // coordinates; its first column is also the direction of the test rays.
    // Ignored while another mask job runs. The caller keeps the mesh alive,
    // and leaves it and the paint mask alone, while GetHasRunningTasks is
    // true; the renderer is kept alive by the job.
    void MeshToMask(const aabbf& roiBox, const aabbf& volumeBox, const glm::mat4& voxelToMesh, dvrPtr renderer,
                    const QX::CollisionMesh* mesh);

    // Binds the store and loads the saved regions (replacing those in
    // memory), and, outside demo mode and a connected session, the mask
    // names and the stored colour map.
    void InjectDB(const ProjectIO::DBAccessor& db);

    // Saved regions.
    // The current box as a new region (ids count up from 1, or down from -1
    // with negativeId), selected; an all-zero box is refused.
    void SaveRoiMeta(bool negativeId = false);
    // An n.x by n.y by n.z grid of boxes over the current project's volume,
    // each reaching a tenth of a cell below and two tenths above its cell.
    void CreateProofreadingROIs(const glm::ivec3& divisions);
    // keepRecord leaves the stored box (its mask record always goes).
    void EraseROI(int id, bool keepRecord);
    // Makes a saved region current, or deselects for an id not in the list.
    void SelectRoiByID(int id);
    // Shows a saved region with masks at the fixed coarsest level.
    void PreviewRoiByID(int id);
    // Clears the current box, the unsaved paint and the shared box.
    void ResetROI();
    // Bytes of the box's voxels over all frames of the current project (id 0:
    // the current box); 0 without channels or for an unknown id.
    uint64_t GetROIDataSize(int id, int channels);
    // "%.2f" and a unit (" B", " KB", " MB", " GB", " TB") after a blank.
    static std::string ConvertROIDataSizeToString(uint64_t bytes);
    std::vector<RoiMeta> GetRoiList() const { return m_roiList; }
    int GetROICount() const { return m_roiCount; }

    // Box editing: one highlighted corner and edge per hand.
    void HighlightCorner(int index, bool hand) { m_highlightedCorner[hand ? 0 : 1] = index; }
    void HighlightEdge(int index, bool hand) { m_highlightedEdge[hand ? 0 : 1] = index; }
    int GetHighlightedCornerIndex(bool hand) const { return m_highlightedCorner[hand ? 0 : 1]; }
    int GetHighlightedEdgeIndex(bool hand) const { return m_highlightedEdge[hand ? 0 : 1]; }
    std::vector<glm::vec3> GetRoiCorners() const { return m_corners; }
    std::vector<std::pair<glm::vec3, glm::vec3>> GetRoiEdges() const { return m_edges; }
    // Stretches the box with the hand's highlighted corner; point is clamped
    // to the project box in place.
    void DragCorner(glm::vec3& point, bool hand);
    // Moves the box so that the hand's highlighted edge is centred on point
    // (clamped in place so the box stays inside the project box).
    void DragEdge(glm::vec3& point, bool hand);
    // 2-D segmentation along the axis "imagingPlaneFor2DSegmentation".
    unsigned Get2DSegmentationSliceCount() const;
    unsigned Get2DSegmentationSliceNumber() const { return static_cast<unsigned>(m_segmentation2DSlice); }
    void Set2DSegmentationSlice(unsigned slice);
    // Fits the box to one voxel layer at the current slice.
    void Perform2DSegmentationSlice();
    // A shown box at least two voxels thick on every axis, or a hidden box.
    bool IsRoiValid() const;
    // The box in the project's 0 .. 1 volume coordinates; the whole volume
    // while no box is shown.
    aabbf GetNormalizedRoiForMarchingCubes() const;

    // Masks.
    // The stored name, or the id in decimal.
    std::string GetMaskNameByID(uint16_t id) const;
    void UpdateExistingMaskName(int id, const std::string& name);
    // The next id the mask octree does not use, searched from `from`; a name
    // left over from a deleted mask of that id is dropped.
    uint16_t GetNextUnusedMaskID(uint16_t from);
    // RGBA8, red in the lowest byte; 0 for an id outside the table.
    uint32_t GetMaskColorByID(uint16_t id) const;
    void SetMaskColorByID(uint32_t color, uint16_t id);
    // "rrggbbff", empty for an id outside the table.
    std::string GetMaskColorHexStringByID(uint16_t id) const;
    // Refused: x 0, x equal to y, or the pair on top already.
    void PushUndoIdPair(const glm::uvec2& pair);
    // (0, 0) when empty.
    glm::uvec2 PopUndoIdPair();
    void ClearUndoIdPairs() { m_undoIdPairs.clear(); }
    // Discards the unsaved paint.
    void ResetCurrentMask();
    // The mask cut to the voxels whose image value lies in the active
    // render's "u_threshold" window; unchanged (with a log line) without a
    // window or with an image that does not cover the mask.
    static Raster ThresholdMask(Raster mask, Raster image, ProjectIO::DBAccessor db);

    // Mask records. Appends are always asynchronous and written in the order
    // queued; a save waits until no append is queued.
    void AppendMaskBlock(int frame, int block, uint64_t offset, uint64_t byteSize);
    // Reads the block's mask texture back (context thread) and saves it.
    void SaveMaskBlock(int block, bool async);
    void SaveMaskBlock(const Raster& raster, int block, bool async);
    // A mask job (append, save or mesh) or its completion is outstanding.
    bool GetHasRunningTasks() const;
    // Runs the queued jobs to their end (the completions wait for Update).
    void WaitForTasks();

    // Plain state.
    int GetAdaptationChannel() const { return m_adaptationChannel; }
    void SetAdaptationChannel(int channel) { m_adaptationChannel = channel; }
    std::pair<bool, bool> GetAreMenusDirty() const { return m_menusDirty; }
    void SetAreMenusDirty(bool first, bool second) { m_menusDirty = {first, second}; }
    std::pair<int, bool> GetCachedMaskResolutionSettings() const { return m_cachedMaskResolution; }
    void CacheMaskResolutionSettings(int mode, bool fixed) { m_cachedMaskResolution = {mode, fixed}; }
    glm::ivec2 GetColocChannels() const { return m_colocChannels; }
    // index 0 or 1; another index changes nothing.
    void SetColocChannels(int index, int channel);
    bool GetEnableResizingForMaskOctree() const { return m_enableResizing; }
    void SetEnableResizingForMaskOctree(bool enable) { m_enableResizing = enable; }
    bool GetIsRoiDrawn() const { return m_roiDrawn; }
    // Also leaves the 2-D segmentation mode.
    void SetIsRoiDrawn(bool drawn);
    bool GetIs2DSegmentationMode() const { return m_segmentation2D; }
    // Turning it on also turns resizing off.
    void SetIs2DSegmentationMode(bool on);
    bool GetLocked() const { return m_locked; }
    void SetLocked(bool locked) { m_locked = locked; }
    int GetMaskDilateChannel() const { return m_maskDilateChannel; }
    void SetMaskDilateChannel(int channel) { m_maskDilateChannel = channel; }
    int GetMaskEditMode() const { return m_maskEditMode; }
    void SetMaskEditMode(int mode) { m_maskEditMode = mode; }
    uint16_t GetMaskID() const { return m_maskID; }
    // Keeps the low 16 bits.
    void SetMaskID(int id) { m_maskID = static_cast<uint16_t>(id); }
    int GetSelectedRoiID() const { return m_selectedRoiID; }
    void SetSelectedRoiID(int id) { m_selectedRoiID = id; }
    bool GetShowRoi() const { return m_showRoi; }
    // Shows the current box: the driver streams only what it meets and the
    // renderer clips to it. Hiding hands the renderer the whole volume.
    void SetShowRoi(bool show);
    // The current box: corners ordered and clamped to the project box.
    void SetRoiBB(const glm::vec3& a, const glm::vec3& b, bool show = true);
    std::pair<glm::vec3, glm::vec3> GetRoiBB() const { return {m_roiMin, m_roiMax}; }
    glm::vec3 GetRoiDimensions() const { return m_roiDimensions; }
    // The current box's corners and extent, in the project's model units.
    glm::vec3 GetMin() const { return m_roiMin; }
    glm::vec3 GetMax() const { return m_roiMax; }
    glm::vec3 GetROIDimensions() const { return m_roiDimensions; }
    void SetDrawBoundingBox(bool draw) { m_drawBoundingBox = draw; }
    bool GetDrawBoundingBox() const { return m_drawBoundingBox; }
    void SetPerformRoi(bool perform) { m_performRoi = perform; }
    bool GetPerformRoi() const { return m_performRoi; }
    void SetNeedRunCountShader(bool need) { m_needCountShader = need; }
    // The flag, cleared.
    bool ResetNeedRunCountShader();

private:
    friend struct ROIManagerTestAccess;

    // What the operations act on: a project's driver, renderer, placement
    // and schemes, or the injected driver's without one.
    struct Scene
    {
        VoxelProject* project = nullptr;
        OctreeDriver* driver = nullptr;
        dvrPtr heldRenderer;
        DenseVoxelRenderer* renderer = nullptr;
        ITransformation* transformation = nullptr;
        RenderSchemes* schemes = nullptr;
    };
    // The attached project when attached, else Core's bound project.
    VoxelProject* OwnProject() const;
    // The attached project when attached, else Core's current project.
    VoxelProject* CurrentOrAttachedProject() const;
    VoxelProject* CurrentProject() const;
    Scene SceneOf(VoxelProject* project) const;
    // The project's voxel size, (1, 1, 1) without one.
    static glm::vec3 VoxelSizeOf(VoxelProject* project);
    // The point in the box's 0 .. 1 coordinates (0 on an axis where the box
    // is flat).
    static glm::vec3 NormaliseToBox(const glm::vec3& point, const glm::vec3& first, const glm::vec3& second);
    // The store's "voxelSize", (1, 1, 1) when absent.
    glm::vec3 StoredVoxelSize() const;
    void StoreRoi(const RoiMeta& roi, bool withMeta);
    void AddRoi(const RoiMeta& roi);
    const RoiMeta* FindRoi(int id) const;
    // Resets the count proofreader when the counting manager is idle.
    void ResetCountProofreader();
    // The corners and edges of the current box, as the drawing pass builds
    // them.
    void RebuildCornersAndEdges();
    void LoadMaskState();
    // The 8 corners and 12 edges of the shown box with their handles.
    void DrawBox(GeometryRenderer* geometry);
    // Step 5 of the update: the shown box to the driver and the renderer.
    void PassBoxOn(VoxelProject* project);
    // The mesh job's voxel loop; false when stopped by shutting down.
    bool FillFromMesh(Raster& raster, const glm::mat4& voxelToMesh, const QX::CollisionMesh& mesh,
                      uint16_t id) const;
    void FinishMeshToMask(const aabbf& roiBox, const aabbf& volumeBox, const dvrPtr& renderer);

    // Writes the voxels once no append is queued; false when they were not
    // written.
    bool RunSave(int block, uint64_t offset, const Raster& raster);
    // Main thread: a failed save keeps the block to save.
    void FinishSave(int block, bool saved);
    void AppendJob(int frame, uint64_t byteSize);

    Core* m_core = nullptr;
    ProjectIO::DBAccessor m_db;
    bool m_dbBound = false;
    OctreeDriver* m_driver = nullptr;
    glm::vec3 m_roiMax{0.0f};
    glm::vec3 m_roiMin{0.0f};
    glm::vec3 m_roiDimensions{0.0f};
    std::vector<glm::vec3> m_corners;
    std::vector<std::pair<glm::vec3, glm::vec3>> m_edges;
    uint16_t m_maskID = 1;
    // [0] the hand flag true, [1] false.
    int32_t m_highlightedCorner[2] = {-1, -1};
    int32_t m_highlightedEdge[2] = {-1, -1};
    std::unique_ptr<TaskManager> m_pool;
    // Read by the mesh job at every voxel, without a lock.
    std::atomic<bool> m_shuttingDown{false};
    glm::ivec2 m_colocChannels{0};
    bool m_attached = false;
    bool m_showRoi = false;
    bool m_performRoi = false;
    bool m_roiDrawn = false;
    bool m_locked = false;
    bool m_needCountShader = false;
    std::pair<bool, bool> m_menusDirty{true, true};
    std::deque<glm::uvec2> m_undoIdPairs;
    int m_maskEditMode = 0;
    mutable std::mutex m_taskLock;
    std::mutex m_saveLock;
    std::mutex m_fileLock;
    int m_runningTasks = 0;
    int32_t m_roiCount = 0;
    int32_t m_nextRoiID = 0;
    int32_t m_nextNegativeRoiID = -1;
    int m_selectedRoiID = 0;
    std::vector<RoiMeta> m_roiList;
    int m_maskDilateChannel = 0;
    bool m_enableResizing = false;
    bool m_drawBoundingBox = true;
    bool m_segmentation2D = false;
    int32_t m_segmentation2DSlice = 1;
    int m_adaptationChannel = 0;
    uint16_t m_pendingSaves = 0;
    std::deque<std::pair<int32_t, uint64_t>> m_appendQueue;
    // Appends taken off the queue whose record is not written yet.
    int m_appendsInFlight = 0;
    std::pair<int, bool> m_cachedMaskResolution{0, false};
    std::map<uint16_t, std::string> m_maskNames;
    std::vector<uint32_t> m_maskColors;
};

static_assert(sizeof(ROIManager::RoiMeta) == 28, "a saved region is 28 bytes");
