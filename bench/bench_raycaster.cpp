// The ray caster's analysis of a cast: a 256 x 256 ray grid over a 100^3
// 8-bit sheet (a region of 1,000,000 bytes, read at full resolution), from
// the profiles to thickness, porosity and gray sums, next to VTK's
// vtkSelectEnclosedPoints (python3-vtk9) classifying the same voxel centres
// against the same closed sample mesh (50,000 of them spread over
// the volume: it takes microseconds per point), measured in the same run.
// Usage: bench_raycaster [VTK points, default 50000]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "benchsupport.h"
#include "logging/logging.h"
#include "projectfileio/project/projectio.h"
#include "projectfileio/projecttypes/projecttypes.h"
#include "projects/raycaster.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kSide = 100;
constexpr int kRays = 256;
constexpr int kSamples = 256;
// The sheet: z from 30 to 70, a fifth of its voxels zero.
constexpr int kSlabLow = 30;
constexpr int kSlabHigh = 70;

template <typename T>
void WriteRaw(const std::string& path, const std::vector<T>& values)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

std::string WriteSheetProject(const std::string& folder)
{
    ProjectIO::Project made = ProjectIO::CreateProject(folder, "sheet");
    const glm::ivec3 block(kSide);
    made.Init(ProjectIO::UINT8, ProjectIO::Channels(1), block, 1, 0);
    Raster raster = Raster::ConstructEmpty(Raster::R8, block);
    std::mt19937 random(39);
    std::uniform_int_distribution<int> value(0, 255);
    for (int z = kSlabLow; z < kSlabHigh; ++z)
        for (int y = 0; y < kSide; ++y)
        {
            unsigned char* line = raster.GetScanLinePtr(y, z);
            for (int x = 0; x < kSide; ++x)
            {
                const int v = value(random);
                line[x] = static_cast<unsigned char>(v < 51 ? 0 : v);
            }
        }
    const uint64_t w = raster.GetDataSize();
    made.AddBlock(raster, 0, 0, made.GetReserver().Reserve(2 * (w + w / 255) + 32), false);
    made.FinilizeConversion();
    made.Close();
    return folder + "/sheet/sheet.orv";
}
int Run(const std::string& base, int vtkPoints);
} // namespace

int main(int argc, char** argv)
{
    const int vtkPoints = argc > 1 ? std::atoi(argv[1]) : 50000;
    LoggingFunc = nullptr;
    const std::string base = (boost::filesystem::temp_directory_path() /
                              boost::filesystem::unique_path("bench_raycaster_%%%%%%%%"))
                                 .string();
    boost::filesystem::create_directories(base);
    const int status = Run(base, vtkPoints);
    boost::filesystem::remove_all(base);
    return status;
}

