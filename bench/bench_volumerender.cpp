// Drawing a volume, measured next to an established ray caster in the same
// run on the same display (Xvfb with llvmpipe):
// - a 256^3 16-bit volume (seeded blobs on a gradient, written by
//   volumerender/vtk_raycast.py) as a project of 64^3 blocks, every leaf
//   resident, drawn at 640 x 480 from the front with a 60-degree camera:
//   the median time and process CPU time (llvmpipe's threads included) of
//   one OctreeDriver::Draw (finished on the GPU) for the maximum-intensity
//   render and the emission render, plain and foveated (the square target
//   of "voxel_render_target_size" through the warped grid);
// - VTK's vtkGPUVolumeRayCastMapper (python3-vtk9) over the same voxels at
//   the same size and view: maximum-intensity and composite blend, the
//   composite with the emission render's transfer (see kEmissionTransfer),
//   so both ray casters draw the same picture and stop their rays alike.
// The mean red of each picture is printed beside it as a check of that,
// and beside each of ours the pixels of the volume target that the volume
// covers: the rays cast per layer of blocks, and the frame's time per such
// ray. The foveated target's side is fixed by "voxel_render_target_size",
// so its rays against the plain frame's show what the target's size alone
// costs. Each row of ours counts the blocks ray-cast and the texture
// barriers between them; each plain row gives its time as a share of VTK's.
// Three volumes are measured: the blobs on a gradient, which fill every
// block, a sparse one (a few blobs in zeros, most blocks empty), and the
// 512 x 512 x 256 stack of bench_render (render/vtk_render.py --make16) in
// the blocks `orvane convert` gives it, so its row is the finest-level
// frame of the picture bench_render times.
//
// Each volume is measured in rounds (ours, then VTK's), and each plain row's
// share of VTK's time is the median of the rounds' ratios.
//
//   bench_volumerender [folder ($TMPDIR or /tmp)] [frames (15)] [rounds (3)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <epoxy/gl.h>

#include "benchgl.h"
#include "benchvolume.h"
#include "benchwindow.h"

#include "configsettings/configmanager.h"
#include "foundation/voxels/conversion/conversionsizing.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/volumeblockproject.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "orvbuildsettings.h"
#include "projectfileio/project/index.h"
#include "projectfileio/project/projectio.h"
#include "projects/usercoordinateframetransformation.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "taskmanager/taskmanager.h"

namespace
{
constexpr int kSide = 256;
constexpr int kBlock = 64;
constexpr int kHeight = 2;
// The stack as `orvane convert` makes its project: the converter's blocks.
const glm::ivec3 kStack(512, 512, 256);
constexpr int kWidth = 640;
constexpr int kPictureHeight = 480;
// The emission render with its default controls (brightness, contrast and
// opacity 1, the full value window, channel colour red), as both draw it.
constexpr const char* kEmissionTransfer =
    "level s = value / 65535; emits red s, opacity 1 - exp(-10 s w) per step of w world units (one voxel)";
// The shaders' opacity per world unit of a fully bright sample.
constexpr double kDensity = 10.0;

double CpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1.0e6;
}

