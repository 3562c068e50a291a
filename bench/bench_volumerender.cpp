// Drawing a volume, measured next to an established ray caster in the same
// run on the same display (Xvfb with llvmpipe):
// - a 256^3 16-bit volume (seeded blobs on a gradient, written by
//   volumerender/vtk_raycast.py) as a project of 64^3 blocks, every leaf
//   resident, drawn at 640 x 480 from the front with a 60-degree camera:
//   the median time of one OctreeDriver::Draw (finished on the GPU) for the
//   maximum-intensity render and the emission render, plain and foveated
//   (the square target of "voxel_render_target_size" through the warped
//   grid);
// - VTK's vtkGPUVolumeRayCastMapper (python3-vtk9) over the same voxels at
//   the same size and view: maximum-intensity and composite blend.
//
//   bench_volumerender [folder ($TMPDIR or /tmp)] [frames (15)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>

#include "benchwindow.h"

#include "configsettings/configmanager.h"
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
constexpr int kWidth = 640;
constexpr int kPictureHeight = 480;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = (argc > 1 ? argv[1] : (tmp ? tmp : "/tmp")) + std::string("/bench_volumerender");
    const int frames = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 15;
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    const std::string raw = folder + "/volume.raw";
    const std::string script = std::string("/usr/bin/python3 ") + ORV_BENCH_SOURCE_DIR + "/volumerender/vtk_raycast.py ";
    if (std::system((script + "--make '" + raw + "' " + std::to_string(kSide)).c_str()) != 0)
    {
        std::fprintf(stderr, "bench_volumerender: the volume could not be made\n");
        return 1;
    }
    std::vector<uint16_t> voxels(static_cast<size_t>(kSide) * kSide * kSide);
    std::ifstream(raw, std::ios::binary).read(reinterpret_cast<char*>(voxels.data()), voxels.size() * 2);

    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_volumerender", kWidth, kPictureHeight);
    if (!window)
        return 1;
    QX::FileHandle archive(new QX::DiskFile(ORV_RESOURCE_FOLDER "/data.qx", QX::IFile::FILE_READ),
                           ORV_RESOURCE_FOLDER "/data.qx");
    QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(archive, ORV_RESOURCE_ARCHIVE_KEY));
    ConfigManager::LoadConfig();
    ConfigManager::SetFloatVariable("blockStop", 1.0e9f);
    QX::ShaderManager::GetInstance()->SetPath("shaders/");
    QX::TextureManager::GetInstance()->SetPath("Textures/");
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");

    if (OctreeTest::WriteVolumeProject(folder, "bench", voxels.data(), glm::ivec3(kSide), glm::ivec3(kBlock), kHeight)
            .empty())
    {
        std::fprintf(stderr, "bench_volumerender: the project could not be written\n");
        return 1;
    }
    double enginePerFrame[2][2] = {};
    {
        ProjectIO::Project project = ProjectIO::OpenProject(folder + "/bench/bench.orv");
        UserCoordinateFrameTransformation placement;
        const glm::vec3 stack = project.GetProjectDimensions();
        placement.SetBoundingBox(-stack * 0.5f, stack * 0.5f);
        placement.Reset();
        RenderSchemes schemes;
        DenseVoxelRenderer renderer;
        renderer.Init(100, 100);
        OctreeDriver driver;
        driver.Init(project, &placement, &schemes, &renderer, nullptr, false);

        QX::Camera camera;
        const glm::vec3 centre = placement.ModelToWorld(glm::vec3(0.0f));
        camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
        camera.SetPosition(centre + glm::vec3(0.0f, 0.0f, 1.6f));
        camera.SetTarget(centre);
        camera.SetFieldOfView(60.0f, static_cast<float>(kWidth) / kPictureHeight);
        camera.SetNearFar(0.1f, 10.0f);
        camera.SetPixelsPerRadian(kPictureHeight / 1.0472f);
        camera.UpdateProjection();
        driver.SetUseFakeHeadPosition(true);
        driver.SetFakeHeadPosition(camera.GetPosition());
        driver.RecordDrawView(camera);
        const int firstLeaf = static_cast<int>(ProjectIO::BlocksPerFrame(8, kHeight - 1));
        const int nodes = static_cast<int>(ProjectIO::BlocksPerFrame(8, kHeight));
        bool resident = false;
        for (int i = 0; i < 20000 && !resident; ++i)
        {
            driver.Update();
            TaskManager::GetInstance()->Update();
            resident = driver.GetCountOfMissingBlock() == 0;
            for (int id = firstLeaf; resident && id < nodes; ++id)
                resident = driver.GetNodeByID(id)->texture.IsLoaded();
            if (!resident)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!resident)
        {
            std::fprintf(stderr, "bench_volumerender: the leaves did not become resident\n");
            return 1;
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
                std::vector<double> times;
                for (int i = 0; i < frames + 2; ++i)
                {
                    frame.Bind();
                    glViewport(0, 0, kWidth, kPictureHeight);
                    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
                    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                    glFinish();
                    const auto start = std::chrono::steady_clock::now();
                    driver.Draw(frame.GetDepthTexture()->name, false, &camera);
                    glFinish();
                    const double ms =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                    if (i >= 2)
                        times.push_back(ms);
                }
                enginePerFrame[mode][foveated] = Median(times);
            }
            schemes.GetCurrentRender()->EnableOption(options[mode], false, true);
        }
    }
    glfwDestroyWindow(window);
    glfwTerminate();

    // The baseline, on the same display.
    double vtk[2] = {0.0, 0.0};
    const std::string command = script + "'" + raw + "' " + std::to_string(kSide) + " " + std::to_string(kWidth) +
                                " " + std::to_string(kPictureHeight) + " " + std::to_string(frames);
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char name[64] = {};
        double ms = 0.0;
        while (std::fscanf(pipe, "%63s %lf", name, &ms) == 2)
            vtk[std::strcmp(name, "composite") == 0 ? 1 : 0] = ms;
        pclose(pipe);
    }

    const int side = ConfigManager::GetIntVariable("voxel_render_target_size");
    std::printf("Volume drawing, %d^3 16-bit voxels in %d^3 blocks (every leaf resident), %d x %d, median of %d "
                "frames:\n",
                kSide, kBlock, kWidth, kPictureHeight, frames);
    std::printf("  %-44s %10s\n", "", "ms/frame");
    std::printf("  %-44s %10.2f\n", "OctreeDriver::Draw, maximum intensity", enginePerFrame[0][0]);
    std::printf("  %-44s %10.2f\n", "OctreeDriver::Draw, emission", enginePerFrame[1][0]);
    std::printf("  %-44s %10.2f   (target %d x %d)\n", "OctreeDriver::Draw, maximum intensity, foveated",
                enginePerFrame[0][1], side, side);
    std::printf("  %-44s %10.2f   (target %d x %d)\n", "OctreeDriver::Draw, emission, foveated", enginePerFrame[1][1],
                side, side);
    std::printf("  %-44s %10.2f\n", "VTK GPU ray caster, maximum intensity", vtk[0]);
    std::printf("  %-44s %10.2f\n", "VTK GPU ray caster, composite", vtk[1]);
    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
