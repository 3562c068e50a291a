#pragma once

// The shared state of a conversion (see conversiondriver.h). Tasks refer to
// it by plain pointer: it outlives them, since every run waits for its pool
// before it returns and the last handle waits for the run.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <glm/glm.hpp>

#include "foundation/voxels/conversion/blockaddressing.h"
#include "foundation/voxels/conversion/conversionsizing.h"
#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/project/project.h"
#include "taskmanager/taskmanager.h"

class ConversionDriverImpl
{
public:
    explicit ConversionDriverImpl(bool mask);
    ~ConversionDriverImpl();

    void Start();
    void AddTimepoint();
    void AddImageFragment(const Raster& fragment, const glm::mat4& transform, int timepoint);
    void Process(int node, int depth, glm::ivec3 offset, int frame);
    void ProcessImagePlaneWise(int frame);
    // The leaves of a time point by the input's path, then, once they are
    // written, its parents (see BuildLevels).
    void ConvertTimepoint(int frame, bool mask, bool keep);
    // The parents of a time point, depth by depth from the leaves up. mask:
    // the label vote instead of the average; keep: the parents also enter
    // the project's block cache.
    void BuildLevels(int frame, bool mask, bool keep);

    // The tasks.
    void ReadLeaf(DataProvider input, ProjectIO::Project output, glm::ivec3 offset, int frame, int node);
    void ReadPlane(Raster slab, uint64_t planeBytes, int frame, int j, int layer, int halvings, int rows,
                   int rowSlab);
    void CropLeaf(Raster slab, uint64_t bytesPerVoxel, int column, int row, const LeafTable* table, int count,
                  int rowSlab, int layer, int frame);
    struct ParentJob;
    // Queues the halving of a parent's eight children; the job says how.
    void QueueParent(const std::shared_ptr<ParentJob>& job, int slots);
    // How many parents may be open at once under the output's budget.
    int ParentSlots();
    // Parents being built at once: each holds its block and budget until
    // its last child is halved, so only a few may be open at a time.
    void OpenParentSlot(int slots);
    void CloseParentSlot();
    // Halves child i of a parent into its octant of the parent; the last of
    // the eight hands the parent to the project.
    void HalveChild(const std::shared_ptr<ParentJob>& job, int i);

    // A new run: no error, nothing cancelled.
    void BeginRun();
    // The run's block size, height, padded extent and node count.
    void UseGeometry(const ConversionSizing::Geometry& geometry);
    // Records the first reason a run fails and stops the work still queued.
    void Fail(const std::string& reason);
    // Fails the run before any work and ends it.
    void Refuse(const std::string& reason);
    // Whether the input holds a readable volume; refuses the run otherwise.
    bool CheckInput();
    bool Cancelled() const { return m_cancel.load(std::memory_order_relaxed); }
    void AddProgress(int units);
    void SetOverhang(int node, const glm::ivec3& overhang);
    glm::ivec3 GetOverhang(int node);
    // A leaf at this offset (full-resolution voxels) reaching beyond the
    // image gets its overhang recorded.
    void RecordLeafOverhang(int node, const glm::ivec3& offset);
    // Checks that the output's budget can ever grant what the tasks ask
    // for; slabBytes is held while plane and leaf tasks run.
    bool CheckBudget(uint64_t slabBytes, uint64_t planeBytes);
    Raster::DataType RasterType() const;
    // Raw bytes of half a block.
    uint64_t HalfBytes() const;
    // Raw bytes of one block of the run's voxel type, rows padded to 4.
    uint64_t WholeBlockBytes() const;

    DataProvider m_input;
    std::optional<ProjectIO::Project> m_output;
    TaskManager m_taskManager;
    glm::ivec3 m_blockSize{0};
    glm::ivec3 m_imageSize{0};
    glm::ivec3 m_paddedSize{0};
    int m_pyramidHeight = 0;
    int m_blockCountPerFrame = 0;
    std::shared_ptr<std::thread> m_thread;
    int m_totalWork = 1;
    std::atomic<int> m_doneWork{0};
    std::atomic<float> m_percentage{0.0f};
    std::atomic<uint64_t> m_startTime{0};
    std::map<int, glm::ivec3> m_overhang;
    std::atomic<bool> m_isMask{false};
    // The voxel type of the blocks of the current run.
    Raster::DataType m_rasterType = Raster::R8;
    uint64_t m_bytesPerVoxel = 1;

    std::mutex m_overhangMutex;
    // A limit set by the host, re-applied after Init replaces the budget.
    std::atomic<uint64_t> m_ramLimit{0};
    std::atomic<bool> m_cancel{false};
    mutable std::mutex m_errorMutex;
    std::string m_error;
    std::mutex m_parentMutex;
    std::condition_variable m_parentDone;
    int m_openParents = 0;
    // The last run's slab, for the record.
    ConversionSizing::Slab m_lastSlab;
};
