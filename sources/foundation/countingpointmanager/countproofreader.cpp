/*
 * Cuts a box into equal regions, has a sample of them corrected by hand, and turns the corrected
 * counts into a predicted total with a margin. A run goes Reset, SetBox, SetupRegions and Start,
 * then NextRegion and PreviousRegion mixed with additions and deletions, and ends in Finish, which
 * fills m_lastSession and clears the working lists. A region is known by its index in
 * m_regionCorners; the visited list, times and counts all use that index. Resume copies
 * m_lastSession, which InjectDB loads from the store, back into the working state.
 */
#include "foundation/countingpointmanager/countproofreader.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/metadata/dbtypedhelpers.h"

namespace
{
// Text beyond 511 characters is cut; vsnprintf still ends it with a null, so the string built from
// the buffer is valid.
std::string Format(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

bool Inside(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b)
{
    const glm::vec3 lo = glm::min(a, b);
    const glm::vec3 hi = glm::max(a, b);
    return glm::all(glm::greaterThanEqual(p, lo)) && glm::all(glm::lessThanEqual(p, hi));
}

// Indices i of the ascending starts whose closed interval [start, start +
// size] holds v.
template <typename F>
void ForEachInterval(const std::vector<float>& starts, float size, float v, F&& f)
{
    // Points at the first start above v, so everything before it starts at or below v. Walking
    // back can stop at the first interval that ends before v, because all have the same size and
    // earlier ones end earlier still. With starts 0, 1, 2 and size 1, v = 1 visits index 1 and
    // then 0.
    auto end = std::upper_bound(starts.begin(), starts.end(), v);
    for (auto it = end; it != starts.begin();)
    {
        --it;
        if (*it + size < v)
            break;
        f(static_cast<int>(it - starts.begin()));
    }
}
} // namespace

CountProofreader::CountProofreader()
    : m_db(std::make_unique<ProjectIO::DBAccessor>()), m_random(static_cast<uint32_t>(std::time(nullptr)))
{
}

// Defined here because the header only forward declares DBAccessor, and the unique_ptr needs the
// complete type to delete it.
CountProofreader::~CountProofreader() = default;

// Copies the accessor and replaces the last session with the stored one. An empty scoped key gives
// a default session, which Resume refuses because it has no corners.
void CountProofreader::InjectDB(const ProjectIO::DBAccessor& db)
{
    *m_db = db;
    const std::string key = m_db->ScopedKey("proofSession");
    m_lastSession = key.empty() ? ProofSession() : ProjectIO::DBGetProofSession(*m_db, key, ProofSession());
}

// boxMin must not exceed boxMax on any axis: BuildGrid steps upwards from the first until it
// reaches the second. The volumes take absolute values and would not reveal swapped corners.
void CountProofreader::SetBox(const glm::vec3& boxMin, const glm::vec3& boxMax)
{
    m_boxMin = boxMin;
    m_boxMax = boxMax;
}

// Must leave m_lastSession alone: Resume calls this and then goes on reading from it. The total
// number of regions and the percentage proofed also keep their values.
void CountProofreader::Reset()
{
    m_regionCorners.clear();
    m_stridePercentages.clear();
    m_visitedRegions.clear();
    m_regionCounts.clear();
    m_regionTimes.clear();
    m_additions = 0;
    m_deletions = 0;
    m_regionsProofed = 0;
    m_originalCount = 0;
}

float CountProofreader::BoxVolume() const
{
    const glm::vec3 e = glm::abs(m_boxMin - m_boxMax);
    return e.x * e.y * e.z;
}

void CountProofreader::BuildGrid(int k, const std::vector<glm::vec3>& positions, int& maxCount)
{
    const glm::vec3 e = glm::abs(m_boxMin - m_boxMax);
    m_regionCorners.clear();
    m_regionCounts.clear();
    m_regionCorners.push_back(m_boxMin);
    m_regionSize = e / static_cast<float>(k);
    bool thin = true;
    // An axis at most a third as long as both others is not divided. A box of 10 x 30 x 40 with k
    // = 2 gets regions of 10 x 15 x 20, so 4 of them instead of 8.
    if (3.0f * e.x <= e.y && 3.0f * e.x <= e.z)
        m_regionSize.x = e.x;
    else if (3.0f * e.y <= e.x && 3.0f * e.y <= e.z)
        m_regionSize.y = e.y;
    else if (3.0f * e.z <= e.y && 3.0f * e.z <= e.x)
        m_regionSize.z = e.z;
    else
        thin = false;
    m_totalRegions = thin ? k * k : k * k * k;

    // The corners run along x, then y, then z, as the walk lays them out.
    float runningY = m_boxMin.y;
    float runningZ = m_boxMin.z;
    // Each corner is derived from the one before it, starting from m_boxMin. Once a region reaches
    // the far x side the row ends and y advances; if it reaches the far y side as well, y starts
    // over and z advances. A box from 0 to 2 with k = 2 gives (0,0,0), (1,0,0), (0,1,0), (1,1,0),
    // then (0,0,1).
    for (int i = 0; i + 1 < m_totalRegions; ++i)
    {
        const glm::vec3 corner = m_regionCorners[static_cast<size_t>(i)];
        if (corner.x + m_regionSize.x >= m_boxMax.x)
        {
            if (corner.y + m_regionSize.y >= m_boxMax.y)
            {
                runningY = m_boxMin.y;
                runningZ += m_regionSize.z;
            }
            else
            {
                runningY += m_regionSize.y;
            }
            m_regionCorners.emplace_back(m_boxMin.x, runningY, runningZ);
        }
        else
        {
            m_regionCorners.emplace_back(corner.x + m_regionSize.x, runningY, runningZ);
        }
    }

    // Each position counts in every region whose closed box holds it (a
    // point on a shared face counts on both sides), found by binning on the
    // corner values of each axis instead of testing every region.
    std::vector<float> axes[3];
    for (const glm::vec3& corner : m_regionCorners)
        for (int a = 0; a < 3; ++a)
            axes[a].push_back(corner[a]);
    for (auto& axis : axes)
    {
        std::sort(axis.begin(), axis.end());
        axis.erase(std::unique(axis.begin(), axis.end()), axis.end());
    }
    const size_t nx = axes[0].size(), ny = axes[1].size(), nz = axes[2].size();
    std::vector<int> counts(m_regionCorners.size(), 0);
    // The lookup table needs a cell for each combination of distinct axis values, so it is used
    // only while that stays in proportion to the number of corners: 8 corners on a 2 x 2 x 2 grid
    // need 8 cells, well under 96. Otherwise every point is tested against every region, with the
    // same closed bounds.
    if (nx * ny * nz <= 4 * m_regionCorners.size() + 64)
    {
        std::vector<int> cellRegion(nx * ny * nz, -1);
        auto cell = [&](const glm::vec3& c) {
            size_t index[3];
            // The search hits the exact value, since each corner's own coordinates were put into
            // the axes above.
            for (int a = 0; a < 3; ++a)
                index[a] = static_cast<size_t>(std::lower_bound(axes[a].begin(), axes[a].end(), c[a]) -
                                               axes[a].begin());
            return index[0] + nx * (index[1] + ny * index[2]);
        };
        for (size_t i = 0; i < m_regionCorners.size(); ++i)
        {
            // The first corner to claim a cell keeps it, and points are counted for that corner
            // alone. The later copy to its duplicates can run in place, as the claiming corner has
            // the lowest index and its count is not changed by the copy.
            int& slot = cellRegion[cell(m_regionCorners[i])];
            if (slot < 0)
                slot = static_cast<int>(i);
        }
        for (const glm::vec3& p : positions)
            ForEachInterval(axes[2], m_regionSize.z, p.z, [&](int z) {
                ForEachInterval(axes[1], m_regionSize.y, p.y, [&](int y) {
                    ForEachInterval(axes[0], m_regionSize.x, p.x, [&](int x) {
                        const int region = cellRegion[static_cast<size_t>(x) + nx * (y + ny * z)];
                        if (region >= 0)
                            ++counts[static_cast<size_t>(region)];
                    });
                });
            });
        // Corners that coincide (a degenerate box) share one cell.
        for (size_t i = 0; i < m_regionCorners.size(); ++i)
            counts[i] = counts[static_cast<size_t>(cellRegion[cell(m_regionCorners[i])])];
    }
    else
    {
        for (size_t i = 0; i < m_regionCorners.size(); ++i)
            for (const glm::vec3& p : positions)
                if (Inside(p, m_regionCorners[i], m_regionCorners[i] + m_regionSize))
                    ++counts[i];
    }
    maxCount = 0;
    for (size_t i = 0; i < counts.size(); ++i)
    {
        m_regionCounts[static_cast<int>(i)] = counts[i];
        maxCount = std::max(maxCount, counts[i]);
    }
}

// Expects a preceding Reset, because region times and stride percentages are added to here without
// being cleared, and positions already limited to the box: one outside it would raise the original
// count without falling into a divided grid's regions.
void CountProofreader::SetupRegions(const std::vector<glm::vec3>& positions)
{
    const int n = static_cast<int>(positions.size());
    m_originalCount = n;
    const float boxVolume = BoxVolume();
    if (n <= k_maxPointsPerRegion)
    {
        m_regionCorners.assign(1, m_boxMin);
        m_regionSize = glm::abs(m_boxMin - m_boxMax);
        m_totalRegions = 1;
        m_regionCounts[0] = n;
        m_regionTimes[0] = 0.0f;
        m_stridePercentages[1] = 100.0f;
        return;
    }
    // Starts at the coarsest grid that could be enough for evenly spread points. The loop
    // increments k first, hence the - 1: 850 points give 850 / 100 = 8, cube root 2, so k starts
    // at 1 and the first grid built has 2 divisions. Uneven points then push k further up.
    int k = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(n / 100)))) - 1;
    int maxCount = 0;
    do
    {
        ++k;
        BuildGrid(k, positions, maxCount);
        // Points closer together than a 64th of the box cannot be split:
        // that region keeps more than 100.
    } while (maxCount > k_maxPointsPerRegion && k < k_maxDivisions);

    for (size_t i = 0; i < m_regionCorners.size(); ++i)
        m_regionTimes[static_cast<int>(i)] = 0.0f;
    const float regionVolume = RegionVolume();
    m_percentProofed = boxVolume > 0.0f ? m_regionsProofed * 100.0f * regionVolume / boxVolume : 0.0f;
    const int corners = static_cast<int>(m_regionCorners.size());
    // The share of the box that a walk with stride s covers, taking the number of visited regions
    // rounded up. With 8 equal regions, stride 3 visits 3 of them, which is 37.5 percent. The last
    // entry, corners - 2, becomes the largest stride offered.
    for (int s = 1; s < corners - 1; ++s)
        m_stridePercentages[s] = boxVolume > 0.0f ? static_cast<float>(std::ceil(static_cast<double>(corners) / s)) *
                                                        100.0f * regionVolume / boxVolume
                                                  : 0.0f;
}

