#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"

class VolumeTexture;

// Finds the summits of a tile's distance field by sending climbers uphill
// from a regular grid, and merges the candidates of a count into one point
// per object. Points are in the project frame: voxel index x voxel size,
// origin at the centre of the volume.
class ORV_API Climber
{
public:
    // kernel: the counting kernel in full-resolution voxels.
    Climber(const glm::vec3& voxelSize, const glm::vec3& kernel);

    // The tile ClimbOnGpu works on; context thread only.
    void SetTile(std::shared_ptr<VolumeTexture> texture, std::shared_ptr<Raster> raster, const glm::vec3& centre,
                 const glm::vec3& scale);
    // One candidate per climber that ends on 128 or more, in the order of the
    // starting positions, duplicates included. Reads only its arguments and
    // the fields set at construction, so tiles may climb on several threads.
    std::vector<glm::vec3> ClimbTile(const Raster& field, const glm::vec3& centre, const glm::vec3& scale) const;
    // The set tile's climb on the card ("Climber.cs"), merged; context thread
    // only. Empty (logged) when the program did not build or no tile is set.
    std::vector<glm::vec3> ClimbOnGpu();
    // One point per cluster of overlapping candidates. Not reentrant: the
    // merge progress is the climber's.
    std::vector<glm::vec3> MergePoints(const std::vector<glm::vec3>& points);
    // 0 to 1 over one merge; any thread.
    float GetMergeProgress() const;

    // Climbers' spacing in the tile's voxels: the kernel's extent there, at
    // least 1.
    static glm::ivec3 Spacing(const glm::vec3& kernel, const glm::vec3& scale);
    // Intersection over union of two balls of radius a whose centres lie d
    // apart; 1 at d = 0, 0 from 2a on.
    static float OverlapWeight(float d, float a);

    const glm::vec3& GetKernel() const { return m_kernel; }

private:
    glm::vec3 m_voxelSize{1.0f};
    glm::vec3 m_kernel{1.0f};
    std::shared_ptr<VolumeTexture> m_texture;
    std::shared_ptr<Raster> m_raster;
    glm::vec3 m_centre{0.0f};
    glm::vec3 m_scale{1.0f};

    // Read by the main thread for the progress bar while a worker merges.
    std::atomic<float> m_mergePhase{0.0f};
    std::atomic<uint64_t> m_mergeDone{0};
    std::atomic<uint64_t> m_mergeTotal{1};
    // Guards the phase ends against readers; the counts rise in between.
    mutable std::mutex m_progressLock;
};
