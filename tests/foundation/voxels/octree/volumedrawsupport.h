#pragma once

// What the volume drawing tests share: the engine's resources (shaders,
// render schemes, textures) on the process's one context, volumes made by
// volumedraw.py and written as projects, and a rig that assembles what a
// volume project's Init and OpenProjectFile do: a centred transformation,
// render schemes, a dense voxel renderer of a 100 x 100 grid and the octree
// driver, streamed until every leaf is resident.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "octreetestsupport.h"
#include "volumeblockproject.h"
#include "projectfileio/project/index.h"
#include "projectfileio/project/projectio.h"
#include "projects/usercoordinateframetransformation.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "taskmanager/taskmanager.h"

namespace VolumeDrawTest
{
constexpr int kWidth = OrvTest::GLContext::kWidth;
constexpr int kHeight = OrvTest::GLContext::kHeight;

inline std::string Script()
{
    return OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/volumedraw.py");
}

// The shared context with the engine's resources and render schemes, once
// per process (programs outlive a test).
inline void UseEngineResources()
{
    OrvTest::SharedGLContext();
    static const bool s_loaded = [] {
        OctreeTest::UseDefaultConfiguration();
        QX::ShaderManager::GetInstance()->SetPath("shaders/");
        QX::TextureManager::GetInstance()->SetPath("Textures/");
        RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
        return true;
    }();
    (void)s_loaded;
    OctreeTest::UseDefaultConfiguration();
    for (const char* name : {"headClippingRadius", "distanceFade", "voxel_render_target_size", "showSubBoundBoxs"})
        ConfigManager::ResetVariable(name);
    // Every leaf wanted.
    ConfigManager::SetFloatVariable("blockStop", 1.0e9f);
}

// A volume of volumedraw.py: the stack as TIFF (base + ".tif") and the
// padded voxels (base + ".npy", base + ".raw").
struct Volume
{
    std::string base;
    glm::ivec3 size{0};
    glm::ivec3 padded{0};
    std::vector<uint16_t> voxels; // padded, x fastest

    uint16_t At(int x, int y, int z) const
    {
        return voxels[(static_cast<size_t>(z) * padded.y + y) * padded.x + x];
    }
};

inline Volume MakeVolume(const std::string& name, int seed, glm::ivec3 size, glm::ivec3 padded)
{
    Volume volume;
    volume.base = OrvTest::MakeScratchDir(name) + "/" + name;
    volume.size = size;
    volume.padded = padded;
    const OrvTest::ProcessResult made = OrvTest::RunPython(
        Script(), {"volume", volume.base, std::to_string(seed), std::to_string(size.x), std::to_string(size.y),
                   std::to_string(size.z), std::to_string(padded.x), std::to_string(padded.y),
                   std::to_string(padded.z)});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    const std::string raw = OrvTest::ReadFile(volume.base + ".raw");
    volume.voxels.resize(raw.size() / 2);
    std::memcpy(volume.voxels.data(), raw.data(), volume.voxels.size() * 2);
    EXPECT_EQ(volume.voxels.size(), static_cast<size_t>(padded.x) * padded.y * padded.z);
    return volume;
}

// The volume as a project of blocks of the given size, height halvings
// deep. The block file's path, or empty.
inline std::string WriteProject(const Volume& volume, glm::ivec3 block, int height)
{
    const std::string parent = OrvTest::MakeScratchDir(volume.base.substr(volume.base.rfind('/') + 1) + "_project");
    return OctreeTest::WriteVolumeProject(parent, "volume", volume.voxels.data(), volume.padded, block, height);
}

// An orthographic view along an axis from its positive side, one pixel per
// voxel (pixel centres on voxel centres), through a camera whose own
// frustum (rebuilt by the cull camera) is wide enough to keep every block.
inline QX::Camera AxisCamera(const ITransformation& placement, int axis)
{
    const glm::vec3 centre = placement.ModelToWorld(glm::vec3(0.0f));
    glm::vec3 direction(0.0f);
    direction[axis] = 1.0f;
    QX::Camera camera;
    camera.SetUp(axis == 1 ? glm::vec3(0.0f, 0.0f, -1.0f) : glm::vec3(0.0f, 1.0f, 0.0f));
    camera.SetPosition(centre + 3.0f * direction);
    camera.SetTarget(centre);
    camera.SetFrustum(1.0f, 1.0f, 1.0f, 1.0f);
    camera.SetNearFar(0.1f, 10.0f);
    camera.SetPixelsPerRadian(200.0f);
    camera.UpdateProjection();
    const float voxel = placement.GetScale();
    camera.SetProjectionMatrix(glm::ortho(-0.5f * kWidth * voxel, 0.5f * kWidth * voxel, -0.5f * kHeight * voxel,
                                          0.5f * kHeight * voxel, 0.1f, 10.0f));
    return camera;
}

// inverse(P V M) as text for the check script.
inline std::string InverseText(const QX::Camera& camera, const ITransformation& placement)
{
    const glm::mat4 inverse =
        glm::inverse(camera.GetProjectionMatrix() * camera.GetViewMatrix() * placement.GetCorrectedTransform());
    std::ostringstream text;
    text.precision(9);
    for (int i = 0; i < 16; ++i)
        text << (i ? "," : "") << glm::value_ptr(inverse)[i];
    return text.str();
}

// What VoxelProject::Init and OpenProjectFile assemble.
struct Rig
{
    // First: the schemes copy the process's renders when they are made.
    bool resources = (UseEngineResources(), true);
    ProjectIO::Project project;
    UserCoordinateFrameTransformation placement;
    RenderSchemes schemes;
    DenseVoxelRenderer renderer;
    OctreeDriver driver;