// Needs an empty visited list, as left by Reset: the first region is appended to it while the
// number of proofed regions restarts at 1.
void CountProofreader::Start()
{
    // The draw runs from 0 to stride - 2. Stride 1 would make that range invalid for the
    // distribution, so it begins at region 0; stride 2 leaves 0 as the one choice.
    if (m_stride <= 1)
        m_currentRegion = 0;
    else
        m_currentRegion = std::uniform_int_distribution<int>(0, m_stride - 2)(m_random);
    m_visitedRegions.push_back(m_currentRegion);
    m_regionsProofed = 1;
    const float boxVolume = std::fabs(BoxVolume());
    m_percentProofed = boxVolume > 0.0f ? RegionVolume() * 100.0f / boxVolume : 0.0f;
}

bool CountProofreader::Resume()
{
    const ProofSession& s = m_lastSession;
    const int corners = static_cast<int>(s.regionCorners.size());
    auto valid = [corners](int region) { return region >= 0 && region < corners; };
    // Every stored index is checked before any member changes, so a refused session leaves the
    // working state as it was.
    bool fits = corners > 0 && valid(s.currentRegion) &&
                std::all_of(s.visitedRegions.begin(), s.visitedRegions.end(), valid);
    for (const auto& entry : s.regionTimes)
        fits = fits && valid(entry.first);
    for (const auto& entry : s.regionCounts)
        fits = fits && valid(entry.first);
    if (!fits)
    {
        Print(PRINT_WARNING, "The stored proofreading session names regions it does not hold; it is not resumed");
        return false;
    }
    Reset();
    m_totalRegions = s.totalRegions;
    m_regionsProofed = s.regionsProofed;
    m_additions = s.additions;
    m_deletions = s.deletions;
    m_percentProofed = s.percentProofed;
    m_currentRegion = s.currentRegion;
    // Goes through the setter so that a stored stride of 0 becomes 1; with 0, NextRegion would
    // stay on the same region forever.
    SetStride(s.stride);
    m_originalCount = s.originalCount;
    m_boxMin = s.boxMin;
    m_boxMax = s.boxMax;
    m_regionSize = s.regionSize;
    m_regionCorners = s.regionCorners;
    m_visitedRegions.assign(s.visitedRegions.begin(), s.visitedRegions.end());
    m_regionTimes.clear();
    for (const auto& entry : s.regionTimes)
        m_regionTimes[entry.first] = entry.second;
    m_regionCounts.clear();
    for (const auto& entry : s.regionCounts)
        m_regionCounts[entry.first] = entry.second;
    return true;
}

