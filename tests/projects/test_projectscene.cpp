// Projects placed in a real Core on the shared context: the bounding box
// fade, the frustum and the rotation against numpy, the geometry double
// buffer and its task at teardown, Core's project selection, F5 and the
// bindings a project owns, the channel matrix the renderer gets, and the
// mask colour map of a project made by `orvane convert`.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "common/glfixture.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "orvbuildsettings.h"
#include "foundation/colorhelpers/colorhelpers.h"
#include "foundation/roimanager/roimanager.h"
#include "interactiveobject/tablet/tablet.h"
#include "projects/headslabmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/voxels/autoannotation/autocounting/autocounterdisfield.h"
#include "projecttestsupport.h"
#include "qxframework/numpyvalues.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/inputmanager.h"
#include "qxframework/qxgui/keys.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "taskmanager/taskmanager.h"

using namespace ProjectTest;

namespace
{
class ProjectScene : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(OrvTest::SharedGLContext().Valid());
        UseSceneResources();
    }
    void SetUp() override { m_core.reset(new Core(glm::ivec2(96, 96), true)); }
    void TearDown() override
    {
        m_core.reset();
        // Geometry tasks still queued find their projects gone.
        TaskManager::GetInstance()->Wait();
        TaskManager::GetInstance()->Drain();
    }

    // A project owned by the test (not by Core), with a placement.
    std::unique_ptr<TestVoxelProject> Make(bool attached = false)
    {
        std::unique_ptr<TestVoxelProject> project(new TestVoxelProject(m_core.get(), attached));
        project->UsePlacement();
        return project;
    }

    std::unique_ptr<Core> m_core;
};

// GUI actions of one name, by argument.
class ActionRecorder : public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    ActionRecorder(QX::EventManager& events, uint64_t mask) { events.Register<QX::BasicEvents::GUIAction>(this, mask); }
    void OnEvent(const QX::BasicEvents::GUIAction& e) override { actions.push_back(e.m_action + " " + e.m_argument); }
    std::vector<std::string> actions;
};
} // namespace

TEST_F(ProjectScene, AProjectWithCoreHasItsManagersAndRenderers)
{
    std::unique_ptr<TestVoxelProject> project = Make();
    EXPECT_NE(project->GetROIManager(), nullptr);
    EXPECT_NE(project->GetRayCaster(), nullptr);
    EXPECT_NE(project->GetSlabManager(), nullptr);
    EXPECT_NE(project->GetMeshManager(), nullptr);
    EXPECT_NE(project->GetDrawingManager(), nullptr);
    ASSERT_NE(project->GetGrFront(), nullptr);
    EXPECT_EQ(project->GetGrFront(), project->B().get());
    EXPECT_FALSE(project->GetSlabManager()->GetEnabled());
}

// 0 ms: alpha 255; 5,000 ms: alpha 0 and still on; the next frame: off.
TEST_F(ProjectScene, TheBoundingBoxFadesOverFiveSeconds)
{
    ConfigManager::SetBoolVariable("showBoundingBox", true);
    std::unique_ptr<TestVoxelProject> project = Make();
    project->FadeBoundingBox();
    project->Update(0.0f);
    EXPECT_EQ(project->GetBoundingBoxColor().a, 255);
    EXPECT_TRUE(project->GetBoundingBoxEnabled());
    project->Update(2.5f);
    EXPECT_EQ(project->GetBoundingBoxColor().a, 127);
    project->Update(2.5f);
    EXPECT_EQ(project->FadeCounter(), 5000);
    EXPECT_EQ(project->GetBoundingBoxColor().a, 0);
    EXPECT_TRUE(project->GetBoundingBoxEnabled());
    // A frame that takes the alpha below zero (it truncates towards zero).
    project->Update(0.1f);
    EXPECT_FALSE(project->GetBoundingBoxEnabled());
    EXPECT_FALSE(project->GetBoundingBoxFading());

    // Off during a fade is ignored, colour and all; on ends the fade.
    project->FadeBoundingBox();
    project->SetBoundingBoxEnabled(false, glm::ivec4(1, 2, 3, 4));
    EXPECT_TRUE(project->GetBoundingBoxEnabled());
    EXPECT_NE(project->GetBoundingBoxColor(), glm::ivec4(1, 2, 3, 4));
    project->SetBoundingBoxEnabled(true, glm::ivec4(9, 8, 7, 6));
    EXPECT_FALSE(project->GetBoundingBoxFading());
    EXPECT_TRUE(project->GetBoundingBoxEnabled());
    EXPECT_EQ(project->GetBoundingBoxColor(), glm::ivec4(9, 8, 7, 6));
    project->StopFadingBoundingBox();
    EXPECT_FALSE(project->GetBoundingBoxEnabled());
}

