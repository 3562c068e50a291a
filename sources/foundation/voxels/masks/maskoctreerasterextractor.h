#pragma once

// Mask ids of a project's mask octree (the ".ovk" of its current experiment)
// as 16-bit label rasters: any box at any level, filled in from coarser
// stored blocks where finer ones are missing; a box of labels written back
// into the stored blocks; the current project's mask inside its region of
// interest as a reader; and two background jobs, the TIFF export of masks
// and image channels and the copy of a mask file.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/project/maskoctreereader.h"
#include "projectfileio/project/project.h"
#include "qxframework/qxexport.h"

class Core;
class VoxelProject;

// What an export did: files written and failed, whether it was cancelled,
// and why it did not start (empty when it ran).
struct ORV_API MaskExportResult
{
    int written = 0;
    int failed = 0;
    bool cancelled = false;
    std::string refused;

    bool Succeeded() const { return refused.empty() && failed == 0 && !cancelled; }
};

class ORV_API MaskOctreeRasterExtractor : public IReader
{
public:
    // core may be null: the extractor then reads the projects it is given.
    explicit MaskOctreeRasterExtractor(const Core* core);
    ~MaskOctreeRasterExtractor() override;
    MaskOctreeRasterExtractor(const MaskOctreeRasterExtractor&) = delete;
    MaskOctreeRasterExtractor& operator=(const MaskOctreeRasterExtractor&) = delete;

    // Opens the mask reader on the core's current project; true when its
    // mask file holds blocks. False without a current project.
    bool InitAsReader();

