#pragma once

// Measures every mask of a project's mask octree, per time point: voxel
// count, physical volume, surface area and sphericity, centroid, and the
// minimum, maximum, sum, mean and spread of the image intensities under it,
// over the whole volume or inside one stored region of interest. The
// results leave as a CSV table.

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/project/project.h"
#include "qxframework/qxexport.h"

struct PositionedBlock;
namespace ProjectIO
{
class MaskOctreeReader;
}

enum MaskStatsStatus : int32_t
{
    MASK_STATS_IDLE = 0,
    // Calculate is running.
    MASK_STATS_RUNNING = 1,
    MASK_STATS_DONE = 2,
    MASK_STATS_STOPPED = 3,
    // A frame's blocks did not account for every voxel of the box (a block
    // that could not be read): the results are incomplete.
    MASK_STATS_FAILED = 4,
};

// One mask at one time point. Intensity fields come per channel (R, G, B, A);
// the sums and the sum of squared deviations are the running values, mean
// and variance derived from them.
class ORV_API MaskStat
{
public:
    MaskStat() = default;
    MaskStat(int32_t timepoint, int32_t maskId) : m_timepoint(timepoint), m_maskId(maskId) {}

    int32_t GetTimepoint() const { return m_timepoint; }
    void SetTimepoint(int32_t value) { m_timepoint = value; }
    int32_t GetMaskId() const { return m_maskId; }
    void SetMaskId(int32_t value) { m_maskId = value; }
    uint64_t GetVoxelCount() const { return m_voxelCount; }
    void SetVoxelCount(uint64_t value) { m_voxelCount = value; }
    double GetVoxelVolumes() const { return m_voxelVolumes; }
    void SetVoxelVolumes(double value) { m_voxelVolumes = value; }
    double GetArea() const { return m_area; }
    void SetArea(double value) { m_area = value; }
    double GetSphericity() const { return m_sphericity; }
    void SetSphericity(double value) { m_sphericity = value; }

    double GetMinR() const { return m_channels[0][k_min]; }
    void SetMinR(double value) { m_channels[0][k_min] = value; }
    double GetMaxR() const { return m_channels[0][k_max]; }
    void SetMaxR(double value) { m_channels[0][k_max] = value; }
    double GetSumR() const { return m_channels[0][k_sum]; }
    void SetSumR(double value) { m_channels[0][k_sum] = value; }
    double GetMeanR() const { return m_channels[0][k_mean]; }
    void SetMeanR(double value) { m_channels[0][k_mean] = value; }
    double GetSumSqrsR() const { return m_channels[0][k_sumSqrs]; }
    void SetSumSqrsR(double value) { m_channels[0][k_sumSqrs] = value; }
    double GetVarianceR() const { return m_channels[0][k_variance]; }
    void SetVarianceR(double value) { m_channels[0][k_variance] = value; }

    double GetMinG() const { return m_channels[1][k_min]; }
    void SetMinG(double value) { m_channels[1][k_min] = value; }
    double GetMaxG() const { return m_channels[1][k_max]; }
    void SetMaxG(double value) { m_channels[1][k_max] = value; }
    double GetSumG() const { return m_channels[1][k_sum]; }
    void SetSumG(double value) { m_channels[1][k_sum] = value; }
    double GetMeanG() const { return m_channels[1][k_mean]; }
    void SetMeanG(double value) { m_channels[1][k_mean] = value; }
    double GetSumSqrsG() const { return m_channels[1][k_sumSqrs]; }
    void SetSumSqrsG(double value) { m_channels[1][k_sumSqrs] = value; }
    double GetVarianceG() const { return m_channels[1][k_variance]; }
    void SetVarianceG(double value) { m_channels[1][k_variance] = value; }