// The frustum's corners against numpy; set after 5 s it is drawn once with
// alpha 0 and then hidden.
TEST_F(ProjectScene, TheFrustumIsDrawnWhereNumpyPutsItsCorners)
{
    std::unique_ptr<TestVoxelProject> project = Make();
    GeometryRenderer& shared = *m_core->GetGeometryRenderer();
    const glm::vec3 position(0.2f, 1.1f, -0.4f);
    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f)));
    project->FadeBoundingBox();
    project->Update(1.0f);
    shared.Clear(false);
    project->SetFrustum(position, turn);
    project->Update(0.0f);
    const std::vector<GeometryRenderer::Vertex>& vertices = shared.GetVertices();
    ASSERT_EQ(vertices.size(), 13u);
    const CameraTest::Values v = CameraTest::RunNumpy(R"PY(
import sys
pos = np.array([float(x) for x in sys.argv[1].split(",")])
turn = np.array([float(x) for x in sys.argv[2].split(",")]).reshape(4, 4).T
f = 1.0 / np.tan(np.radians(60.0) / 2)
near, far, aspect = 0.15, 100.0, 1.777
P = np.array([[f / aspect, 0, 0, 0], [0, f, 0, 0],
              [0, 0, (far + near) / (near - far), 2 * far * near / (near - far)], [0, 0, -1, 0]])
U = np.linalg.inv(P)
T = np.identity(4); T[:3, 3] = pos
M = T @ turn
corners = [(-1,-1,-1), (1,-1,-1), (-1,1,-1), (1,1,-1), (-1,-1,1), (1,-1,1), (-1,1,1), (1,1,1)]
out = []
for c in corners:
    u = U @ np.array([c[0], c[1], c[2], 1.0])
    out.append((M @ (u / u[3]))[:3])
order = [0, 1, 3, 2, 0, 0, 4, 1, 5, 3, 7, 2, 6]
for i, k in enumerate(order):
    print("v%d" % i, *out[k])
)PY",
                                                      {CameraTest::Arg(position), MatrixText(turn)});
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        CameraTest::ExpectNear(vertices[i].position, v.at("v" + std::to_string(i)),
                               2e-3 * (1.0 + std::abs(v.at("v" + std::to_string(i))[2])), "vertex " + std::to_string(i));
        EXPECT_FLOAT_EQ(vertices[i].size, 0.001f);
        EXPECT_EQ(vertices[i].color.a, 255 - 51);
        EXPECT_NEAR(vertices[i].color.r, 46, 1);
        EXPECT_NEAR(vertices[i].color.b, 242, 1);
    }
    EXPECT_TRUE(project->GetFrustumVisible());

    // More than 5 s after the fade began: once at alpha 0, then gone.
    project->Update(4.5f);
    shared.Clear(false);
    project->SetFrustum(position, turn);
    project->Update(0.0f);
    ASSERT_EQ(shared.GetVertices().size(), 13u);
    EXPECT_EQ(shared.GetVertices()[0].color.a, 0);
    EXPECT_FALSE(project->GetFrustumVisible());
    shared.Clear(false);
    project->Update(0.0f);
    EXPECT_TRUE(shared.GetVertices().empty());
}

// All three rotations in one frame, in the order X, Y, Z, about the
// project's own origin.
TEST_F(ProjectScene, RotationAndThePlaceInTheRoomMatchNumpy)
{
    std::unique_ptr<TestVoxelProject> project = Make();
    ITransformation& placement = *project->GetTransformation();
    placement.SetPosition(glm::vec3(0.4f, -0.2f, 1.0f));
    placement.Rotate(glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0.0f, 1.0f, 0.0f)));
    const glm::mat4 before = placement.GetMatrix();
    project->SetRotateX(true);
    project->SetRotateY(true);
    project->SetRotateZ(true);
    project->SetIsTransformationDirty(false);
    project->Update(0.4f);
    EXPECT_TRUE(project->GetIsTransformationDirty());
    const CameraTest::Values v = CameraTest::RunNumpy(R"PY(
import sys
M = np.array([float(x) for x in sys.argv[1].split(",")]).reshape(4, 4).T
dt = float(sys.argv[2])
def rot(axis, a):
    c, s = np.cos(a), np.sin(a)
    x, y, z = axis
    R = np.identity(4)
    R[:3, :3] = c * np.identity(3) + s * np.array([[0, -z, y], [z, 0, -x], [-y, x, 0]]) + (1 - c) * np.outer(axis, axis)
    return R
for axis in ((1, 0, 0), (0, 1, 0), (0, 0, 1)):
    t = M[:3, 3].copy()
    M0 = M.copy(); M0[:3, 3] = 0
    T = np.identity(4); T[:3, 3] = t
    M = T @ rot(np.array(axis, float), dt * -0.5) @ M0
print("m", *M.T.flatten())
)PY",
                                                      {MatrixText(before), "0.4"});
    CameraTest::ExpectNear(placement.GetMatrix(), v.at("m"), 1e-5, "turned");

    // Attached, without defaults: 1.42 to the right of where Reset puts it.
    std::unique_ptr<TestVoxelProject> attached = Make(true);
    attached->GetTransformation()->Reset();
    const glm::vec3 reset = attached->GetTransformation()->GetPosition();
    attached->GetTransformation()->SetPosition(glm::vec3(5.0f));
    attached->ResetPositionInRoom();
    EXPECT_EQ(attached->GetTransformation()->GetPosition(), reset + glm::vec3(1.42f, 0.0f, 0.0f));
    EXPECT_TRUE(attached->GetIsTransformationDirty());
    // With defaults: exactly those.
    attached->SetProjectDefaultPosition(glm::vec3(0.1f, 0.2f, 0.3f));
    attached->SetProjectDefaultRotation(glm::angleAxis(0.5f, glm::vec3(0.0f, 0.0f, 1.0f)));
    attached->SetProjectDefaultScale(0.25f);
    attached->ResetPositionInRoom();
    EXPECT_EQ(attached->GetTransformation()->GetPosition(), glm::vec3(0.1f, 0.2f, 0.3f));
    EXPECT_FLOAT_EQ(attached->GetTransformation()->GetScale(), 0.25f);
    const glm::mat4 rotation = attached->GetTransformation()->GetWorldRotation();
    EXPECT_NEAR(rotation[0][0], std::cos(0.5f), 1e-6);
    EXPECT_NEAR(rotation[0][1], std::sin(0.5f), 1e-6);
}

