// The DVID slice tool in a running engine with the scripted headset (Xvfb),
// on a converted project of voxels 1 x 1 x 2 (shown isotropic) linked to
// dvidserver.py on 127.0.0.1: the placed slice and cut plane against numpy's
// prediction from the hand's pose, the image the server sends and the plane
// drawn against numpy's sampling of the server's volume, the lock, the hand
// and the dial moving it, hiding it, the menu's settings in config.xml, and
// a project without an address.
#include <gtest/gtest.h>

// First: it brings GL through epoxy.
#include "geometryrenderer/gldrawsupport.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "common/matrixtext.h"
#include "common/testsupport.h"
#include "common/textreading.h"
#include "configsettings/configmanager.h"
#include "dvidtestserver.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "handsession.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "projects/dvidgrabber.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "toolchain/components/dvidslice/dvidslicetoollogic.h"
#include "toolchain/components/dvidslice/dvidslicetoolmenuhandler.h"
#include "toolchain/components/dvidslice/dvidslicetoolscene.h"

namespace
{
using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;
using Clock = std::chrono::steady_clock;

constexpr int kSide = 48;
constexpr float kFrame = 0.0305f;

// numpy's slice and cut plane from the hand's pose. The anchor is the
// controller's position through W (a turn by angle about z, then the
// offset); the axes are W's turn times the pose; world points and
// directions go into model space by the inverse corrected transform. The
// slice's corner sits at the anchor and it spans -x and -z of the hand by
// L; the cut plane faces against the normal through the centre moved by
// D / 100 / s along it. The grabber gets the slice times the correction.
// Prints the grabber's centre, normal, step A, step B, the plane (4) and the
// plane's distance from the centre.
const char* const kPlaceScript = R"PY(
import json, sys
import numpy as np
d = json.loads(sys.argv[1])
c, s = np.cos(d['angle']), np.sin(d['angle'])
Rw = np.array([[c, -s, 0], [s, c, 0], [0, 0, 1.0]])
O = np.array(d['O'], float).reshape(4, 4).T
anchor = Rw @ np.array(d['P'], float) + np.array(d['offset'], float)
axes = Rw @ O[:3, :3]
X, Y, Z = axes[:, 0], axes[:, 1], axes[:, 2]
inv = np.linalg.inv(np.array(d['model'], float).reshape(4, 4).T)
unit = lambda v: v / np.linalg.norm(v)
tip = (inv @ np.r_[anchor, 1.0])[:3]
u, v, n = unit(inv[:3, :3] @ -X), unit(inv[:3, :3] @ -Z), unit(inv[:3, :3] @ Y)
L = d['L']
centre = tip + L / 2 * u + L / 2 * v
p = centre + n * d['D'] * 0.01 / d['scale']
k = np.array(d['correction'], float)
out = list(centre * k) + list(n * k) + list(u * k) + list(v * k) + list(-n) + [n @ p] + [(p - centre) @ n]
print(' '.join(repr(float(x)) for x in out))
)PY";

// The server's last request covers every voxel the plane samples; argv:
// the request's path, then width, height, offset xyz, a xyz, b xyz.
const char* const kCoverScript = R"PY(
import re, sys
import numpy as np
m = re.search(r'/raw/0_1_2/(\d+)_(\d+)_(\d+)/(-?\d+)_(-?\d+)_(-?\d+)$', sys.argv[1])
if not m:
    print('no subvolume request:', sys.argv[1]); sys.exit(1)
size, origin = np.array(m.groups()[:3], int), np.array(m.groups()[3:], int)
w, h = int(sys.argv[2]), int(sys.argv[3])
off, a, b = (np.array([float(x) for x in sys.argv[i:i + 3]]) for i in (4, 7, 10))
uu = np.arange(w) - w / 2 + 0.5
vv = np.arange(h) - h / 2 + 0.5
p = off[None, None, :] + uu[None, :, None] * a + vv[:, None, None] * b
vox = np.floor(p + 0.5).astype(int).reshape(-1, 3)
outside = int(((vox < origin) | (vox >= origin + size)).any(axis=1).sum())
print('outside', outside, 'of', len(vox), 'box', origin, size)
sys.exit(1 if outside else 0)
)PY";

