// The ray caster's measurement: the ray grid, the profiles the octree draw
// hands back, surface detection, the median filter, the crop of the
// enlarged grid, thickness along the mean normal and the voxel
// classification of the box region.
#include "projects/raycaster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "foundation/voxels/conversion/blockaddressing.h"
#include "logging/logging.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/projecttypes/projecttypes.h"
#include "projects/itransformation.h"
#include "qxframework/qxscene/collisionmesh.h"

namespace
{
// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3. The result has to fit an int, so
// RayGridSide limits its value first.
int RoundHalfAway(double value)
{
    return static_cast<int>(std::lround(value));
}

// Transforms a position: w is 1, so the translation takes part.
glm::vec3 Apply(const glm::mat4& m, float x, float y, float z)
{
    return glm::vec3(m * glm::vec4(x, y, z, 1.0f));
}

// Two triangles per grid square of an n x n point grid starting at base.
void AddGridTriangles(std::vector<int32_t>& indices, int n, int base)
{
    // Columns run fastest. For n = 3 and base 0 the first square gives (0, 1, 3) and (1, 4, 3).
    // Both triangles wind the same way, which the normal sum in AnalyseSample depends on. An n
    // below 2 adds nothing.
    for (int r = 0; r + 1 < n; ++r)
        for (int c = 0; c + 1 < n; ++c)
        {
            const int i = base + r * n + c;
            indices.insert(indices.end(), {i, i + 1, i + n, i + 1, i + n + 1, i + n});
        }
}

// The 8-bit value of a voxel; wider data by its first channel scaled to
// 0..255, so the gray sums keep one scale whatever the data type.
double VoxelGray(const Raster& region, int x, int y, int z)
{
    const unsigned char* line = region.GetScanLinePtr(y, z);
    const uint64_t bpv = region.GetBytesPerVoxel();
    const unsigned char* p = line + static_cast<uint64_t>(x) * bpv;
    switch (region.GetDataType())
    {
    case Raster::R16:
    case Raster::RGB16:
    case Raster::RGBA16:
    {
        // The bytes are copied because a voxel need not start at an aligned address. 65535 / 257
        // is exactly 255, so the full 16-bit range lands on 0 to 255.
        uint16_t v = 0;
        std::copy(p, p + 2, reinterpret_cast<unsigned char*>(&v));
        return v / 257.0;
    }
    case Raster::RGBF:
    case Raster::RGBAF:
    {
        float v = 0.0f;
        std::copy(p, p + 4, reinterpret_cast<unsigned char*>(&v));
        // A value that is not finite becomes 0, which the classification in AnalyseSample counts
        // as a pore when the voxel lies in the middle band.
        return std::isfinite(v) ? 255.0 * std::clamp(v, 0.0f, 1.0f) : 0.0;
    }
    default:
        return p[0];
    }
}
} // namespace

// The transform is the user's box before it was enlarged. AnalyseSample crops the rays back to it,
// makes it the ray transform and clears the flag, so it has to be set again for the next enlarged
// cast.
void RayCaster::SetBaseRayTransform(bool enlarged, const glm::mat4& transform)
{
    m_enlarged = enlarged ? 1 : 0;
    m_baseRayTransform = transform;
}

int RayCaster::RayGridSide(const glm::mat4& m, const glm::vec3& v)
{
    // The box runs from -1 to 1, so twice the first column is its full edge; dividing by the voxel
    // size counts it in voxels. At 0.8 rays per voxel, a half edge of 50 with voxel size 1 gives
    // 80 rays, before the upper limit. A zero voxel size makes the length infinite or NaN and ends
    // in one ray.
    const double a = 2.0 * m[0][1] / v.y;
    const double b = 2.0 * m[0][0] / v.x;
    const double c = 2.0 * m[0][2] / v.z;
    const double length = 0.8 * std::sqrt(a * a + b * b + c * c);
    if (!std::isfinite(length))
        return 1;
    return std::clamp(RoundHalfAway(std::min(length, 1.0e6)), 1, k_maxRaysPerSide);
}

void RayCaster::ComputeRayGridSize(const glm::vec3& voxelSize)
{
    // The grid is square: the box's first axis sets both sides.
    const float d = static_cast<float>(RayGridSide(m_rayTransform, voxelSize));
    m_raysPerSide = glm::vec2(d, d);
}

