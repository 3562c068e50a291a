#pragma once

// Regions of interest and masks of a project. Built so far: the private task
// pool, the plain state and the writing of mask records into the project's
// mask file (".ovk"), which the octree driver allocates.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

class BaseProject;
class Core;
class GeometryRenderer;
class OctreeDriver;
class TaskManager;

class ORV_API ROIManager
{
public:
    ROIManager(Core* core, bool attached);
    // Unless attached: the driver's index is written and every block it still
    // has to save is saved synchronously; then the pool stops.
    ~ROIManager();
    ROIManager(const ROIManager&) = delete;
    ROIManager& operator=(const ROIManager&) = delete;

    // The octree driver of the owning project (not owned; null detaches).
    void InjectOctreeDriver(OctreeDriver* driver);

    // The per-frame step: completions of the pool's jobs run here.
    void Update(GeometryRenderer* geometry, BaseProject* project);

    // The saved regions' records live in the project's store.
    void InjectDB(const ProjectIO::DBAccessor&)
    {
        // pending: foundation/roimanager
    }

    // The display colour of a mask id (r + 256 g + 65536 b + 16777216 a).
    uint32_t GetMaskColorByID(uint16_t) const
    {
        // pending: foundation/roimanager
        return 0;
    }

    // Mask records. Appends are always asynchronous and written in the order
    // queued; a save waits until no append is queued.
    void AppendMaskBlock(int frame, int block, uint64_t offset, uint64_t byteSize);
    // Reads the block's mask texture back (context thread) and saves it.
    void SaveMaskBlock(int block, bool async);
    void SaveMaskBlock(const Raster& raster, int block, bool async);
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
    void SetMaskID(uint16_t id) { m_maskID = id; }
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
    // The box in the project's 0 .. 1 volume coordinates (minimum, maximum);
    // the whole volume while no box is shown.
    std::pair<glm::vec3, glm::vec3> GetNormalizedRoiForMarchingCubes() const;
    // Makes a saved region current, or deselects (masks off, box reset) for
    // an id that is not in the list.
    void SelectRoiByID(int id);
    void SetDrawBoundingBox(bool draw) { m_drawBoundingBox = draw; }
    bool GetDrawBoundingBox() const { return m_drawBoundingBox; }
    void SetPerformRoi(bool perform) { m_performRoi = perform; }
    bool GetPerformRoi() const { return m_performRoi; }
    void SetNeedRunCountShader(bool need) { m_needCountShader = need; }
    // The flag, cleared.
    bool ResetNeedRunCountShader();

private:
    friend struct ROIManagerTestAccess;

    // Writes the voxels once no append is queued; false when they were not
    // written.
    bool RunSave(int block, uint64_t offset, const Raster& raster);
    // Main thread: a failed save keeps the block to save.
    void FinishSave(int block, bool saved);
    void AppendJob(int frame, uint64_t byteSize);

    Core* m_core = nullptr;
    OctreeDriver* m_driver = nullptr;
    std::unique_ptr<TaskManager> m_pool;
    bool m_shuttingDown = false;
    bool m_attached = false;
    uint16_t m_maskID = 1;
    glm::ivec2 m_colocChannels{0};
    bool m_showRoi = false;
    glm::vec3 m_roiMin{0.0f};
    glm::vec3 m_roiMax{0.0f};
    glm::vec3 m_roiDimensions{0.0f};
    bool m_performRoi = false;
    bool m_roiDrawn = false;
    bool m_locked = false;
    bool m_needCountShader = false;
    std::pair<bool, bool> m_menusDirty{true, true};
    int m_maskEditMode = 0;
    mutable std::mutex m_taskLock;
    std::mutex m_saveLock;
    std::mutex m_fileLock;
    int m_runningTasks = 0;
    int m_selectedRoiID = 0;
    int m_maskDilateChannel = 0;
    bool m_enableResizing = false;
    bool m_drawBoundingBox = true;
    bool m_segmentation2D = false;
    int m_adaptationChannel = 0;
    uint16_t m_pendingSaves = 0;
    std::deque<std::pair<int32_t, uint64_t>> m_appendQueue;
    // Appends taken off the queue whose record is not written yet.
    int m_appendsInFlight = 0;
    std::pair<int, bool> m_cachedMaskResolution{0, false};
};