    double GetMinB() const { return m_channels[2][k_min]; }
    void SetMinB(double value) { m_channels[2][k_min] = value; }
    double GetMaxB() const { return m_channels[2][k_max]; }
    void SetMaxB(double value) { m_channels[2][k_max] = value; }
    double GetSumB() const { return m_channels[2][k_sum]; }
    void SetSumB(double value) { m_channels[2][k_sum] = value; }
    double GetMeanB() const { return m_channels[2][k_mean]; }
    void SetMeanB(double value) { m_channels[2][k_mean] = value; }
    double GetSumSqrsB() const { return m_channels[2][k_sumSqrs]; }
    void SetSumSqrsB(double value) { m_channels[2][k_sumSqrs] = value; }
    double GetVarianceB() const { return m_channels[2][k_variance]; }
    void SetVarianceB(double value) { m_channels[2][k_variance] = value; }

    double GetMinA() const { return m_channels[3][k_min]; }
    void SetMinA(double value) { m_channels[3][k_min] = value; }
    double GetMaxA() const { return m_channels[3][k_max]; }
    void SetMaxA(double value) { m_channels[3][k_max] = value; }
    double GetSumA() const { return m_channels[3][k_sum]; }
    void SetSumA(double value) { m_channels[3][k_sum] = value; }
    double GetMeanA() const { return m_channels[3][k_mean]; }
    void SetMeanA(double value) { m_channels[3][k_mean] = value; }
    double GetSumSqrsA() const { return m_channels[3][k_sumSqrs]; }
    void SetSumSqrsA(double value) { m_channels[3][k_sumSqrs] = value; }
    double GetVarianceA() const { return m_channels[3][k_variance]; }
    void SetVarianceA(double value) { m_channels[3][k_variance] = value; }

    double GetCentroidX() const { return m_centroid.x; }
    void SetCentroidX(double value) { m_centroid.x = value; }
    double GetCentroidY() const { return m_centroid.y; }
    void SetCentroidY(double value) { m_centroid.y = value; }
    double GetCentroidZ() const { return m_centroid.z; }
    void SetCentroidZ(double value) { m_centroid.z = value; }
    int32_t GetNumChannels() const { return m_numChannels; }
    void SetNumChannels(int32_t value) { m_numChannels = value; }
    glm::dvec3 GetVoxelPositionsFromCenterSum() const { return m_positionSum; }
    void SetVoxelPositionsFromCenterSum(const glm::dvec3& value) { m_positionSum = value; }
    bool GetExclude() const { return m_exclude; }
    void SetExclude(bool value) { m_exclude = value; }

private:
    friend class MaskStatsCalculator;
    enum ChannelField
    {
        k_min = 0,
        k_max,
        k_sum,
        k_mean,
        k_sumSqrs,
        k_variance
    };

    int32_t m_timepoint = 0;
    int32_t m_maskId = 0;
    uint64_t m_voxelCount = 0;
    double m_voxelVolumes = 0.0;
    double m_area = 0.0;
    double m_sphericity = 0.0;
    // R, G, B, A: min, max, sum, mean, sum of squared deviations, variance.
    double m_channels[4][6] = {};
    glm::dvec3 m_centroid{0.0};
    int32_t m_numChannels = 0;
    glm::dvec3 m_positionSum{0.0};
    bool m_exclude = false;
};

// One measurement of a project: create, set stereology, Calculate (which
// returns when the run is over) and ExportResultsToCSV. Stop and the status
// and progress getters may be called from another thread while Calculate
// runs; nothing else may.
class ORV_API MaskStatsCalculator
{
public:
    explicit MaskStatsCalculator(ProjectIO::Project project);
    MaskStatsCalculator(const MaskStatsCalculator& other);
    MaskStatsCalculator(MaskStatsCalculator&& other) noexcept;
    MaskStatsCalculator& operator=(const MaskStatsCalculator& other);
    MaskStatsCalculator& operator=(MaskStatsCalculator&& other) noexcept;
    ~MaskStatsCalculator();

    // Measures the whole volume, or region roiIndex of experiment, every
    // frame, with the masks of the project's current experiment. Runs once:
    // false at once on a calculator that is not idle. False when stopped or
    // when a frame's blocks did not account for every voxel of the box.
    bool Calculate(const std::string& experiment, bool wholeVolume, int roiIndex = 0);
    // The records (not excluded ones) as CSV at path, replacing a file there
    // only once the new one is complete. True without writing when there
    // are no records; false, the old file left, when it cannot be written.
    bool ExportResultsToCSV(const std::string& path);