std::string Number(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

std::string Vec(const glm::vec3& v)
{
    return "[" + Number(v.x) + "," + Number(v.y) + "," + Number(v.z) + "]";
}

void ExpectNear(const glm::vec3& got, const std::vector<float>& want, size_t at, float tolerance, const char* what)
{
    ASSERT_GE(want.size(), at + 3) << what;
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[at + k], tolerance * std::max(1.0f, std::fabs(want[at + k]))) << what << " " << k;
}

// The config file's value of a variable as python reads it.
std::string StoredVariable(const char* name)
{
    const std::string path = QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
    const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
for element in ET.parse(sys.argv[1]).getroot():
    if element.get('name') == sys.argv[2]:
        print(element.get('value'))
)",
                                                          {path, name});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::string value = run.output;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

class DvidSliceSession : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        m_server = std::make_unique<DvidTest::DvidServer>(ORV_DVID_FOLDER);
        ASSERT_TRUE(m_server->Running());
        ConfigManager::SetBoolVariable("forceIsotropicity", true);
        for (const char* name : {"sliceSizeR", "sliceSizeL"})
            ConfigManager::SetIntVariable(name, kSide);
        const std::string orv = MakeProject("dvidtool", true);
        ASSERT_FALSE(HasFatalFailure());
        OpenPlaced(orv);
    }
    void TearDown() override
    {
        for (const char* name : {"forceIsotropicity", "sliceSizeR", "sliceSizeL", "sliceDistR", "sliceDistL"})
            ConfigManager::ResetVariable(name);
        HandTest::HandSession::TearDown();
        m_server.reset();
    }
    // A converted 17 x 14 x 11 volume of voxels 1 x 1 x 2 um, linked to the
    // test server or not.
    std::string MakeProject(const char* scratch, bool linked)
    {
        const std::string folder = OrvTest::MakeScratchDir(scratch);
        const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:11, 0:14, 0:17]