// The bound read frame buffer's pixels (width x height, RGBA).
std::vector<unsigned char> ReadPixels(int width, int height)
{
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The mean red (0..255) of the bound frame buffer.
double MeanRed(int width, int height)
{
    const std::vector<unsigned char> pixels = ReadPixels(width, height);
    double sum = 0.0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        sum += pixels[i];
    return sum / (static_cast<double>(width) * height);
}

// The pixels of the bound read frame buffer (width x height) with alpha.
double CoveredPixels(int width, int height)
{
    const std::vector<unsigned char> pixels = ReadPixels(width, height);
    double covered = 0.0;
    for (size_t i = 3; i < pixels.size(); i += 4)
        covered += pixels[i] != 0;
    return covered;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// One volume's measurements.
struct Measured
{
    const char* name = "";
    const char* title = "";
    std::string make;
    std::string raw;
    glm::ivec3 size{kSide};
    glm::ivec3 block{kBlock};
    int height = kHeight;
    double densityPerVoxel = 0.0;
    // [mode][foveated][elapsed, CPU, mean red, covered target pixels, blocks drawn, texture barriers]
    double engine[2][2][6] = {};
    // [mode][elapsed, CPU, mean red]
    double vtk[2][3] = {};
    // Per round, each plain mode's time and VTK's: [mode] of (ours, VTK).
    std::vector<std::pair<double, double>> rounds[2];
};

// Ours: the project of the volume's voxels, every leaf resident, each
// render plain and foveated. False when the project could not be drawn.
bool MeasureEngine(const std::string& folder, Measured& measured, int frames, double& densityPerVoxel)
{
    // A project of its own each round.
    std::system(("rm -rf '" + folder + "/" + measured.name + "'").c_str());
    const glm::ivec3 padded = measured.block * (1 << measured.height);
    std::vector<uint16_t> voxels(static_cast<size_t>(padded.x) * padded.y * padded.z, 0);
    {
        std::ifstream raw(measured.raw, std::ios::binary);
        std::vector<uint16_t> row(static_cast<size_t>(measured.size.x));
        for (int z = 0; z < measured.size.z; ++z)
            for (int y = 0; y < measured.size.y; ++y)
            {
                raw.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size() * 2));
                std::copy(row.begin(), row.end(),
                          voxels.begin() + (static_cast<size_t>(z) * padded.y + y) * padded.x);
            }
    }
    if (OctreeTest::WriteVolumeProject(folder, measured.name, voxels.data(), padded, measured.block, measured.height)
            .empty())
    {
        std::fprintf(stderr, "bench_volumerender: the project could not be written\n");
        return false;
    }
    ProjectIO::Project project =
        ProjectIO::OpenProject(folder + "/" + measured.name + "/" + measured.name + ".orv");
    UserCoordinateFrameTransformation placement;
    const glm::vec3 stack = project.GetProjectDimensions();
    placement.SetBoundingBox(-stack * 0.5f, stack * 0.5f);
    placement.Reset();
    densityPerVoxel = kDensity *
                      glm::length(placement.ModelToWorld(glm::vec3(stack.x * 0.5f, 0.0f, 0.0f)) -
                                  placement.ModelToWorld(glm::vec3(-stack.x * 0.5f, 0.0f, 0.0f))) /
                      measured.size.x;
    RenderSchemes schemes;
    DenseVoxelRenderer renderer;
    renderer.Init(100, 100);
    OctreeDriver driver;
    driver.Init(project, &placement, &schemes, &renderer, nullptr, false);

    QX::Camera camera = OrvBench::FrontCamera(placement, kWidth, kPictureHeight);
    if (!OrvBench::StreamAllLeaves(driver, camera, measured.height, 20000))
    {
        std::fprintf(stderr, "bench_volumerender: the leaves did not become resident\n");
        return false;
    }

    QX::FrameBuffer frame;
    frame.Create(kWidth, kPictureHeight, true, false, true, false);
    const char* options[2] = {"MAXPROJECTION", "EMISSION"};
    for (int mode = 0; mode < 2; ++mode)
    {
        schemes.GetCurrentRender()->EnableOption(options[mode], true, true);
        for (int foveated = 0; foveated < 2; ++foveated)
        {
            renderer.SetFoveated(foveated != 0);
            std::vector<double> times, cpu;
            for (int i = 0; i < frames + 2; ++i)
            {
                frame.Bind();
                glViewport(0, 0, kWidth, kPictureHeight);
                glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                glFinish();
                const auto start = std::chrono::steady_clock::now();
                const double startCpu = CpuMilliseconds();
                driver.Draw(frame.GetDepthTexture()->name, false, &camera);
                glFinish();
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                if (i >= 2)
                {
                    times.push_back(ms);
                    cpu.push_back(CpuMilliseconds() - startCpu);
                }
            }
            double* row = measured.engine[mode][foveated];
            int targetWidth = 1;
            int targetHeight = 1;
            renderer.GetVolumeTarget()->GetSize(targetWidth, targetHeight);
            renderer.GetVolumeTarget()->BindForRead();
            row[3] = CoveredPixels(targetWidth, targetHeight);
            row[4] = renderer.GetPassBlockCount();
            row[5] = renderer.GetPassBarrierCount();
            frame.Bind();
            row[0] = Median(times);
            row[1] = Median(cpu);
            row[2] = MeanRed(kWidth, kPictureHeight);
        }
        schemes.GetCurrentRender()->EnableOption(options[mode], false, true);
    }
    return true;
}