glm::vec3 RayCaster::GetBoxSize() const
{
    // Each matrix column is half an edge, as the box spans -1 to 1 on its own axes.
    return glm::vec3(glm::length(2.0f * glm::vec3(m_rayTransform[0])), glm::length(2.0f * glm::vec3(m_rayTransform[1])),
                     glm::length(2.0f * glm::vec3(m_rayTransform[2])));
}

// Turns sums and hit counts into averages per ray, then derives the mean profile, the plot and the
// ray grid, and marks the analysis as due. The first ray sets the number of samples; shorter rays
// are padded with zeros and longer ones cut. Empty input leaves everything as it was.
void RayCaster::SetRayProfiles(const std::vector<std::vector<float>>& sums,
                               const std::vector<std::vector<float>>& second,
                               const std::vector<std::vector<float>>& counts)
{
    if (sums.empty() || sums[0].empty())
        return;
    const size_t samples = sums[0].size();
    m_samplesPerRay = static_cast<int>(samples);
    m_rayProfiles = sums;
    m_rayCounts = counts;
    m_raySecond = second;
    std::vector<double> mean(samples, 0.0), weight(samples, 0.0);
    for (size_t i = 0; i < m_rayProfiles.size(); ++i)
    {
        std::vector<float>& profile = m_rayProfiles[i];
        profile.resize(samples, 0.0f);
        if (m_rayCounts.size() <= i)
            m_rayCounts.resize(i + 1);
        std::vector<float>& count = m_rayCounts[i];
        count.resize(samples, 0.0f);
        for (size_t k = 0; k < samples; ++k)
        {
            // The totals are taken before a gap is filled below. The filled value and its count of
            // 1 therefore do not weigh in the mean profile.
            weight[k] += count[k];
            mean[k] += sums[i].size() > k ? sums[i][k] : 0.0f;
            // A sum of 6 over 3 hits gives 2. A sample without hits repeats the one before it, so
            // a gap in the sampling does not look like a surface; since k rises, a run of gaps
            // carries the same value on. The first sample has nothing to repeat.
            if (count[k] != 0.0f)
                profile[k] = count[k] > 0.0f ? profile[k] / count[k] : 0.0f;
            else if (k > 0)
            {
                count[k] = 1.0f;
                profile[k] = profile[k - 1];
            }
        }
    }
    m_plot.assign(256, glm::vec4(0.0f));
    m_meanProfile.assign(samples, 0.0f);
    float largest = 0.0f;
    for (size_t k = 0; k < samples; ++k)
    {
        m_meanProfile[k] = weight[k] > 0.0 ? static_cast<float>(mean[k] / weight[k]) : 0.0f;
        // Spreads the samples over 256 plot entries. With 64 samples, k = 1 gives 3.98 and lands
        // on entry 4, and the entries between stay zero. With more samples than entries, several
        // share one and the last written stays.
        const int r = RoundHalfAway(static_cast<double>(k) * 255.0 / static_cast<double>(samples));
        m_plot[static_cast<size_t>(std::min(r, 255))] = glm::vec4(m_meanProfile[k]);
        largest = std::max(largest, m_meanProfile[k]);
    }
    // Dividing by the largest mean keeps the plot at or below 1; a profile without positive values
    // is not scaled.
    if (largest > 0.0f)
        for (glm::vec4& entry : m_plot)
            entry /= largest;
    m_resultReady = 1;
    m_needsAnalysis = 1;
    // The rays are taken as a square grid, so the side is the root of their number rounded down.
    // Each ray sits in the middle of its cell: for n = 4 the coordinates are -0.75, -0.25, 0.25
    // and 0.75. The column runs fastest, the order AddGridTriangles expects.
    const int n = static_cast<int>(std::floor(std::sqrt(static_cast<double>(m_rayProfiles.size()))));
    m_rayGrid.clear();
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k)
            m_rayGrid.emplace_back((k + 0.5f) / n * 2.0f - 1.0f, (j + 0.5f) / n * 2.0f - 1.0f);
}

