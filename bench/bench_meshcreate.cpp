// Meshes from masks: a 256^3 project in 64^3 blocks (tree height 2) whose
// mask file holds two balls (ids 3 and 7, written by the tests' python,
// tests/foundation/meshmanager/meshcreation.py), meshed through
// VoxelProject::CreateMesh at tree levels 0, 1 and 2: the time from the
// start until both meshes are in the set and the longest main-thread frame
// (one MeshManager::Update: slabs of mask passes and uploads) with its 99th
// percentile, next to the baselines measured in the same run: a block's
// whole mask pass in one go (the frame it took before the passes were
// spread over frames; the worst of as many as the level has blocks), and
// scikit-image's marching_cubes and VTK's vtkDiscreteMarchingCubes on the
// same labels at the same voxels (bench/meshcreate/meshcreate_baselines.py).
// Under xvfb-run -a. Optional argument: a folder for the project.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "benchgl.h"
#include "benchsupport.h"
#include "benchwindow.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/volumeblockproject.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxshader/qxshader.h"

namespace
{
namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kSide = 256;
constexpr int kBlock = 64;
constexpr int kHeight = 2;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The lines a command prints.
std::vector<std::string> Run(const std::string& command)
{
    std::vector<std::string> lines;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char line[512];
        while (std::fgets(line, sizeof(line), pipe))
            lines.emplace_back(line);
        if (pclose(pipe) != 0)
            lines.clear();
    }
    return lines;
}

std::string Quote(const std::string& word)
{
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The project, its mask file and the labels (labels.npy) in folder; the
// block file's path, or empty.
std::string MakeProject(const fs::path& folder)
{
    const std::string make = "/usr/bin/python3 " + Quote(ORV_BENCH_MESH_SCRIPT) + " make balls " +
                             Quote(folder.string()) + " " + std::to_string(kSide) + " " + std::to_string(kBlock) +
                             " " + std::to_string(kHeight) + " 2>&1";
    if (std::system(make.c_str()) != 0)
        return std::string();
    std::ifstream in((folder / "data.raw").string(), std::ios::binary);
    const std::vector<char> voxels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (voxels.size() != static_cast<size_t>(kSide) * kSide * kSide)
        return std::string();
    const std::string orv = OctreeTest::WriteVolumeProject(folder.string(), "cells", voxels.data(), 1, 1,
                                                           glm::ivec3(kSide), glm::ivec3(kBlock), kHeight);
    boost::system::error_code error;
    fs::copy_file(folder / "mask.ovk", folder / "cells" / "cells.ovk", fs::copy_option::overwrite_if_exists, error);
    return error ? std::string() : orv;
}

struct Figure
{
    double seconds = -1.0;
    double worstFrame = 0.0;
    // The 99th percentile of the frames.
    double frame99 = 0.0;
    // The baseline: the worst of as many whole-block mask passes as the
    // level has blocks (three at least), each in one go, as the frames that
    // classified a block at once would take.
    double wholePass = -1.0;
    int passes = 0;
    size_t frames = 0;
    size_t meshes = 0;
    uint64_t triangles = 0;
};

// One creation at a level, in a freshly opened project with its masks
// shown and both ids counted, as the region tool leaves it.
Figure Create(Core& core, const std::string& orv, int level)
{
    Figure figure;
    VoxelProject* project = new VoxelProject(&core, false);
    project->Init();
    project->SetIsCurrent(true);
    core.SetProject(project);
    project->OpenProjectFile(orv.c_str(), false, true);
    if (!project->IsOpen())
        return figure;
    project->LoadFirstFrame();
    project->GetDVR().lock()->SetMasksEnabled(true);
    for (uint16_t id : {3, 7})
        project->GetOctree()->SetMaskedVolumeByID(id, 1.0f);
    MeshManager* meshes = project->GetMeshManager();
    meshes->SetMarchingCubesSmoothness(0);
    meshes->SetCreateByIntensity(false);
    meshes->SetMarchingCubesDepth(level);
    std::vector<double> frames;
    const Clock::time_point start = Clock::now();
    project->CreateMesh();
    while (meshes->GetHasRunningTasks() && Seconds(start) < 600.0)
    {
        const Clock::time_point frame = Clock::now();
        meshes->Update();
        frames.push_back(Seconds(frame));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!frames.empty())
    {
        std::sort(frames.begin(), frames.end());
        figure.worstFrame = frames.back();
        figure.frame99 = frames[frames.size() * 99 / 100];
        figure.frames = frames.size();
    }
    if (!meshes->GetHasRunningTasks())
        figure.seconds = Seconds(start);
    for (const std::shared_ptr<SurfaceMesh>& mesh : project->GetMeshSetPtr()->GetMeshes())
    {
        ++figure.meshes;
        figure.triangles += static_cast<uint64_t>(mesh->GetIndexCount() / 3);
    }
    // The same program with the uniforms CreateMesh set, over a grown block
    // of 16-bit voxels and a grown mask as the creation hands it.
    Shader* program = project->GetDVR().lock()->GetComputeProgram(DenseVoxelRenderer::k_maskProgram);
    if (program && program->IsLinked())
    {
        const glm::ivec3 grown(kBlock + 1);
        VolumeTexture mask;
        mask.Init();
        mask.Upload(Raster::ConstructEmpty(Raster::R16, grown));
        figure.passes = std::max(3, 1 << (3 * level));
        for (int i = 0; i < figure.passes; ++i)
        {
            Raster voxels = Raster::ConstructEmpty(Raster::R16, grown);
            glFinish();
            const Clock::time_point pass = Clock::now();
            MarchingCubes::PrepareMaskRaster(voxels, program, mask, VoxelRange{-1, -1, -1, -1, -1, -1},
                                             NormalizedBox{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f},
                                             NormalizedBox{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}, 0, 2, true, false,
                                             true);
            figure.wholePass = std::max(figure.wholePass, Seconds(pass));
        }
        mask.Clear();
    }
    core.CloseProjects();
    return figure;
}
} // namespace

