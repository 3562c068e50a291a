#pragma once
// What the project tests share: a volume project whose opening members are
// set by the test (the opening itself comes later), small projects written
// with the project writer or made by `orvane convert`, and python runs on a
// project's closed metadata store.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <leveldb/options.h>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/project/projectio.h"
#include "projectfileio/projecttypes/projecttypes.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#ifdef ORV_RESOURCE_FOLDER
#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#endif

#ifdef ORV_RESOURCE_FOLDER
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "common/glfixture.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "projects/itransformation.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "taskmanager/taskmanager.h"
#endif

namespace ProjectTest
{
// The members Init and OpenProjectFile set, set here; the protected
// operations reachable; SetSlab recorded.
class TestVoxelProject : public VoxelProject
{
public:
    TestVoxelProject(Core* core, bool attached) : VoxelProject(core, attached) {}

    void UseFile(const ProjectIO::Project& file) { m_projectFile = file; }
    void UseRenderer() { m_dvr = std::make_shared<DenseVoxelRenderer>(); }
    void UseSchemes() { m_renderSchemes.reset(new RenderSchemes()); }
    // A placement of a box centred on the origin, reset.
    UserCoordinateFrameTransformation* UsePlacement(const glm::vec3& size = glm::vec3(2.0f))
    {
        auto* placement = new UserCoordinateFrameTransformation();
        placement->SetBoundingBox(-0.5f * size, 0.5f * size);
        placement->Reset();
        delete transformation;
        transformation = placement;
        return placement;
    }
    void SetSwitches(bool on)
    {
        for (unsigned c = 0; c < 4; ++c)
            m_channelSwitches[c] = on;
    }
    void LoadColors(bool migrate) { LoadSavedColorMatrix(migrate); }
    // The plots the opening builds, from the file's store.
    void BuildPlotsFromFile() { BuildPlots(m_projectFile.GetDBAccessor()); }
    void SetPreset(int preset) { m_shaderPreset = preset; }
    // The movie step alone, with the frame timer past any period.
    void StepWhileLoading()
    {
        m_frameLoadState = 1;
        m_frameTimer = 100.0f;
        StepMovie();
    }
    void Toggle() { ToggleIsCurrent(); }
    void SetColor(unsigned channel, const glm::vec3& rgb) { SetColorForChannel(channel, rgb); }
    int32_t FadeCounter() const { return fadeCounter; }
    GeometryRenderer* Front() const { return geometryFront.get(); }
    GeometryRenderer* Back() const { return geometryBack.get(); }
    std::shared_ptr<GeometryRenderer> A() const { return geometryA; }
    std::shared_ptr<GeometryRenderer> B() const { return geometryB; }
    bool Ready() const { return geometryReady && geometryReady->load(); }

    void SetSlab(const glm::vec4& a, const glm::vec4& b, bool enabled) override
    {
        slabA = a;
        slabB = b;
        slabEnabled = enabled;
        ++slabCalls;
    }
    glm::vec4 slabA{0.0f};
    glm::vec4 slabB{0.0f};
    bool slabEnabled = false;
    int slabCalls = 0;
};

// A project of one 4 x 4 x 4 block per frame with the given channels,
// written and closed; its block file's path.
inline std::string WriteSmallProjectFile(const std::string& name, int channels, int frames = 1)
{
    const std::string parent = OrvTest::MakeScratchDir(name);
    {
        ProjectIO::Project made = ProjectIO::CreateProject(parent, name);
        const glm::ivec3 block(4);
        made.Init(ProjectIO::UINT8, static_cast<ProjectIO::Channels>(channels), block, frames, 0);
        for (int frame = 0; frame < frames; ++frame)
        {
            Raster raster = Raster::ConstructEmpty(
                ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8,
                                                          static_cast<ProjectIO::Channels>(channels)),
                block);
            const uint64_t w = raster.GetDataSize();
            EXPECT_TRUE(
                made.AddBlock(raster, frame, 0, made.GetReserver().Reserve(2 * (w + w / 255) + 32), false));
        }
        made.FinilizeConversion();
        EXPECT_EQ(made.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
        made.Close();
    }
    return parent + "/" + name + "/" + name + ".orv";
}

// The same, opened.
inline ProjectIO::Project WriteSmallProject(const std::string& name, int channels)
{
    ProjectIO::Project project = ProjectIO::OpenProject(WriteSmallProjectFile(name, channels));
    EXPECT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    return project;
}

#ifdef ORV_RESOURCE_FOLDER
// The built resource archive mounted, the configuration loaded and the
// shader, texture and GUI folders set, as the application does at start.
inline void UseSceneResources()
{
    const std::string archive = std::string(ORV_RESOURCE_FOLDER) + "/data.qx";
    QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(
        QX::FileHandle(new QX::DiskFile(archive, QX::IFile::FILE_READ), archive), ORV_RESOURCE_ARCHIVE_KEY));
    ConfigManager::LoadConfig();
    QX::ShaderManager::GetInstance()->SetPath("shaders/");
    QX::TextureManager::GetInstance()->SetPath("Textures/");
    GUILoader::GetInstance()->SetBaseDirectory("Menus/");
}