void RayCaster::SetAnalysisRange(const glm::vec2& range)
{
    // The profiles stay valid for a new range; only the surfaces have to be found again.
    m_analysisRange = range;
    m_needsAnalysis = 1;
}

void RayCaster::SetRefreshFlags(uint8_t a, uint8_t b)
{
    m_refreshFlags = glm::u8vec2(a, b);
}

void RayCaster::ResetCast()
{
    m_plot.assign(256, glm::vec4(0.0f));
    m_resultReady = 0;
    m_needsAnalysis = 0;
    m_rayTransform = glm::mat4(0.0f);
}

// Looks along each ray for the first sample from either end that rises above a tenth of a
// reference value taken from the mean profile. Each ray gives (entry, exit, 0) in box coordinates,
// in the order of the profiles. An empty mean profile gives no results.
std::vector<glm::vec3> RayCaster::FindSurfaces(const std::vector<std::vector<float>>& profiles,
                                               const std::vector<float>& m, const glm::vec2& range,
                                               int* raysWithoutEntry)
{
    std::vector<glm::vec3> results;
    int without = 0;
    const int samples = static_cast<int>(m.size());
    if (samples > 0)
    {
        // The range holds fractions of the ray: with 11 samples, 0.2 and 0.8 become the indices 2
        // and 8.
        const int a = std::clamp(RoundHalfAway((samples - 1) * static_cast<double>(range.x)), 0, samples - 1);
        const int b = std::clamp(RoundHalfAway((samples - 1) * static_cast<double>(range.y)), 0, samples - 1);
        float left = 0.0f, right = 0.0f;
        // If the mean is zero at this end of the range, the nearest positive sample inside the
        // range serves as reference. If there is none, the reference stays 0 and any positive
        // sample counts as surface.
        if (m[static_cast<size_t>(a)] > 0.0f)
            left = m[static_cast<size_t>(a)];
        else
            for (int j = a + 1; j <= b - 1; ++j)
                if (m[static_cast<size_t>(j)] > 0.0f)
                {
                    left = m[static_cast<size_t>(j)];
                    break;
                }
        if (m[static_cast<size_t>(b)] > 0.0f)
            right = m[static_cast<size_t>(b)];
        else
            for (int j = b - 1; j >= a + 1; --j)
                if (m[static_cast<size_t>(j)] > 0.0f)
                {
                    right = m[static_cast<size_t>(j)];
                    break;
                }
        for (const std::vector<float>& q : profiles)
        {
            const int n = static_cast<int>(q.size());
            int t = -1, e = -1;
            // Two searches share the loop, j from the front and k from the back. They cover the
            // whole ray; the range only chose the reference values.
            for (int step = 0, j = 0, k = n - 1; step < n && (t < 0 || e < 0); ++step, ++j, --k)
            {
                if (t < 0 && q[static_cast<size_t>(j)] > 0.1f * left)
                    t = j;
                if (e < 0 && q[static_cast<size_t>(k)] > 0.1f * right)
                    e = k;
            }
            // An exit before the entry, or an entry without an exit, collapses to the middle of
            // the range and so has no thickness.
            if (e < t)
                t = e = (a + b) / 2;
            const float size = static_cast<float>(std::max(n, 1));
            // Turns a sample index into the box coordinate of its middle, from 1 at the front to
            // -1 at the back: of 10 samples, index 0 gives 0.9 and index 9 gives -0.9. A search
            // that found nothing keeps -1 and lands at 1.1, outside the box.
            const float entry = 1.0f - (2.0f * t + 1.0f) / size;
            const float exit = 1.0f - (2.0f * e + 1.0f) / size;
            if (t == -1)
                ++without;
            results.emplace_back(entry, exit, 0.0f);
        }
    }
    if (raysWithoutEntry)
        *raysWithoutEntry = without;
    return results;
}

void RayCaster::DetectSurfaces()
{
    m_meanThickness = 0.0f;
    m_porosity = 0.0f;
    m_rayResults = FindSurfaces(m_rayProfiles, m_meanProfile, m_analysisRange, &m_raysWithoutEntry);
    float extent = 0.0f;
    for (const glm::vec3& r : m_rayResults)
        extent = std::max(extent, r.x - r.y);
    m_needsAnalysis = 0;
    // When no ray has its entry above its exit there is no sample to measure, and thickness and
    // porosity stay at the zeros set above.
    if (extent != 0.0f)
        AnalyseSample();
}