// The front renderer alternates as the geometry task completes; while it
// runs the front keeps its persistent part.
TEST_F(ProjectScene, TheGeometryDoubleBufferAlternates)
{
    std::unique_ptr<TestVoxelProject> project = Make();
    GeometryRenderer* first = project->GetGrFront();
    project->Update(0.01f);
    GeometryRenderer* second = project->GetGrFront();
    EXPECT_NE(first, second);
    EXPECT_EQ(project->Back(), first);
    TaskManager::GetInstance()->Wait();
    EXPECT_TRUE(project->Ready());
    project->Update(0.01f);
    EXPECT_EQ(project->GetGrFront(), first);
    TaskManager::GetInstance()->Wait();
    project->Update(0.01f);
    EXPECT_EQ(project->GetGrFront(), second);
}

// The geometry task waits in the pool's queue while the project goes: it
// then draws nothing, and its renderer is let go on the main thread.
TEST_F(ProjectScene, AProjectDestroyedWhileItsTaskWaitsEndsCleanly)
{
    TaskManager* pool = TaskManager::GetInstance();
    pool->SetThreadCount(1);
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool release = false;
    pool->AddTask(new TaskManager::Task([&](std::function<void()>&) {
        std::unique_lock<std::mutex> lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    }));
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return started; });
    }
    std::unique_ptr<TestVoxelProject> project = Make();
    project->Update(0.01f);
    std::weak_ptr<GeometryRenderer> back = project->Back() == project->A().get() ? project->A() : project->B();
    project->GetGrFront()->AddVertex(glm::vec3(0.0f), 1.0f, glm::ivec4(255));
    project.reset();
    EXPECT_FALSE(back.expired());
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    pool->Wait();
    // Kept by the completion until the main thread runs it.
    EXPECT_FALSE(back.expired());
    pool->Update();
    EXPECT_TRUE(back.expired());
}

TEST_F(ProjectScene, CoreSelectsBetweenTheBoundAndTheAttachedProject)
{
    Core& core = *m_core;
    EXPECT_EQ(core.GetCurrentProject(), nullptr);
    EXPECT_EQ(core.GetPreviousProject(), nullptr);
    EXPECT_FALSE(core.HasBoundProject());
    TestVoxelProject* bound = new TestVoxelProject(&core, false);
    core.SetProject(bound);
    EXPECT_EQ(core.GetProject(), bound);
    EXPECT_EQ(core.GetCurrentProject(), bound);
    EXPECT_EQ(core.GetPreviousProject(), bound);
    EXPECT_FALSE(core.HasAttachedProject());
    EXPECT_FALSE(core.HasBoundProject());

    TestVoxelProject* attached = new TestVoxelProject(&core, true);
    core.SetAttachedProject(attached);
    EXPECT_TRUE(core.HasAttachedProject());
    // A new project is current: the attached one has the focus.
    EXPECT_EQ(core.GetCurrentProject(), attached);
    EXPECT_EQ(core.GetPreviousProject(), bound);
    EXPECT_FALSE(core.HasBoundProject());
    attached->SetIsBound(false);
    core.ResetProjectSelection();
    EXPECT_EQ(core.GetCurrentProject(), bound);
    EXPECT_EQ(core.GetPreviousProject(), attached);
    EXPECT_TRUE(attached->GetIsBound());
    EXPECT_FALSE(attached->GetIsCurrent());
    EXPECT_TRUE(core.HasBoundProject());

    // Null closes only the attached project; a new bound project closes both.
    std::weak_ptr<GeometryRenderer> attachedRenderer = attached->A();
    core.SetAttachedProject(nullptr);
    EXPECT_TRUE(attachedRenderer.expired());
    EXPECT_EQ(core.GetProject(), bound);
    core.SetAttachedProject(new TestVoxelProject(&core, true));
    std::weak_ptr<GeometryRenderer> boundRenderer = bound->A();
    attachedRenderer = static_cast<TestVoxelProject*>(core.GetAttachedProject())->A();
    TestVoxelProject* next = new TestVoxelProject(&core, false);
    core.SetProject(next);
    EXPECT_TRUE(boundRenderer.expired());
    EXPECT_TRUE(attachedRenderer.expired());
    EXPECT_EQ(core.GetAttachedProject(), nullptr);
    core.CloseProjects();
    EXPECT_EQ(core.GetProject(), nullptr);
}