namespace
{
int Run(const std::string& base, int vtkPoints)
{
    ProjectIO::Project project = ProjectIO::OpenProject(WriteSheetProject(base));
    if (project.GetStatus() != ProjectIO::PS_VALID)
    {
        std::fprintf(stderr, "the sheet project did not open\n");
        return 1;
    }

    // The box over the whole volume, rays down its z axis from the top.
    const float half = kSide / 2.0f;
    glm::mat4 box(0.0f);
    box[0] = glm::vec4(half, 0.0f, 0.0f, 0.0f);
    box[1] = glm::vec4(0.0f, 0.0f, half, 0.0f);
    box[2] = glm::vec4(0.0f, -half, 0.0f, 0.0f);
    box[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    // The profiles a cast of this sheet gives: the slab's samples lit.
    std::vector<std::vector<float>> sums(kRays * kRays, std::vector<float>(kSamples, 0.0f));
    std::vector<std::vector<float>> counts(kRays * kRays, std::vector<float>(kSamples, 1.0f));
    for (std::vector<float>& ray : sums)
        for (int k = 0; k < kSamples; ++k)
        {
            const float z = half - (k + 0.5f) / kSamples * kSide + half;  // voxel z of the sample
            if (z >= kSlabLow && z < kSlabHigh)
                ray[static_cast<size_t>(k)] = 150.0f;
        }

    RayCaster caster(nullptr);
    caster.SetProject(project, "sheet");
    caster.SetRayTransform(box);
    caster.SetRayGridSize(glm::vec2(kRays));
    caster.SetRayProfiles(sums, counts, counts);
    // The same closed mesh for VTK, before the analysis rewrites the results.
    const std::vector<glm::vec3> results =
        RayCaster::FindSurfaces(caster.GetRayProfiles(), caster.GetMeanProfile(), caster.GetAnalysisRange(), nullptr);
    std::vector<glm::vec3> entries, exits;
    for (size_t i = 0; i < results.size(); ++i)
    {
        const glm::vec2 g = caster.GetRayGrid()[i];
        entries.emplace_back(box * glm::vec4(g.x, results[i].x, g.y, 1.0f));
        exits.emplace_back(box * glm::vec4(g.x, results[i].y, g.y, 1.0f));
    }
    std::vector<float> vertices;
    std::vector<int32_t> indices;
    RayCaster::BuildSampleMesh(entries, exits, kRays, vertices, indices);

    OrvBench::ResetPeakRSS();
    const Clock::time_point start = Clock::now();
    caster.DetectSurfaces();
    const double ours = std::chrono::duration<double>(Clock::now() - start).count();
    const double peak = OrvBench::PeakMiB();

    // Voxel centres in model space, in the order the analysis walks them.
    std::vector<float> points;
    for (int z = 0; z < kSide; ++z)
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                points.insert(points.end(), {x + 0.5f - half, y + 0.5f - half, z + 0.5f - half});
    WriteRaw(base + "/vertices.f32", vertices);
    WriteRaw(base + "/indices.i32", indices);
    WriteRaw(base + "/points.f32", points);
    const std::string command = std::string("/usr/bin/python3 ") + ORV_BENCH_SOURCE_DIR +
                                "/raycaster/vtk_enclosed.py " + base + "/vertices.f32 " + base + "/indices.i32 " +
                                base + "/points.f32 " + std::to_string(vtkPoints);
    double vtkSeconds = -1.0;
    long vtkTested = 0, vtkInside = -1;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        if (std::fscanf(pipe, "%lf %ld %ld", &vtkSeconds, &vtkTested, &vtkInside) != 3)
            vtkSeconds = -1.0;
        pclose(pipe);
    }

    const double voxels = static_cast<double>(kSide) * kSide * kSide;
    std::printf("analysis of %d x %d rays over a %d^3 region (%.0f bytes), %zu mesh triangles\n", kRays, kRays, kSide,
                voxels, indices.size() / 3);
    std::printf("%-40s %10s %14s\n", "", "seconds", "us per voxel");
    std::printf("%-40s %10.3f %14.3f\n", "ours: AnalyseSample (whole analysis)", ours, ours / voxels * 1e6);
    if (vtkSeconds >= 0.0)
        std::printf("%-40s %10.3f %14.3f  (%ld points)\n", "VTK vtkSelectEnclosedPoints (python)", vtkSeconds,
                    vtkSeconds / static_cast<double>(vtkTested) * 1e6, vtkTested);
    else
        std::printf("%-40s %10s\n", "VTK vtkSelectEnclosedPoints (python)", "not run");
    std::printf("thickness %.3f (slab %d), porosity %.4f, voxels inside: ours %llu of %.0f, VTK %ld of %ld\n",
                caster.GetMeanThickness(), kSlabHigh - kSlabLow, caster.GetPorosity(),
                static_cast<unsigned long long>(caster.GetSampleVoxelCount()), voxels, vtkInside, vtkTested);
    std::printf("peak resident memory up to the end of the analysis (the profiles included): %.1f MiB\n", peak);
    caster.SetProject(ProjectIO::Project(), "");
    project.Close();
    return 0;
}
} // namespace