// Filters entry and exit separately over a window of 2v + 1 rays a side; for v = 1 that takes the
// fifth of nine sorted values. It reads from the input and writes to a copy, so filtered values do
// not feed into their neighbours. Rays nearer than v to the border keep their values.
void RayCaster::MedianFilter(std::vector<glm::vec3>& results, int n, int v)
{
    if (v <= 0 || n <= 0 || results.size() < static_cast<size_t>(n) * n)
        return;
    std::vector<glm::vec3> filtered = results;
    std::vector<float> entries, exits;
    for (int r = v; r < n - v; ++r)
        for (int c = v; c < n - v; ++c)
        {
            entries.clear();
            exits.clear();
            for (int rr = r - v; rr <= r + v; ++rr)
                for (int cc = c - v; cc <= c + v; ++cc)
                {
                    entries.push_back(results[static_cast<size_t>(rr * n + cc)].x);
                    exits.push_back(results[static_cast<size_t>(rr * n + cc)].y);
                }
            std::sort(entries.begin(), entries.end());
            std::sort(exits.begin(), exits.end());
            filtered[static_cast<size_t>(r * n + c)].x = entries[entries.size() / 2];
            filtered[static_cast<size_t>(r * n + c)].y = exits[exits.size() / 2];
        }
    results.swap(filtered);
}

// Drops u rings of rays and expresses the rest in the smaller box. With n = 10 and u = 2, rows and
// columns 2 to 7 stay and n becomes 6. When it returns false, none of the arguments has been
// changed.
bool RayCaster::CropRays(std::vector<glm::vec3>& results, std::vector<std::vector<float>>& profiles,
                         std::vector<glm::vec2>& grid, int& n, int u, const glm::mat4& enlarged,
                         const glm::mat4& unenlarged)
{
    const int kept = n - 2 * u;
    if (kept <= 0 || results.size() < static_cast<size_t>(n) * n || grid.size() < static_cast<size_t>(n) * n)
        return false;
    const glm::mat4 back = glm::inverse(unenlarged);
    std::vector<glm::vec3> newResults;
    std::vector<std::vector<float>> newProfiles;
    std::vector<glm::vec2> newGrid;
    for (int r = u; r <= n - u - 1; ++r)
        for (int c = u; c <= n - u - 1; ++c)
        {
            const size_t i = static_cast<size_t>(r * n + c);
            const glm::vec2 g = grid[i];
            // The enlarged matrix takes the point out of its box, and the inverse of the other
            // brings it into the user's box. Rays run along the box's y axis, so x and z are the
            // place in the grid and y is the depth.
            const glm::vec3 entry = glm::vec3(back * glm::vec4(Apply(enlarged, g.x, results[i].x, g.y), 1.0f));
            const glm::vec3 exit = glm::vec3(back * glm::vec4(Apply(enlarged, g.x, results[i].y, g.y), 1.0f));
            newGrid.emplace_back(entry.x, entry.z);
            newResults.emplace_back(entry.y, exit.y, 0.0f);
            newProfiles.push_back(i < profiles.size() ? profiles[i] : std::vector<float>());
        }
    results.swap(newResults);
    profiles.swap(newProfiles);
    grid.swap(newGrid);
    n = kept;
    return true;
}

// The factor is the square of the unit's length in metres: 1 mm is 1e-3 m, hence 1e-6. Any unit
// not listed is taken as metres.
double RayCaster::AreaInSquareMetres(double area, const std::string& unit)
{
    if (unit == "nm")
        return area * 1e-18;
    if (unit == "\xCE\xBCm")
        return area * 1e-12;
    if (unit == "mm")
        return area * 1e-6;
    if (unit == "cm")
        return area * 1e-4;
    return area;
}

double RayCaster::VoxelVolumeCc(const glm::vec3& voxelSize, const std::string& unit)
{
    // The factor is the cube of the unit's length in centimetres: 1 mm is 0.1 cm, hence 1e-3. "cm"
    // and units not listed keep the factor 1.
    double factor = 1.0;
    if (unit == "nm")
        factor = 1e-21;
    else if (unit == "\xCE\xBCm")
        factor = 1e-12;
    else if (unit == "mm")
        factor = 1e-3;
    else if (unit == "m")
        factor = 1e6;
    return static_cast<double>(voxelSize.x) * voxelSize.y * voxelSize.z * factor;
}