// F5 with and without an attached project; after teardown the project's
// binding does nothing.
TEST_F(ProjectScene, ToggleIsCurrentAndTheBindingsAProjectOwns)
{
    Core& core = *m_core;
    ActionRecorder recorder(*core.GetEventManager(), 32);
    TestVoxelProject* bound = new TestVoxelProject(&core, false);
    core.SetProject(bound);
    core.GetInputManager()->AddBinding(
        QX::KEY_F5, QX::KEY_ACTION_PRESS,
        new MethodInputBinding<TestVoxelProject>(QX::KEY_ACTION_PRESS, bound, &TestVoxelProject::Toggle));
    QX::BasicEvents::OnKeyEvent f5;
    f5.m_key = QX::KEY_F5;
    f5.m_action = QX::KEY_ACTION_PRESS;
    core.GetEventManager()->Dispatch(f5, QX::k_allEventsMask);
    // Alone, the project stays current and only fades its box in.
    EXPECT_TRUE(bound->GetIsCurrent());
    EXPECT_TRUE(bound->GetBoundingBoxFading());
    EXPECT_TRUE(recorder.actions.empty());

    TestVoxelProject* attached = new TestVoxelProject(&core, true);
    core.SetAttachedProject(attached);
    attached->SetIsCurrent(false);
    bound->Toggle();
    EXPECT_FALSE(bound->GetIsCurrent());
    EXPECT_FALSE(bound->GetBoundingBoxEnabled());
    attached->Toggle();
    EXPECT_TRUE(attached->GetIsCurrent());
    EXPECT_TRUE(attached->GetBoundingBoxFading());
    EXPECT_EQ(core.GetCurrentProject(), attached);
    EXPECT_EQ(recorder.actions, (std::vector<std::string>{"wrist_selection_action 0", "wrist_selection_action 1"}));

    ASSERT_EQ(core.GetInputManager()->GetBindings(QX::KEY_F5).size(), 1u);
    core.SetProject(nullptr);
    EXPECT_TRUE(core.GetInputManager()->GetBindings(QX::KEY_F5).empty());
    core.GetEventManager()->Dispatch(f5, QX::k_allEventsMask);
}