tifffile.imwrite(sys.argv[1], (40 + (x * 7 + y * 5 + z * 3) % 200).astype(np.uint8))
)",
                                                               {folder + "/volume.tif"});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        const std::string orv = folder + "/out/volume.orv";
        const std::string host = OrvTest::ShellQuote(ORV_HOST_PATH);
        for (const std::string& command :
             {host + " convert " + OrvTest::ShellQuote(folder + "/volume.tif") + " -o " + OrvTest::ShellQuote(orv),
              host + " voxel-size " + OrvTest::ShellQuote(orv) + " 1,1,2 um"})
        {
            const OrvTest::ProcessResult run = OrvTest::RunCommand(command + " 2>&1");
            EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
        }
        if (linked)
        {
            ProjectIO::Project file = ProjectIO::OpenProject(orv);
            EXPECT_TRUE(file.SetDVIDFields(file.GetDBAccessor().GetExperiment(), m_server->Address(), "a1b2c3",
                                           "grayscale"));
            file.Close();
        }
        return orv;
    }
    // Opened small before the user, in a turned and moved world, with the
    // tool in both hands.
    void OpenPlaced(const std::string& orv)
    {
        ASSERT_NO_FATAL_FAILURE(OpenInRuntimeRoom(orv, 2));
        m_project = m_core->GetCurrentProject();
        ITransformation* transformation = m_project->GetTransformation();
        transformation->SetScale(0.005f);
        transformation->SetRotation(glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0.0f, 0.0f, 1.0f)));
        transformation->SetPosition(glm::vec3(0.2f, 0.3f, 1.2f));
        m_world->SetAngle(0.25f);
        m_world->SetPosition(glm::vec3(0.05f, -0.1f, 0.02f));
        for (bool primary : {true, false})
            m_menus->SetTool(primary, "DVIDSliceTool");
        m_menus->SetIsMenuOpen(true, true);
        Steps(3);
        ASSERT_EQ(ActiveTool(true)->GetName(), "DVIDSliceTool");
        const glm::vec3 correction = transformation->GetCorrection();
        ASSERT_NEAR(correction.x, 1.1547f, 1e-4f);
        ASSERT_NEAR(correction.z, 0.57735f, 1e-4f);
    }
    DVIDSliceToolLogic* Logic() const { return ActiveTool(true)->GetComponent<DVIDSliceToolLogic>(); }
    DVIDSliceToolScene* Scene() const { return ActiveTool(true)->GetComponent<DVIDSliceToolScene>(); }
    DVIDGrabber* Grabber() const { return m_project->GetDVIDGrabber(); }
    std::shared_ptr<ScriptedController> Hand() const { return m_vr->GetHand(HAND_RIGHT); }
    // The hand with its tip in the project, pointing a little down and to
    // the side, so that the slice meets the server's volume.
    void HoldInProject()
    {
        const glm::vec3 centre = m_project->GetTransformation()->ModelToWorld(glm::vec3(8.0f, 7.0f, 5.0f));
        Pose(HAND_RIGHT, HandTest::RuntimeFromTracked(m_world->WorldToLocal(centre)), m_turn);
        Step(kFrame);
    }
    void Click(int button)
    {
        Press(HAND_RIGHT, button, true);
        Step(kFrame);
        Press(HAND_RIGHT, button, false);
        Step(kFrame);
    }
    // numpy's prediction for the hand as it is now.
    std::vector<float> Predicted(int distance)
    {
        const ITransformation* t = m_project->GetTransformation();
        const std::string json =
            "{\"angle\":" + Number(m_world->GetAngle()) + ",\"offset\":" + Vec(m_world->GetPosition()) +
            ",\"P\":" + Vec(Hand()->GetPosition()) + ",\"O\":[" + OrvTest::MatrixText(Hand()->GetOrientation()) +
            "],\"model\":[" + OrvTest::MatrixText(t->GetCorrectedTransform()) + "],\"L\":" + std::to_string(kSide) +
            ",\"D\":" + std::to_string(distance) + ",\"scale\":" + Number(t->GetScale()) +
            ",\"correction\":" + Vec(t->GetCorrection()) + "}";
        const std::vector<float> values = HandTest::PythonNumbers(kPlaceScript, {json});
        EXPECT_EQ(values.size(), 17u);
        return values;
    }
    glm::vec4 CutPlane() const
    {
        OctreeDriver* octree = m_project->GetOctree();
        const std::vector<glm::vec4> planes = octree->GetCutPlaneList();
        const int index = octree->GetCutplaneIndex();
        return index >= 0 && index < static_cast<int>(planes.size()) ? planes[index] : glm::vec4(0.0f);
    }
    static bool Same(const DVIDSliceParameters& a, const DVIDSliceParameters& b)
    {
        return a.centre == b.centre && a.normal == b.normal && a.width == b.width && a.height == b.height &&
               a.stepA == b.stepA && a.stepB == b.stepB;
    }
    // Frames until the plane asked for is the one on show.
    bool UntilShown(double seconds = 20.0)
    {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end)
        {
            Step(kFrame);
            if (Same(Grabber()->GetSliceParameters(), Grabber()->GetRequestedSlice()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::vector<std::string> PlaneArgs(const DVIDSliceParameters& p) const
    {
        const glm::ivec3 offset(p.centre);
        return {std::to_string(p.width), std::to_string(p.height), std::to_string(offset.x), std::to_string(offset.y),
                std::to_string(offset.z), Number(p.stepA.x), Number(p.stepA.y), Number(p.stepA.z), Number(p.stepB.x),
                Number(p.stepB.y), Number(p.stepB.z)};
    }

    std::unique_ptr<DvidTest::DvidServer> m_server;
    VoxelProject* m_project = nullptr;
    // The hand's orientation in the runtime's room.
    const glm::quat m_turn =
        glm::angleAxis(0.5f, glm::normalize(glm::vec3(0.3f, 1.0f, -0.4f))) * HandTest::FacingBack();
};

// A trigger release places the slice where numpy puts it from the hand (its
// corner at the anchor) and the cut plane facing against it at D / 100 / s
// model units, for three distances and scales; the server is asked for a
// box that covers the plane, and the plane drawn face on shows numpy's
// sampling of the server's volume pixel for pixel.
TEST_F(DvidSliceSession, ATriggerReleasePlacesTheSliceTheCutPlaneAndTheImage)
{
    EXPECT_FALSE(Logic()->IsDisabled());
    const struct
    {
        int distance;
        float scale;
        float offset; // model units from the slice to the cut plane
    } cases[] = {{0, 0.005f, 0.0f}, {100, 2.0f, 0.5f}, {10, 0.005f, 20.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("D " + std::to_string(c.distance) + ", scale " + Number(c.scale));
        ConfigManager::SetIntVariable("sliceDistR", c.distance);
        m_project->GetTransformation()->SetScale(c.scale);
        HoldInProject();
        const std::vector<float> want = Predicted(c.distance);
        ASSERT_EQ(want.size(), 17u);
        Click(QX::VR::BUTTON_TRIGGER);
        const DVIDSliceParameters& slice = Grabber()->GetRequestedSlice();
        EXPECT_EQ(slice.width, kSide);
        EXPECT_EQ(slice.height, kSide);
        ExpectNear(slice.centre, want, 0, 1e-4f, "centre");
        ExpectNear(slice.normal, want, 3, 1e-5f, "normal");
        ExpectNear(slice.stepA, want, 6, 1e-5f, "step A");
        ExpectNear(slice.stepB, want, 9, 1e-5f, "step B");
        const glm::vec4 plane = CutPlane();
        ExpectNear(glm::vec3(plane), want, 12, 1e-5f, "cut plane normal");
        EXPECT_NEAR(plane.w, want[15], 1e-3f * std::max(1.0f, std::fabs(want[15])));
        EXPECT_NEAR(want[16], c.offset, 1e-4f);
        EXPECT_TRUE(Grabber()->GetIsLocked());
        EXPECT_TRUE(Grabber()->GetIsEnabled());
    }

    // The first case again, then its image.
    ConfigManager::SetIntVariable("sliceDistR", 0);
    m_project->GetTransformation()->SetScale(0.005f);
    HoldInProject();
    Click(QX::VR::BUTTON_TRIGGER);
    ASSERT_TRUE(UntilShown());
    const DVIDSliceParameters p = Grabber()->GetSliceParameters();
    const std::vector<std::string> requests = m_server->Requests();
    ASSERT_FALSE(requests.empty());
    const std::string path = requests.back().substr(requests.back().find('\t') + 1);
    std::vector<std::string> args = PlaneArgs(p);
    args.insert(args.begin(), path);
    const OrvTest::ProcessResult covered = OrvTest::RunPython(kCoverScript, args);
    EXPECT_EQ(covered.exitCode, 0) << covered.output;

    // Face on, orthographic, one window pixel per image pixel: A to the
    // right, B down, so that row 0 of the image is the window's top row.
    const glm::mat4 frame = m_project->GetTransformation()->GetMatrix();
    const glm::vec3 centre(frame * glm::vec4(p.centre, 1.0f));
    const glm::vec3 a(frame * glm::vec4(p.stepA * (kSide / 2.0f), 0.0f));
    const glm::vec3 b(frame * glm::vec4(p.stepB * (kSide / 2.0f), 0.0f));
    ASSERT_LT(std::fabs(glm::dot(glm::normalize(a), glm::normalize(b))), 1e-4f);
    const glm::vec3 back = glm::normalize(glm::cross(a, -b));
    const float reach = glm::length(a);
    QX::Camera camera;
    camera.SetPosition(centre + reach * back);
    camera.SetTarget(centre);
    camera.SetUp(glm::normalize(-b));
    camera.UpdateViewMatrix();
    camera.SetProjectionMatrix(glm::ortho(-glm::length(a), glm::length(a), -glm::length(b), glm::length(b),
                                          0.5f * reach, 1.5f * reach));
    QX::FrameBuffer target;
    ASSERT_EQ(target.Create(kSide, kSide, true, false, true, false), 0);
    target.Bind();
    glViewport(0, 0, kSide, kSide);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Grabber()->Render(camera, m_project);
    glFinish();
    target.BindForRead();
    const OrvTest::Pixels<uint8_t> drawn = OrvTest::ReadRGBA(0, 0, kSide, kSide);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    args = PlaneArgs(p);
    args.push_back(ORV_DVID_FOLDER);
    const OrvTest::ProcessResult sampled = OrvTest::CheckPixels(DvidTest::kSamplingCheck, drawn, args);
    EXPECT_EQ(sampled.exitCode, 0) << sampled.output;
}

// Touchpad releases toggle the lock. Locked, the dial steps the slice one
// normal per detent, 5 to 0 forward and 0 to 5 back, a jump of two not at
// all; following, 0.9 of a voxel per update along the normal moves
// nothing and 1.5 one step. Two steps taken before an answer comes move it
// two voxels.
TEST_F(DvidSliceSession, TheLockTheDialAndTheHandMoveTheSlice)
{
    HoldInProject();
    Click(QX::VR::BUTTON_TRIGGER);
    ASSERT_TRUE(Grabber()->GetIsLocked());
    const glm::vec3 placed = Grabber()->GetRequestedSlice().centre;
    const glm::vec3 move = Grabber()->GetNormal();
    const auto at = [&](float steps, const char* what) {
        const glm::vec3 want = placed + steps * move;
        const glm::vec3 got = Grabber()->GetRequestedSlice().centre;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], want[k], 1e-3f) << what << " " << k;
    };
    const float detent = 6.28318531f / DVIDSliceToolScene::kDetents;
    const struct
    {
        int detent;
        float total;
    } dial[] = {{5, -1}, {0, 0}, {2, 0}, {3, 1}, {4, 2}, {3, 1}};
    for (const auto& turn : dial)
    {
        Scene()->m_dial.angle[0] = (turn.detent + 0.5f) * detent;
        Step(kFrame);
        EXPECT_EQ(Scene()->m_dial.currentDetent[0], turn.detent);
        at(turn.total, ("dial to " + std::to_string(turn.detent)).c_str());
    }

    // The finger circling the touchpad: a sixth of a turn of the dial, one
    // detent forward.
    Touch(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, true);
    float finger = 0.0f;
    Stick(HAND_RIGHT, std::cos(finger) * 0.9f, std::sin(finger) * 0.9f);
    Step(kFrame);
    for (int i = 0; i < 5; ++i)
    {
        finger += 0.5235988f; // 0.4 x asin(sin 30 degrees) turns the dial 0.209 per frame
        Stick(HAND_RIGHT, std::cos(finger) * 0.9f, std::sin(finger) * 0.9f);
        Step(kFrame);
    }
    Touch(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, false);
    Stick(HAND_RIGHT, 0.0f, 0.0f);
    Steps(3);
    EXPECT_EQ(Scene()->m_dial.currentDetent[0], 4);
    at(2, "the finger's turn");

    // Unlocked: the hand along the normal.
    Click(QX::VR::BUTTON_TOUCHPAD);
    ASSERT_FALSE(Grabber()->GetIsLocked());
    const glm::vec3 modelNormal = move / m_project->GetTransformation()->GetCorrection();
    const glm::mat3 toWorld(m_project->GetTransformation()->GetCorrectedTransform());
    const auto push = [&](float voxels) {
        const glm::vec3 world = toWorld * (voxels * modelNormal);
        const glm::vec3 tracked(m_world->RotateToLocal(glm::translate(glm::mat4(1.0f), world))[3]);
        Pose(HAND_RIGHT, m_hand + HandTest::RuntimeFromTracked(tracked), m_turn);
        Step(kFrame);
    };
    for (int i = 0; i < 4; ++i)
        push(0.9f);
    at(2, "0.9 of a voxel per update");
    push(1.5f);
    at(3, "1.5 voxels in one update");
    push(-1.5f);
    at(2, "1.5 voxels back");

    // Locked again; a slow server: two detents before the answer.
    Click(QX::VR::BUTTON_TOUCHPAD);
    ASSERT_TRUE(Grabber()->GetIsLocked());
    ASSERT_TRUE(UntilShown());
    m_server->SetMode("slow");
    const size_t asked = m_server->Requests().size();
    Scene()->m_dial.angle[0] = (5 + 0.5f) * detent;
    Step(kFrame);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (m_server->Requests().size() == asked && Clock::now() < end)
    {
        Step(kFrame);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Scene()->m_dial.angle[0] = (0 + 0.5f) * detent;
    Step(kFrame);
    at(4, "two detents while the server waits");
    m_server->SetMode("");
    ASSERT_TRUE(UntilShown());
    const glm::vec3 shown = Grabber()->GetSliceParameters().centre;
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(shown[k], placed[k] + 4.0f * move[k], 1e-3f) << k;
}

// Held over a second while shown, the touchpad hides the slice with one
// pulse; its release toggles the lock all the same.
TEST_F(DvidSliceSession, HoldingTheTouchpadHidesTheSliceWithOnePulse)
{
    HoldInProject();
    Click(QX::VR::BUTTON_TRIGGER);
    ASSERT_TRUE(Grabber()->GetIsEnabled());
    const size_t pulses = Hand()->GetVibrations().size();
    Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, true);
    // Frames of a quarter second (and the real time each takes): shown
    // after three, hidden after five, still hidden at 2.5 s.
    for (int frame = 1; frame <= 10; ++frame)
    {
        Step(0.25f);
        if (frame <= 3)
        {
            EXPECT_TRUE(Grabber()->GetIsEnabled()) << frame;
        }
        if (frame >= 5)
        {
            EXPECT_FALSE(Grabber()->GetIsEnabled()) << frame;
        }
    }
    ASSERT_EQ(Hand()->GetVibrations().size(), pulses + 1);
    EXPECT_EQ(Hand()->GetVibrations().back(), std::make_pair(0.5f, 0));
    EXPECT_TRUE(Grabber()->GetIsLocked());
    Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, false);
    Step(kFrame);
    EXPECT_FALSE(Grabber()->GetIsLocked());
    EXPECT_FALSE(Grabber()->GetIsEnabled());
}

