// The key-frame manager in a running engine (Xvfb): the rotation handle
// placed from the shared state and sending its spin back with a key, the
// time frames of a bound and an attached project following the clock, and
// putting the viewer back on the monitor and in the scripted headset.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include "common/matrixtext.h"
#include "common/menudriver.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "keyframes/keyframemanager.h"
#include "keyframes/worldstatetrack.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projects/itransformation.h"
#include "projects/projecttestsupport.h"
#include "projects/raycaster.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "statesync/worldstate.h"

using OrvTest::MatrixText;
using OrvTest::VectorText;

namespace
{
VoxelProject* OpenBound(Core* core, const std::string& path)
{
    VoxelProject* project = ProjectTest::OpenCurrentProject(core, path);
    project->LoadFirstFrame();
    return project;
}

class KeyFrameScene : public MenuTest::MenuSession
{
protected:
    void SetUp() override
    {
        MenuSession::SetUp();
        if (HasFatalFailure())
            return;
        m_keyFrames = m_core->GetKeyFrameManager();
    }
    void TearDown() override
    {
        if (m_keyFrames)
        {
            m_keyFrames->SetShowRotationHandle(false);
            m_keyFrames->SetIsCapturing(false);
        }
        MenuSession::TearDown();
    }

    KeyFrameManager* m_keyFrames = nullptr;
};

std::vector<glm::vec3> Positions(const GeometryRenderer& geometry)
{
    std::vector<glm::vec3> out;
    for (const GeometryRenderer::Vertex& v : geometry.GetVertices())
        out.push_back(v.position);
    return out;
}

std::string PointsText(const std::vector<glm::vec3>& points)
{
    std::string out = "[";
    for (const glm::vec3& p : points)
        out += (out.size() > 1 ? "," : "") + VectorText(p);
    return out + "]";
}
} // namespace