// Switching channel 2 off zeroes column 2 of the renderer's matrix and
// keeps the project's colour.
TEST_F(ProjectScene, SwitchedOffChannelsAreZeroForTheRenderer)
{
    std::unique_ptr<TestVoxelProject> project = Make();
    project->UseRenderer();
    const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
    ASSERT_TRUE(renderer);
    project->SetSwitches(true);
    project->SetColorIdForChannel(2, VoxelProject::Yellow);
    EXPECT_EQ(renderer->GetColorMatrix()[2], glm::vec4(1.0f, 0.933f, 0.0f, 1.0f));
    project->ToggleColorChannelSwitch(2);
    EXPECT_EQ(renderer->GetColorMatrix()[2], glm::vec4(0.0f));
    EXPECT_EQ(renderer->GetColorMatrix()[0], glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(project->GetColorForChannel(2), glm::vec3(1.0f, 0.933f, 0.0f));
    project->ToggleColorChannelSwitch(2);
    EXPECT_EQ(renderer->GetColorMatrix()[2], glm::vec4(1.0f, 0.933f, 0.0f, 1.0f));
    EXPECT_EQ(renderer->GetColorMatrix(), project->GetColorMatrix());
    EXPECT_FALSE(project->GetIsFoveatedEnabled());
    project->SetFoveated(true);
    EXPECT_TRUE(renderer->GetIsFoveated());
}

// A converted project assembled as the opening will: its mask colour map is
// built at the first load, checked by plyvel and numpy, and the texture
// holds the stored bytes.
TEST_F(ProjectScene, TheMaskColourMapOfAConvertedProject)
{
    const std::string orv = ConvertStack("masked", 9, 7, 5);
    ASSERT_FALSE(orv.empty());
    ProjectIO::Project file = ProjectIO::OpenProject(orv);
    ASSERT_EQ(file.GetStatus(), ProjectIO::PS_VALID);
    TestVoxelProject* project = new TestVoxelProject(m_core.get(), false);
    m_core->SetProject(project);
    project->UsePlacement(file.GetProjectDimensions());
    project->UseFile(file);
    project->UseRenderer();
    project->UseSchemes();
    EXPECT_EQ(project->GetChannelCount(), 1);
    EXPECT_EQ(project->GetStackSize(), file.GetProjectDimensions());
    ProjectIO::DBAccessor db = file.GetDBAccessor();
    std::string absent;
    ASSERT_FALSE(db.GetRaw(db.ScopedKey("maskColorMap::1"), &absent));

    project->LoadMaskColorMap();
    const std::shared_ptr<QX::Texture> texture = project->GetDVR().lock()->GetMaskColorMap();
    ASSERT_TRUE(texture);
    const Raster stored = ProjectIO::DBGetRaster(db, db.ScopedKey("maskColorMap::1"), Raster());
    ASSERT_EQ(stored.GetSize(), glm::ivec3(256, 256, 1));
    std::vector<uint8_t> texels(256 * 256 * 4);
    texture->Bind(7);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    texture->Unbind();
    EXPECT_EQ(format, GL_SRGB8_ALPHA8);
    EXPECT_EQ(0, std::memcmp(texels.data(), stored.GetData(), texels.size()));

    // Part of the map rewritten: texel (44, 1) of id 300 takes the colour,
    // its alpha and every other texel stay as the palette filled them.
    file.UpdateMaskColorMap(file.GetCurrentExperiment(), {300}, {10, 20, 30, 99});
    EXPECT_EQ(OnStore(file, R"PY(
v = db.get(key("maskColorMap::1"))
head = struct.unpack_from("<4i", v)
expect("header", head, (9, 256, 256, 1))
texels = np.frombuffer(v, np.uint8, 256 * 256 * 4, 16).reshape(256, 256, 4)
expect("texel (44, 1)", texels[1, 44].tolist(), [10, 20, 30, 0])
expect("texel (0, 0)", texels[0, 0].tolist(), [255, 0, 0, 0])
expect("alpha", int(texels[:, :, 3].max()), 0)
)PY"),
              "ok");
    m_core->SetProject(nullptr);
}

// The analysis requests follow what the tablet shows, and SetMaskID makes
// the id current everywhere, then recounts, asks for its histogram or shows
// an empty one.
TEST_F(ProjectScene, AnalysisRequestsFollowTheTabletAndTheMaskID)
{
    struct Case
    {
        const char* what;
        bool visible;
        const char* tab;
        int channels;
        bool histogram;
        bool coloc;
        bool update;
    };
    const Case cases[] = {
        {"tablet hidden", false, "Histogram", 2, false, false, false},
        {"histogram tab", true, "Histogram", 2, true, false, true},
        {"colocalisation tab", true, "Colocalization", 2, false, true, false},
        {"colocalisation of one channel", true, "Colocalization", 1, false, false, false},
        {"whiteboard tab", true, "Whiteboard", 2, false, false, false},
    };
    Tablet* tablet = m_core->GetTablet();
    ASSERT_NE(tablet, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int operation = 0; operation < 3; ++operation)
        {
            std::unique_ptr<TestVoxelProject> project = Make();
            project->UseFile(WriteSmallProject(std::string("gating") + std::to_string(operation), c.channels));
            tablet->SetVisible(c.visible);
            tablet->SetTab(c.tab);
            OctreeDriver& driver = *project->GetOctree();
            if (operation == 0)
            {
                project->CreateHistogram();
                EXPECT_EQ(driver.GetCreateHistogram(), c.histogram);
            }
            else if (operation == 1)
            {
                project->UpdateHistogram();
                EXPECT_EQ(driver.GetCreateHistogram(), c.update);
            }
            else
            {
                project->CalculateColoc();
                EXPECT_EQ(driver.GetCalculateColoc(), c.coloc);
            }
            EXPECT_EQ(driver.GetHistogramKind(), 0);
        }
    }

    // Automatic window and threshold ask regardless of the tablet.
    tablet->SetVisible(false);
    {
        std::unique_ptr<TestVoxelProject> project = Make();
        project->AutoWindow();
        EXPECT_TRUE(project->GetOctree()->GetCreateHistogram());
        EXPECT_EQ(project->GetOctree()->GetHistogramKind(), 1);
        EXPECT_EQ(project->GetOctree()->GetAutoWindowSaturatedPercentage(), glm::vec2(0.3f, 0.0f));
    }
    {
        std::unique_ptr<TestVoxelProject> project = Make();
        project->AutoThreshold();
        EXPECT_EQ(project->GetOctree()->GetHistogramKind(), 2);
    }

    // SetMaskID: (count, masked volume of the id) -> what is requested.
    struct MaskCase
    {
        bool count;
        float volume;
        bool countRequest;
        bool histogramRequest;
        bool emptyHistogramReady;
    };
    tablet->SetVisible(true);
    tablet->SetTab("Histogram");
    for (const MaskCase& m : {MaskCase{true, 0.0f, true, true, false}, MaskCase{false, 3.5f, false, true, false},
                              MaskCase{false, 0.0f, false, false, true}})
    {
        SCOPED_TRACE(std::to_string(m.count) + " " + std::to_string(m.volume));
        std::unique_ptr<TestVoxelProject> project = Make();
        const ProjectIO::Project file = WriteSmallProject("maskid", 2);
        project->UseFile(file);
        project->UseRenderer();
        OctreeDriver& driver = *project->GetOctree();
        driver.Init(file, project->UsePlacement(), nullptr, nullptr, nullptr, false);
        driver.SetMaskedVolumeByID(12, m.volume);
        project->SetMaskID(12, m.count);
        EXPECT_EQ(driver.GetMaskID(), 12);
        EXPECT_EQ(project->GetDVR().lock()->GetCurrentMaskID(), 12);
        if (ROIManager* regions = project->GetROIManager())
        {
            EXPECT_EQ(regions->GetMaskID(), 12);
        }
        EXPECT_EQ(driver.GetCountVolume(), m.countRequest);
        EXPECT_EQ(driver.GetCreateHistogram(), m.histogramRequest);
        EXPECT_EQ(driver.GetIsHistogramReady(), m.emptyHistogramReady);
        if (m.emptyHistogramReady)
        {
            EXPECT_EQ(driver.GetHistogram(), std::vector<glm::vec4>(256, glm::vec4(0.0f)));
            EXPECT_EQ(driver.GetPorosity(), 0.0f);
        }
    }
}