    // Takes effect for the blocks accumulated after the call.
    void SetIsStereology(bool stereology) { m_stereology = stereology; }
    void Stop() { m_status.store(MASK_STATS_STOPPED); }
    MaskStatsStatus GetMaskStatisticsStatus() const { return m_status.load(); }
    double GetFrameProgress() const { return m_frameProgress.load(); }
    uint64_t GetTotalVoxelCount() const { return m_totalVoxels.load(); }
    uint64_t GetNumVoxelsProcessed() const { return m_processedVoxels.load(); }
    // Records measured, written or not (mask 0 and excluded masks count).
    size_t GetRecordCount() const { return m_records.size(); }

private:
    friend struct MaskStatsCalculatorTestAccess;
    using FaceFlags = std::pair<glm::bvec3, glm::bvec3>;
    struct BlockContext
    {
        glm::mat4 transform{1.0f};
        const Raster* crop = nullptr;
        const Raster* mask = nullptr;
        int timepoint = 0;
        glm::vec3 boxMin{0.0f};
        glm::vec3 boxCentre{0.0f};
        glm::vec3 blockOffset{0.0f};
        glm::ivec3 cropSize{0};
        float voxelVolume = 1.0f;
        FaceFlags faces;
    };

    // The crop voxel index (x, y, z, 1) to the voxel grid of a mask block
    // found at level (pyramid height h, tree arity treeK) for an image block
    // at blockOffset whose crop starts at start.
    static glm::mat4 CropToMaskTransform(int level, int h, int treeK, const glm::vec3& blockOffset,
                                         const glm::vec3& start, const glm::vec3& maskOffset);
    bool ProcessBlock(const PositionedBlock& block, const Raster& crop, const glm::vec3& start, const glm::vec3& end,
                      const glm::vec3& samplePoint);
    // One instance per element type: Sample the stored channel value, L the
    // channels read (0 for half floats).
    template <typename Sample>
    bool AccumulateBlock(const BlockContext& context, int channels, size_t bytesPerVoxel);
    // The surface area of the mask cells of one mask voxel (see the .cpp).
    // rowPitch: values from one mask row to the next.
    void AddSurfaceAreaNearVoxel(const uint16_t* maskValues, const glm::ivec3& voxel, const glm::ivec3& blockSize,
                                 int rowPitch, std::vector<int32_t>& index, int timepoint, const FaceFlags& faces);
    // One 2 x 2 x 2 cell whose lowest corner is low; corners on a side
    // marked outside count as 0.
    void AddCellArea(const uint16_t* maskValues, const glm::ivec3& low, const glm::ivec3& blockSize, int rowPitch,
                     std::vector<int32_t>& index, int timepoint, const glm::bvec3& lowOutside,
                     const glm::bvec3& highOutside);
    // The record index of every mask id of a time point (-1: none yet).
    std::vector<int32_t>& IndexOf(int timepoint);
    // Index of the record of (maskId, timepoint) in the list, appended when
    // missing.
    size_t RecordIndex(std::vector<int32_t>& index, uint16_t maskId, int timepoint);
    void RefreshDerived();

    ProjectIO::Project m_project;
    std::atomic<MaskStatsStatus> m_status{MASK_STATS_IDLE};
    std::atomic<uint64_t> m_processedVoxels{0};
    std::atomic<uint64_t> m_totalVoxels{0};
    std::vector<MaskStat> m_records;
    // Per time point, the record index of each mask id (-1 none), beside the
    // list so that its order stays.
    std::unordered_map<int, std::vector<int32_t>> m_recordIndex;
    std::vector<double> m_areaTable;
    std::atomic<bool> m_stereology{false};
    std::atomic<double> m_frameProgress{0.0};

    // The box of the running Calculate.
    glm::vec3 m_boxMin{0.0f};
    glm::vec3 m_boxSize{0.0f};
    glm::vec3 m_boxMax{0.0f};
    glm::vec3 m_boxCentre{0.0f};
    float m_voxelVolume = 1.0f;
    // The mask reader of the running Calculate.
    ProjectIO::MaskOctreeReader* m_reader = nullptr;
};