void CountProofreader::Finish()
{
    // Has to come before the Reset at the end, which clears the times and counts the statistics
    // are taken from.
    const Statistics stats = ComputeStatistics();
    ProofSession& s = m_lastSession;
    s = ProofSession();
    s.regionsProofed = m_regionsProofed;
    s.totalRegions = m_totalRegions;
    s.additions = m_additions;
    s.deletions = m_deletions;
    s.currentRegion = m_currentRegion;
    s.stride = m_stride;
    s.originalCount = m_originalCount;
    s.finalCount = m_originalCount + m_additions - m_deletions;
    // The mean count per region scaled to all regions: 8 regions with a mean of 50 predict 400
    // points.
    s.predictedTotal = static_cast<float>(m_totalRegions) * std::get<0>(stats);
    float time = 0.0f;
    for (const auto& entry : m_regionTimes)
        time += entry.second;
    s.proofreadTime = time;
    s.percentProofed = m_percentProofed;
    s.sampleMean = std::get<0>(stats);
    s.sampleStandardDeviation = std::get<1>(stats);
    s.samplingError = std::get<2>(stats);
    s.regionSize = m_regionSize;
    s.boxMin = m_boxMin;
    s.boxMax = m_boxMax;
    s.visitedRegions.assign(m_visitedRegions.begin(), m_visitedRegions.end());
    s.regionCorners = m_regionCorners;
    for (const auto& entry : m_regionTimes)
        s.regionTimes[entry.first] = entry.second;
    for (const auto& entry : m_regionCounts)
        s.regionCounts[entry.first] = entry.second;
    // The working lists and counters go; box, size, stride and the current
    // region stay, as after Reset.
    Reset();
}

