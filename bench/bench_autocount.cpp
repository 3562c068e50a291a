// Automatic counting on the CPU: the kd-tree over 100,000 points (build and
// one radius query per point) next to scipy's cKDTree, merging 100,000
// candidates next to cKDTree.query_pairs, and the climbers on 128^3 and
// 256^3 distance fields next to scipy's maximum_filter of the same
// neighbourhood (autocount/scipy_baseline.py). Best of a few runs, in ms.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "foundation/voxels/autoannotation/autocounting/climber.h"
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
    return 0;
}