int main(int argc, char** argv)
{
    const fs::path folder = argc > 1 ? fs::path(argv[1]) / fs::unique_path("bench_meshcreate-%%%%%%")
                                     : fs::temp_directory_path() / fs::unique_path("bench_meshcreate-%%%%%%");
    fs::create_directories(folder);
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_meshcreate", 96, 96);
    if (!window)
        return 1;
    OrvBench::OpenEngineResources();
    GUILoader::GetInstance()->SetBaseDirectory("Menus/");
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    ConfigManager::SetBoolVariable("positiveMask", true);
    ConfigManager::SetBoolVariable("mcSingleMask", false);
    ConfigManager::SetBoolVariable("mcConnectedComponents", false);
    ConfigManager::SetBoolVariable("mcSimpl", false);
    ConfigManager::SetBoolVariable("watertight", true);
    const std::string orv = MakeProject(folder);
    if (orv.empty())
    {
        std::fprintf(stderr, "bench_meshcreate: the project could not be written in %s\n", folder.c_str());
        return 1;
    }
    std::printf("%d^3 voxels in %d^3 blocks (tree height %d), two balls (ids 3 and 7) in the mask file\n", kSide,
                kBlock, kHeight);
    bool complete = true;
    {
        Core core(glm::ivec2(96, 96), true);
        for (int level : {0, 1, 2})
        {
            const int stride = 1 << (kHeight - level);
            const Figure ours = Create(core, orv, level);
            const std::vector<std::string> baseline =
                Run("/usr/bin/python3 " + Quote(std::string(ORV_BENCH_SOURCE_DIR) + "/meshcreate/meshcreate_baselines.py") + " " +
                    Quote((folder / "labels.npy").string()) + " " + std::to_string(stride) + " 3 7");
            const std::vector<double> skimage = OrvBench::Figures(baseline, "skimage", 2);
            const std::vector<double> vtk = OrvBench::Figures(baseline, "vtk", 2);
            const int blocks = 1 << (3 * level);
            const int side = kSide / stride;
            std::printf("level %d: %d block%s, %d^3 voxels:\n", level, blocks, blocks == 1 ? "" : "s", side);
            std::printf("  %-44s %8.3f s  %9llu triangles in %zu meshes\n", "ours: CreateMesh until both in the set",
                        ours.seconds, static_cast<unsigned long long>(ours.triangles), ours.meshes);
            std::printf("  %-44s %8.1f ms  (99th percentile %.1f ms of %zu frames)\n",
                        "ours: worst main-thread frame (Update)", ours.worstFrame * 1e3, ours.frame99 * 1e3,
                        ours.frames);
            std::printf("  %-44s %8.1f ms  (worst of %d)\n", "baseline: a block's mask pass in one go",
                        ours.wholePass * 1e3, ours.passes);
            std::printf("  %-44s %8.3f s  %9.0f triangles\n", "scikit-image marching_cubes (both labels)",
                        skimage[0], skimage[1]);
            std::printf("  %-44s %8.3f s  %9.0f triangles\n", "VTK vtkDiscreteMarchingCubes (both labels)", vtk[0],
                        vtk[1]);
            complete = complete && ours.seconds >= 0.0 && ours.meshes == 2;
        }
    }
    boost::system::error_code error;
    fs::remove_all(folder, error);
    glfwDestroyWindow(window);
    glfwTerminate();
    return complete ? 0 : 1;
}