// A camera on the model's z axis looking at its centre, orthographic,
// voxelsPerPixel model units per pixel.
inline QX::Camera ModelCamera(const ITransformation& placement, float voxelsPerPixel)
{
    const glm::mat4 m = placement.GetCorrectedTransform();
    const glm::vec3 centre = placement.ModelToWorld(glm::vec3(0.0f));
    const glm::vec3 axis = glm::normalize(glm::vec3(m[2]));
    QX::Camera camera;
    camera.SetUp(glm::normalize(glm::vec3(m[1])));
    camera.SetPosition(centre + 3.0f * axis);
    camera.SetTarget(centre);
    camera.SetFrustum(1.0f, 1.0f, 1.0f, 1.0f);
    camera.SetNearFar(0.1f, 10.0f);
    camera.SetPixelsPerRadian(200.0f);
    camera.UpdateProjection();
    const float w = 0.5f * OrvTest::GLContext::kWidth * glm::length(glm::vec3(m[0])) * voxelsPerPixel;
    const float h = 0.5f * OrvTest::GLContext::kHeight * glm::length(glm::vec3(m[0])) * voxelsPerPixel;
    camera.SetProjectionMatrix(glm::ortho(-w, w, -h, h, 0.1f, 10.0f));
    return camera;
}

// One frame of the project: its update and the pool's completions, then its
// drawing into a cleared colour target with depth, read back.
inline OrvTest::Pixels<uint8_t> DrawProjectFrame(VoxelProject* project, const QX::Camera& camera)
{
    constexpr int width = OrvTest::GLContext::kWidth;
    constexpr int height = OrvTest::GLContext::kHeight;
    project->Update(0.016f);
    TaskManager::GetInstance()->Update();
    QX::FrameBuffer target;
    target.Create(width, height, true, false, true, false);
    target.Bind();
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    project->OnNonUIRender(target.GetDepthTexture()->name, false, const_cast<QX::Camera*>(&camera));
    target.BindForRead();
    return OrvTest::ReadRGBA(0, 0, width, height);
}

// A volume project made current in core and opened as `orvane view` does;
// core owns it.
inline VoxelProject* OpenCurrentProject(Core* core, const std::string& path)
{
    VoxelProject* project = new VoxelProject(core, false);
    project->Init();
    project->SetIsCurrent(true);
    core->SetProject(project);
    project->OpenProjectFile(path.c_str(), false, true);
    return project;
}
#endif