// The handle stands at the shared rotation point with its axis along the
// shared direction, both carried into the world by the project's placement
// (numpy builds it from position, rotation, scale and correction); it draws
// its point, axis, cone and label there. Moved and let go, it sends the
// point and axis back in the project's space and records a key at the clock
// with the viewpoint of the key before.
TEST_F(KeyFrameScene, TheRotationHandleFollowsTheSharedSpinAndRecordsIt)
{
    VoxelProject* project = OpenBound(m_core, ProjectTest::WriteSmallProjectFile("handle", 1));
    ASSERT_TRUE(project->IsOpen());
    ITransformation* placement = project->GetTransformation();
    const glm::vec3 position(0.1f, 0.2f, 1.3f);
    const glm::vec3 turnAxis = glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f));
    const float turn = 0.5f;
    const float scale = 0.25f;
    placement->SetPosition(position);
    placement->SetRotation(glm::rotate(glm::mat4(1.0f), turn, turnAxis));
    placement->SetScale(scale);
    const glm::vec3 correction = placement->GetCorrection();

    StateSync::WorldState::GlobalRecord* record = m_core->GetWorldState()->GetGlobalRecord();
    record->RotationPoint = glm::vec3(1.0f, 2.0f, 3.0f);
    record->RotationDirection = glm::vec3(0.0f, 1.0f, 1.0f);
    std::shared_ptr<ITrack> track = m_keyFrames->GetKeyFrameTrack(KeyFrameManager::k_userTrack);
    track->DeleteAllKeyFrames();

    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    m_keyFrames->SetAreKeyFramesActive(true);
    m_keyFrames->SetShowRotationHandle(true);
    m_keyFrames->Update(0.0f); // placed
    geometry->Clear(false);
    m_keyFrames->Update(0.0f); // drawn where it was placed
    const std::vector<glm::vec3> drawn = Positions(*geometry);
    ASSERT_EQ(drawn.size(), 6u);
    const GeometryRenderer::Vertex pivot = geometry->GetVertices()[0];
    const glm::ivec3 accent(GUILoader::GetInstance()->GetColorVariable("Accent") * 255.0f);
    EXPECT_EQ(glm::ivec3(pivot.color), accent);
    EXPECT_FLOAT_EQ(pivot.size, 0.005f);
    ASSERT_EQ(geometry->GetBillboards().size(), 1u);
    EXPECT_FLOAT_EQ(geometry->GetVertices()[5].size, 0.00025f);

    InteractiveObjectPtr handle = m_core->GetObjectScene()->GetClosestObject(drawn[0], 0.0f);
    ASSERT_NE(handle, nullptr);
    const glm::vec3 placedAt = handle->m_position;
    const glm::vec3 placedAxis(handle->m_rotation[2]);

    // Grabbed, moved to another point and turned.
    const glm::vec3 movedTo(0.3f, 0.1f, 1.2f);
    const glm::vec3 movedAxis = glm::normalize(glm::vec3(1.0f, 0.0f, 1.0f));
    handle->m_isGrabbed = true;
    handle->m_position = movedTo;
    handle->m_rotation = glm::mat4_cast(glm::rotation(glm::vec3(0.0f, 0.0f, 1.0f), movedAxis));
    geometry->Clear(false);
    m_keyFrames->Update(0.0f);
    ASSERT_EQ(geometry->GetVertices().size(), 7u);
    EXPECT_EQ(geometry->GetVertices()[0].color, glm::u8vec4(255, 175, 0, 255));
    EXPECT_FLOAT_EQ(geometry->GetVertices()[0].size, 0.007f);

    // A key at 0 with its own viewpoint; let go at 1500 ms.
    record->HeadTransform[0] = glm::translate(glm::mat4(1.0f), glm::vec3(7.0f, 0.0f, 0.0f));
    track->AddKeyFrame(0, 0, true);
    record->HeadTransform[0] = glm::translate(glm::mat4(1.0f), glm::vec3(9.0f, 0.0f, 0.0f));
    m_keyFrames->SetTime(1500, false);
    handle->m_isGrabbed = false;
    m_keyFrames->Update(0.0f);
    ASSERT_TRUE(track->GetKeyFrames() == (std::map<int32_t, int32_t>{{0, 0}, {1500, 0}}));
    const StateSync::WorldState key = static_cast<WorldStateTrack*>(track.get())->Evaluate(1500);
    EXPECT_FLOAT_EQ(key.GetGlobalRecord()->HeadTransform[0][3][0], 7.0f); // the key before's viewpoint

    const OrvTest::ProcessResult check = OrvTest::RunPython(R"(
import json
import sys
import numpy as np
a = json.loads(sys.argv[1])
def rot(axis, angle):
    x, y, z = np.asarray(axis) / np.linalg.norm(axis)
    c, s = np.cos(angle), np.sin(angle)
    return np.array([[c + x*x*(1-c), x*y*(1-c) - z*s, x*z*(1-c) + y*s],
                     [y*x*(1-c) + z*s, c + y*y*(1-c), y*z*(1-c) - x*s],
                     [z*x*(1-c) - y*s, z*y*(1-c) + x*s, c + z*z*(1-c)]])
M = np.eye(4)
M[:3, :3] = rot(a["axis"], a["turn"]) * a["scale"]
M[:3, 3] = a["position"]
corrected = M @ np.diag(list(a["correction"]) + [1.0])
def unit(v):
    return np.asarray(v) / np.linalg.norm(v)
p = (corrected @ np.append(a["point"], 1.0))[:3]
d = unit(M[:3, :3] @ a["direction"])
problems = []
def near(what, got, want):
    if not np.allclose(got, want, atol=1e-4):
        problems.append("%s: %s, expected %s" % (what, np.round(got, 5), np.round(want, 5)))
near("handle position", a["placedAt"], p)
near("handle axis", a["placedAxis"], d)
near("drawn", a["drawn"], [p, p, p + 0.05 * d, p + 0.04 * d, p + 0.055 * d, p - 0.025 * d])
near("sent point", a["sentPoint"], (np.linalg.inv(corrected) @ np.append(a["movedTo"], 1.0))[:3])
sent = unit(np.linalg.inv(M)[:3, :3] @ a["movedAxis"])
near("sent direction", a["sentDirection"], sent)
near("key direction", a["keyDirection"], sent)
near("GetRotationDirection", a["direction0"], sent)
print("\n".join(problems) or "ok")
)",
                                                            {"{\"position\":" + VectorText(position) +
                                                             ",\"axis\":" + VectorText(turnAxis) +
                                                             ",\"turn\":" + std::to_string(turn) +
                                                             ",\"scale\":" + std::to_string(scale) +
                                                             ",\"correction\":" + VectorText(correction) +
                                                             ",\"point\":[1,2,3],\"direction\":[0,1,1]" +
                                                             ",\"placedAt\":" + VectorText(placedAt) +
                                                             ",\"placedAxis\":" + VectorText(placedAxis) +
                                                             ",\"drawn\":" + PointsText(drawn) +
                                                             ",\"movedTo\":" + VectorText(movedTo) +
                                                             ",\"movedAxis\":" + VectorText(movedAxis) +
                                                             ",\"sentPoint\":" + VectorText(record->RotationPoint) +
                                                             ",\"sentDirection\":" +
                                                             VectorText(record->RotationDirection) +
                                                             ",\"keyDirection\":" +
                                                             VectorText(key.GetGlobalRecord()->RotationDirection) +
                                                             ",\"direction0\":" +
                                                             VectorText(m_keyFrames->GetRotationDirection()) + "}"});
    EXPECT_EQ(check.output, "ok\n") << check.output;

    // Nothing drawn while a capture runs, nor once hidden (no keys: no
    // glyphs either).
    track->DeleteAllKeyFrames();
    geometry->Clear(false);
    m_keyFrames->SetIsCapturing(true);
    m_keyFrames->Update(0.0f);
    EXPECT_TRUE(geometry->GetVertices().empty());
    m_keyFrames->SetIsCapturing(false);
    m_keyFrames->SetShowRotationHandle(false);
    m_keyFrames->Update(0.0f);
    EXPECT_TRUE(geometry->GetVertices().empty());
    EXPECT_FALSE(handle->m_enabled);
}

