#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "qxframework/qxexport.h"

class BaseProject;
class GeometryRenderer;
class RoomManager;
namespace ProjectIO
{
class DBAccessor;
}

// Proofreading of a project's counts by sampled regions: the box (region of
// interest or whole volume) is cut into equal regions of at most 100 points
// (the grid stops refining at 64 divisions per axis), the user visits a
// random first region and then every stride-th one, adding missed points and
// deleting false ones, and the corrected counts of the visited regions give
// the predicted total with its margin. Main thread only.
class ORV_API CountProofreader
{
public:
    struct ProofSession
    {
        int32_t regionsProofed = 0;
        int32_t totalRegions = 0;
        int32_t additions = 0;
        int32_t deletions = 0;
        int32_t currentRegion = 0;
        int32_t stride = 0;
        int32_t originalCount = 0;
        int32_t finalCount = 0;
        float predictedTotal = 0.0f;
        float proofreadTime = 0.0f;
        float percentProofed = 0.0f;
        float sampleMean = 0.0f;
        float sampleStandardDeviation = 0.0f;
        float samplingError = 0.0f;
        glm::vec3 regionSize{0.0f};
        glm::vec3 boxMin{0.0f};
        glm::vec3 boxMax{0.0f};
        std::vector<int32_t> visitedRegions;
        std::vector<glm::vec3> regionCorners;
        std::map<int32_t, float> regionTimes;
        std::map<int32_t, int32_t> regionCounts;
    };
    // (sample mean, sample standard deviation, sampling error)
    using Statistics = std::tuple<float, float, float>;
    static constexpr int k_maxPointsPerRegion = 100;
    static constexpr int k_maxDivisions = 64;

    CountProofreader();
    ~CountProofreader();
    CountProofreader(const CountProofreader&) = delete;
    CountProofreader& operator=(const CountProofreader&) = delete;

    void InjectDB(const ProjectIO::DBAccessor& db);
    // The first region's draw; tests seed it.
    void SeedRandom(uint32_t seed) { m_random.seed(seed); }

    void SetBox(const glm::vec3& boxMin, const glm::vec3& boxMax);
    void Reset();
    void SetupRegions(const std::vector<glm::vec3>& positions);
    void Start();
    // False (nothing changed) when the last session's regions do not fit its
    // corner list.
    bool Resume();
    void Finish();
    bool NextRegion();
    void PreviousRegion();
    // A stride below 1 is taken as 1.
    void SetStride(int stride) { m_stride = stride < 1 ? 1 : stride; }
    int GetStride() const { return m_stride; }
    bool HasRegions() const { return !m_regionCorners.empty(); }
    int GetMaxStride() const;
    // 0 for a stride without an entry.
    float GetStridePercent(int stride) const;
    void AddRemoveAddition(bool add);
    void AddRemoveDeletion(bool remove);
    // Forgets the last session and deletes it from the store (not gated).
    void ClearSession();
    std::pair<glm::vec3, glm::vec3> GetCurrentRegionBox() const;
    ProofSession GetLastSession() const { return m_lastSession; }
    // A sampled region without a count counts 0.
    Statistics ComputeStatistics() const;

    void Update(float seconds, GeometryRenderer* renderer, RoomManager* room, BaseProject* project);
    void PrintLastResults(RoomManager* room) const;
    // The room texts of a running session and of the last session.
    std::vector<std::string> LiveResultLines() const;
    std::vector<std::string> LastResultLines() const;
    // The statistics block at the head of a count export ("csv" or "json"
    // form); empty when the stored session has no proofread time.
    static std::string StatisticsBlock(const ProofSession& session, bool json);

    // Working state, for the menus and tests.
    int GetCurrentRegion() const { return m_currentRegion; }
    int GetTotalRegions() const { return m_totalRegions; }
    int GetRegionsProofed() const { return m_regionsProofed; }
    int GetOriginalCount() const { return m_originalCount; }
    int GetAdditions() const { return m_additions; }
    int GetDeletions() const { return m_deletions; }
    float GetPercentProofed() const { return m_percentProofed; }
    glm::vec3 GetRegionSize() const { return m_regionSize; }
    const std::vector<glm::vec3>& GetRegionCorners() const { return m_regionCorners; }
    const std::vector<int>& GetVisitedRegions() const { return m_visitedRegions; }
    const std::map<int, int>& GetRegionCounts() const { return m_regionCounts; }
    const std::map<int, float>& GetRegionTimes() const { return m_regionTimes; }
    void AddRegionTime(int region, float seconds) { m_regionTimes[region] += seconds; }

private:
    float BoxVolume() const;
    float RegionVolume() const { return m_regionSize.x * m_regionSize.y * m_regionSize.z; }
    // The corner list of a grid of k divisions (one axis kept whole when
    // thin) and the points inside each region (bounds included).
    void BuildGrid(int k, const std::vector<glm::vec3>& positions, int& maxCount);

    glm::vec3 m_boxMin{0.0f};
    glm::vec3 m_boxMax{0.0f};
    std::vector<glm::vec3> m_regionCorners;
    std::vector<int> m_visitedRegions;
    std::map<int, float> m_regionTimes;
    std::map<int, int> m_regionCounts;
    std::map<int, float> m_stridePercentages;
    int m_originalCount = 0;
    glm::vec3 m_regionSize{0.0f};
    int m_deletions = 0;
    int m_additions = 0;
    int m_totalRegions = 0;
    int m_regionsProofed = 0;
    int m_currentRegion = 0;
    int m_stride = 1;
    float m_percentProofed = 0.0f;
    std::unique_ptr<ProjectIO::DBAccessor> m_db;
    ProofSession m_lastSession;
    std::mt19937 m_random;
};