    // --- Reading the current project's mask inside its region of interest.
    // The level is ignored.
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame, int level) override;
    // offset from the region's first voxel; empty without a current project.
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    // The region's extent in voxels, rounded up; zero without a project.
    glm::ivec3 GetSize() const override;
    int GetFrameCount() const override;
    ProjectIO::DataType GetDataType() const override;
    ProjectIO::Channels GetChannelsCount() const override;
    bool HasSupportOfArbitraryReads() const override;
    uint64_t GetBytesPerVoxel() const override;
    int GetResolutionLayersCount() const override;
    int GetVolumeCount() const override;
    void SetSelectedVolume(int volume) override;
    std::string GetWindowString() const override;
    std::string GetContrastString() const override;
    HDF5Reader* GetNativeHDF5Reader() override;
    std::string GetVoxelUnit() const override;
    OpticalModel GetDefaultOpticalModel() const override;

    // Mask ids of the box [offset, offset + size) (full-resolution voxels)
    // of one time point sampled at level (0 the root, the pyramid height
    // full resolution): trunc(size / scale) voxels per axis. Where the
    // level's block is not stored, its nearest stored ancestor is
    // up-sampled; voxels no block covers are 0. Without an open reader one
    // is opened on project.
    Raster GetCustomBlock(ProjectIO::Project project, int frame, int level, const glm::vec3& offset,
                          const glm::vec3& size);
    // Writes raster (mask ids at level) into the stored blocks of the box at
    // offset, saving each through the project's region-of-interest manager,
    // and adds each written block's path to touched. A block stored only at
    // a coarser level is reported and left unchanged. Only the time point
    // the project shows can be written.
    void PutCustomBlock(VoxelProject* project, int frame, int level, const glm::vec3& offset, Raster raster,
                        std::set<uint64_t>& touched);

    void SetIsStereology(bool stereology) { m_isStereology = stereology; }
    // Image channels as the source gave them: what the conversion added to
    // signed samples ("sampleOffset", or DICOM's shift by its smallest value
    // and the widening of 12-bit samples, "DCMBiasAndScale") taken off again,
    // signed sources written as signed integers. Off, the stored samples are
    // written, as tools that undo the shift themselves expect.
    void SetWriteSourceValues(bool source) { m_writeSourceValues = source; }
    void SetShouldCancel(bool cancel) { m_shouldCancel = cancel; }

    // Queues the export of the box (offset, size; size 0 for the whole
    // image) of project into folder: mask ids to folder/"Mask", the listed
    // image channels to folder/"Image", one file per slice (one per time
    // point of a time series), each "<project name>_C-0_Z-00000.tiff"
    // (C-1 for the image). The job reads through a mask reader of its own.
    // A request that cannot run (folder, box, channels, name) is refused
    // before anything is written; the result says so.
    std::shared_future<MaskExportResult> ExportTiffFile(ProjectIO::Project project, const std::string& folder,
                                                        std::vector<int> channels, bool exportMask = true,
                                                        glm::ivec3 offset = glm::ivec3(0),
                                                        glm::ivec3 size = glm::ivec3(0));
    // Why ExportTiffFile would refuse the request (empty when it would not);
    // a size of 0 becomes the whole image from the origin, as there.
    static std::string CheckExport(ProjectIO::Project project, const std::string& folder,
                                   const std::vector<int>& channels, glm::ivec3& offset, glm::ivec3& size);
    // Queues a copy of the mask file source to destination, which must not
    // exist: streamed in 32,768-byte chunks into a temporary file that takes
    // the destination's name, exclusively, only when complete. False when
    // refused, failed or cancelled; nothing is left behind then.
    std::shared_future<bool> DuplicateOvkFile(const std::string& source, const std::string& destination);

    // The destructor cancels a running job and waits for its end; a job
    // queued but not started then does nothing.

    // The running job's progress, 0 to 1.
    float GetJobProgress() const { return m_progress.load(); }

    // A box walk: for each stored block the box meets at level, the block,
    // its crop inside the box, the level difference to where it was found,
    // the crop's start within the block and the origin of the level's block
    // that led there (full-resolution voxels). False from the visitor stops.
    using BlockVisitor = std::function<bool(const ProjectIO::MaskBlock& block, const Raster& crop, int levelDiff,
                                            const glm::ivec3& start, const glm::vec3& cellOrigin)>;
    static bool VisitMaskBlocks(ProjectIO::MaskOctreeReader& reader, ProjectIO::Project project, int frame,
                                int level, const glm::vec3& offset, const glm::vec3& size,
                                const BlockVisitor& visitor);
    // The box of labels read through reader (GetCustomBlock's work).
    static Raster ReadMaskBox(ProjectIO::MaskOctreeReader& reader, ProjectIO::Project project, int frame, int level,
                              const glm::vec3& offset, const glm::vec3& size);
    // Opens reader on project's current mask file; true when it has blocks.
    static bool OpenReader(ProjectIO::MaskOctreeReader& reader, ProjectIO::Project project);
    // Scale of level per axis: 2^(H - level) in x and y, (K / 4)^(H - level)
    // in z.
    static glm::vec3 LevelScale(ProjectIO::Project project, int level);

private:
    struct ExportJob;
    // Whether the extractor still exists, and the jobs running on it.
    struct JobGate
    {
        std::mutex mutex;
        std::condition_variable done;
        bool alive = true;
        int running = 0;
    };
    // Runs job on the task pool's front while the extractor exists; false
    // (job not run) once it is gone.
    void QueueJob(std::function<void(bool run)> job);
    MaskExportResult RunExport(ExportJob& job);
    bool RunDuplicate(const std::string& source, const std::string& destination);
    // Tests the cancel flag and clears it.
    bool TakeCancel();
    void PostProgress(float fraction);
    void OpenBar(const std::string& title);
    void CloseBar();
    VoxelProject* CurrentProject() const;

    const Core* m_core = nullptr;
    std::unique_ptr<ProjectIO::MaskOctreeReader> m_maskReader;
    std::atomic<bool> m_shouldCancel{false};
    std::atomic<bool> m_isStereology{false};
    std::atomic<bool> m_writeSourceValues{false};
    std::atomic<float> m_progress{0.0f};
    std::shared_ptr<JobGate> m_gate = std::make_shared<JobGate>();
};

// A reader handle over a new extractor opened on core's current project;
// a handle without a reader when that project's mask file holds no blocks.
ORV_API DataProvider GetMaskOctreeDataProvider(Core* core);