    explicit Rig(const std::string& orv)
    {
        project = ProjectIO::OpenProject(orv);
        EXPECT_EQ(project.GetStatus(), ProjectIO::PS_VALID) << orv;
        const glm::vec3 stack = project.GetProjectDimensions();
        placement.SetBoundingBox(-stack * 0.5f, stack * 0.5f);
        placement.Reset();
        renderer.Init(100, 100);
        driver.Init(project, &placement, &schemes, &renderer, nullptr, false);
    }

    RenderSchemes::Render& Render() { return *schemes.GetCurrentRender(); }

    // The fake head at the camera; updates until every leaf is resident
    // (bounded).
    bool Stream(const QX::Camera& camera)
    {
        driver.SetUseFakeHeadPosition(true);
        driver.SetFakeHeadPosition(camera.GetPosition());
        driver.RecordDrawView(camera);
        const int nodes = static_cast<int>(ProjectIO::BlocksPerFrame(8, project.GetPyramidHeight()));
        const int height = project.GetPyramidHeight();
        const int firstLeaf = height > 0 ? static_cast<int>(ProjectIO::BlocksPerFrame(8, height - 1)) : 0;
        for (int i = 0; i < 4000; ++i)
        {
            driver.Update();
            TaskManager::GetInstance()->Update();
            bool all = driver.GetCountOfMissingBlock() == 0;
            for (int id = firstLeaf; all && id < nodes; ++id)
                all = driver.GetNodeByID(id)->texture.IsLoaded();
            if (all)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

// A 320 x 240 frame: colour and a depth texture at the far plane, single or
// multisampled.
struct Frame
{
    QX::FrameBuffer target;
    bool multisampled = false;

    explicit Frame(bool multisample = false) : multisampled(multisample)
    {
        if (multisample)
            target.CreateMultisample(kWidth, kHeight, true, false, true, false);
        else
            target.Create(kWidth, kHeight, true, false, true, false);
        target.Bind();
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepth(1.0);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    uint32_t Depth() const { return target.GetDepthTexture()->name; }

    OrvTest::Pixels<uint8_t> Read()
    {
        if (!multisampled)
        {
            target.BindForRead();
            return OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
        }
        QX::FrameBuffer resolved;
        resolved.Create(kWidth, kHeight, false, false, true, false);
        target.BindForRead();
        resolved.BindForDraw();
        glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        resolved.BindForRead();
        return OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
    }
};

// The voxels of a 16-bit mask texture (an image the edit passes wrote).
inline std::vector<uint16_t> ReadMaskImage(GLuint texture, const glm::ivec3& size)
{
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    std::vector<uint16_t> voxels(static_cast<size_t>(size.x) * size.y * size.z, 0xFFFF);
    glBindTexture(GL_TEXTURE_3D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The paint mask is a normalised 16-bit texture that passes bind as
    // unsigned integers; the bits are the same.
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTexImage(GL_TEXTURE_3D, 0, format == GL_R16 ? GL_RED : GL_RED_INTEGER, GL_UNSIGNED_SHORT, voxels.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return voxels;
}

inline std::string BlockText(const glm::ivec3& block)
{
    return std::to_string(block.x) + "," + std::to_string(block.y) + "," + std::to_string(block.z);
}

// Runs the check script on a read-back; its report on failure.
inline void ExpectMatches(const OrvTest::Pixels<uint8_t>& pixels, const Volume& volume, const QX::Camera& camera,
                          const ITransformation& placement, int axis, const glm::ivec3& block,
                          const std::string& mode, const std::string& arg = "")
{
    const OrvTest::ProcessResult result =
        OrvTest::CheckPixels(Script(), pixels,
                             {"check-pixels", volume.base + ".npy", InverseText(camera, placement),
                              std::to_string(axis), BlockText(block), mode, arg});
    EXPECT_EQ(result.exitCode, 0) << "axis " << axis << ", " << mode << ":\n" << result.output;
    std::printf("axis %d, %s: %s", axis, mode.c_str(), result.output.c_str());
}
} // namespace VolumeDrawTest