// VTK's frames of the volume, in a process of their own on the same display.
void MeasureVtk(const std::string& script, Measured& measured, int frames, double densityPerVoxel)
{
    char density[32];
    std::snprintf(density, sizeof(density), "%.9g", densityPerVoxel);
    const std::string command = script + "'" + measured.raw + "' " + std::to_string(measured.size.x) + "x" +
                                std::to_string(measured.size.y) + "x" + std::to_string(measured.size.z) + " " +
                                std::to_string(kWidth) + " " + std::to_string(kPictureHeight) + " " +
                                std::to_string(frames) + " " + density;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char name[64] = {};
        double ms = 0.0, cpu = 0.0, red = 0.0;
        while (std::fscanf(pipe, "%63s %lf %lf %lf", name, &ms, &cpu, &red) == 4)
        {
            double* row = measured.vtk[std::strcmp(name, "composite") == 0 ? 1 : 0];
            row[0] = ms;
            row[1] = cpu;
            row[2] = red;
        }
        pclose(pipe);
    }
}

void PrintTable(const Measured& measured, int side)
{
    std::printf("  %s, %d x %d x %d in %d x %d x %d blocks, %d levels:\n", measured.title, measured.size.x,
                measured.size.y, measured.size.z, measured.block.x, measured.block.y, measured.block.z,
                measured.height + 1);
    std::printf("  %-48s %10s %10s %9s %10s %8s %7s %9s\n", "", "ms/frame", "CPU ms", "mean red", "volume px",
                "ns/ray", "blocks", "ours/VTK");
    const char* names[2][2] = {{"OctreeDriver::Draw, maximum intensity", "OctreeDriver::Draw, emission"},
                               {"OctreeDriver::Draw, maximum intensity, foveated",
                                "OctreeDriver::Draw, emission, foveated"}};
    for (int foveated = 0; foveated < 2; ++foveated)
        for (int mode = 0; mode < 2; ++mode)
        {
            const double* row = measured.engine[mode][foveated];
            const double perRay = row[3] > 0.0 ? row[0] * 1.0e6 / row[3] : 0.0;
            char blocks[16];
            std::snprintf(blocks, sizeof(blocks), "%.0f/%.0f", row[4], row[5]);
            std::printf("  %-48s %10.2f %10.2f %9.2f %10.0f %8.1f %7s", names[foveated][mode], row[0], row[1], row[2],
                        row[3], perRay, blocks);
            if (!foveated && !measured.rounds[mode].empty())
            {
                std::vector<double> ratios;
                for (const auto& pair : measured.rounds[mode])
                    ratios.push_back(pair.first / pair.second);
                std::sort(ratios.begin(), ratios.end());
                std::printf(" %9.2f (%.2f to %.2f)", Median(ratios), ratios.front(), ratios.back());
            }
            if (foveated)
                std::printf("   (target %d x %d)", side, side);
            std::printf("\n");
        }
    const char* vtkNames[2] = {"VTK GPU ray caster, maximum intensity", "VTK GPU ray caster, composite (emission)"};
    for (int mode = 0; mode < 2; ++mode)
        std::printf("  %-48s %10.2f %10.2f %9.2f\n", vtkNames[mode], measured.vtk[mode][0], measured.vtk[mode][1],
                    measured.vtk[mode][2]);
    // The foveated frame at the plain frame's cost per ray.
    for (int mode = 0; mode < 2; ++mode)
        if (measured.engine[mode][0][3] > 0.0)
        {
            const double rays = measured.engine[mode][1][3] / measured.engine[mode][0][3];
            std::printf("  %s: the foveated target casts %.1f times the plain frame's rays; at the plain frame's "
                        "cost per ray that is %.0f ms, drawn in %.0f ms\n",
                        names[0][mode], rays, measured.engine[mode][0][0] * rays, measured.engine[mode][1][0]);
        }
}
} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = (argc > 1 ? argv[1] : (tmp ? tmp : "/tmp")) + std::string("/bench_volumerender");
    const int frames = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 15;
    const int rounds = argc > 3 ? std::max(std::atoi(argv[3]), 1) : 3;
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    const std::string script = std::string("/usr/bin/python3 ") + ORV_BENCH_SOURCE_DIR + "/volumerender/vtk_raycast.py ";
    const std::string source = ORV_BENCH_SOURCE_DIR;
    Measured volumes[3];
    volumes[0].name = "blobs";
    volumes[0].title = "blobs on a gradient (every block holds voxels)";
    volumes[0].make = script + "--make";
    volumes[1].name = "sparse";
    volumes[1].title = "sparse: five blobs in zeros (46 of 64 leaves empty)";
    volumes[1].make = script + "--make-sparse";
    // What `orvane render` of the stack draws: its converted project's
    // finest level.
    const ConversionSizing::Geometry geometry = ConversionSizing::ChooseGeometry(kStack);
    volumes[2].name = "stack";
    volumes[2].title = "512 x 512 x 256 stack: blobs in 100 to 3,000 of the 65,535 levels, the converter's blocks";
    volumes[2].make = "/usr/bin/python3 " + source + "/render/vtk_render.py --make16";
    volumes[2].size = kStack;
    volumes[2].block = geometry.blockSize;
    volumes[2].height = geometry.pyramidHeight;
    for (Measured& measured : volumes)
    {
        measured.raw = folder + "/" + measured.name + ".raw";
        const glm::ivec3 size = measured.size;
        const std::string extent = size == glm::ivec3(kSide) ? std::to_string(kSide)
                                                             : std::to_string(size.x) + " " + std::to_string(size.y) +
                                                                   " " + std::to_string(size.z);
        if (std::system((measured.make + " '" + measured.raw + "' " + extent).c_str()) != 0)
        {
            std::fprintf(stderr, "bench_volumerender: the volume could not be made\n");
            return 1;
        }
    }

    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_volumerender", kWidth, kPictureHeight);
    if (!window)
        return 1;
    OrvBench::LoadResources();
    ConfigManager::SetFloatVariable("blockStop", 1.0e9f);
    QX::ShaderManager::GetInstance()->SetPath("shaders/");
    QX::TextureManager::GetInstance()->SetPath("Textures/");
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    // Ours, then the baseline on the same display right after, for each
    // volume, in rounds: a machine whose load changes between the two still
    // compares like with like in the ratio of each round.
    for (int round = 0; round < rounds; ++round)
        for (Measured& measured : volumes)
        {
            if (!MeasureEngine(folder, measured, frames, measured.densityPerVoxel))
                return 1;
            MeasureVtk(script, measured, frames, measured.densityPerVoxel);
            for (int mode = 0; mode < 2; ++mode)
                if (measured.vtk[mode][0] > 0.0)
                    measured.rounds[mode].emplace_back(measured.engine[mode][0][0], measured.vtk[mode][0]);
        }
    glfwDestroyWindow(window);
    glfwTerminate();

    std::printf("Volume drawing, 16-bit voxels (every leaf resident), %d x %d, median of %d frames; ours/VTK: "
                "median (min to max) of %d rounds, the rows the last round's:\n",
                kWidth, kPictureHeight, frames, rounds);
    std::printf("  maximum intensity (both): red level of the highest sample\n");
    std::printf("  emission / composite (both): %s\n", kEmissionTransfer);
    std::printf("  ns/ray: the frame's time per pixel of the volume target that the volume covers\n");
    std::printf("  blocks: blocks ray-cast / texture barriers between them\n");
    const int side = ConfigManager::GetIntVariable("voxel_render_target_size");
    for (const Measured& measured : volumes)
        PrintTable(measured, side);
    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