// The menu shows this hand's size and distance; the secondary hand's
// slider stores its own variables, truncated, in config.xml, and shows the
// value with a space each side; a value that is no number is ignored.
TEST_F(DvidSliceSession, TheMenuStoresEachHandsSizeAndDistance)
{
    MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", "DvidSliceToolMenu.xml",
                             {"slice_size_slider", "slice_size_value", "slice_cutplane_dist", "slice_dist_value"});
    ConfigManager::SetIntVariable("sliceDistL", 37);
    m_menus->SetTool(false, "DVIDSliceTool");
    Step(kFrame);
    const ToolMenuHandler* menu = ActiveTool(false)->GetComponent<ToolMenuHandler>();
    GUIElement* root = menu->GetMenuRoot();
    ASSERT_NE(root, nullptr);
    const auto text = [root](const char* name) {
        const GUILabel* label = dynamic_cast<GUILabel*>(root->FindElement(name));
        return label ? label->m_text : std::string("<none>");
    };
    EXPECT_EQ(dynamic_cast<GUISlider*>(root->FindElement("slice_size_slider"))->GetValue(),
              static_cast<float>(kSide));
    EXPECT_EQ(text("slice_size_value"), " " + std::to_string(kSide) + " ");
    EXPECT_EQ(text("slice_dist_value"), " 37 ");
    const struct
    {
        const char* action;
        float value;
        const char* key;
        const char* label;
        const char* stored;
    } steps[] = {
        {"slice_size", 31.7f, "sliceSizeL", "slice_size_value", "31"},
        {"slice_dist", 12.9f, "sliceDistL", "slice_dist_value", "12"},
        {"slice_dist", -3.5f, "sliceDistL", "slice_dist_value", "-3"},
        {"slice_size", std::nanf(""), "sliceSizeL", "slice_size_value", "31"},
        {"slice_size", 1e20f, "sliceSizeL", "slice_size_value", "31"},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(std::string(step.action) + " " + Number(step.value));
        QX::BasicEvents::GUIAction event;
        event.m_action = step.action;
        event.m_value = step.value;
        m_core->GetEventManager()->Dispatch(event, 16);
        EXPECT_EQ(StoredVariable(step.key), step.stored);
        EXPECT_EQ(text(step.label), std::string(" ") + step.stored + " ");
    }
    EXPECT_EQ(ConfigManager::GetIntVariable("sliceSizeR"), kSide);
}