bool CountProofreader::NextRegion()
{
    // Past the last corner the current region stays put and false ends the walk. With 10 regions,
    // stride 3 and start 1, the walk goes 1, 4, 7 and stops, since 10 is out of range.
    const int next = m_currentRegion + m_stride;
    if (next >= static_cast<int>(m_regionCorners.size()))
        return false;
    m_currentRegion = next;
    // A region reached again after PreviousRegion is neither listed nor counted twice, which would
    // inflate the percentage proofed.
    if (std::find(m_visitedRegions.begin(), m_visitedRegions.end(), next) != m_visitedRegions.end())
        return true;
    m_visitedRegions.push_back(next);
    ++m_regionsProofed;
    const float boxVolume = std::fabs(BoxVolume());
    m_percentProofed = boxVolume > 0.0f ? RegionVolume() * 100.0f * m_regionsProofed / boxVolume : 0.0f;
    return true;
}

void CountProofreader::PreviousRegion()
{
    // Stays on the first region of the walk instead of going below 0; the visited list is not
    // touched.
    if (m_currentRegion - m_stride >= 0)
        m_currentRegion -= m_stride;
}

int CountProofreader::GetMaxStride() const
{
    // The table is in ascending order, so its last key is the largest stride. It is empty after
    // Reset and after Resume, which does not refill it, and the answer is then 2.
    return m_stridePercentages.empty() ? 2 : m_stridePercentages.rbegin()->first;
}

