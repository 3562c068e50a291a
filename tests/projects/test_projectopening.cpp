// Opening a volume project on the shared context and its frames: the opening
// cases (channel colours, the colour-RGB option, the stored playback rate of
// a preset written by plyvel, a file that does not open), time-series
// playback over real streaming, the rate index, the isotropic correction
// against numpy, the data slices where numpy projects them, and a converted
// stack drawn until complete against numpy's projection.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "common/glfixture.h"
#include "common/textreading.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "multiplayer/multiplayerclient.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "gldrawsupport.h"
#include "orvbuildsettings.h"
#include "plotpixelcheck.h"
#include "projects/dataslicerenderer.h"
#include "projects/itransformation.h"
#include "projectfileio/project/projectio.h"
#include "statesync/worldstate.h"
#include "projecttestsupport.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "taskmanager/taskmanager.h"

using namespace ProjectTest;

namespace
{
constexpr int kWidth = OrvTest::GLContext::kWidth;
constexpr int kHeight = OrvTest::GLContext::kHeight;

// Fixture whose tests open projects through the engine's core. The raw pointer that Open returns
// counts as gone once m_core is given another project or nullptr.
class ProjectOpening : public EngineProjectTest
{
protected:
    // The calls a restored view makes; Core owns the project.
    TestVoxelProject* Open(const std::string& path, int preset = 0)
    {
        TestVoxelProject* project = new TestVoxelProject(m_core.get(), false);
        project->Init();
        project->SetIsCurrent(true);
        m_core->SetProject(project);
        // Reset before the file is read, so that a rate stored in the project has the last word.
        project->ResetFrameHz();
        // Chosen before opening, because the preset decides which stored rate counts: from the
        // same stored pair 7 and 2, TheOpeningCases expects 7 under preset 0 and 2 under preset 1.
        project->SetPreset(preset);
        project->OpenProjectFile(path.c_str(), false, true);
        // Also reached when the file did not open; the current frame then has to stay at -1.
        project->LoadFirstFrame();
        project->FadeBoundingBox();
        return project;
    }