// The mask statistics plot: one row per mask id (a second row of the same id
// replaces the first), colours by mask id, selection by key; the annotated
// plot's axes reach the store.
TEST_F(ProjectScene, MaskPlotRowsColoursSelectionAndAxes)
{
    std::unique_ptr<TestVoxelProject> project = Make();
    ProjectIO::Project file = WriteSmallProject("maskplot", 2);
    project->UseFile(file);
    project->UseRenderer();
    OctreeDriver& driver = *project->GetOctree();
    driver.Init(file, project->UsePlacement(), nullptr, nullptr, nullptr, false);
    project->BuildPlotsFromFile();
    ROIManager* regions = project->GetROIManager();
    ASSERT_NE(regions, nullptr);
    regions->SetRoiBB(glm::vec3(0.0f), glm::vec3(0.5f, 0.25f, 2.0f), false);

    const MVD::DataSet& table = project->GetMaskStatisticsDataSet();
    ASSERT_EQ(table.variables.size(), 12u);
    EXPECT_EQ(table.variables[11]->GetName(), "Ch. 2 Standard Deviation");
    std::vector<glm::vec4> histogram(256, glm::vec4(0.0f));
    histogram[10].x = 0.5f;
    driver.SetMaskedVolumeByID(7, 12.5f);
    project->UpdateMaskMVD(7, histogram);
    histogram[20].x = 0.25f;
    project->UpdateMaskMVD(7, histogram);
    for (const MVD::VariablePtr& column : table.variables)
        EXPECT_EQ(column->GetValueCount(), 1u) << column->GetName();
    const auto cell = [&](size_t column) {
        return static_cast<const MVD::FloatVariable&>(*table.variables[column]).values.at("7");
    };
    EXPECT_EQ(cell(0), 7.0f);
    EXPECT_EQ(cell(1), 12.5f);
    EXPECT_EQ(cell(2), 10.0f);  // minimum of channel 1
    EXPECT_EQ(cell(3), 20.0f);  // maximum of channel 1
    EXPECT_EQ(cell(7), 255.0f); // channel 2 has no voxels: minimum 255
    EXPECT_EQ(cell(8), 0.0f);   // and maximum 0
    EXPECT_EQ(cell(11), 0.0f);  // and deviation 0

    // Colours: ids repeat every 16; a key without a number keeps its colour.
    const auto point = [](const std::string& key, const glm::ivec4& color) {
        MVD::VisualizationPoint made;
        made.key = key;
        made.color = color;
        return made;
    };
    std::vector<MVD::VisualizationPoint> points = {point("1", glm::ivec4(0)), point("16", glm::ivec4(0)),
                                                   point("17", glm::ivec4(0)), point("abc", glm::ivec4(9))};
    EXPECT_FALSE(project->MaskScatterplotCustomizeColorsPointColors("Volume", points));
    EXPECT_EQ(points[0].color, glm::ivec4(0));
    EXPECT_TRUE(project->MaskScatterplotCustomizeColorsPointColors("Mask ID", points));
    EXPECT_EQ(points[0].color, glm::ivec4(glm::vec4(GetVec3Color(1), 0.0f)));
    EXPECT_EQ(points[1].color, glm::ivec4(glm::vec4(GetVec3Color(16), 0.0f)));
    EXPECT_EQ(points[2].color, glm::ivec4(glm::vec4(GetVec3Color(1), 0.0f)));
    EXPECT_EQ(points[3].color, glm::ivec4(9));
    EXPECT_NE(GetVec3Color(1), GetVec3Color(16));

    // Selection: keys that name no mask change nothing.
    m_core->GetTablet()->SetVisible(true);
    m_core->GetTablet()->SetTab("Histogram");
    driver.SetMaskID(3);
    for (const char* key : {"0", "abc", "99999999999"})
    {
        project->MaskScatterplotPointSelected(point(key, glm::ivec4(0)));
        project->MaskScatterplotPointHovered(point(key, glm::ivec4(0)));
        EXPECT_EQ(driver.GetMaskID(), 3) << key;
        EXPECT_FALSE(driver.GetCreateHistogram()) << key;
    }
    project->MaskScatterplotPointSelected(point(" +7", glm::ivec4(0)));
    EXPECT_EQ(driver.GetMaskID(), 7);
    EXPECT_EQ(regions->GetMaskID(), 7);
    EXPECT_EQ(project->GetDVR().lock()->GetCurrentMaskID(), 7);
    EXPECT_TRUE(driver.GetCreateHistogram());

    // The annotated plot has no stored table here: nothing is coloured and
    // selecting does nothing.
    std::vector<MVD::VisualizationPoint> annotated = {point("1", glm::ivec4(5))};
    EXPECT_FALSE(project->AnnotatedMaskScatterplotCustomizeColorsPointColors("Volume", annotated));
    project->AnnotatedMaskScatterplotPointSelected(point("1", glm::ivec4(0)));
    EXPECT_EQ(driver.GetMaskID(), 7);

    // Axes: written only while the stored data set's plot exists.
    ProjectIO::DBAccessor db = file.GetDBAccessor();
    project->GetMultivariateDataMap().erase(MVD::ANNOTATION);
    project->SaveAnnotationMVDAxisIndex();
    EXPECT_EQ(db.GetInExperiment("mvdAxisIndex", glm::ivec4(-1)), glm::ivec4(-1));
    // A plot of three columns shows them on x, y and z, nothing as colour.
    project->GetMultivariateDataMap()[MVD::ANNOTATION] = std::make_shared<MVD::Visualization>(
        m_core.get(), MVD::DataSet("t", {std::make_shared<MVD::FloatVariable>("a"),
                                         std::make_shared<MVD::FloatVariable>("b"),
                                         std::make_shared<MVD::FloatVariable>("c")}));
    project->SaveAnnotationMVDAxisIndex();
    EXPECT_EQ(db.GetInExperiment("mvdAxisIndex", glm::ivec4(-1)), glm::ivec4(0, 1, 2, -1));
}