// With an attached project the clock's time picks each project's frame at
// its own rate over the larger frame count; a project given a frame it does
// not have keeps the one it shows. Alone, the bound project wraps at its
// own count.
TEST_F(KeyFrameScene, TheClockPicksTheFramesOfBoundAndAttachedProjects)
{
    VoxelProject* bound = OpenBound(m_core, ProjectTest::WriteSmallProjectFile("boundframes", 1, 3));
    ASSERT_TRUE(bound->IsOpen());
    auto* attached = new VoxelProject(m_core, true);
    attached->Init();
    m_core->SetAttachedProject(attached);
    attached->OpenProjectFile(ProjectTest::WriteSmallProjectFile("attachedframes", 1, 5).c_str(), true, true);
    ASSERT_TRUE(attached->IsOpen());
    ASSERT_EQ(bound->GetFrameCount(), 3);
    ASSERT_EQ(attached->GetFrameCount(), 5);
    bound->SetFrameHzIndex(2, false);    // 3 Hz
    attached->SetFrameHzIndex(4, false); // 10 Hz
    ASSERT_FLOAT_EQ(bound->GetFrameHzValue(), 3.0f);
    ASSERT_FLOAT_EQ(attached->GetFrameHzValue(), 10.0f);
    struct Case
    {
        int32_t time;
        int boundFrame;
        int attachedFrame;
    };
    // 3 Hz: int(3 t) mod 5; 10 Hz: int(10 t) mod 5.
    const Case cases[] = {
        {0, 0, 0},
        {450, 1, 4},  // 1.35, 4.5
        {750, 2, 2},  // 2.25, 7.5
        {1050, 2, 0}, // 3.15: frame 3 of 3 frames keeps 2; 10.5
        {1750, 0, 2}, // 5.25, 17.5
        {2350, 2, 3}, // 7.05, 23.5
    };
    for (const Case& c : cases)
    {
        m_keyFrames->SetTime(c.time, false);
        EXPECT_EQ(bound->GetCurrentFrameId(), c.boundFrame) << c.time;
        EXPECT_EQ(attached->GetCurrentFrameId(), c.attachedFrame) << c.time;
    }
    m_core->SetAttachedProject(nullptr);
    m_keyFrames->SetTime(1050, false);
    EXPECT_EQ(bound->GetCurrentFrameId(), 0); // int(3.15) mod 3
}