double RayCaster::MicrometresPerUnit(const std::string& unit)
{
    if (unit == "nm")
        return 0.001;
    if (unit == "mm")
        return 1000.0;
    if (unit == "cm")
        return 10000.0;
    if (unit == "m")
        return 1e6;
    // A unit not listed is taken as micrometres.
    return 1.0;
}

glm::mat4 RayCaster::LaunchBox(const ITransformation& transformation)
{
    const ITransformation::Box box = transformation.GetBoundingBox();
    const glm::vec3 lo = box.first, hi = box.second;
    const glm::vec3 c = transformation.GetCorrection();
    const float s = transformation.GetScale();
    const glm::vec3 p((lo.x + hi.x) / 2.0f, (lo.y + hi.y) / 2.0f, (hi.z - lo.z) / 2.0f);
    // The smaller of the two sides is used for both directions, so the square ray grid does not
    // reach beyond the volume's narrower side.
    const float hx = std::min(c.x * s * (hi.x - lo.x) / 2.0f, c.y * s * (hi.y - lo.y) / 2.0f);
    const float hz = c.z * s * (hi.z - lo.z) / 2.0f;
    glm::mat4 r(1.0f);
    // This rotation lays the box's y axis, along which the rays run, on the volume's z axis.
    r[0] = glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);
    r[1] = glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
    r[2] = glm::vec4(0.0f, -1.0f, 0.0f, 0.0f);
    glm::mat4 a = r * transformation.GetInverseCorrectedTransform() * transformation.GetWorldRotation();
    // Only the rotation and scale of the product are wanted; its translation is replaced by the
    // launch point. The final shift by -1 in the box's own y then puts the face where rays enter
    // on that point, with the box reaching away from it.
    a[3] = glm::vec4(p, 1.0f);
    return a * glm::scale(glm::mat4(1.0f), glm::vec3(hx, hz, hx)) *
           glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -1.0f, 0.0f));
}

// Stores the entry points first and the exit points after them, so the exit of ray i is vertex i +
// n * n. For n = 2 this gives 8 vertices and 12 triangles, a closed box. Too few points leave both
// outputs empty.
void RayCaster::BuildSampleMesh(const std::vector<glm::vec3>& entries, const std::vector<glm::vec3>& exits, int n,
                                std::vector<float>& vertices, std::vector<int32_t>& indices)
{
    vertices.clear();
    indices.clear();
    const size_t rays = static_cast<size_t>(std::max(n, 0)) * static_cast<size_t>(std::max(n, 0));
    if (n <= 0 || entries.size() < rays || exits.size() < rays)
        return;
    for (size_t i = 0; i < rays; ++i)
        vertices.insert(vertices.end(), {entries[i].x, entries[i].y, entries[i].z});
    for (size_t i = 0; i < rays; ++i)
        vertices.insert(vertices.end(), {exits[i].x, exits[i].y, exits[i].z});
    AddGridTriangles(indices, n, 0);
    AddGridTriangles(indices, n, static_cast<int>(rays));
    // Side walls along the four borders of the grid join the two surfaces.
    const int e = static_cast<int>(rays);
    // a and b are neighbouring border rays; adding e reaches their exit points, and the two
    // triangles fill the quad between.
    auto wall = [&](int a, int b) { indices.insert(indices.end(), {a, b, b + e, a, b + e, a + e}); };
    for (int k = 0; k + 1 < n; ++k)
    {
        wall(k, k + 1);
        wall((n - 1) * n + k, (n - 1) * n + k + 1);
        wall(k * n, (k + 1) * n);
        wall(k * n + n - 1, (k + 1) * n + n - 1);
    }
}