// Meshes by intensity take two steps: the label list is asked for first,
// and a ready list is taken (and the flag cleared); a project that is not
// current asks for nothing.
TEST_F(ProjectScene, MeshesByIntensityAskForTheLabelListFirst)
{
    std::unique_ptr<TestVoxelProject> project = Make();
    project->UseFile(WriteSmallProject("meshlabels", 1));
    OctreeDriver& driver = *project->GetOctree();
    project->SetIsCurrent(false);
    project->CreateMeshByIntensity();
    EXPECT_FALSE(driver.GetCreateHistogram());
    project->SetIsCurrent(true);
    project->CreateMeshByIntensity();
    EXPECT_TRUE(driver.GetCreateHistogram());
    EXPECT_EQ(driver.GetHistogramKind(), 3);
    driver.SetIsIntensityListReady(true);
    project->CreateMeshByIntensity();
    EXPECT_FALSE(driver.GetIsIntensityListReady());
}

// A mesh request sets the mask program's mesh uniforms from the current
// render: the native threshold of the mesh channel, and in colour-map mode
// the render's contrast, brightness, threshold and window.
TEST_F(ProjectScene, MeshRequestsSetTheMaskProgramFromTheRender)
{
    std::unique_ptr<TestVoxelProject> project = Make();
    project->UseFile(WriteSmallProject("meshuniforms", 1));
    project->UseRenderer();
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    project->UseSchemes();
    ASSERT_NE(project->GetRenderSchemes()->GetCurrentRender(), nullptr);
    project->GetDVR().lock()->Init(16, 16);
    Shader* program = project->GetDVR().lock()->GetComputeProgram(DenseVoxelRenderer::k_maskProgram);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsLinked());
    RenderSchemes::Render* render = project->GetRenderSchemes()->GetCurrentRender();
    render->EnableOption("COLORMAP", true, true);
    ASSERT_TRUE(render->IsOptionEnabled("COLORMAP"));
    render->FindFloatParameter("Contrast")->value = 2.5f;
    render->GetVec2Parameter("Threshold")->value = glm::vec2(-2.0f, -0.5f);
    const auto uniformInt = [program](const char* name) {
        GLint value = -7;
        glGetUniformiv(program->GetProgram(), program->GetUniform(name).location, &value);
        return value;
    };
    const auto uniformFloats = [program](const char* name) {
        GLfloat value[2] = {-7.0f, -7.0f};
        glGetUniformfv(program->GetProgram(), program->GetUniform(name).location, value);
        return glm::vec2(value[0], value[1]);
    };
    ConfigManager::SetBoolVariable("positiveMask", true);
    project->CreateMeshCallBack();
    EXPECT_FALSE(ConfigManager::GetBoolVariable("positiveMask"));
    EXPECT_EQ(uniformInt("u_useColorMap"), 1);
    EXPECT_EQ(uniformInt("u_overlapMask"), 0);
    EXPECT_EQ(uniformFloats("u_nativeThreshold"), glm::clamp(render->GetNativeThreshold(0, false), 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(uniformFloats("u_contrast").x, 2.5f);
    EXPECT_EQ(uniformFloats("u_threshold"), render->GetVec2Parameter("Threshold")->GetValue());

    // By intensity: the full range and no colour map.
    project->GetOctree()->SetIsIntensityListReady(true);
    project->CreateMeshByIntensity();
    EXPECT_EQ(uniformInt("u_useColorMap"), 0);
    EXPECT_EQ(uniformFloats("u_nativeThreshold"), glm::vec2(0.0f, 1.0f));

    // A project that is not current leaves the program alone.
    project->SetIsCurrent(false);
    project->CreateMesh();
    EXPECT_EQ(uniformInt("u_useColorMap"), 0);
}

// The automatic counter starts once, at the native threshold of channel
// "autoCountChn" but never below 1/255, and is released on reset.
TEST_F(ProjectScene, TheAutomaticCounterStartsOnceAtTheChannelsThreshold)
{
    std::unique_ptr<TestVoxelProject> project = Make();
    project->UseFile(WriteSmallProject("autocount", 2));
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    project->UseSchemes();
    RenderSchemes::Render* render = project->GetRenderSchemes()->GetCurrentRender();
    ASSERT_NE(render, nullptr);
    EXPECT_TRUE(project->AreClimbersDone());
    ConfigManager::SetIntVariable("autoCountChn", 1);
    // A native threshold of 0 starts at 1/255.
    render->GetVec2Parameter("Threshold")->value = glm::vec2(-4.0f, 0.0f);
    ASSERT_LT(render->GetNativeThreshold(1, true).x, 1.0f / 255.0f);
    project->TiledConvolution(false);
    ASSERT_TRUE(project->GetAutoCounter());
    auto counter = std::dynamic_pointer_cast<AutoCounterDisField>(project->GetAutoCounter());
    ASSERT_TRUE(counter);
    EXPECT_FLOAT_EQ(counter->GetThreshold(), 1.0f / 255.0f);
    EXPECT_FALSE(counter->IsAsync());
    // Nothing is resident: the root's block (all zeros) is read and
    // counted, the run is done and the points (none) delivered.
    EXPECT_EQ(counter->GetProgress(), 1.0f);
    EXPECT_TRUE(project->AreClimbersDone());
    ASSERT_NE(project->GetCountingPointManager(), nullptr);
    EXPECT_TRUE(project->GetCountingPointManager()->GetTempPoints().empty());
    counter.reset();
    const AutoCounter* first = project->GetAutoCounter().get();
    {
        // A finished counter still held refuses a second start.
        OrvTest::LogCapture log;
        project->TiledConvolution();
        EXPECT_NE(log.Text().find("========== Auto counter running. =========="), std::string::npos);
    }
    EXPECT_EQ(project->GetAutoCounter().get(), first);
    project->ResetAutoCounter();
    EXPECT_FALSE(project->GetAutoCounter());

    render->GetVec2Parameter("Threshold")->value = glm::vec2(std::log((1.0f - 0.5f) * 0.018315639f + 0.5f), 0.0f);
    project->TiledConvolution();
    counter = std::dynamic_pointer_cast<AutoCounterDisField>(project->GetAutoCounter());
    ASSERT_TRUE(counter);
    EXPECT_FLOAT_EQ(counter->GetThreshold(), render->GetNativeThreshold(1, true).x);
    EXPECT_NEAR(counter->GetThreshold(), 0.5f, 1e-5f);
    EXPECT_TRUE(counter->IsAsync());
    ConfigManager::ResetVariable("autoCountChn");
}