// The user's keys live in the bound project's store. Detaching a second
// project leaves them bound and stored; the bound project's ray caster,
// having measured the attached one, lets that store close (and be archived)
// with it; closing the bound project empties the track and keeps what is
// stored.
TEST_F(KeyFrameScene, StoredKeysSurviveDetachingAndClosing)
{
    const std::string boundPath = ProjectTest::WriteSmallProjectFile("keptkeys", 1);
    VoxelProject* bound = OpenBound(m_core, boundPath);
    ASSERT_TRUE(bound->IsOpen());
    std::shared_ptr<ITrack> track = m_keyFrames->GetKeyFrameTrack(KeyFrameManager::k_userTrack);
    for (int32_t t : {0, 2000})
        track->AddKeyFrame(t, 0, true);
    ASSERT_EQ(track->GetKeyFrames(), (std::map<int32_t, int32_t>{{0, 0}, {2000, 0}}));

    auto* attached = new VoxelProject(m_core, true);
    attached->Init();
    m_core->SetAttachedProject(attached);
    attached->OpenProjectFile(ProjectTest::WriteSmallProjectFile("keptkeysattached", 1).c_str(), true, true);
    ASSERT_TRUE(attached->IsOpen());
    const std::wstring attachedStore = attached->GetProjectFile().GetDBAccessor().GetPath();
    attached->SetIsCurrent(true);
    bound->GetRayCaster()->AnalyseSample(); // measures the current project
    attached->SetIsCurrent(false);
    m_core->SetAttachedProject(nullptr);
    EXPECT_NE(ProjectIO::DBAccessor::ProbeStoreUse(attachedStore), ProjectIO::DBAccessor::STORE_OPEN_HERE);
    EXPECT_EQ(track->GetKeyFrames(), (std::map<int32_t, int32_t>{{0, 0}, {2000, 0}}));
    track->AddKeyFrame(4000, 0, true); // still saved

    bound->GetRayCaster()->AnalyseSample();
    m_core->SetProject(nullptr);
    EXPECT_TRUE(track->GetKeyFrames().empty());
    bound = OpenBound(m_core, boundPath);
    ASSERT_TRUE(bound->IsOpen());
    EXPECT_EQ(track->GetKeyFrames(), (std::map<int32_t, int32_t>{{0, 0}, {2000, 0}, {4000, 0}}));
}

// On the monitor (no session) the viewer goes back to the start: heading 0,
// looking along +y, at (0, -1.5, 1.5); the intro stops.
TEST_F(KeyFrameScene, TheMonitorViewerGoesBackToTheStart)
{
    QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
    QX::Camera* camera = m_core->GetCamera();
    m_keyFrames->GetKeyFrameTrack(KeyFrameManager::k_introTrack)->AddKeyFrame(0, 0, glm::mat4(1.0f));
    m_keyFrames->SetPlayIntroSequence(true);
    ASSERT_TRUE(m_keyFrames->GetPlayIntroSequence());
    world->SetAngle(1.0f);
    world->SetPosition(glm::vec3(3.0f, 4.0f, 5.0f));
    camera->SetDirection(glm::vec3(1.0f, 0.0f, 0.0f));
    m_keyFrames->ResetCameraTransformation();
    EXPECT_FALSE(m_keyFrames->GetPlayIntroSequence());
    EXPECT_FLOAT_EQ(world->GetAngle(), 0.0f);
    EXPECT_EQ(world->GetPosition(), glm::vec3(0.0f, -1.5f, 1.5f));
    EXPECT_LT(glm::distance(camera->GetDirection(), glm::vec3(0.0f, 1.0f, 0.0f)), 1e-6f);
}