// Without an address the tool is refused and, held, writes "Set DVID
// address to use this tool" 1 cm above the tip in a label that reads as
// PIL writes it; a trigger release neither shows a slice nor cuts the
// volume. Without a project it is not refused.
TEST_F(DvidSliceSession, WithoutAnAddressTheToolIsRefusedAndSaysSo)
{
    const std::string bare = MakeProject("dvidbare", false);
    ASSERT_FALSE(HasFatalFailure());
    OpenPlaced(bare);
    ASSERT_FALSE(Grabber()->GetIsConfigured());
    EXPECT_TRUE(Logic()->IsDisabled());
    m_tools->RefreshDisabledTools();
    const std::vector<std::string> disabled = m_tools->GetDisabledToolNames();
    EXPECT_NE(std::find(disabled.begin(), disabled.end(), "DVID Slice"), disabled.end());

    HoldInProject();
    GeometryRenderer& geometry = *m_core->GetGeometryRenderer();
    geometry.Clear(false);
    Logic()->Update(kFrame);
    ASSERT_EQ(geometry.GetBillboards().size(), 1u);
    const GeometryRenderer::Billboard& label = geometry.GetBillboards()[0];
    const GeometryRenderer::Vertex& vertex = geometry.GetVertices()[label.vertexIndex];
    const glm::vec3 up(m_world->RotateToWorld(Hand()->GetOrientation())[1]);
    const glm::vec3 want = Logic()->GetControllerTip(Hand()) + 0.01f * glm::normalize(up);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(vertex.position[k], want[k], 1e-6f) << k;
    EXPECT_EQ(vertex.size, 0.0012f);
    EXPECT_EQ(vertex.color, glm::u8vec4(255));
    // 20 pixels high, hung from its centre, as wide as the whole message
    // needs (more than 200).
    const glm::ivec4 quad = label.textureParameters;
    EXPECT_GT(quad.x, 200);
    EXPECT_EQ(quad, glm::ivec4(quad.x, 20, quad.x / 2, 10));
    ASSERT_NE(label.texture, nullptr);
    label.texture->Bind(0);
    OrvTest::Pixels<uint8_t> picture = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    label.texture->Unbind();
    ASSERT_EQ(picture.width, quad.x);
    ASSERT_EQ(picture.height, 20);
    // No ink at the ends: nothing is cut off.
    for (int y = 0; y < picture.height; ++y)
        for (int x : {0, 1, picture.width - 2, picture.width - 1})
            EXPECT_LT(picture.At(x, y, 0), 96) << x << "," << y;
    const OrvTest::ProcessResult read = OrvTest::CheckPixels(std::string(OrvTest::kTextReading) + R"PY(
import sys
picture = np.load(sys.argv[1]).astype(float)
if sys.argv[2] == '1':
    picture = picture[::-1]
problems = []
summary = reading(picture[:, :, :3].mean(axis=2), '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 20,
                  [sys.argv[3]], problems)
print('; '.join(problems) or summary)
sys.exit(1 if problems else 0)
)PY",
                                                             picture,
                                                             {label.texture->bottomRowFirst ? "1" : "0",
                                                              DVIDSliceToolLogic::kNoAddressText});
    EXPECT_EQ(read.exitCode, 0) << read.output;

    const std::vector<glm::vec4> cuts = m_project->GetOctree()->GetCutPlaneList();
    Click(QX::VR::BUTTON_TRIGGER);
    EXPECT_FALSE(Grabber()->GetIsEnabled());
    EXPECT_EQ(m_project->GetOctree()->GetCutPlaneList(), cuts);

    m_core->CloseProjects();
    Step(kFrame);
    EXPECT_FALSE(Logic()->IsDisabled());
}
} // namespace