float CountProofreader::GetStridePercent(int stride) const
{
    // Covers the single region case, whose one entry is 100 percent, and an empty table.
    if (m_stridePercentages.size() < 2)
        return 100.0f;
    auto found = m_stridePercentages.find(stride);
    return found == m_stridePercentages.end() ? 0.0f : found->second;
}

// False takes back an earlier addition. The session total and the count of the current region move
// together, so the mean follows each correction at once.
void CountProofreader::AddRemoveAddition(bool add)
{
    const int d = add ? 1 : -1;
    m_additions += d;
    m_regionCounts[m_currentRegion] += d;
}

void CountProofreader::AddRemoveDeletion(bool remove)
{
    // A deleted point raises the number of deletions but lowers the region's count, hence the
    // opposite signs below; false restores both.
    const int d = remove ? 1 : -1;
    m_deletions += d;
    m_regionCounts[m_currentRegion] -= d;
}

void CountProofreader::ClearSession()
{
    m_lastSession = ProofSession();
    if (m_db->IsOpen())
        m_db->Delete("proofSession");
}

std::pair<glm::vec3, glm::vec3> CountProofreader::GetCurrentRegionBox() const
{
    // Without regions, as before setup or after Finish, the whole box stands in.
    if (m_currentRegion < 0 || m_currentRegion >= static_cast<int>(m_regionCorners.size()))
        return {m_boxMin, m_boxMax};
    const glm::vec3 corner = m_regionCorners[static_cast<size_t>(m_currentRegion)];
    // The overlap adds a tenth of the region's size on each side: corner 10 and size 10 give 9 to
    // 21 instead of 10 to 20.
    if (ConfigManager::GetBoolVariable("showProofRegionOvelap"))
        return {corner - 0.1f * m_regionSize, corner + 1.1f * m_regionSize};
    return {corner, corner + m_regionSize};
}

CountProofreader::Statistics CountProofreader::ComputeStatistics() const
{
    std::vector<int> samples;
    // A region is a sample once time was spent in it; the current one counts even before its first
    // time is added. Regions never looked at must stay out, since their counts are uncorrected.
    for (const auto& entry : m_regionTimes)
        if (entry.second > 0.0f || entry.first == m_currentRegion)
        {
            auto count = m_regionCounts.find(entry.first);
            samples.push_back(count == m_regionCounts.end() ? 0 : count->second);
        }
    if (samples.empty())
        return Statistics(0.0f, 0.0f, 0.0f);
    const float m = static_cast<float>(samples.size());
    double sum = 0.0;
    for (int sample : samples)
        sum += sample;
    const float mean = static_cast<float>(sum / m);
    double squares = 0.0;
    for (int sample : samples)
        squares += (sample - mean) * (sample - mean);
    const float deviation = std::sqrt(static_cast<float>(squares) / m);
    const int total = m_totalRegions;
    const int proofed = m_regionsProofed;
    float error = 0.0f;
    if (total > 1 && proofed > 0)
    {
        // The factor shrinks the error as the sample nears the whole and makes it 0 when every
        // region was proofed; a total of 1 is excluded above because it would divide by 0. Fewer
        // than 30 regions take the wider multiplier. With counts 40 and 60 from 2 of 8 regions,
        // the mean is 50, the deviation 10 and the error about 28 per region.
        const float factor = std::sqrt(static_cast<float>(total - proofed) / static_cast<float>(total - 1));
        const double z = proofed < 30 ? 4.3 : 1.96;
        error = static_cast<float>(factor * (deviation / std::sqrt(static_cast<double>(proofed))) * z);
    }
    return Statistics(mean, deviation, error);
}

