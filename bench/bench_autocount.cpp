// Automatic counting on the CPU: the kd-tree over 100,000 points (build and
// one radius query per point) next to scipy's cKDTree, merging 100,000
// candidates next to cKDTree.query_pairs, and the climbers on 128^3 and
// 256^3 distance fields next to scipy's maximum_filter of the same
// neighbourhood (autocount/scipy_baseline.py). Best of a few runs, in ms.
// Then a whole asynchronous count of a converted 128^3 volume on llvmpipe
// (the longest main-thread frame and the total time) next to scipy's
// gaussian_filter, distance_transform_edt and skimage's peak_local_max
// (autocount/wholecount.py).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "benchgl.h"
#include "benchsupport.h"
#include "benchvolume.h"
#include "benchwindow.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/voxels/autoannotation/autocounting/autocounterdisfield.h"
#include "foundation/voxels/autoannotation/autocounting/climber.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "projectfileio/project/projectio.h"
#include "projects/usercoordinateframetransformation.h"
#include "foundation/voxels/pointkdtree/pointkdtree.h"

namespace
{
// Cone-shaped cells on a zero background, the shape of a distance field.
std::vector<uint8_t> Field(int side, std::mt19937& random)
{
    std::vector<uint8_t> v(static_cast<size_t>(side) * side * side, 0);
    std::uniform_real_distribution<float> at(0.0f, static_cast<float>(side));
    for (int b = 0; b < side * side * side / 3000; ++b)
    {
        const glm::vec3 c(at(random), at(random), at(random));
        const float r = 3.0f + static_cast<float>(random() % 6);
        for (int z = std::max(0, int(c.z - r)); z < std::min(side, int(c.z + r) + 1); ++z)
            for (int y = std::max(0, int(c.y - r)); y < std::min(side, int(c.y + r) + 1); ++y)
                for (int x = std::max(0, int(c.x - r)); x < std::min(side, int(c.x + r) + 1); ++x)
                {
                    const float d = glm::length(glm::vec3(x, y, z) - c);
                    uint8_t& voxel = v[(static_cast<size_t>(z) * side + y) * side + x];
                    if (d <= r)
                        voxel = std::max<uint8_t>(voxel, static_cast<uint8_t>(128 + 127 * (1.0f - d / r)));
                }
    }
    return v;
}

template <class T> void Write(const std::string& path, const std::vector<T>& data)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * sizeof(T)));
}
} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = (argc > 1 ? argv[1] : (tmp ? tmp : "/tmp")) + std::string("/bench_autocount");
    const int rounds = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 3;
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    std::mt19937 random(94);

    // Candidates as climbers leave them: clusters of repeated and nearby
    // points around 10,000 summits.
    const float kernel = 3.0f;
    std::uniform_real_distribution<float> at(-500.0f, 500.0f);
    std::normal_distribution<float> jitter(0.0f, 0.7f);
    std::vector<glm::vec3> candidates;
    while (candidates.size() < 100000)
    {
        const glm::vec3 summit(at(random), at(random), at(random));
        for (int i = 0; i < 10; ++i)
            candidates.push_back(i < 5 ? summit
                                       : summit + glm::vec3(std::round(jitter(random)), std::round(jitter(random)),
                                                            std::round(jitter(random))));
    }
    std::vector<float> flat;
    std::vector<std::vector<double>> points;
    for (const glm::vec3& p : candidates)
    {
        flat.insert(flat.end(), {p.x, p.y, p.z});
        points.push_back({p.x, p.y, p.z});
    }
    Write(folder + "/points.f32", flat);
    std::vector<uint8_t> field128 = Field(128, random);
    std::vector<uint8_t> field256 = Field(256, random);
    Write(folder + "/field128.u8", field128);
    Write(folder + "/field256.u8", field256);

    std::map<std::string, double> baseline;
    const std::string command = "/usr/bin/python3 " + std::string(ORV_BENCH_SOURCE_DIR) +
                                "/autocount/scipy_baseline.py '" + folder + "/points.f32' " +
                                std::to_string(2.0f * kernel) + " '" + folder + "/field128.u8' '" + folder +
                                "/field256.u8' " + std::to_string(static_cast<int>(kernel)) + " " +
                                std::to_string(rounds);
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char name[32] = {};
        double value = 0.0;
        while (std::fscanf(pipe, "%31s %lf", name, &value) == 2)
            baseline[name] = value;
        pclose(pipe);
    }

    std::printf("Automatic counting on the CPU, best of %d runs (ms), next to scipy on the same data:\n", rounds);
    std::printf("  %-34s %10s %10s\n", "step", "ours", "scipy");
    double build = OrvBench::BestSeconds([&] { PointKdTree tree(points); }, rounds) * 1000.0;
    std::printf("  %-34s %10.1f %10.1f\n", "kd-tree build, 100,000 points", build, baseline["kdbuild"]);
    const PointKdTree tree(points);
    double query = OrvBench::BestSeconds(
                       [&] {
                           for (const std::vector<double>& p : points)
                               tree.FindIndicesWithinRadius(p, 2.0 * kernel);
                       },
                       rounds) *
                   1000.0;
    std::printf("  %-34s %10.1f %10.1f\n", "radius queries, 100,000 points", query, baseline["kdquery"]);
    size_t merged = 0;
    double merge = OrvBench::BestSeconds(
                       [&] {
                           Climber climber(glm::vec3(1.0f), glm::vec3(kernel));
                           merged = climber.MergePoints(candidates).size();
                       },
                       rounds) *
                   1000.0;
    std::printf("  %-34s %10.1f %10.1f  (query_pairs; %zu points)\n", "merge 100,000 candidates", merge,
                baseline["pairs"], merged);
    for (int side : {128, 256})
    {
        const std::vector<uint8_t>& voxels = side == 128 ? field128 : field256;
        Raster field = Raster::ConstructEmpty(Raster::R8, glm::ivec3(side));
        std::memcpy(field.GetData(), voxels.data(), voxels.size());
        const Climber climber(glm::vec3(1.0f), glm::vec3(kernel));
        size_t found = 0;
        const double climb =
            OrvBench::BestSeconds([&] { found = climber.ClimbTile(field, glm::vec3(0.0f), glm::vec3(1.0f)).size(); },
                                  rounds) *
            1000.0;
        char label[64];
        std::snprintf(label, sizeof(label), "climb %d^3 (kernel 3)", side);
        std::printf("  %-34s %10.1f %10.1f  (maximum_filter; %zu candidates)\n", label, climb,
                    baseline["climb" + std::to_string(side)], found);
    }

    // A whole count on the card and the workers.
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_autocount", 64, 64);
    if (!window)
        return 1;
    OrvBench::OpenEngineResources();
    const int side = 128;
    double scipyMs = 0.0;
    int scipyCells = 0;
    if (FILE* pipe = popen(("/usr/bin/python3 " + std::string(ORV_BENCH_SOURCE_DIR) + "/autocount/wholecount.py '" +
                            folder + "/cells' " + std::to_string(side) + " " + std::to_string(rounds))
                               .c_str(),
                           "r"))
    {
        if (std::fscanf(pipe, "baseline %lf %d", &scipyMs, &scipyCells) != 2)
            scipyMs = 0.0;
        pclose(pipe);
    }
    const std::string orv = folder + "/out/cells.orv";
    if (std::system(("'" + std::string(ORV_HOST_PATH) + "' convert '" + folder + "/cells.nrrd' -o '" + orv +
                     "' > /dev/null 2>&1")
                        .c_str()) != 0)
    {
        std::fprintf(stderr, "bench_autocount: the volume did not convert\n");
        return 1;
    }
    ProjectIO::Project project = ProjectIO::OpenProject(orv);
    UserCoordinateFrameTransformation placement;
    const glm::vec3 stack = project.GetProjectDimensions();
    placement.SetBoundingBox(-stack * 0.5f, stack * 0.5f);
    placement.Reset();
    DenseVoxelRenderer renderer;
    renderer.Init(64, 64);
    OctreeDriver driver;
    driver.Init(project, &placement, nullptr, &renderer, nullptr, false);
    const QX::Camera camera = OrvBench::FrontCamera(placement, 64, 64);
    if (!OrvBench::StreamAllLeaves(driver, camera, project.GetPyramidHeight(), 20000))
    {
        std::fprintf(stderr, "bench_autocount: the leaves did not become resident\n");
        return 1;
    }
    ConfigManager::SetFloatVariable("autoCountKernel", 3.0f);
    ConfigManager::SetBoolVariable("autoCountUseLowRes", false);
    ConfigManager::SetIntVariable("autoCountChn", 0);
    PacedTaskManager pool;
    CountingPointManager counted;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto counter = std::make_shared<AutoCounterDisField>(&driver, project, glm::vec3(0.0f), glm::vec3(0.0f),
                                                         &counted, &pool, 0.2f, true);
    counter->Run();
    const double run = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    double worst = 0.0;
    int frames = 0;
    while (!counted.GetDrawTempPoints())
    {
        const auto frame = Clock::now();
        pool.Update();
        glFinish();
        worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - frame).count());
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("Whole count of a %d^3 volume on llvmpipe (ms):\n", side);
    std::printf("  %-34s %10.1f\n", "starting the count", run);
    std::printf("  %-34s %10.1f  (%d frames; the first builds the programs)\n", "worst main-thread frame", worst,
                frames);
    std::printf("  %-34s %10.1f %10.1f  (scipy + skimage; %zu points, skimage %d)\n", "total", total, scipyMs,
                counted.GetTempPoints().size(), scipyCells);
    counter.reset();
    ConfigManager::ResetVariable("autoCountKernel");
    ConfigManager::ResetVariable("autoCountUseLowRes");
    ConfigManager::ResetVariable("autoCountChn");
    return 0;
}
