#pragma once

// Turns a volume source into the block tree of a project: chooses the block
// size and the number of levels, writes the leaves of every time point,
// builds the coarser levels by halving and finishes the project. The work
// runs on a worker pool of the driver's own; hosts start it on a thread of
// its own and poll the progress.
//
// A ConversionDriver is a handle: copies share one conversion and its
// progress.

#include <cstdint>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/project/project.h"
#include "qxframework/qxexport.h"

class ConversionDriverImpl;

class ORV_API ConversionDriver
{
public:
    // mask: the volume holds labels (a mask file) rather than intensities;
    // parents then take the most frequent label of their children.
    ConversionDriver(bool mask = false);
    // Shares other's conversion and sets its mask mode to mask.
    ConversionDriver(const ConversionDriver& other, bool mask = false);
    ConversionDriver& operator=(const ConversionDriver& other);
    // The last handle waits for a conversion thread still running.
    ~ConversionDriver();

    void SetInput(DataProvider input);
    void SetOutput(ProjectIO::Project output);

    // The whole conversion on the calling thread. Without an input reader
    // or an output project nothing is converted and GetError tells why.
    void Start();
    // The same on a new thread; waits first for an earlier run of this
    // conversion to end. Returns at once.
    void StartAsynchronous();

    // Appends the input's volume (its first frame) to the output, an open
    // finished project, as its next time point, in the project's block
    // size and height; the project counts it once its root is written.
    // Returns when every block is written. The input must have the
    // project's voxel type and fit its extent; otherwise nothing is written
    // and GetError tells why.
    void AddTimepoint();
    // Pastes fragment (of the project's voxel type) into time point
    // timepoint of the output, an open finished project: transform maps
    // fragment voxel coordinates to project voxel coordinates. The leaves
    // the fragment overlaps are rewritten, then all their ancestors.
    // Returns when everything is written; the progress is then 100.
    void AddImageFragment(const Raster& fragment, const glm::mat4& transform, int timepoint);

    // 0 to 100: below 98 while blocks are produced, 100 once the run is
    // over (finished, or given up; see GetError).
    float GetPercentage() const;
    // Seconds since the last StartAsynchronous.
    float GetElapsedTime() const;
    // Seconds left at the present rate; 0 when done.
    float GetRemainingTime() const;
    // Why the last run did not produce a complete project; empty when it
    // did (or has not ended yet).
    std::string GetError() const;
    // Gives a run in progress up, from any thread: its tasks stop at their
    // next step, the progress reaches 100 and GetError says "cancelled".
    void Cancel();

    // Bytes the block tasks need at the least; 0 without an input.
    uint64_t GetMinimalNeededRAM() const;
    // Physical memory available now.
    uint64_t GetFreeRAM() const;
    // The output's memory budget; 0 without an input.
    uint64_t GetRAMLimit() const;
    // Caps the output's memory budget, for this and later runs; ignored
    // without an input.
    void SetRAMLimit(uint64_t limit);
    // The most voxels a block may hold: 67,108,864.
    uint64_t GetMaxBlockSize() const;

private:
    friend class ConversionDriverImpl;
    friend struct ConversionDriverTestAccess;

    // Queues the leaf reads of the subtree of node (corner at offset, in
    // full-resolution voxels), for readers that read any box.
    void Process(int node, int depth, glm::ivec3 offset, int frame);
    // Writes every leaf of the time point through a slab of whole planes.
    void ProcessImagePlaneWise(int frame);

    std::shared_ptr<ConversionDriverImpl> m_impl;
};