#ifdef ORV_HOST_PATH
// A stack of frames x height x width bytes written by tifffile and converted
// by `orvane convert`; the project file's path, or empty.
inline std::string ConvertStack(const std::string& name, int width, int height, int frames)
{
    const std::string folder = OrvTest::MakeScratchDir(name);
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
w, h, d = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
z, y, x = np.mgrid[0:d, 0:h, 0:w]
tifffile.imwrite(sys.argv[1], ((x * 7 + y * 3 + z * 11) % 256).astype(np.uint8))
)",
                                                           {folder + "/" + name + ".tif", std::to_string(width),
                                                            std::to_string(height), std::to_string(frames)});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    const std::string orv = folder + "/out/" + name + ".orv";
    const OrvTest::ProcessResult converted =
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " +
                            OrvTest::ShellQuote(folder + "/" + name + ".tif") + " -o " + OrvTest::ShellQuote(orv) +
                            " 2>&1");
    EXPECT_EQ(converted.exitCode, 0) << converted.output;
    return converted.exitCode == 0 ? orv : std::string();
}
#endif

// The python start of the store scripts: argv[1] the store folder, argv[2]
// the experiment; key(item) forms "<experiment>::<item>".
const char* const k_storeScript = R"(
import struct
import sys
import numpy as np
import plyvel
db = plyvel.DB(sys.argv[1], create_if_missing=False)
exp = sys.argv[2].encode()
problems = []
def key(item):
    return exp + b"::" + item.encode()
def ints(values):
    return struct.pack("<i", len(values)) + b"".join(struct.pack("<i", v) for v in values)
def read_ints(item):
    v = db.get(key(item))
    if v is None:
        return None
    n = struct.unpack_from("<i", v)[0]
    return list(struct.unpack_from("<%di" % n, v, 4))
def expect(what, got, want):
    if got != want:
        problems.append("%s: %r, expected %r" % (what, got, want))
)";

// A matrix as 16 comma-separated numbers, column by column.
inline std::string MatrixText(const glm::mat4& m)
{
    std::string text;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            text += (text.empty() ? "" : ",") + std::to_string(m[c][r]);
    return text;
}

// Runs a store script on the project's closed store (more arguments from
// argv[3] on), then opens it again; the script's problems, or "ok".
inline std::string OnStore(ProjectIO::Project& project, const std::string& script,
                           const std::vector<std::string>& more = {})
{
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    const std::string experiment = db.GetExperiment();
    const std::string folder = boost::filesystem::path(db.GetPath()).string();
    db.Close();
    const OrvTest::ProcessResult result = OrvTest::RunPython(
        std::string(k_storeScript) + script + "\ndb.close()\nprint('\\n'.join(problems) or 'ok')\n",
        [&] {
            std::vector<std::string> args{folder, experiment};
            args.insert(args.end(), more.begin(), more.end());
            return args;
        }());
    leveldb::Options options = db.GetOptions();
    options.error_if_exists = false;
    std::string error;
    EXPECT_TRUE(db.Open(options, &error)) << error;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.exitCode == 0 ? OrvTest::SplitLines(result.output).back() : result.output;
}

#ifdef ORV_RESOURCE_FOLDER
// Tests of opened projects on the shared context: the built resources
// mounted once, the configuration, resource paths and scheme file loaded;
// a fresh Core for each test, its pool drained afterwards.
class EngineProjectTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(OrvTest::SharedGLContext().Valid());
        static bool s_mounted = false;
        if (!s_mounted)
        {
            const std::string archive = std::string(ORV_RESOURCE_FOLDER) + "/data.qx";
            QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(
                QX::FileHandle(new QX::DiskFile(archive, QX::IFile::FILE_READ), archive),
                ORV_RESOURCE_ARCHIVE_KEY));
            s_mounted = true;
        }
        ConfigManager::LoadConfig();
        QX::ShaderManager::GetInstance()->SetPath("shaders/");
        QX::TextureManager::GetInstance()->SetPath("Textures/");
        GUILoader::GetInstance()->SetBaseDirectory("Menus/");
        RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    }
    void SetUp() override { m_core.reset(new Core(glm::ivec2(96, 96), true)); }
    void TearDown() override
    {
        m_core.reset();
        TaskManager::GetInstance()->Wait();
        TaskManager::GetInstance()->Drain();
    }

    std::unique_ptr<Core> m_core;
};
#endif
} // namespace ProjectTest
