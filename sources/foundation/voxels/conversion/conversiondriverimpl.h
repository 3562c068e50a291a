#pragma once

// The shared state of a conversion (see conversiondriver.h). Tasks refer to
// it by plain pointer: it outlives them, since every run waits for its pool
// before it returns and the last handle waits for the run.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/conversion/blockaddressing.h"
#include "foundation/voxels/conversion/conversionsizing.h"
#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/project/project.h"
#include "taskmanager/taskmanager.h"

// Tasks still to finish, for a thread that waits for some tasks of a pool
// but not for all of them.
class Countdown
{
public:
    void Add()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_left;
    }
    void Done()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_left == 0)
            m_zero.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_zero.wait(lock, [this] { return m_left == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_zero;
    int m_left = 0;
};

// Block buffers of one size that a run hands round: a block given to the
// project comes back once compressed and halved, and the next leaves or
// parents take it instead of fresh memory, whose first use costs a fault
// per page. At most keep buffers wait for reuse.
class BlockBuffers : public std::enable_shared_from_this<BlockBuffers>
{
public:
    BlockBuffers(uint64_t bytes, size_t keep) : m_bytes(bytes), m_keep(keep) {}
    // A buffer of the size (null without memory): zero when fresh, and
    // zeroed when zero is set.
    std::shared_ptr<unsigned char> Get(bool zero);
    uint64_t Bytes() const { return m_bytes; }

private:
    void Keep(std::shared_ptr<unsigned char> buffer);

    const uint64_t m_bytes;
    const size_t m_keep;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<unsigned char>> m_free;
};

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
    // The leaves of a time point by the input's path and its parents: built
    // from their children in memory as the children are made when the
    // budget holds the parents being filled, else once the leaves are
    // written, read back depth by depth (see BuildLevels).
    void ConvertTimepoint(int frame, bool mask, bool keep);
    // The parents of a time point, depth by depth from the leaves up. mask:
    // the label vote instead of the average; keep: the parents also enter
    // the project's block cache.
    void BuildLevels(int frame, bool mask, bool keep);

    // The tasks.
    void ReadLeaf(DataProvider input, ProjectIO::Project output, glm::ivec3 offset, int frame, int node);
    // Reads plane j of a layer and copies the rows of a row-slab into the
    // leaves of that row-slab (column c, block row k: leaves[c + k * columns]).
    void ReadPlane(std::vector<Raster>& leaves, uint64_t planeBytes, int frame, int j, int layer, int rows,
                   int rowSlab, int columns);
    // A leaf whose planes are all read goes to the project (reservation: the
    // share its compression takes), and on into its parent when parents are
    // built in memory.
    void HandOverLeaf(Raster leaf, MemoryReservation reservation, int column, int row, const LeafTable* table,
                      int count, int rowSlab, int layer, int frame);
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

    // Parents built from their children in memory. Whether the budget
    // holds the slab, the parents being filled and the work beside them;
    // decides for the time point about to be converted and sets how many
    // parents may be open at once (m_parentLimit).
    bool ParentsFitInMemory(uint64_t slabBytes, bool planeWise);
    struct OpenParent;
    // A block just made (a leaf, or a parent just finished) is halved into
    // its octant of its parent; the eighth child finishes the parent, which
    // goes to the project and on into its own parent.
    void HalveIntoParent(const Raster& child, int node);
    // Opens every ancestor of node not open yet, root first: waits for one
    // of the m_parentLimit places, then reserves the parent's memory. Only
    // the thread that queues the leaves calls it, before it queues node:
    // a worker never waits for memory that only blocks still to be queued
    // could give back. False once the run is given up.
    bool OpenAncestors(int node);
    // The parent being filled at node p; null when it is not open.
    std::shared_ptr<OpenParent> FindOpenParent(int p);
    // A leaf handed to the project: on into its parent when parents are
    // built in memory.
    void LeafDone(const Raster& leaf, int node);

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
    // The finite samples of a float leaf at this offset that lie in the
    // image widen the run's range (GetSampleRange of the project).
    void RecordLeafRange(const Raster& leaf, const glm::ivec3& offset);
    // The run's range widened by the one the project holds already, into it.
    void StoreSampleRange(ProjectIO::Project& output, bool widen);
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
    std::mutex m_rangeMutex;
    // Lowest and highest finite float sample of the run's leaves (empty:
    // lowest above highest).
    glm::vec2 m_sampleRange{0.0f};
    // Workers of the run's pool: one per hardware thread unless set.
    unsigned m_workerCount = 0;
    unsigned WorkerCount() const
    {
        return m_workerCount != 0 ? m_workerCount : std::max(1u, std::thread::hardware_concurrency());
    }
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

    // The time point being converted: whether its parents are built in
    // memory, and how.
    std::atomic<bool> m_parentsInMemory{false};
    int m_levelFrame = 0;
    bool m_levelMask = false;
    bool m_levelKeep = false;
    std::mutex m_openMutex;
    std::map<int, std::shared_ptr<OpenParent>> m_openInMemory;
    // Signalled when a parent leaves m_openInMemory or the run is given up.
    std::condition_variable m_openClosed;
    // Most parents open at once: what the budget holds beside the work
    // that must go on while they wait for their children.
    size_t m_parentLimit = 0;
    // Buffers of the time point's blocks, handed round (see BlockBuffers).
    std::shared_ptr<BlockBuffers> m_blockBuffers;
    // A block of the run's type and size over a buffer of m_blockBuffers.
    Raster NewBlock(bool zero);
};
