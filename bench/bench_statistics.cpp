// The statistics passes of the volume draw on llvmpipe, measured next to
// numpy over the same voxels in the same run: a two-channel 8-bit volume
// (seeded random values) as projects of 32^3 blocks, 1, 2 and 3 levels deep,
// so that 8, 64 and 512 leaves are drawn; every leaf resident, drawn whole
// into a 320 x 240 frame. Per pass (histogram of both channels,
// colocalisation, mask volumes) the median over the frames of one
// OctreeDriver::Draw that serves the request (finished on the GPU), the
// median of a plain draw, their difference (the pass itself), and numpy's
// np.bincount / comparison over the same voxels (statistics/
// numpy_statistics.py).
//
//   bench_statistics [folder ($TMPDIR or /tmp)] [frames (7)]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "benchgl.h"
#include "benchvolume.h"
#include "benchwindow.h"

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/volumeblockproject.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "orvbuildsettings.h"
#include "projectfileio/project/projectio.h"
#include "projects/usercoordinateframetransformation.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace
{
constexpr int kBlock = 32;
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Threshold of the colocalisation (8-bit value), also numpy's.
constexpr int kThreshold = 100;

// Median milliseconds of a draw (finished on the GPU), request raised first.
double TimeDraws(OctreeDriver& driver, QX::FrameBuffer& frame, QX::Camera& camera, int frames,
                 const std::function<void()>& request)
{
    return OrvBench::MedianMilliseconds(frames, [&] {
        frame.Bind();
        glViewport(0, 0, kWidth, kHeight);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (request)
            request();
        driver.Draw(frame.GetDepthTexture()->name, false, &camera);
    });
}
} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = (argc > 1 ? argv[1] : (tmp ? tmp : "/tmp")) + std::string("/bench_statistics");
    const int frames = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 7;
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());

    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_statistics", kWidth, kHeight);
    if (!window)
        return 1;
    OrvBench::LoadResources();
    ConfigManager::SetFloatVariable("blockStop", 1.0e9f);
    QX::ShaderManager::GetInstance()->SetPath("shaders/");
    QX::TextureManager::GetInstance()->SetPath("Textures/");
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");

    std::printf("Statistics passes over drawn 32^3 blocks of two 8-bit channels, %d x %d frame, median of %d "
                "frames (ms):\n",
                kWidth, kHeight, frames);
    std::printf("  %-8s %-10s %10s %10s %10s %10s\n", "blocks", "pass", "draw+pass", "draw", "pass", "numpy");
    std::mt19937 random(114);
    for (int height = 1; height <= 3; ++height)
    {
        const int side = kBlock << height;
        std::vector<uint8_t> voxels(static_cast<size_t>(side) * side * side * 2);
        for (uint8_t& v : voxels)
            v = static_cast<uint8_t>(random() & 0xFF);
        const std::string raw = folder + "/volume" + std::to_string(height) + ".raw";
        std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(voxels.data()),
                                                  static_cast<std::streamsize>(voxels.size()));
        const std::string name = "bench" + std::to_string(height);
        const std::string orv = OctreeTest::WriteVolumeProject(folder, name, voxels.data(), 1, 2, glm::ivec3(side),
                                                               glm::ivec3(kBlock), height);
        if (orv.empty())
        {
            std::fprintf(stderr, "bench_statistics: the project could not be written\n");
            return 1;
        }
        double numpy[3] = {0.0, 0.0, 0.0};
        const std::string command = std::string("/usr/bin/python3 ") + ORV_BENCH_SOURCE_DIR +
                                    "/statistics/numpy_statistics.py '" + raw + "' " + std::to_string(side) + " " +
                                    std::to_string(frames) + " " + std::to_string(kThreshold);
        if (FILE* pipe = popen(command.c_str(), "r"))
        {
            char pass[32] = {};
            double ms = 0.0;
            while (std::fscanf(pipe, "%31s %lf", pass, &ms) == 2)
                numpy[std::strcmp(pass, "histogram") == 0 ? 0 : std::strcmp(pass, "coloc") == 0 ? 1 : 2] = ms;
            pclose(pipe);
        }

        ProjectIO::Project project = ProjectIO::OpenProject(orv);
        UserCoordinateFrameTransformation placement;
        const glm::vec3 stack = project.GetProjectDimensions();
        placement.SetBoundingBox(-stack * 0.5f, stack * 0.5f);
        placement.Reset();
        RenderSchemes schemes;
        schemes.GetCurrentRender()->EnableOption("COLORRGB", true, true);
        const float t = kThreshold / 255.0f + 0.5f / 255.0f;
        if (RenderSchemes::Render::Vec2Parameter* threshold = schemes.GetCurrentRender()->GetVec2Parameter("Threshold"))
            threshold->value = glm::vec2(std::log((1.0f - t) * 0.018315639f + t), 0.0f);
        DenseVoxelRenderer renderer;
        renderer.Init(100, 100);
        OctreeDriver driver;
        driver.Init(project, &placement, &schemes, &renderer, nullptr, false);
        QX::Camera camera = OrvBench::FrontCamera(placement, kWidth, kHeight);
        if (!OrvBench::StreamAllLeaves(driver, camera, height, 60000))
        {
            std::fprintf(stderr, "bench_statistics: the leaves did not become resident\n");
            return 1;
        }
        QX::FrameBuffer frame;
        frame.Create(kWidth, kHeight, true, false, true, false);
        const double plain = TimeDraws(driver, frame, camera, frames, nullptr);
        const size_t drawn = driver.GetDrawnList().size();
        const char* passes[3] = {"histogram", "coloc", "count"};
        const std::function<void()> requests[3] = {[&] { driver.SetCreateHistogram(true, 0, false); },
                                                   [&] { driver.SetCalculateColoc(true); },
                                                   [&] { driver.SetCountVolume(true); }};
        for (int pass = 0; pass < 3; ++pass)
        {
            // Mask volumes need the masks shown (every mask block here is empty).
            renderer.SetMasksEnabled(pass == 2);
            const double served = TimeDraws(driver, frame, camera, frames, requests[pass]);
            std::printf("  %-8zu %-10s %10.2f %10.2f %10.2f %10.2f\n", drawn, passes[pass], served, plain,
                        served - plain, numpy[pass]);
        }
        renderer.SetMasksEnabled(false);
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