    // Writes the sixteen elements in memory order, which in glm runs column by column. The Python
    // scripts therefore reshape the numbers to 4 by 4 and transpose them.
    static std::string MatrixArg(const glm::mat4& m)
    {
        std::ostringstream text;
        // Nine significant digits are enough to get the same 32-bit float back from the text.
        text.precision(9);
        for (int i = 0; i < 16; ++i)
            text << (i ? "," : "") << glm::value_ptr(m)[i];
        return text.str();
    }
};

// A colour target with depth, cleared.
struct Target
{
    // The constructor leaves this frame buffer bound, so whatever is drawn next lands in it.
    // Create a Target directly before the draw calls it is meant for.
    QX::FrameBuffer frame;
    Target()
    {
        frame.Create(kWidth, kHeight, true, false, true, false);
        frame.Bind();
        // Binding a frame buffer does not change the viewport, so one left by earlier drawing
        // would otherwise still apply.
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepth(1.0);
        // glClear leaves the depth buffer untouched while depth writes are off, and earlier
        // drawing may have switched them off.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    OrvTest::Pixels<uint8_t> Read()
    {
        // Pixels are read from the buffer bound for reading, which drawing code may have changed
        // since the constructor ran.
        frame.BindForRead();
        return OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
    }
};
} // namespace

// Each case writes a small project, puts playback rates straight into its store, opens it as a
// view would and compares the resulting settings.
TEST_F(ProjectOpening, TheOpeningCases)
{
    struct Case
    {
        const char* name;
        int channels;
        int preset;
        // Written with plyvel: "playbackHz" and "laybackHz" (-1: not written).
        int stored0;
        int stored1;
        // The rate index expected after opening: the value stored for the chosen preset, or 5
        // where that value is absent or not a valid index.
        int rate;
    };
    // "pair" and "preset1" store the same two rates and differ in the preset, which shows that
    // each preset reads its own key. "outside" stores 42, which is no valid index, so 5 is used
    // and the log has to mention it.
    const Case cases[] = {
        {"gray", 1, 0, -1, -1, 5},
        {"pair", 2, 0, 7, 2, 7},
        {"preset1", 1, 1, 7, 2, 2},
        {"outside", 2, 0, 42, -1, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = WriteSmallProjectFile(c.name, c.channels);
        {
            ProjectIO::Project file = ProjectIO::OpenProject(path);
            ASSERT_EQ(file.GetStatus(), ProjectIO::PS_VALID);
            // Rates are stored as little-endian 32-bit integers. A value of -1 writes no key at
            // all, which is how a project without a stored rate is made.
            EXPECT_EQ(OnStore(file, R"PY(
for item, value in (("playbackHz", int(sys.argv[3])), ("laybackHz", int(sys.argv[4]))):
    if value >= 0:
        db.put(key(item), struct.pack("<i", value))
)PY",
                              {std::to_string(c.stored0), std::to_string(c.stored1)}),
                      "ok");
            file.Close();
        }
        // Set up before Open, so that messages logged during the opening are caught.
        OrvTest::LogCapture log;
        TestVoxelProject* project = Open(path, c.preset);
        ASSERT_TRUE(project->IsOpen()) << log.Text();
        EXPECT_EQ(project->GetProjectName(), c.name);
        EXPECT_EQ(project->GetFrameHzIndex(), c.rate);
        // A single channel is shown in white. With two, the first is red; the second channel's
        // colour is green even in a project that has one channel.
        EXPECT_EQ(project->GetColorIdForChannel(0), c.channels < 2 ? VoxelProject::White : VoxelProject::Red);
        EXPECT_EQ(project->GetColorIdForChannel(1), VoxelProject::Green);
        // All four switches are checked: those of existing channels are on, the rest off.
        for (unsigned ch = 0; ch < 4; ++ch)
            EXPECT_EQ(project->GetChannelSwitch(ch), static_cast<int>(ch) < c.channels) << ch;
        // The colour option of these renders makes sense with several channels, so a project with
        // one has to open with it disabled.
        for (int render : {0, 1, 3})
        {
            RenderSchemes::Render* r = project->GetRenderSchemes()->GetRender(render);
            ASSERT_NE(r, nullptr) << render;
            EXPECT_EQ(r->IsOptionEnabled("COLORRGB"), c.channels > 1) << render;
        }
        const ITransformation::Box box = project->GetTransformation()->GetBoundingBox();
        // The size of the box is compared, not its position.
        EXPECT_EQ(box.second - box.first, project->GetStackSize());
        EXPECT_EQ(project->GetCurrentFrameId(), 0);
        // No citation: no panel textures.
        EXPECT_TRUE(project->GetCitation().empty());
        if (c.stored0 == 42)
        {
            EXPECT_NE(log.Text().find("rate index 42"), std::string::npos) << log.Text();
        }
        // Lets go of this case's project before the next one is written and opened.
        m_core->SetProject(nullptr);
    }
}

// A stored live folder is followed only when it is an absolute path to an
// existing folder of this user.
TEST_F(ProjectOpening, AStoredLiveFolderMustBeAnAbsoluteFolder)
{
    const std::string folder = OrvTest::MakeScratchDir("livefolder");
    // The first path is relative, the second absolute but absent. The third normally exists when
    // resolved from the working directory, so it has to be refused for being relative and not for
    // being missing.
    for (const std::string& live : {std::string("relative/acquisition"), folder + "/absent", std::string("../..")})
    {
        const std::string path = WriteSmallProjectFile("live", 1);
        {
            ProjectIO::Project file = ProjectIO::OpenProject(path);
            // The store holds a string as a little-endian 32-bit length followed by its bytes:
            // "../.." becomes the number 5 and then five characters.
            EXPECT_EQ(OnStore(file, "db.put(b'liveDirectory', struct.pack('<i', len(sys.argv[3])) + "
                                    "sys.argv[3].encode())\n",
                              {live}),
                      "ok");
            file.Close();
        }
        OrvTest::LogCapture log;
        TestVoxelProject* project = Open(path);
        // A refused live folder does not stop the project from opening; it merely gets no live
        // builder, and the log says so.
        EXPECT_TRUE(project->IsOpen());
        EXPECT_EQ(project->GetLiveProjectBuilder(), nullptr);
        EXPECT_NE(log.Text().find("not followed"), std::string::npos) << live << "\n" << log.Text();
        m_core->SetProject(nullptr);
    }
    // This user's own absolute folder starts the live builder.
    const std::string path = WriteSmallProjectFile("livegood", 1);
    {
        ProjectIO::Project file = ProjectIO::OpenProject(path);
        EXPECT_EQ(OnStore(file, "db.put(b'liveDirectory', struct.pack('<i', len(sys.argv[3])) + "
                                "sys.argv[3].encode())\n",
                          {folder}),
                  "ok");
        file.Close();
    }
    // A new capture for this opening, so that the refusals logged in the loop cannot be found in
    // it.
    OrvTest::LogCapture log;
    TestVoxelProject* project = Open(path);
    EXPECT_NE(project->GetLiveProjectBuilder(), nullptr);
    EXPECT_EQ(log.Text().find("not followed"), std::string::npos) << log.Text();
    m_core->SetProject(nullptr);
}

TEST(ProjectStatus, TheRoomLinesCountFramesFromOne)
{
    // The frame is passed as a zero-based index and printed one higher, so 0 reads as 1. The total
    // of 3 is a count and is printed unchanged.
    const std::vector<std::string> lines = VoxelProject::StatusLines("cells", "default", 0, 3, "MIP");
    const std::vector<std::string> want = {
        "Project name: <c#a0a010ff>cells</c>", "Current experiment: <c#dd733cff>default</c>",
        "Frame: <c#a0a010ff>1</c>", "Total number of frames: <c#a0a010ff>3</c>", "Current shader: <c#a0a010ff>MIP</c>"};
    EXPECT_EQ(lines, want);
}

// The mask statistics columns: mask id, volume, then five per channel.
TEST(ProjectStatus, TheMaskStatisticsColumns)
{
    const std::vector<std::string> two = VoxelProject::MaskStatisticsColumns(2);
    const std::vector<std::string> want = {"Mask ID",
                                           "Volume",
                                           "Ch. 1 Min Intensity",
                                           "Ch. 1 Max Intensity",
                                           "Ch. 1 Sum Intensity",
                                           "Ch. 1 Mean Intensity",
                                           "Ch. 1 Standard Deviation",
                                           "Ch. 2 Min Intensity",
                                           "Ch. 2 Max Intensity",
                                           "Ch. 2 Sum Intensity",
                                           "Ch. 2 Mean Intensity",
                                           "Ch. 2 Standard Deviation"};
    EXPECT_EQ(two, want);
    // Two leading columns and five for one channel make 7; four channels would make 22. Without
    // channels the two leading columns remain.
    EXPECT_EQ(VoxelProject::MaskStatisticsColumns(1).size(), 7u);
    EXPECT_EQ(VoxelProject::MaskStatisticsColumns(4).back(), "Ch. 4 Standard Deviation");
    EXPECT_EQ(VoxelProject::MaskStatisticsColumns(0), std::vector<std::string>({"Mask ID", "Volume"}));
}

// A host may hand any path: the project stays empty and draws nothing.
TEST_F(ProjectOpening, AFileThatDoesNotOpenLeavesAnEmptyProject)
{
    const std::string folder = OrvTest::MakeScratchDir("damaged");
    const std::string path = WriteSmallProjectFile("cut", 1);
    const std::string bytes = OrvTest::ReadFile(path);
    // The first third of the bytes gives a file that exists but is incomplete. Together with the
    // missing path this covers two ways of failing that must end in the same state.
    OrvTest::WriteFile(folder + "/cut.orv", bytes.substr(0, bytes.size() / 3));
    for (const std::string& bad : {folder + "/missing.orv", folder + "/cut.orv"})
    {
        OrvTest::LogCapture log;
        TestVoxelProject* project = Open(bad);
        EXPECT_FALSE(project->IsOpen()) << bad;
        EXPECT_NE(log.Text().find("could not be opened"), std::string::npos) << log.Text();
        // The host goes on calling these on a project that did not open. They have to leave the
        // frame id at -1, which stands for no frame.
        project->Update(0.1f);
        project->LoadNextFrame();
        EXPECT_EQ(project->GetCurrentFrameId(), -1);
        Target target;
        // The transformation has to be usable without a file too, since the camera is placed from
        // it.
        QX::Camera camera = ModelCamera(*project->GetTransformation(), 1.0f);
        project->OnNonUIRender(target.frame.GetDepthTexture()->name, false, &camera);
        const OrvTest::Pixels<uint8_t> pixels = target.Read();
        // The target was cleared to zero in all four components, alpha included, so a single
        // non-zero byte means that something was drawn.
        int lit = 0;
        for (uint8_t v : pixels.data)
            lit += v != 0;
        EXPECT_EQ(lit, 0);
        m_core->SetProject(nullptr);
    }
}

// Bouncing 0,1,2,1,0,1,2; looping 0,1,2,0,1,2; a frame still loading holds.
TEST_F(ProjectOpening, PlaybackBouncesLoopsAndWaitsForItsFrame)
{
    const std::string path = WriteSmallProjectFile("movie", 1, 3);
    for (bool looping : {false, true})
    {
        SCOPED_TRACE(looping ? "looping" : "bouncing");
        TestVoxelProject* project = Open(path);
        ASSERT_TRUE(project->IsOpen());
        ASSERT_EQ(project->GetFrameCount(), 3);
        // The project may start in either mode, so the loop is toggled only where it differs from
        // the wanted one.
        if (project->IsLooping() != looping)
            project->ToggleLoop();
        // Index 8 means 60 frames per second, as RateIndexAndFramesWithoutAFile checks. One second
        // passed to Update is then far longer than a frame lasts, yet each call has to advance by
        // a single frame.
        project->SetFrameHzIndex(8, false);
        QX::Camera camera = ModelCamera(*project->GetTransformation(), 0.05f);
        // Runs the loading until the project is idle. The time step is 0, so playback does not
        // move on meanwhile. The limit of 2000 rounds with a sleep of 1 ms makes a load that never
        // ends fail the assertion instead of hanging the test.
        const auto settle = [&] {
            for (int i = 0; i < 2000 && project->IsBusy(); ++i)
            {
                // Nothing is drawn in this test, so the octree is told of the view directly.
                project->GetOctree()->RecordDrawView(camera);
                project->Update(0.0f);
                TaskManager::GetInstance()->Update();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return !project->IsBusy();
        };
        ASSERT_TRUE(settle());
        project->SetPlayState(true, false);
        // Starts with the frame shown before the first step, so six steps give seven entries.
        std::vector<int> shown{project->GetCurrentFrameId()};
        for (int step = 0; step < 6; ++step)
        {
            project->Update(1.0f);
            // Noted before settle runs, so the list holds the frame that this Update chose. The
            // wait afterwards gives the next step a loaded frame to leave from.
            shown.push_back(project->GetCurrentFrameId());
            ASSERT_TRUE(settle());
        }
        // Bouncing turns round at frames 2 and 0 without showing either twice in a row; looping
        // goes from 2 straight back to 0.
        EXPECT_EQ(shown, looping ? std::vector<int>({0, 1, 2, 0, 1, 2, 0}) : std::vector<int>({0, 1, 2, 1, 0, 1, 2}));

        const int before = project->GetCurrentFrameId();
        project->StepWhileLoading();
        EXPECT_EQ(project->GetCurrentFrameId(), before);
        project->SetPlayState(false, false);
        m_core->SetProject(nullptr);
    }
}

TEST_F(ProjectOpening, RateIndexAndFramesWithoutAFile)
{
    // Built without a core and without opening a file: the rate index and frame stepping must work
    // on their own.
    TestVoxelProject project(nullptr, false);
    struct Case
    {
        int index;
        int want;
    };
    // The index wraps over nine rates, in both directions and by more than one round: 9 becomes 0,
    // -1 becomes 8, -10 + 18 gives 8 and -19 + 27 gives 8. A plain % would leave negative indices
    // negative, and adding 9 once would not be enough for -10.
    for (const Case& c : {Case{-1, 8}, Case{9, 0}, Case{-10, 8}, Case{4, 4}, Case{-19, 8}})
    {
        project.SetFrameHzIndex(c.index, false);
        EXPECT_EQ(project.GetFrameHzIndex(), c.want) << c.index;
    }
    project.SetFrameHzIndex(-1, false);
    EXPECT_EQ(project.GetFrameHzValue(), 60.0f);
    // No frames: stepping changes nothing.
    project.LoadNextFrame();
    project.LoadPreviousFrame();
    EXPECT_EQ(project.GetCurrentFrameId(), -1);
}

// Each component is sqrt(e) / v with e = 3 / sum(1 / v^2), which keeps the sum of the squared
// factors at 3. For (1, 1, 2) the sum is 2.25, e is 1.3333 and its root 1.1547, giving (1.1547,
// 1.1547, 0.5774). Equal sizes give factors of 1.
TEST(ProjectIsotropy, TheCorrectionMatchesNumpy)
{
    const OrvTest::ProcessResult result = OrvTest::RunPython(R"PY(
import numpy as np
for v in ((1, 1, 2), (1, 1, 1), (0.5, 2, 3)):
    v = np.array(v, dtype=np.float64)
    e = 3.0 / np.sum(1.0 / v ** 2)
    print(" ".join("%.6f" % x for x in np.sqrt(e) / v))
)PY",
                                                             {});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(result.output);
    const glm::vec3 sizes[] = {glm::vec3(1, 1, 2), glm::vec3(1, 1, 1), glm::vec3(0.5f, 2, 3)};
    // Guards the indexing below, which reads one line for each size.
    ASSERT_GE(lines.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        std::istringstream want(lines[static_cast<size_t>(i)]);
        const glm::vec3 got = VoxelProject::IsotropicCorrection(sizes[i]);
        for (int k = 0; k < 3; ++k)
        {
            float w = 0.0f;
            want >> w;
            EXPECT_NEAR(got[k], w, 1e-4f) << i << "," << k;
        }
    }
    // The worked numbers once more as constants, independent of the script.
    const glm::vec3 c = VoxelProject::IsotropicCorrection(glm::vec3(1, 1, 2));
    EXPECT_NEAR(c.x, 1.1547f, 1e-4f);
    EXPECT_NEAR(c.z, 0.5774f, 1e-4f);
}

// Two patches with a red and a green texture land where numpy projects
// them; a colour component keeps its low byte; leftovers are not drawn.
TEST_F(ProjectOpening, DataSlicesLandWhereNumpyProjectsThem)
{
    DataSliceRenderer slices;
    // 300 does not fit into a byte and is cut to 300 - 256 = 44, not clamped to 255.
    slices.AddVertex(glm::vec3(0.0f), 1.0f, glm::ivec4(300, 0, 0, 255));
    EXPECT_EQ(slices.GetVertices()[0].color[0], 44);
    EXPECT_EQ(slices.GetVertices()[0].color[3], 255);
    // Otherwise this single vertex would become the first corner of the next patch and shift all
    // that follow.
    slices.ClearSlices();

    // Makes a 2 by 2 texture of one colour. The filters have to be set: the default minifying
    // filter expects mipmaps, and with level 0 alone the texture would be incomplete and sample as
    // black.
    const auto solid = [](uint8_t r, uint8_t g, uint8_t b) {
        std::shared_ptr<QX::Texture> texture = QX::Texture::Create();
        texture->Bind(0);
        const uint8_t texels[16] = {r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return texture;
    };
    // Without a program nothing is drawn, and that is logged once.
    {
        OrvTest::LogCapture log;
        // A patch is given by three corners: top left, top right and bottom left. The fourth
        // follows from them, here (-0.5, -0.5, 0).
        slices.AddVertex(glm::vec3(-1.5f, 0.5f, 0.0f), 1.0f, glm::ivec4(255));
        slices.AddVertex(glm::vec3(-0.5f, 0.5f, 0.0f), 1.0f, glm::ivec4(255));
        slices.AddVertex(glm::vec3(-1.5f, -0.5f, 0.0f), 1.0f, glm::ivec4(255));
        slices.SetSliceTexture(solid(255, 0, 0));
        slices.EndSlices();
        QX::Camera camera;
        slices.Render(camera, nullptr);
        slices.Render(camera, nullptr);
        EXPECT_EQ(log.Text().find("no program") == std::string::npos, false) << log.Text();
        // The first and the last occurrence being the same means one message for two Render calls.
        // They would also agree if the text were absent, so the check before this one is needed
        // too.
        EXPECT_EQ(log.Text().find("no program"), log.Text().rfind("no program"));
        slices.ClearSlices();
    }
    // Comes after the block above, which depends on the renderer having no program yet.
    slices.Init();
    const glm::vec3 patches[2][3] = {
        {glm::vec3(-1.5f, 0.5f, 0.0f), glm::vec3(-0.5f, 0.5f, 0.0f), glm::vec3(-1.5f, -0.5f, 0.0f)},
        {glm::vec3(0.5f, 0.7f, 0.0f), glm::vec3(1.5f, 0.7f, 0.0f), glm::vec3(0.5f, -0.3f, 0.0f)},
    };
    const std::shared_ptr<QX::Texture> textures[2] = {solid(255, 0, 0), solid(0, 255, 0)};
    for (int p = 0; p < 2; ++p)
    {
        for (const glm::vec3& corner : patches[p])
            slices.AddVertex(corner, 1.0f, glm::ivec4(255));
        // The texture is set after a patch's corners and before EndSlices, and belongs to the
        // patch just added.
        slices.SetSliceTexture(textures[p]);
        slices.EndSlices();
    }
    // Two trailing entries: not a patch.
    slices.AddVertex(glm::vec3(0.0f, -1.0f, 0.0f), 1.0f, glm::ivec4(255));
    slices.AddVertex(glm::vec3(0.5f, -1.0f, 0.0f), 1.0f, glm::ivec4(255));
    slices.EndSlices();
    // There is one batch entry for each vertex: 3 + 3 + 2 = 8. The incomplete pair stays in the
    // list although it must not be drawn.
    EXPECT_EQ(slices.GetBatches().size(), 8u);
    // Entry 3 is the first corner of the second patch, which is where that patch's texture is
    // found.
    EXPECT_EQ(slices.GetBatches()[3].texture, textures[1]);

    QX::Camera camera;
    camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    camera.SetPosition(glm::vec3(0.0f, 0.0f, 5.0f));
    camera.SetTarget(glm::vec3(0.0f));
    camera.SetFrustum(1.0f, 1.0f, 1.0f, 1.0f);
    camera.SetNearFar(0.1f, 10.0f);
    camera.UpdateProjection();
    // Set after UpdateProjection, so that this matrix is the one in force. The view is 4 by 3
    // units, so x = -1.5 lies at (-1.5 + 2) / 4, one eighth of the width from the left.
    camera.SetProjectionMatrix(glm::ortho(-2.0f, 2.0f, -1.5f, 1.5f, 0.1f, 10.0f));
    Target target;
    slices.Render(camera, nullptr);
    const OrvTest::Pixels<uint8_t> pixels = target.Read();
    // Nine points between 10 and 90 percent of each patch must show its own colour, and points 0.2
    // units beyond its left and top edges must be black. Pixel rows count from the top, hence the
    // flipped y in pixel().
    const OrvTest::ProcessResult result = OrvTest::CheckPixels(R"PY(
import sys
import numpy as np
img = np.load(sys.argv[1])
pv = np.array([float(x) for x in sys.argv[2].split(",")]).reshape(4, 4).T
h, w = img.shape[:2]
def pixel(p):
    c = pv @ np.array([p[0], p[1], p[2], 1.0])
    ndc = c[:3] / c[3]
    return int((ndc[0] + 1) / 2 * w), int(h - 1 - (ndc[1] + 1) / 2 * h)
bad = []
patches = [((-1.5, 0.5), (-0.5, -0.5), 0), ((0.5, 0.7), (1.5, -0.3), 1)]
for (x0, y0), (x1, y1), channel in patches:
    for fx in (0.1, 0.5, 0.9):
        for fy in (0.1, 0.5, 0.9):
            x, y = pixel((x0 + fx * (x1 - x0), y0 + fy * (y1 - y0), 0.0))
            v = img[y, x]
            if v[channel] < 200 or v[1 - channel] > 40:
                bad.append("patch %d at %d,%d: %s" % (channel, x, y, v[:3]))
    for out in ((x0 - 0.2, (y0 + y1) / 2), ((x0 + x1) / 2, y0 + 0.2)):
        x, y = pixel((out[0], out[1], 0.0))
        if img[y, x, :3].max() > 0:
            bad.append("outside %d,%d lit: %s" % (x, y, img[y, x]))
# The trailing entries drew nothing.
x, y = pixel((0.25, -1.0, 0.0))
if img[max(0, y - 3):y + 3, :, :3].max() > 0:
    bad.append("trailing entries drawn")
print("\n".join(bad) or "ok")
sys.exit(1 if bad else 0)
)PY",
                                                               pixels,
                                                               {MatrixArg(camera.GetProjectionMatrix() *
                                                                          camera.GetViewMatrix())});
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// tifffile writes a bright 64^3 cube in a dark 256^3 volume with a marker in
// the corner at the origin; `orvane convert` makes the project, the opening
// calls open it, and it is drawn until complete. The picture's silhouette
// matches numpy's projection and the marker sits where numpy puts it.
TEST_F(ProjectOpening, AConvertedStackIsDrawnAsNumpyProjectsIt)
{
    const std::string folder = OrvTest::MakeScratchDir("cube");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"PY(
import sys
import numpy as np
import tifffile
v = np.full((256, 256, 256), 10, np.uint8)
v[96:160, 96:160, 96:160] = 255
v[8:40, 8:40, 8:40] = 255
tifffile.imwrite(sys.argv[1], v)
np.save(sys.argv[2], v)
)PY",
                                                           {folder + "/cube.tif", folder + "/cube.npy"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The error stream is joined to the output, so a failed conversion shows its message in the
    // assertion.
    const OrvTest::ProcessResult converted = OrvTest::RunCommand(
        OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(folder + "/cube.tif") + " -o " +
        OrvTest::ShellQuote(folder + "/out/cube.orv") + " 2>&1");
    ASSERT_EQ(converted.exitCode, 0) << converted.output;

    TestVoxelProject* project = Open(folder + "/out/cube.orv");
    ASSERT_TRUE(project->IsOpen());
    QX::Camera camera = ModelCamera(*project->GetTransformation(), 2.0f);
    OrvTest::Pixels<uint8_t> pixels;
    const auto start = std::chrono::steady_clock::now();
    bool complete = false;
    // Loading runs in the background, so the test keeps updating and drawing until the project is
    // idle. The limit of 60 seconds turns a stuck load into a failure.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
    {
        project->Update(0.016f);
        TaskManager::GetInstance()->Update();
        Target target;
        project->OnNonUIRender(target.frame.GetDepthTexture()->name, false, &camera);
        // Overwritten in each round; the picture that gets checked is from the round after which
        // nothing was pending.
        pixels = target.Read();
        // Asked after drawing, because before a first draw the project may not yet have anything
        // to wait for.
        if (!project->IsBusy())
        {
            complete = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(complete) << "the volume did not finish loading";
    // The inverse matrix takes each pixel centre back into model space, where the volume is
    // centred: adding 128 turns coordinate 0 into voxel 128. The bright area must overlap the
    // projection by 0.9. The cube spans 96 to 160 and looks the same when mirrored, so the corner
    // marker is what shows a flipped axis: it must be lit in its place and dark at both mirrored
    // ones.
    const OrvTest::ProcessResult result = OrvTest::CheckPixels(R"PY(
import sys
import numpy as np
img = np.load(sys.argv[1]).astype(np.int32)
vol = np.load(sys.argv[2])
inv = np.array([float(x) for x in sys.argv[3].split(",")]).reshape(4, 4).T
h, w = img.shape[:2]
ys, xs = np.mgrid[0:h, 0:w]
ndc = np.stack([(xs + 0.5) / w * 2 - 1, 1 - (ys + 0.5) / h * 2, np.zeros_like(xs, float), np.ones_like(xs, float)], -1)
m = ndc @ inv.T
m = m[..., :3] / m[..., 3:]
i = np.floor(m[..., 0] + 128).astype(int)
j = np.floor(m[..., 1] + 128).astype(int)
inside = (i >= 0) & (i < 256) & (j >= 0) & (j < 256)
proj = vol.max(axis=0) > 128  # [y, x]
marker = np.zeros((256, 256), bool)
marker[8:40, 8:40] = True
def at(mask):
    out = np.zeros((h, w), bool)
    out[inside] = mask[j[inside], i[inside]]
    return out
want = at(proj)
# The dark voxels add up to a grey box; the bright ones saturate.
got = img[..., :3].max(axis=2) > 150
iou = (got & want).sum() / max(1, (got | want).sum())
print("IoU %.3f (%d pixels wanted, %d lit)" % (iou, want.sum(), got.sum()))
bad = iou < 0.9
m_here = at(marker)
m_flip_x = at(marker[:, ::-1])
m_flip_y = at(marker[::-1, :])
here = got[m_here].mean()
fx = got[m_flip_x].mean()
fy = got[m_flip_y].mean()
print("marker lit %.2f, mirrored in x %.2f, in y %.2f" % (here, fx, fy))
bad = bad or here < 0.8 or fx > 0.1 or fy > 0.1
sys.exit(1 if bad else 0)
)PY",
                                                               pixels,
                                                               {folder + "/cube.npy",
                                                                MatrixArg(glm::inverse(
                                                                    camera.GetProjectionMatrix() *
                                                                    camera.GetViewMatrix() *
                                                                    project->GetTransformation()->GetCorrectedTransform()))});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    m_core->SetProject(nullptr);
}

// The orthogonal patches through a point of a converted stack: three patches
// of three corners for the project's data slice renderer, each with its own
// texture holding its slice; nothing once they are switched off.
TEST_F(ProjectOpening, OrthogonalPatchesGoToTheDataSliceRenderer)
{
    const std::string orv = ConvertStack("patches", 33, 21, 13);
    // An empty path means that the conversion failed.
    ASSERT_FALSE(orv.empty());
    TestVoxelProject* project = Open(orv);
    ASSERT_TRUE(project->IsOpen());
    QX::Camera camera = ModelCamera(*project->GetTransformation(), 1.0f);
    const auto start = std::chrono::steady_clock::now();
    bool complete = false;
    while (!complete && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
    {
        project->Update(0.016f);
        TaskManager::GetInstance()->Update();
        Target target;
        project->OnNonUIRender(target.frame.GetDepthTexture()->name, false, &camera);
        complete = !project->IsBusy();
    }
    ASSERT_TRUE(complete) << "the volume did not finish loading";

    OctreeDriver* octree = project->GetOctree();
    const std::shared_ptr<DataSliceRenderer> slices = project->GetDataSliceRenderer();
    ASSERT_TRUE(slices);
    // Drops whatever the drawing above put there, so the counts below belong to the one call under
    // test.
    slices->ClearSlices();
    const glm::vec3 centre(1.5f, -2.5f, 0.5f);
    const float size = 40.0f;
    octree->EnableOrthogonalPatches(true);
    EXPECT_TRUE(octree->GetIsOrthogonalPatchesEnabled());
    octree->SetOrthogonalPatches(centre, glm::mat4(1.0f), size);
    octree->RenderOrthogonalPatches();
    // Three patches of three corners, with a batch entry for each corner.
    ASSERT_EQ(slices->GetVertices().size(), 9u);
    ASSERT_EQ(slices->GetBatches().size(), 9u);
    const glm::mat4 model = project->GetTransformation()->GetCorrectedTransform();
    std::vector<std::shared_ptr<QX::Texture>> textures;
    for (int k = 0; k < 3; ++k)
    {
        // A patch is spanned by columns 0 and 2 of its rotation. If that were the identity, the
        // corners around the centre with size 40 would be (-18.5, -2.5, 20.5), (21.5, -2.5, 20.5)
        // and (-18.5, -2.5, -19.5).
        const glm::mat4 r = OctreeDriver::PatchRotation(k);
        const glm::vec3 c0(r[0]), c2(r[2]);
        const glm::vec3 corners[] = {centre + 0.5f * size * (c2 - c0), centre + 0.5f * size * (c0 + c2),
                                     centre - 0.5f * size * (c0 + c2)};
        for (int i = 0; i < 3; ++i)
        {
            // Patches are set in the volume's coordinates, while the slice renderer holds them
            // already transformed by the model matrix.
            const glm::vec3 want(model * glm::vec4(corners[i], 1.0f));
            const glm::vec3 got = slices->GetVertices()[static_cast<size_t>(3 * k + i)].position;
            // The tolerance grows with the distance from the origin, as float rounding does; the
            // small constant covers corners close to it.
            EXPECT_LT(glm::length(got - want), 1e-4f * glm::length(want) + 1e-6f) << k << " " << i;
        }
        const std::shared_ptr<QX::Texture> texture = slices->GetBatches()[static_cast<size_t>(3 * k)].texture;
        ASSERT_TRUE(texture) << k;
        textures.push_back(texture);
        // The slice reached the patch's texture.
        std::vector<uint8_t> texels(512 * 512 * 4);
        texture->Bind(0);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        texture->Unbind();
        uint8_t brightest = 0;
        // Looks at alpha alone, which is every fourth byte starting at index 3.
        for (size_t i = 3; i < texels.size(); i += 4)
            brightest = std::max(brightest, texels[i]);
        EXPECT_GT(brightest, 0) << "patch " << k;
    }
    EXPECT_NE(textures[0], textures[1]);
    EXPECT_NE(textures[1], textures[2]);

    octree->EnableOrthogonalPatches(false);
    // Emptied first, so that a vertex found afterwards could only come from the call below.
    slices->ClearSlices();
    octree->RenderOrthogonalPatches();
    EXPECT_TRUE(slices->GetVertices().empty());
}

// The citation stored in a project stands on a panel before the volume's
// lower y face, one plane for each side: looked at square on from in front
// (along +y) and from behind, z up, the text must read as PIL writes it
// there: not upside down, not mirrored.
TEST_F(ProjectOpening, TheCitationPanelReadsUprightFromBothSides)
{
    const std::string orv = WriteSmallProjectFile("citation", 1);
    {
        ProjectIO::Project file = ProjectIO::OpenProject(orv);
        ASSERT_EQ(file.GetStatus(), ProjectIO::PS_VALID);
        // A wide line over a short one: upside down, the wide line would
        // be at the bottom.
        file.SetCitation("Fjord and Upright, 2026\r\ngT");
        file.Close();
    }
    // The text program as the application sets it before the fonts load
    // (the opening loads them again).
    TextEngine::GetInstance()->SetShader(
        QX::ShaderManager::GetInstance()->GetShader("textShader.fs", "textShader.vs", ""));
    // Only the panel in the pictures.
    const bool boundingBox = ConfigManager::GetBoolVariable("showBoundingBox");
    // These settings are shared by the whole process, so the previous values are kept and put back
    // at the end of the test.
    const bool scaleBar = ConfigManager::GetBoolVariable("scaleBar");
    ConfigManager::SetBoolVariable("showBoundingBox", false);
    ConfigManager::SetBoolVariable("scaleBar", false);
    TestVoxelProject* project = Open(orv);
    ASSERT_TRUE(project->IsOpen());
    // Fills the project's geometry, from which the panel's position is read below.
    project->Update(0.016f);
    TaskManager::GetInstance()->Update();

    // Where the panel's label planes lie, from the frame's geometry: the
    // cameras are placed by the world's axes alone.
    const GeometryRenderer* geometry = project->Front();
    ASSERT_TRUE(geometry);
    const glm::mat4 model = project->GetTransformation()->GetCorrectedTransform();
    // Started at the opposite extremes, so that the first corner replaces both.
    glm::vec3 low(std::numeric_limits<float>::max()), high(-std::numeric_limits<float>::max());
    int labelPlanes = 0;
    const std::vector<GeometryRenderer::Billboard>& planes = geometry->GetPlanes();
    // Each plane takes three consecutive entries, one for each given corner.
    for (size_t i = 0; i + 2 < planes.size(); i += 3)
    {
        // Text labels are told from other planes by their texture's row order; planes without a
        // texture are passed over.
        if (!planes[i].texture || !planes[i].texture->bottomRowFirst)
            continue;
        ++labelPlanes;
        const auto corner = [&](size_t k) {
            return glm::vec3(model * glm::vec4(geometry->GetVertices()[planes[k].vertexIndex].position, 1.0f));
        };
        const glm::vec3 a = corner(i), b = corner(i + 1), c = corner(i + 2);
        // The fourth corner is b + c - a: with a = (0, 1), b = (1, 1) and c = (0, 0) it is (1, 0).
        for (const glm::vec3& p : {a, b, c, b + c - a})
        {
            low = glm::min(low, p);
            high = glm::max(high, p);
        }
    }
    ASSERT_EQ(labelPlanes, 2) << "the citation panel's front and back";
    const glm::vec3 centre = 0.5f * (low + high);
    const float fov = 40.0f;
    const float aspect = static_cast<float>(kWidth) / static_cast<float>(kHeight);
    // The height seen at distance 1, times 0.85 to leave a margin: 2 * tan(20 degrees) * 0.85 is
    // about 0.62. A panel 1 unit high then needs a distance of about 1.6.
    const float spread = std::tan(glm::radians(fov) / 2.0f) * 2.0f * 0.85f;
    // The larger of the distances needed for width and height, so that the panel fits both ways.
    // Its height runs along z.
    const float distance = std::max((high.x - low.x) / (spread * aspect), (high.z - low.z) / spread);
    ASSERT_GT(distance, 0.0f);

    const std::string fonts = "/usr/share/fonts/truetype/dejavu/";
    // -1 puts the camera on the lower y side looking along +y, 1 on the other side looking back.
    for (float side : {-1.0f, 1.0f})
    {
        SCOPED_TRACE(side < 0.0f ? "from the front" : "from behind");
        QX::Camera camera;
        camera.SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
        camera.SetPosition(centre + glm::vec3(0.0f, side * distance, 0.0f));
        camera.SetTarget(centre);
        // Both planes scale with the distance, so the panel is not clipped whatever size the model
        // transform gives it.
        camera.SetNearFar(0.05f * distance, 10.0f * distance);
        camera.SetFieldOfView(fov, aspect);
        camera.UpdateProjection();
        Target target;
        project->OnNonUIRender(target.frame.GetDepthTexture()->name, false, &camera);
        // The expected lines are joined with <n>: the title first, then the stored text split at
        // its line break. The same text is expected from both sides, so a back plane that merely
        // showed the front one through would fail as mirrored.
        const OrvTest::ProcessResult result = OrvTest::CheckPixels(std::string(OrvTest::kTextReading) + R"PY(
import sys
picture = np.load(sys.argv[1])
problems = []
summary = reading(picture[:, :, 0], sys.argv[2], 32, sys.argv[3].split('<n>'), problems)
print('; '.join(problems) or summary)
sys.exit(1 if problems else 0)
)PY",
                                                                   target.Read(),
                                                                   {fonts + "DejaVuSans.ttf",
                                                                    "Citation<n>Fjord and Upright, 2026<n>gT"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }
    ConfigManager::SetBoolVariable("showBoundingBox", boundingBox);
    ConfigManager::SetBoolVariable("scaleBar", scaleBar);
    m_core->SetProject(nullptr);
}

// A table imported into a converted project is plotted beside the volume when
// the project opens: the session's source is the imported set and each row's
// sphere stands where numpy maps its values into the cube at (-2.5, 0, 0.5).
TEST_F(ProjectOpening, AnImportedTableIsPlottedBesideTheVolume)
{
    const std::string folder = OrvTest::MakeScratchDir("plotted");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"PY(
import sys
import numpy as np
import tifffile
tifffile.imwrite(sys.argv[1], np.full((5, 6, 7), 30, np.uint8))
rng = np.random.default_rng(4)
rows = rng.integers(0, 100, size=(12, 4))
with open(sys.argv[2], 'w') as f:
    # no line feed after the last row: that would be a thirteenth, empty row
    f.write('a,b,c,d\n' + '\n'.join('%d,%d,%d,%d' % tuple(r) for r in rows))
)PY",
                                                           {folder + "/volume.tif", folder + "/cells.csv"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const OrvTest::ProcessResult converted = OrvTest::RunCommand(
        OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(folder + "/volume.tif") + " -o " +
        OrvTest::ShellQuote(folder + "/out/volume.orv") + " 2>&1");
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    {
        ProjectIO::Project file = ProjectIO::OpenProject(folder + "/out/volume.orv");
        // Imported before the project opens, since the plot is set up during the opening.
        ASSERT_TRUE(file.ImportMultivariateDataCSV("default", folder + "/cells.csv"));
        file.Close();
    }

    TestVoxelProject* project = Open(folder + "/out/volume.orv");
    ASSERT_TRUE(project->IsOpen());
    EXPECT_EQ(m_core->GetWorldState()->GetMVDSource(), 1);
    // Cleared so that the list holds just the spheres that the next Update adds.
    m_core->GetGeometryRenderer()->Clear(false);
    project->Update(0.016f);
    std::ostringstream spheres;
    const GeometryRenderer& geometry = *m_core->GetGeometryRenderer();
    // The sphere list holds indices into the vertex list, which has the positions and sizes.
    for (int32_t index : geometry.GetSpheres())
    {
        const GeometryRenderer::Vertex& v = geometry.GetVertices()[index];
        // The stream prints six significant digits. For an x between -2.5 and -1.5 that is an
        // error of at most 0.000005, within the script's tolerance of 0.00001.
        spheres << v.position.x << " " << v.position.y << " " << v.position.z << " " << v.size << "\n";
    }
    OrvTest::WriteFile(folder + "/spheres.txt", spheres.str());
    // Keys sort as text, so twelve rows come in the order 0, 1, 10, 11, 2 and so on. Applied
    // twice, as the script does, this makes the third sphere row 8 of the table. Columns a to c
    // are scaled to 0..1 over their own range, and the sphere size is 0.1 divided by the number of
    // rows.
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"PY(
import sys
import numpy as np
rows = np.loadtxt(sys.argv[1], delimiter=',', skiprows=1)
got = np.loadtxt(sys.argv[2]).reshape(-1, 4)
order = sorted(range(len(rows)), key=lambda k: str(k))
unit = (rows[:, :3] - rows[:, :3].min(axis=0)) / (rows[:, :3].max(axis=0) - rows[:, :3].min(axis=0))
# stored in key order and numbered afresh when read, then plotted in key order
want = unit[order][order] + np.array([-2.5, 0.0, 0.5])
ok = got.shape == (12, 4) and np.abs(got[:, :3] - want).max() < 1e-5 and np.allclose(got[:, 3], 0.1 / 12)
print('ok' if ok else 'got %r want %r' % (got, want))
)PY",
                                                            {folder + "/cells.csv", folder + "/spheres.txt"});
    EXPECT_EQ(check.output, "ok\n");

    // The frame as the application draws it, the camera facing the plot's
    // corner at (-2.5, 0, 0.5) from 30 cm, where its 1 mm grid lines span
    // pixels: the grid and points where numpy projects them.
    const glm::vec3 corner(-2.5f, 0.0f, 0.5f);
    const GeometryTest::View view{corner + glm::vec3(0.1f, -0.25f, 0.12f), corner + glm::vec3(0.2f, 0.2f, 0.15f), 60.0f,
                                  960, 720};
    QX::Camera camera = view.Camera();
    QX::FrameBuffer target;
    // sRGB with depth, as the scene target.
    ASSERT_EQ(target.Create(view.width, view.height, true, false, true, true), 0);
    // The earlier Update has already put the plot into this renderer; without clearing, its
    // geometry would be there twice.
    m_core->GetGeometryRenderer()->Clear(false);
    project->Update(0.016f);
    target.Bind();
    // This target is larger or smaller than the fixture's own picture, so the viewport follows the
    // view and not kWidth and kHeight.
    glViewport(0, 0, view.width, view.height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    project->OnNonUIRender(target.GetDepthTexture()->name, false, &camera);
    // The plot is in the core's geometry renderer, not the project's own, so it takes this
    // separate call after the project has drawn.
    m_core->GetGeometryRenderer()->Draw(camera);
    target.BindForRead();
    // Column d sets a point's colour: the lowest value is red, the highest green and the middle
    // one blue. At the middle t is 127.5, so red and green are both 255 - 255 = 0 and blue is 255.
    const OrvTest::ProcessResult drawn = OrvTest::CheckPixels(std::string(GeometryTest::kProjection) +
                                                                  PlotPixels::kCheck + R"PY(
img = np.load(sys.argv[1])
cam = camera(sys.argv[2])
rows = np.loadtxt(sys.argv[3], delimiter=',', skiprows=1)
M = np.eye(4)
M[:3, 3] = [-2.5, 0.0, 0.5]
order = sorted(range(len(rows)), key=lambda k: str(k))
plotted = rows[order][order]
unit = (plotted[:, :3] - rows[:, :3].min(axis=0)) / (rows[:, :3].max(axis=0) - rows[:, :3].min(axis=0))
t = (plotted[:, 3] - rows[:, 3].min()) / (rows[:, 3].max() - rows[:, 3].min()) * 255
colour = np.stack([np.maximum(0, 255 - 2 * abs(t)), np.maximum(0, 255 - 2 * abs(t - 255)),
                   np.maximum(0, 255 - 2 * abs(t - 127.5))], axis=1).astype(int)
pts = np.array([world(M, u) for u in unit])
sizes = [0.1 / 12] * 12
legend = [(world(M, (1, 1, 0)), world(M, (1, 1, 1)))]
legend = [(p, q, strip_half_width(cam, M, p, q, 0.005)) for p, q in legend]
check(point_problems(img, cam, pts, colour, sizes, legend) + grid_problems(img, cam, M, pts, sizes), 'ok')
)PY",
                                                              OrvTest::ReadRGBA(0, 0, view.width, view.height),
                                                              {view.Arg(), folder + "/cells.csv"});
    EXPECT_EQ(drawn.exitCode, 0) << drawn.output;
}

// Alone, the project's shading goes into the shared record, so that
// recordings and key frames start from it.
TEST_F(ProjectOpening, ASingleUserViewKeepsItsShadingInTheRecord)
{
    const std::string folder = OrvTest::MakeScratchDir("sharedshading");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"PY(
import sys
import numpy as np
import tifffile
tifffile.imwrite(sys.argv[1], (np.arange(5 * 6 * 7) % 200).reshape(5, 6, 7).astype(np.uint8))
)PY",
                                                           {folder + "/volume.tif"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const OrvTest::ProcessResult converted = OrvTest::RunCommand(
        OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(folder + "/volume.tif") + " -o " +
        OrvTest::ShellQuote(folder + "/out/volume.orv") + " 2>&1");
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    TestVoxelProject* project = Open(folder + "/out/volume.orv");
    ASSERT_TRUE(project->IsOpen());
    // The test is about a view outside any session, so the client has to be disconnected before
    // the record is looked at.
    ASSERT_EQ(m_core->GetMultiplayerClient()->GetState(), MultiplayerClient::Disconnected);
    const StateSync::WorldState& state = *m_core->GetWorldState();
    // Written out as raw bytes, so the script checks the record's binary layout and not what an
    // accessor returns.
    OrvTest::WriteFile(folder + "/record.bin", state.GetRawGlobalRecord());
    std::string uniforms;
    state.GetSlot(StateSync::WorldState::ShaderUniforms, uniforms);
    OrvTest::WriteFile(folder + "/uniforms.json", uniforms);
    // Unset, the render and variant are -1 and the channel colours -1.
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"PY(
import json
import struct
import sys
record = open(sys.argv[1], 'rb').read()
variant, render = struct.unpack_from('<ii', record, 6440)
colors = struct.unpack_from('<4i', record, 6448)
assert len(record) == 8210, len(record)
assert render >= 0 and variant >= 0, (render, variant)
assert colors != (-1, -1, -1, -1), colors
json.loads(open(sys.argv[2]).read())
print('ok')
)PY",
                                                            {folder + "/record.bin", folder + "/uniforms.json"});
    EXPECT_EQ(check.output, "ok\n") << check.output;
}