std::vector<std::string> CountProofreader::LiveResultLines() const
{
    const Statistics stats = ComputeStatistics();
    // Mean and error are per region, so both are multiplied by the number of regions to speak of
    // the whole box.
    const float n = static_cast<float>(m_totalRegions);
    const float mean = std::get<0>(stats);
    auto time = m_regionTimes.find(m_currentRegion);
    return {
        Format("<c#20a0d0ff>Original Count: %d</c>", m_originalCount),
        Format("<c#20a0d0ff>Final Count: %d</c>", m_originalCount - m_deletions + m_additions),
        Format("<c#20a0d0ff>Total Count Predicted: %f points</c>", n * mean),
        Format("<c#20a0d0ff>False Negatives (Additions): %d</c>", m_additions),
        Format("<c#20a0d0ff>False Positives (Deletions): %d</c>", m_deletions),
        Format("<c#20a0d0ff>Average Region Count: %f</c>", mean),
        Format("<c#20a0d0ff>Average Region Variance: +/- %f</c>", std::get<1>(stats)),
        Format("<c#20a0d0ff>Total Count After Correction: %f +/- %f</c>", n * mean, n * std::get<2>(stats)),
        Format("<c#20a0d0ff>Current Subregion Time: %f seconds</c>",
               time == m_regionTimes.end() ? 0.0f : time->second),
    };
}

std::vector<std::string> CountProofreader::LastResultLines() const
{
    // Reads the stored session alone, so the text still holds after Finish has cleared the working
    // state. The predicted total was scaled when stored, but the sampling error is still per
    // region and is scaled here.
    const ProofSession& s = m_lastSession;
    return {
        "<c#20a0d0ff>Proofread Session Results:</c>",
        Format("<c#20a0d0ff>Original Count: %d</c>", s.originalCount),
        Format("<c#20a0d0ff>Final Count: %d</c>", s.finalCount),
        Format("<c#20a0d0ff>Total Count Predicted: %f points</c>", s.predictedTotal),
        Format("<c#20a0d0ff>False Negatives (Additions): %d</c>", s.additions),
        Format("<c#20a0d0ff>False Positives (Deletions): %d</c>", s.deletions),
        Format("<c#20a0d0ff>%d of %d Regions Proofed</c>", s.regionsProofed, s.totalRegions),
        Format("<c#20a0d0ff>Average Region Count: %f</c>", s.sampleMean),
        Format("<c#20a0d0ff>Average Region Variance: +/- %f</c>", s.sampleStandardDeviation),
        Format("<c#20a0d0ff>Total Count After Correction: %f +/- %f</c>", s.predictedTotal,
               static_cast<float>(s.totalRegions) * s.samplingError),
        Format("<c#20a0d0ff>Total Time to Proof: %f seconds</c>", s.proofreadTime),
        "<c#606060ff>Statistics can be exported with counting points</c>",
        "<c#606060ff>from the annotations menu.</c>",
    };
}

std::string CountProofreader::StatisticsBlock(const ProofSession& s, bool json)
{
    // Written as a negation so that a time that is not a number also gives the empty text.
    if (!(s.proofreadTime > 0.0f))
        return std::string();
    // Each line carries a mark, so the whole block stands as a comment in front of the exported
    // data in either form.
    const char* mark = json ? "* " : "# ";
    std::string text = json ? "/**\n* Proofreading Statistics\n" : "/###\n# Proofreading Statistics\n";
    auto line = [&](const std::string& body) { text += mark + body + "\n"; };
    line(Format("%d of %d Regions Proofed", s.regionsProofed, s.totalRegions));
    line(Format("Percent of Volume Proofed: %f", s.percentProofed));
    line(Format("False Positives (Deletions): %d", s.deletions));
    line(Format("False Negatives (Additions): %d", s.additions));
    line(Format("Sample Mean: %f", s.sampleMean));
    line(Format("Sample Standard Deviation: %f", s.sampleStandardDeviation));
    line(Format("Sampling Error: %f", 2.0f * s.samplingError));
    line(Format("Original Count: %d", s.originalCount));
    line(Format("Final Count: %d", s.finalCount));
    line(Format("%f +/- %f points predicted at a 95 percent confidence level", s.predictedTotal,
                static_cast<float>(s.totalRegions) * s.samplingError));
    line(Format("Proofread Time (s): %f", s.proofreadTime));
    text += json ? "**/\n" : "###\n";
    return text;
}
