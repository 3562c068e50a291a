/*
 * Finds local maxima in a tile's field by moving climbers from a regular grid of starts towards
 * the highest value around them, then merges the end points that belong together. ClimbTile does
 * this on the processor, takes all it needs as arguments and returns raw candidates, so several
 * tiles can run at once and be merged later in a single call. ClimbOnGpu does it with a compute
 * shader on the tile stored by SetTile and merges its own result. Merging reports its progress
 * through counters that another thread may read.
 */
#include "foundation/voxels/autoannotation/autocounting/climber.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

#include <epoxy/gl.h>

#include "configsettings/configmanager.h"
#include "foundation/voxels/imageprocessing/filters/computepass.h"
#include "foundation/voxels/octree/uniforms.h"
#include "foundation/voxels/octree/volumetexture.h"
#include "foundation/voxels/pointkdtree/pointkdtree.h"
#include "logging/logging.h"

namespace
{
// A climb stops after this many moves even when it has not settled.
constexpr int k_maxClimbSteps = 200;
// Pairs at or below this overlap stay apart.
constexpr float k_minOverlap = 0.1f;

struct PointKey
{
    std::array<float, 3> v;
    bool operator==(const PointKey& o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
};

// Hashes the bit patterns, while equality compares values. Since -0 and 0 are equal but differ in
// bits, keys must be built with + 0.0f, as MergePoints does, or equal points could land in
// different buckets.
struct PointKeyHash
{
    size_t operator()(const PointKey& k) const
    {
        size_t h = 1469598103934665603ull;
        for (float f : k.v)
        {
            uint32_t bits = 0;
            std::memcpy(&bits, &f, sizeof(bits));
            h = (h ^ bits) * 1099511628211ull;
        }
        return h;
    }
};

// Both vectors must have at least three components. The narrowing to float loses nothing here, as
// the stored coordinates came from floats.
float Distance(const std::vector<double>& a, const std::vector<double>& b)
{
    float sum = 0.0f;
    for (int c = 0; c < 3; ++c)
    {
        const float d = static_cast<float>(a[c]) - static_cast<float>(b[c]);
        sum += d * d;
    }
    return std::sqrt(sum);
}
} // namespace

Climber::Climber(const glm::vec3& voxelSize, const glm::vec3& kernel) : m_voxelSize(voxelSize), m_kernel(kernel) {}

// Keeps shared ownership of the texture and raster until the next call; passing null lets them go.
void Climber::SetTile(std::shared_ptr<VolumeTexture> texture, std::shared_ptr<Raster> raster,
                      const glm::vec3& centre, const glm::vec3& scale)
{
    m_texture = std::move(texture);
    m_raster = std::move(raster);
    m_centre = centre;
    m_scale = scale;
}

// Distance between climber starts in the tile's own voxels: the kernel is given at full
// resolution, so it is divided by the scale. A kernel of 6 gives 3 at scale 2 and 1 at scale 4; at
// scale 8 the result stays at 1, so the loops that step by it always advance.
glm::ivec3 Climber::Spacing(const glm::vec3& kernel, const glm::vec3& scale)
{
    glm::ivec3 s(1);
    for (int c = 0; c < 3; ++c)
        s[c] = std::max(static_cast<int>(std::floor(std::max(kernel[c], scale[c]) / scale[c])), 1);
    return s;
}

// Shared volume of two spheres of radius a whose centres are d apart, divided by the volume of
// their union. It falls from 1 at d = 0 to 0 at d = 2a; at d = a it is about 0.19, and it passes
// the limit of 0.1 near d = 1.26a.
float Climber::OverlapWeight(float d, float a)
{
    const float r = a + a;
    if (d >= r)
        return 0.0f;
    if (d == 0.0f)
        return 1.0f;
    const float lens = (4.0f * a + d) * 0.2617994f * (r - d) * (r - d);
    // The two full spheres together count the lens twice, so it is subtracted once.
    const float united = a * 4.1887903f * a * (a + a) - lens;
    return lens / united;
}

// Climbs from every grid start and returns end points in the project frame. It touches no member
// that SetTile changes. A field that is not valid 8-bit data gives an empty list.
std::vector<glm::vec3> Climber::ClimbTile(const Raster& field, const glm::vec3& centre, const glm::vec3& scale) const
{
    std::vector<glm::vec3> found;
    const glm::ivec3 n = field.GetSize();
    if (field.GetDataType() != Raster::R8 || !field.Valid())
        return found;
    const glm::ivec3 s = Spacing(m_kernel, scale);
    const uint64_t stride = field.GetScanLineSizeAligned();
    const unsigned char* data = field.GetData();
    auto at = [&](int x, int y, int z) {
        // Rows may be padded, so the index uses the aligned row length and not n.x.
        return data[(static_cast<uint64_t>(z) * n.y + y) * stride + x];
    };
    for (int sx = 0; sx < n.x; sx += s.x)
        for (int sy = 0; sy < n.y; sy += s.y)
            for (int sz = 0; sz < n.z; sz += s.z)
            {
                glm::ivec3 p(sx, sy, sz);
                for (int step = 0;; ++step)
                {
                    const glm::ivec3 lo = glm::max(p - s, glm::ivec3(0));
                    // The upper bound is exclusive, hence the + 1; both bounds are clamped so that
                    // starts at the tile's edge search a smaller window.
                    const glm::ivec3 hi = glm::min(p + s + 1, n);
                    int top = -1;
                    float sum[3] = {0.0f, 0.0f, 0.0f};
                    float count = 0.0f;
                    for (int z = lo.z; z < hi.z; ++z)
                        for (int y = lo.y; y < hi.y; ++y)
                            for (int x = lo.x; x < hi.x; ++x)
                            {
                                const int v = at(x, y, z);
                                if (v < top)
                                    continue;
                                // A higher value restarts the sums, so in the end they cover just
                                // the voxels tied for the window's maximum.
                                if (v > top)
                                {
                                    top = v;
                                    sum[0] = sum[1] = sum[2] = 0.0f;
                                    count = 0.0f;
                                }
                                sum[0] += static_cast<float>(x);
                                sum[1] += static_cast<float>(y);
                                sum[2] += static_cast<float>(z);
                                count += 1.0f;
                            }
                    glm::ivec3 q;
                    // Moves to the mean of the tied voxels, which brings climbers to the middle of
                    // a plateau: ties at x = 4 and x = 6 lead to x = 5. That voxel may itself be
                    // lower, so the value does not have to rise with each move, and the step limit
                    // is what guarantees an end.
                    for (int c = 0; c < 3; ++c)
                        q[c] = static_cast<int>(std::round(sum[c] / count));
                    const bool settled = q == p;
                    p = q;
                    if (settled || step >= k_maxClimbSteps)
                        break;
                }
                // Climbs that end on a value below 128 are dropped. Several starts reaching the
                // same voxel each add a point, and MergePoints uses that number as the point's
                // weight.
                if (at(p.x, p.y, p.z) < 128)
                    continue;
                glm::vec3 point;
                // Measures from the tile's middle to the voxel's centre. With n = 256, p = 128,
                // scale 2 and a voxel size of 1, the point lies 1 unit above the tile's centre.
                for (int c = 0; c < 3; ++c)
                    point[c] = (static_cast<float>(p[c]) + 0.5f - static_cast<float>(n[c]) * 0.5f) * m_voxelSize[c] *
                                   scale[c] +
                               centre[c];
                found.push_back(point);
            }
    return found;
}

// Needs a tile from SetTile and a current GL context. Runs the climb in a shader that writes one
// RGBA16 texel per climber, reads the texels back and merges them.
std::vector<glm::vec3> Climber::ClimbOnGpu()
{
    if (!m_texture || !m_raster)
    {
        Print(PRINT_ERROR, "The climbers have no tile; they do not run.");
        return {};
    }
    Shader* program = ComputePass::Program("Climber.cs");
    if (!program)
        return {};
    const glm::ivec3 n = m_raster->GetSize();
    const glm::ivec3 s = Spacing(m_kernel, m_scale);
    const glm::ivec3 resultSize = n / s;
    std::vector<glm::vec3> points;
    // A tile narrower than the spacing on some axis has room for no climber. Merging the empty
    // list still moves the progress to its end.
    if (glm::any(glm::lessThanEqual(resultSize, glm::ivec3(0))))
        return MergePoints(points);

    // Held until the function returns, so it covers both the upload and the readback.
    const ComputePass::RowAlignment rows;
    Raster result = Raster::ConstructEmpty(Raster::RGBA16, resultSize);
    VolumeTexture target;
    target.Init();
    target.Upload(result);
    glBindImageTexture(1, target.GetTextureId(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16);
    m_texture->Bind(6);
    program->Use();
    VolumeUniforms::Set(program, "u_voxels", 6);
    VolumeUniforms::Set(program, "u_resultSize", resultSize);
    VolumeUniforms::Set(program, "u_climberSpacingStride", s);
    VolumeUniforms::Set(program, "u_kernelSize", glm::ivec3(10));
    VolumeUniforms::Set(program, "inRasterSize", n);
    VolumeUniforms::Set(program, "u_channel", ConfigManager::GetIntVariable("autoCountChn"));
    glDispatchCompute(static_cast<GLuint>(resultSize.x + 1), static_cast<GLuint>(resultSize.y + 1),
                      static_cast<GLuint>(resultSize.z + 1));
    // The texture update bit is the one that makes the shader's image writes visible to the
    // glGetTextureImage call below; without it the readback could return old contents.
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
    m_texture->Unbind();
    glBindImageTexture(1, 0, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16);
    glGetTextureImage(target.GetTextureId(), 0, GL_RGBA, GL_UNSIGNED_SHORT,
                      static_cast<GLsizei>(result.GetDataSize()), result.GetData());

    for (int z = 0; z < resultSize.z; ++z)
        for (int y = 0; y < resultSize.y; ++y)
        {
            const auto* row = reinterpret_cast<const uint16_t*>(result.GetScanLinePtr(y, z));
            for (int x = 0; x < resultSize.x; ++x)
            {
                const uint16_t* u = row + 4 * x;
                // A zero fourth component marks a texel without a candidate.
                if (u[3] == 0)
                    continue;
                glm::vec3 point;
                for (int c = 0; c < 3; ++c)
                    point[c] = static_cast<float>(static_cast<int>(u[c]) - n[c] / 2) * m_scale[c] * m_voxelSize[c] +
                               m_centre[c];
                points.push_back(point);
            }
        }
    return MergePoints(points);
}

// The merge has five phases worth 0.2 each: in the third, with 50 of 200 items done, this gives
// 0.4 + 0.05 = 0.45. The lock keeps the base and the counts from the same phase.
float Climber::GetMergeProgress() const
{
    std::lock_guard<std::mutex> guard(m_progressLock);
    const uint64_t total = m_mergeTotal.load();
    const float part = total ? static_cast<float>(m_mergeDone.load()) * 0.2f / static_cast<float>(total) : 0.0f;
    return part + m_mergePhase.load();
}

// Collapses duplicates, finds neighbours, weighs overlapping pairs, ranks the points by density,
// groups them around the densest and averages each group. The four calls of endPhase separate the
// five progress phases, each setting the item total of the next.
std::vector<glm::vec3> Climber::MergePoints(const std::vector<glm::vec3>& points)
{
    // A reader sees a phase's end whole, never the new base with the old count.
    auto endPhase = [this](uint64_t nextTotal) {
        std::lock_guard<std::mutex> guard(m_progressLock);
        m_mergePhase.store(m_mergePhase.load() + 0.2f);
        m_mergeDone.store(0);
        m_mergeTotal.store(nextTotal);
    };
    std::vector<glm::vec3> merged;
    if (points.empty())
    {
        std::lock_guard<std::mutex> guard(m_progressLock);
        // Stands for four finished phases plus a complete fifth, so the progress reads 1.
        m_mergePhase.store(0.8f);
        m_mergeDone.store(1);
        m_mergeTotal.store(1);
        return merged;
    }

    // Identical candidates become one point with a multiplicity; -0 and 0
    // are the same coordinate.
    std::unordered_map<PointKey, float, PointKeyHash> counts;
    for (const glm::vec3& p : points)
        counts[PointKey{{p.x + 0.0f, p.y + 0.0f, p.z + 0.0f}}] += 1.0f;
    std::vector<std::vector<double>> unique;
    std::vector<float> multiplicity;
    unique.reserve(counts.size());
    multiplicity.reserve(counts.size());
    for (const auto& [key, count] : counts)
    {
        unique.push_back({key.v[0], key.v[1], key.v[2]});
        multiplicity.push_back(count);
    }
    const uint64_t m = unique.size();
    const float a = m_kernel.x;
    // Spheres of radius a that are further apart than 2a do not overlap, so a wider search would
    // only add pairs of weight 0.
    const double radius = 2.0 * a;
    const float r = a + a;

    const PointKdTree tree(unique);
    {
        std::lock_guard<std::mutex> guard(m_progressLock);
        m_mergeTotal.store(m);
    }
    std::vector<std::vector<uint64_t>> near(m);
    for (uint64_t i = 0; i < m; ++i)
    {
        near[i] = tree.FindIndicesWithinRadius(unique[i], radius);
        m_mergeDone.fetch_add(1);
    }
    endPhase(m);

    struct Pair
    {
        uint64_t i;
        uint64_t j;
        float w;
    };
    std::vector<Pair> pairs;
    for (uint64_t i = 0; i < m; ++i)
    {
        for (uint64_t j : near[i])
        {
            if (j == i)
                continue;
            const float w = OverlapWeight(Distance(unique[j], unique[i]), a);
            if (w > k_minOverlap)
                pairs.push_back({i, j, w});
        }
        m_mergeDone.fetch_add(1);
    }
    endPhase(pairs.size());

    std::vector<std::pair<uint64_t, float>> density(m);
    for (uint64_t i = 0; i < m; ++i)
        density[i] = {i, multiplicity[i]};
    for (const Pair& p : pairs)
    {
        // A point's density is its own multiplicity plus that of its neighbours scaled by overlap.
        // The list holds both (i, j) and (j, i), so each neighbour enters twice: multiplicities 3
        // and 1 with w = 0.5 give 3 + 2 * 0.5 = 4 and 1 + 2 * 1.5 = 4.
        density[p.i].second += multiplicity[p.j] * p.w;
        density[p.j].second += multiplicity[p.i] * p.w;
        m_mergeDone.fetch_add(1);
    }
    // Densest first, because the order decides which points become seeds and which are absorbed.
    // Points of equal density have no fixed order.
    std::sort(density.begin(), density.end(),
              [](const std::pair<uint64_t, float>& x, const std::pair<uint64_t, float>& y) {
                  return x.second > y.second;
              });
    endPhase(m);

    std::vector<char> taken(m, 0);
    std::vector<std::vector<uint64_t>> clusters;
    for (const auto& [seed, delta] : density)
    {
        (void)delta;
        m_mergeDone.fetch_add(1);
        // A point absorbed by an earlier group cannot seed one of its own. The flag does not stop
        // it from joining another seed's group.
        if (taken[seed])
            continue;
        std::vector<uint64_t> cluster;
        for (uint64_t n : near[seed])
        {
            const float d = Distance(unique[n], unique[seed]);
            // Uses the same overlap limit as the pairs above; distance 0 lets in the seed itself,
            // which also gives the group a weight above zero.
            if (d < r && (d == 0.0f || OverlapWeight(d, a) > k_minOverlap))
            {
                cluster.push_back(n);
                taken[n] = 1;
            }
        }
        clusters.push_back(std::move(cluster));
    }
    endPhase(clusters.size());

    merged.reserve(clusters.size());
    for (const std::vector<uint64_t>& cluster : clusters)
    {
        float total = 0.0f;
        for (uint64_t n : cluster)
            total += multiplicity[n];
        glm::vec3 centre(0.0f);
        for (uint64_t n : cluster)
        {
            // Weighted mean, so the result leans towards where more climbers ended: x = 10 with
            // multiplicity 3 and x = 14 with 1 give 11.
            const float share = 1.0f / total * multiplicity[n];
            centre += share * glm::vec3(static_cast<float>(unique[n][0]), static_cast<float>(unique[n][1]),
                                        static_cast<float>(unique[n][2]));
        }
        merged.push_back(centre);
        m_mergeDone.fetch_add(1);
    }
    return merged;
}
