// Counting points, each figure next to what it stands on, in the same run:
// - the manager's per-frame Update drawing 10k and 100k points into a
//   geometry renderer, next to a bare AddVertex loop over the same points;
// - the mask pass of 1M points on a hidden window's context (one compute
//   dispatch into a 128 x 128 x 64 paint mask), next to the same voxel
//   writes on the CPU followed by the upload of the block;
// - the proofreading grid (SetupRegions) on 100k points spread evenly and
//   in clusters, next to one binning pass of the points into the final grid.
//
//   xvfb-run -a bench_countingpoints
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <epoxy/gl.h>

#include "benchgl.h"
#include "benchsupport.h"
#include "benchwindow.h"

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "geometryrenderer/geometryrenderer.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace
{
constexpr int kRounds = 15;

void Row(const char* what, double ms, const char* baseline, double baseMs)
{
    std::printf("%-40s %9.3f ms   %-34s %9.3f ms   x%.1f\n", what, ms, baseline, baseMs,
                baseMs > 0 ? ms / baseMs : 0.0);
}

std::vector<glm::vec3> Spread(size_t n, float side, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-0.5f * side, 0.5f * side);
    std::vector<glm::vec3> points(n);
    for (glm::vec3& p : points)
        p = glm::vec3(u(random), u(random), u(random));
    return points;
}

// Half the points in eight tight clusters.
std::vector<glm::vec3> Clustered(size_t n, float side, uint32_t seed)
{
    std::vector<glm::vec3> points = Spread(n / 2, side, seed);
    std::mt19937 random(seed + 1);
    std::normal_distribution<float> spread(0.0f, side * 0.01f);
    std::uniform_real_distribution<float> u(-0.4f * side, 0.4f * side);
    for (int c = 0; c < 8; ++c)
    {
        const glm::vec3 centre(u(random), u(random), u(random));
        for (size_t i = 0; i < n / 16; ++i)
            points.push_back(glm::clamp(centre + glm::vec3(spread(random), spread(random), spread(random)),
                                        glm::vec3(-0.5f * side), glm::vec3(0.5f * side)));
    }
    return points;
}

void BenchUpdate()
{
    for (size_t n : {size_t(10000), size_t(100000)})
    {
        CountingPointManager manager;
        const std::vector<glm::vec3> points = Spread(n, 100.0f, 1);
        for (size_t i = 0; i < n; ++i)
            manager.InsertPoint(points[i], static_cast<int>(i % 7));
        GeometryRenderer renderer(0);
        const double update = OrvBench::MedianMilliseconds(kRounds, [&] {
            manager.Update(0.016f, &renderer, nullptr, nullptr);
            renderer.Clear(true);
        });
        const double bare = OrvBench::MedianMilliseconds(kRounds, [&] {
            for (size_t i = 0; i < n; ++i)
                renderer.AddVertex(points[i], 0.005f, glm::ivec4(CountingPointManager::GetColorByID(i % 7), 255));
            renderer.EndPoints();
            renderer.Clear(true);
        });
        char what[64];
        std::snprintf(what, sizeof(what), "Update, %zuk points", n / 1000);
        Row(what, update, "AddVertex loop", bare);
    }
}

void BenchMask()
{
    const glm::ivec3 block(128, 128, 64);
    DenseVoxelRenderer renderer;
    renderer.Init(10, 10);
    renderer.SetPaddedBlockSize(block);
    renderer.SetCurrentMaskID(7);
    const glm::vec3 lo(-64.0f, -64.0f, -32.0f), hi(64.0f, 64.0f, 32.0f);
    std::vector<glm::vec3> points = Spread(1000000, 128.0f, 2);
    for (glm::vec3& p : points)
        p.z *= 0.5f;
    const double gpu = OrvBench::MedianMilliseconds(kRounds, [&] {
        CountingPointManager::WritePointsToMask(points, lo, hi, block, renderer);
        glFinish();
    });
    std::vector<uint16_t> voxels(static_cast<size_t>(block.x) * block.y * block.z);
    const GLuint texture = renderer.GetPaintMaskTexture().GetTextureId();
    const double cpu = OrvBench::MedianMilliseconds(kRounds, [&] {
        std::fill(voxels.begin(), voxels.end(), uint16_t(0));
        const glm::vec3 scale = (hi - lo) / glm::vec3(block);
        for (const glm::vec3& p : points)
        {
            if (!glm::all(glm::greaterThan(p, lo)) || !glm::all(glm::lessThan(p, hi)))
                continue;
            const glm::ivec3 v = glm::clamp(glm::ivec3(glm::floor((p - lo) / scale)), glm::ivec3(0), block - 1);
            voxels[(static_cast<size_t>(v.z) * block.y + v.y) * block.x + v.x] = 7;
        }
        glTextureSubImage3D(texture, 0, 0, 0, 0, block.x, block.y, block.z, GL_RED, GL_UNSIGNED_SHORT, voxels.data());
        glFinish();
    });
    Row("mask pass, 1M points (GPU)", gpu, "CPU writes + upload", cpu);
}

void BenchRegions()
{
    struct Case
    {
        const char* name;
        std::vector<glm::vec3> points;
    } cases[] = {{"SetupRegions, 100k spread", Spread(100000, 100.0f, 3)},
                 {"SetupRegions, 100k clustered", Clustered(100000, 100.0f, 4)}};
    for (const Case& c : cases)
    {
        CountProofreader proofreader;
        const glm::vec3 lo(-50.0f), hi(50.0f);
        const double setup = OrvBench::MedianMilliseconds(5, [&] {
            proofreader.Reset();
            proofreader.SetBox(lo, hi);
            proofreader.SetupRegions(c.points);
        });
        const int k = static_cast<int>(std::lround(std::cbrt(static_cast<double>(proofreader.GetTotalRegions()))));
        std::vector<int> bins(static_cast<size_t>(k) * k * k);
        const double binning = OrvBench::MedianMilliseconds(5, [&] {
            std::fill(bins.begin(), bins.end(), 0);
            const glm::vec3 size = (hi - lo) / static_cast<float>(k);
            for (const glm::vec3& p : c.points)
            {
                const glm::ivec3 v = glm::clamp(glm::ivec3((p - lo) / size), glm::ivec3(0), glm::ivec3(k - 1));
                ++bins[(static_cast<size_t>(v.z) * k + v.y) * k + v.x];
            }
        });
        char what[80];
        std::snprintf(what, sizeof(what), "%s (%d^3)", c.name, k);
        Row(what, setup, "one binning pass", binning);
    }
}
} // namespace

int main()
{
    // The timings end at glFinish, so every part runs with the context.
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_countingpoints", 320, 240);
    if (!window)
        return 1;
    OrvBench::LoadResources();
    QX::ShaderManager::GetInstance()->SetPath("shaders/");
    QX::TextureManager::GetInstance()->SetPath("Textures/");
    BenchUpdate();
    BenchRegions();
    BenchMask();
    return 0;
}
