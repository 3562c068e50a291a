#pragma once

// Grows a project while an acquisition still runs. The folder feed takes the
// TIFF files that an acquisition program writes into the project's live
// folder, one file per channel and time point, named so that their sorted
// order is the time order; each poll converts the newest complete group as
// the next time point and, when the acquisition ran ahead, fills the time
// points in between with the previous one's blocks (dropped frames). The
// frame feed takes tiles pushed by the host and pastes them into a time
// point. Conversions run on the process-wide task pool, one time point at a
// time; the project stays readable throughout, and closing it at any moment
// leaves a valid project.
//
// A file is taken only once it is finished: a regular file (no symbolic
// link) whose size and modification time did not change over two polls at
// least 200 ms apart.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "projectfileio/project/project.h"
#include "projectfileio/project/record.h"
#include "qxframework/qxexport.h"

class OctreeDriver;

class ORV_API LiveProjectBuilder
{
public:
    // A tile pushed by the host.
    struct ORV_API DataFrame
    {
        // The tile's samples, not owned; kept alive and unchanged until the
        // copied flag of AddDataFrame turns true. With channels naming every
        // project channel in order, laid out like a raster of the project's
        // voxels (rows padded to four bytes); otherwise the listed channels
        // of each voxel side by side, voxel after voxel, without padding.
        const uint8_t* data = nullptr;
        glm::ivec3 dataSize{0, 0, 0};
        int32_t timepointIndex = 0;
        // For each channel in data, the project channel it goes to.
        std::vector<int32_t> channels;
        // Tile voxel coordinates to project voxel coordinates.
        glm::mat4 transformation{1.0f};
    };

    // Reads the live folder ("liveDirectory") and the files per time point
    // ("liveFilesPerImage") from the project's store. A project without a
    // block layout yet (block size 0) is set to no frames; its first time
    // point fixes the layout. octree (may be null) has its block cache
    // cleared once a pushed frame is written.
    LiveProjectBuilder(ProjectIO::Project project, OctreeDriver* octree);
    // A copy shares the project and takes the counters; work queued by the
    // original keeps reporting to the original.
    LiveProjectBuilder(const LiveProjectBuilder& other);
    LiveProjectBuilder(LiveProjectBuilder&& other) noexcept;
    LiveProjectBuilder& operator=(const LiveProjectBuilder& other);
    LiveProjectBuilder& operator=(LiveProjectBuilder&& other) noexcept;
    ~LiveProjectBuilder();

    // One poll of the folder feed, on the main thread; never waits.
    void Update();
    // Queues frame for writing into the project, ahead of other queued work.
    // *copied turns true once the samples have been taken out of frame.data
    // (also when the frame is refused, which is logged); it is stored
    // atomically (read it with __atomic_load_n) from a worker.
    void AddDataFrame(DataFrame& frame, bool* copied);

    // Seconds the last finished time point or frame took; -1 before the first.
    float GetLastFrameSeconds() const;
    // Time points filled with the previous one's blocks.
    int GetDroppedFramesCount() const;

    // The block layout a first volume of this size gets: each side halved
    // (rounded up) while the block would hold more than maxBlockVoxels
    // voxels, then rounded up to a multiple of 4; the halvings make the
    // pyramid height.
    static void ChooseLayout(const glm::ivec3& size, uint64_t maxBlockVoxels, glm::ivec3& blockSize,
                             int& pyramidHeight);

private:
    // What the queued tasks report back into; one per builder object.
    struct State
    {
        // Queued time points and frames not yet finished.
        std::atomic<int> busy{0};
        std::atomic<bool> headerPending{false};
        std::atomic<int> droppedFrames{0};
        std::atomic<float> lastFrameSeconds{-1.0f};
        // Main thread only: cleared when the builder goes.
        OctreeDriver* octree = nullptr;
        // The last failure told: a file that keeps failing is told once.
        std::mutex failureMutex;
        std::string lastFailure;
    };
    // One look at a file of the folder.
    struct Look
    {
        uint64_t size = 0;
        int64_t modified = 0;
        uint64_t since = 0;
    };

    void AddTimepoint(const std::vector<std::string>& files);
    void AddDummyTimepoint(int timepoint);
    // Whether the file is finished: unchanged since a look at least 200 ms ago.
    bool IsFileFinished(const std::string& path, uint64_t now);
    void CopyState(const LiveProjectBuilder& other);

    ProjectIO::Project m_project;
    OctreeDriver* m_octree = nullptr;
    // The stored folder with a separator appended; empty when the folder
    // feed is off.
    std::string m_liveFolder;
    int32_t m_filesPerImage = 0;
    std::shared_ptr<State> m_state;
    std::map<std::string, Look> m_looks;
    // Each refusal is told once.
    bool m_toldFolder = false;
    bool m_toldFilesPerImage = false;
};