// The steps depend on their order: filter, crop, surface points, mean normal, thickness, and then
// the voxel count, which uses both normal and thickness. It needs the grid from SetRayProfiles and
// the results from FindSurfaces. An early return leaves the remaining measurements of the previous
// analysis in place.
void RayCaster::AnalyseSample()
{
    std::optional<ProjectIO::Project> project = MeasuredProject();
    if (!project)
        return;
    int n = static_cast<int>(std::floor(std::sqrt(static_cast<double>(m_rayResults.size()))));
    // The setting is a window width and the filter takes a reach: 5 becomes 2, while 0 and 1
    // become 0, which turns the filter off.
    const int v = project->GetMedianFilterSize() / 2;
    if (n <= 0 || m_rayGrid.size() < static_cast<size_t>(n) * n)
        return;
    // Filtering comes before the crop so that margin rays can serve as neighbours. The border rays
    // the filter leaves alone lie within the margin cut below.
    MedianFilter(m_rayResults, n, v);

    if (m_enlarged)
    {
        // The whole margin the enlargement added goes, and at least the
        // filter's reach: rays outside the user's box saw no sample and
        // would count as zero thickness.
        const int margin = std::max(v + 1, k_enlargeRays / 2);
        const bool cropped =
            CropRays(m_rayResults, m_rayProfiles, m_rayGrid, n, margin, m_rayTransform, m_baseRayTransform);
        // The crop needs both matrices, so the user's box takes over only after it. Everything
        // from here on works in that box.
        m_rayTransform = m_baseRayTransform;
        m_enlarged = 0;
        m_baseRayTransform = glm::mat4(1.0f);
        // A crop that leaves no rays has no surfaces: the previous results stay.
        if (!cropped)
        {
            m_rayResults.clear();
            return;
        }
    }
    const glm::mat4 m = m_rayTransform;
    const size_t rays = static_cast<size_t>(n) * n;
    std::vector<glm::vec3> entries(rays), exits(rays);
    glm::vec3 entryMean(0.0f), exitMean(0.0f);
    for (size_t i = 0; i < rays; ++i)
    {
        const glm::vec2 g = m_rayGrid[i];
        entries[i] = Apply(m, g.x, m_rayResults[i].x, g.y);
        exits[i] = Apply(m, g.x, m_rayResults[i].y, g.y);
        entryMean += entries[i];
        exitMean += exits[i];
    }

    std::vector<int32_t> surface;
    AddGridTriangles(surface, n, 0);
    glm::vec3 normalSum(0.0f);
    for (size_t t = 0; t + 2 < surface.size(); t += 3)
    {
        const glm::vec3 a = entries[static_cast<size_t>(surface[t])];
        const glm::vec3 b = entries[static_cast<size_t>(surface[t + 1])];
        const glm::vec3 c = entries[static_cast<size_t>(surface[t + 2])];
        const glm::vec3 cross = glm::cross(b - a, c - a);
        const float length = glm::length(cross);
        // Each triangle counts with unit length, whatever its area. One without area has no
        // direction and would bring a division by zero.
        if (length > 0.0f && std::isfinite(length))
            normalSum += cross / length;
    }
    // Along the rays when the surface gives no direction (one ray, or a
    // degenerate grid); always from the entry side towards the exit side.
    const glm::vec3 along = glm::vec3(m * glm::vec4(0.0f, -1.0f, 0.0f, 0.0f));
    glm::vec3 normal = glm::length(normalSum) > 0.0f ? glm::normalize(normalSum) : glm::normalize(along);
    const glm::vec3 towardsExit = exitMean - entryMean;
    if (glm::dot(normal, glm::length(towardsExit) > 0.0f ? towardsExit : along) < 0.0f)
        normal = -normal;
    m_meanNormal = normal;

    // Thickness along the mean normal, entry to exit surface.
    {
        QX::CollisionMesh exitMesh;
        std::vector<float> vertices;
        for (const glm::vec3& p : exits)
            vertices.insert(vertices.end(), {p.x, p.y, p.z});
        std::vector<int32_t> indices = surface;
        exitMesh.SetGeometry(vertices, indices);
        double sum = 0.0;
        int hits = 0;
        float largest = 0.0f;
        for (size_t i = 0; i < rays; ++i)
        {
            float h = 0.0f;
            if (exitMesh.RayCast(entries[i], normal, &h))
            {
                sum += h;
                ++hits;
                // From here on y holds the thickness instead of the exit position, which has
                // already been copied into exits. A ray that misses the exit surface keeps its old
                // y and is marked with -1 in z.
                m_rayResults[i].y = h;
                largest = std::max(largest, h);
            }
            else
                m_rayResults[i].z = -1.0f;
        }
        m_meanThickness = static_cast<float>(sum / hits);
        // z becomes the thickness relative to the thickest ray: 2 and 4 give 0.5 and 1. The test
        // on z leaves the missed rays out, since their y is still a position.
        for (glm::vec3& r : m_rayResults)
            if (r.y > 0.0f && r.z >= 0.0f)
                r.z = r.y / largest;
    }

    // The analysis window and the region around it.
    const float y0 = 1.0f - 2.0f * m_analysisRange.x;
    // Range fractions run the same way as the samples, from 1 at the front to -1 at the back: 0.25
    // and 0.75 give 0.5 and -0.5.
    const float y1 = 1.0f - 2.0f * m_analysisRange.y;
    // The loop order, x fastest, then z, then the plane, fixes the corner numbers that the
    // triangles of windowMesh use below; the two have to change together.
    std::vector<glm::vec3> window;
    for (float y : {y0, y1})
        for (float z : {-1.0f, 1.0f})
            for (float x : {-1.0f, 1.0f})
                window.push_back(Apply(m, x, y, z));
    // The window may be turned against the voxel axes, so the block to read is the upright box
    // around its eight corners.
    glm::vec3 lowCorner(std::numeric_limits<float>::max()), highCorner(-std::numeric_limits<float>::max());
    for (const glm::vec3& p : window)
    {
        lowCorner = glm::min(lowCorner, p);
        highCorner = glm::max(highCorner, p);
    }
    const glm::vec3 voxelSize = project->GetVoxelSize();
    const glm::vec3 dims = project->GetProjectDimensions() / voxelSize;
    ProjectIO::CoordinateFrame frame(voxelSize, dims);
    frame.SetOrigin(ProjectIO::CoordinateFrame::Center);
    frame.SetUnits(ProjectIO::CoordinateFrame::PhysicalUnits);
    // Voxels outside the volume are not part of the sample.
    const glm::vec3 lower = glm::clamp(
        glm::floor(frame.FromCustomFrame(lowCorner, ProjectIO::CoordinateFrame::BottomLeft,
                                         ProjectIO::CoordinateFrame::Voxels)),
        glm::vec3(0.0f), dims);
    const glm::vec3 upper = glm::clamp(
        glm::ceil(frame.FromCustomFrame(highCorner, ProjectIO::CoordinateFrame::BottomLeft,
                                        ProjectIO::CoordinateFrame::Voxels)),
        glm::vec3(0.0f), dims);
    const double bytes = static_cast<double>(
        Raster::GetBytesPerVoxel(ProjectIO::DataTypeAndChannelToRasterType(project->GetDataType(),
                                                                          project->GetChannelCount())));
    const int height = project->GetPyramidHeight();
    glm::dvec3 extent = glm::dvec3(upper - lower);
    int level = 1;
    // Each level halves all three sides and so divides the bytes by eight: a region of eight times
    // the limit is read at level 2. The search ends at the pyramid's height even if the region is
    // still over the limit.
    while (extent.x * extent.y * extent.z * bytes > k_regionByteLimit && level <= height)
    {
        extent /= 2.0;
        ++level;
    }
    // One voxel of the chosen level covers step full-resolution voxels a side, 4 at level 3.
    // Offset and size count voxels of that level: corners 5 and 21 become 1 and 5, a size of 4.
    const float step = static_cast<float>(1 << (level - 1));
    const glm::vec3 offset = glm::trunc(lower / step);
    const glm::vec3 size = glm::trunc(upper / step) - offset;

    // Cross-section perpendicular to the rays.
    const glm::vec3 k0 = Apply(m, -1.0f, y0, -1.0f);
    const glm::vec3 k1 = Apply(m, 1.0f, y0, -1.0f);
    const glm::vec3 k2 = Apply(m, -1.0f, y0, 1.0f);
    m_area = static_cast<float>(
        AreaInSquareMetres(static_cast<double>(glm::length(k1 - k0)) * glm::length(k2 - k0), project->GetVoxelUnit()));

    // The window box and the closed sample mesh.
    QX::CollisionMesh windowMesh, sampleMesh;
    {
        std::vector<float> vertices;
        for (const glm::vec3& p : window)
            vertices.insert(vertices.end(), {p.x, p.y, p.z});
        // Corners: bit 0 x, bit 1 z, bit 2 the far plane.
        std::vector<int32_t> indices = {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                        2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 3, 7, 1, 7, 5};
        windowMesh.SetGeometry(vertices, indices);
    }
    {
        std::vector<float> vertices;
        std::vector<int32_t> indices;
        BuildSampleMesh(entries, exits, n, vertices, indices);
        sampleMesh.SetGeometry(vertices, indices);
    }

    // The block's level counts the other way: level 1 here, the full resolution, is passed as the
    // pyramid height.
    const Raster region = GetCustomBlock(*project, 0, height + 1 - level, offset, size, true);
    const glm::ivec3 regionSize = region.GetSize();
    const float thickness = m_meanThickness;
    struct Tally
    {
        double siteGray = 0.0, midGray = 0.0;
        uint64_t pores = 0, solids = 0, inside = 0;
    };
    const unsigned workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<Tally> tallies(workers);
    auto classify = [&](unsigned worker) {
        Tally& tally = tallies[worker];
        // Each worker takes every workers-th z plane and adds to its own tally, so the sums need
        // no lock.
        for (int z = static_cast<int>(worker); z < regionSize.z; z += static_cast<int>(workers))
            for (int y = 0; y < regionSize.y; ++y)
                for (int x = 0; x < regionSize.x; ++x)
                {
                    // The middle of the voxel in full-resolution voxels: x = 3 with offset 10 and
                    // step 2 gives 27.
                    const glm::vec3 voxel = (glm::vec3(x, y, z) + 0.5f + offset) * step;
                    const glm::vec3 origin = frame.ToCustomFrame(voxel, ProjectIO::CoordinateFrame::BottomLeft,
                                                                 ProjectIO::CoordinateFrame::Voxels);
                    const double g = VoxelGray(region, x, y, z);
                    float h = 0.0f;
                    int crossed = 0;
                    // An odd number of crossings means the ray started inside the closed mesh; an
                    // even number means outside.
                    if (sampleMesh.RayCastTriangle(origin, normal, &h, &crossed) && crossed % 2 == 1)
                    {
                        // The site sum takes every voxel of the sample and, through the branch
                        // further down, those of the window around it.
                        tally.siteGray += g;
                        ++tally.inside;
                        // Only the middle three quarters count for porosity, which keeps voxels
                        // near the surfaces out. With a mean thickness of 8 the band runs from 1
                        // to 7.
                        if (h >= 0.125f * thickness && h <= 0.875f * thickness)
                        {
                            if (g == 0.0)
                                ++tally.pores;
                            else
                            {
                                ++tally.solids;
                                tally.midGray += g;
                            }
                        }
                    }
                    else if (windowMesh.RayCastTriangle(origin, normal, &h, &crossed) && crossed % 2 == 1)
                        tally.siteGray += g;
                }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w)
        threads.emplace_back(classify, w);
    // The calling thread does the share of worker 0. All threads have to be joined before the
    // tallies are added up.
    classify(0);
    for (std::thread& t : threads)
        t.join();
    Tally total;
    for (const Tally& t : tallies)
    {
        total.siteGray += t.siteGray;
        total.midGray += t.midGray;
        total.pores += t.pores;
        total.solids += t.solids;
        total.inside += t.inside;
    }
    m_sampleVoxelCount = total.inside;
    const double counted = static_cast<double>(total.pores + total.solids);
    // A voxel of this level stands for 8 to the power level - 1 full-resolution ones, 64 at level
    // 3. The voxel counts and the mid-band sum stay in voxels of the level read.
    m_siteGraySum = total.siteGray * std::pow(8.0, level - 1);
    m_midBandGraySum = total.midGray;
    m_midBandVoxelCount = counted;
    m_meanMidBandGray = total.midGray / counted;
    // The share of zero-valued voxels in the band: 20 pores and 60 solids give 0.25.
    m_porosity = static_cast<float>(static_cast<double>(total.pores) / counted);
}