namespace
{
class KeyFrameHeadset : public MenuTest::ToolSession
{
};
} // namespace

// In the headset the project goes back to its first placement and the world
// turns and moves so that the viewer looks along +y with the head half a
// metre before the project's far y corner; nothing moves while a capture
// runs, and a vertical view keeps the heading.
TEST_F(KeyFrameHeadset, TheHeadsetViewerStandsBeforeTheResetProject)
{
    VoxelProject* project = OpenProject(ProjectTest::WriteSmallProjectFile("headsetreset", 1));
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(m_vr->SetHeadPose(glm::vec3(0.3f, -0.2f, 1.6f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)));
    Frames(2);
    KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
    QX::Camera* camera = m_core->GetCamera();
    ITransformation* placement = project->GetTransformation();
    struct Case
    {
        const char* name;
        glm::vec3 direction;
        float turn; // added to the heading
        bool capturing;
    };
    const float quarter = 0.78539816f;
    const Case cases[] = {
        {"right ahead", glm::vec3(1.0f, 1.0f, -0.5f), quarter, false},
        {"left ahead", glm::vec3(-1.0f, 1.0f, 0.0f), -quarter, false},
        {"behind", glm::vec3(0.0f, -2.0f, 0.3f), 4.0f * quarter, false},
        {"straight down", glm::vec3(0.0f, 0.0f, -1.0f), 0.0f, false},
        {"capturing", glm::vec3(1.0f, 1.0f, 0.0f), 0.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        placement->SetPosition(glm::vec3(2.0f, 3.0f, 4.0f));
        placement->SetScale(0.5f);
        world->SetAngle(0.4f);
        world->SetPosition(glm::vec3(1.0f, 2.0f, 0.3f));
        camera->SetDirection(c.direction);
        keyFrames->SetIsCapturing(c.capturing);
        keyFrames->ResetCameraTransformation();
        keyFrames->SetIsCapturing(false);
        if (c.capturing)
        {
            EXPECT_FLOAT_EQ(world->GetAngle(), 0.4f);
            EXPECT_EQ(world->GetPosition(), glm::vec3(1.0f, 2.0f, 0.3f));
            EXPECT_EQ(placement->GetPosition(), glm::vec3(2.0f, 3.0f, 4.0f));
            continue;
        }
        // The first placement: the box fitted to one unit about (0, 0.25, 1.4).
        const ITransformation::Box box = placement->GetBoundingBox();
        const glm::vec3 centre = placement->ModelToWorld((box.first + box.second) * 0.5f);
        EXPECT_LT(glm::distance(centre, glm::vec3(0.0f, 0.25f, 1.4f)), 1e-5f);
        EXPECT_FLOAT_EQ(placement->GetScale(), placement->GetFitScale());
        EXPECT_NEAR(std::remainder(world->GetAngle() - 0.4f - c.turn, 6.2831853f), 0.0f, 1e-5f);
        const float farY = placement->ModelToWorld(box.second).y;
        const glm::vec3 head = world->GetHeadInWorld();
        EXPECT_NEAR(head.x, 0.0f, 1e-5f);
        EXPECT_NEAR(head.y, -(farY + 0.5f), 1e-5f);
        EXPECT_FLOAT_EQ(world->GetPosition().z, 0.0f); // not the Oculus runtime
    }
}
