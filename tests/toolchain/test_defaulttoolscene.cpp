// The controller in the hand, in a running engine with its window (Xvfb) and
// the scripted headset: the model each headset type picks per hand, the
// posed controller drawn where numpy projects the model's OBJ, moving parts
// following presses and axes (numpy's matrices), the track pip shown while
// the touchpad is touched, the highlight over nearer geometry and a skipped
// highlight pass that leaves the GL state alone, the controller's tip, and
// one model's meshes shared by the tools of a hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <pugixml.hpp>

#include "../common/glfixture.h"
#include "../common/testsupport.h"
#include "../engine/enginetestsupport.h"
#include "engine/core.h"
#include "logging/profilerlog.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/tool.h"
#include "tooltestsupport.h"
#include "toolchain/toolfactory/toolchainclassregistry.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vrselector/vrselector.h"

using ToolTest::Words;

namespace
{
// The viewport, the camera's aspect ratio, the pixel readback and numpy's mask all use this width
// and height, so the drawn and the expected pictures line up pixel for pixel.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Vertical field of view in degrees. PosedControllerLiesWhereNumpyProjectsIt passes the same angle
// to its script as the literal 40, so a change here has to be made there too.
constexpr float kFieldOfView = 40.0f;
// The eye stands about 0.5 from the target: target minus eye is (-0.35, 0.25, -0.25), whose length
// is about 0.497. That is well inside the near and far planes of 0.05 and 10 set in MakeCamera.
const glm::vec3 kEye(0.35f, -0.25f, 1.45f);
const glm::vec3 kTarget(0.0f, 0.0f, 1.2f);

// Reads count floats that lie next to each other in memory. A glm matrix therefore comes out
// column by column, which is why the scripts reshape to 4x4 and then transpose.
std::string Numbers(const float* values, int count)
{
    std::ostringstream out;
    // Nine significant digits are enough for a float to survive the trip through text unchanged,
    // so differences found later come from the arithmetic and not from the printing.
    out.precision(9);
    for (int i = 0; i < count; ++i)
        out << (i ? " " : "") << values[i];
    return out.str();
}

// Forwards the headset's touches and presses of the primary hand to a tool,
// as the tool chain routes them.
class ToolRouter : public VRDeviceListener
{
public:
    // Holds a share of the tool, so the tool outlives the router even if the factory that loaded
    // it is reset.
    explicit ToolRouter(std::shared_ptr<Tool> tool) : m_tool(std::move(tool)) {}
    void OnButtonPress(const VRControllerPtr& c, const VRControllerPtr& o, int b) override
    {
        Route(c, o, [b](ToolComponent& t, const VRHandControllerPtr& h, const VRHandControllerPtr& x) {
            return t.OnButtonPress(h, x, b);
        });
    }
    void OnButtonUnpress(const VRControllerPtr& c, const VRControllerPtr& o, int b) override
    {
        Route(c, o, [b](ToolComponent& t, const VRHandControllerPtr& h, const VRHandControllerPtr& x) {
            return t.OnButtonUnpress(h, x, b);
        });
    }
    void OnButtonTouch(const VRControllerPtr& c, const VRControllerPtr& o, int b) override
    {
        Route(c, o, [b](ToolComponent& t, const VRHandControllerPtr& h, const VRHandControllerPtr& x) {
            return t.OnButtonTouch(h, x, b);
        });
    }
    void OnButtonUntouch(const VRControllerPtr& c, const VRControllerPtr& o, int b) override
    {
        Route(c, o, [b](ToolComponent& t, const VRHandControllerPtr& h, const VRHandControllerPtr& x) {
            return t.OnButtonUntouch(h, x, b);
        });
    }
    // Left empty because the tests give the tool its controller directly with SetController.
    void SetControllers(const VRControllerList&, const VRControllerPtr&, const VRControllerPtr&) override {}

    // Counts events, not components: an event adds one when Tool::Dispatch reports that it was
    // taken, and nothing otherwise. Tests read it to see which events a component kept from the
    // others.
    int handled = 0;

private:
    // Shared path of the four button callbacks. The callback supplies the component method to
    // call, while Route converts both controllers to hand controllers and lets Tool::Dispatch
    // offer the event to the tool's components.
    template <typename F>
    void Route(const VRControllerPtr& c, const VRControllerPtr& o, F call)
    {
        auto hand = std::dynamic_pointer_cast<QX::VR::IHandController>(c);
        auto other = std::dynamic_pointer_cast<QX::VR::IHandController>(o);
        // Events from a hand other than the one holding the tool are dropped here, and they do not
        // change the handled count.
        if (hand != m_tool->GetController())
            return;
        handled += Tool::Dispatch(m_tool, [&](const std::shared_ptr<ToolComponent>& component) {
            return call(*component, hand, other);
        }) ? 1 : 0;
    }
    std::shared_ptr<Tool> m_tool;
};

// Fixture that runs an engine with a window and a scripted headset in place of the OpenVR device.
// SetUp leaves a neutral world transform and no loaded tools; a test then calls PrimaryTool to
// choose a headset type and load them.
class ControllerScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_driver = EngineTest::StartWithWindow();
        ASSERT_NE(m_driver, nullptr);
        m_core = m_driver->GetApp()->GetCore();
        // The maker has to be registered before the OpenVR state is chosen below, because the
        // selector builds its device at that point. Otherwise the cast to ScriptedVR would find
        // another device or none.
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, [](Core*) { return std::make_shared<ScriptedVR>(); });
        ASSERT_TRUE(m_core->GetVRSelector()->TrySetState(VRSelector::VR_STATE_OPENVR));
        m_vr = std::dynamic_pointer_cast<ScriptedVR>(m_core->GetVRSelector()->GetVR());
        ASSERT_NE(m_vr, nullptr);
        m_factory.reset(new ToolFactory(m_core));
        // The room where the runtime's space is: no turn, no offset.
        m_core->GetVRWorldTransform()->SetAngle(0.0f);
        // Tests that need a turn or an offset set their own values after this and before they
        // draw, and pass the same values to numpy.
        m_core->GetVRWorldTransform()->SetPosition(glm::vec3(0.0f));
    }
    void TearDown() override
    {
        // Tools go first, while the engine they were built on still exists. Then the VR state is
        // left, the maker is cleared, and the driver, which owns the app and core, goes last.
        m_factory.reset();
        // GoogleTest runs TearDown even after a failed assertion in SetUp, so the core may still
        // be null here.
        if (m_core)
            m_core->GetVRSelector()->TrySetState(0);
        // The maker is set through a static function and is not tied to this fixture's engine, so
        // it is cleared to keep it from reaching later tests in the process.
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, nullptr);
        m_vr.reset();
        m_driver.reset();
    }

    // The tool chain's tools for the current headset, the primary tool held
    // by the right hand at a known pose.
    std::shared_ptr<Tool> PrimaryTool(int hardwareType, const char* name = "ToolSelector")
    {
        // The type is set before the tools load, since the model file is chosen by headset type.
        // The checks are EXPECT because ASSERT macros return void and cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(m_vr->SetHardwareType(hardwareType));
        // A new factory replaces the previous one and its tools, so raw component or node pointers
        // from an earlier call must not be used after this one.
        m_factory.reset(new ToolFactory(m_core));
        m_factory->LoadTools(std::weak_ptr<Toolchain>());
        // The turn is 0.6 radians about a slanted axis. A transposed matrix or swapped axes would
        // then give a visibly different picture, which a turn about a main axis could hide.
        EXPECT_TRUE(m_vr->SetHandPose(VRScript::HAND_RIGHT, glm::vec3(0.05f, 1.2f, -0.02f),
                                      glm::angleAxis(0.6f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f)))));
        // One frame of 1/90 second, run after the pose is set and before the controller is handed
        // to the tool.
        m_vr->Update(1.0f / 90.0f);
        std::shared_ptr<Tool> tool = m_factory->GetPrimaryTool(name);
        // An unknown tool name gives null, which is returned as it is; callers assert on the
        // result before using it.
        if (tool)
            tool->SetController(m_vr->GetHand(VRScript::HAND_RIGHT));
        return tool;
    }

    // Builds the view that numpy repeats in the silhouette script: z is up, the near plane is at
    // 0.05 and the far plane at 10. The two update calls come last because they compute the
    // matrices from the values set before them.
    QX::Camera MakeCamera() const
    {
        QX::Camera camera;
        camera.SetPosition(kEye);
        camera.SetTarget(kTarget);
        camera.SetUp(glm::vec3(0, 0, 1));
        camera.SetNearFar(0.05f, 10.0f);
        camera.SetFieldOfView(kFieldOfView, static_cast<float>(kWidth) / kHeight);
        camera.UpdateProjection();
        camera.UpdateViewMatrix();
        return camera;
    }

    // Puts the default framebuffer into a known state, whatever earlier drawing left behind. It
    // must run before each picture that is measured.
    static void PrepareTarget()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, kWidth, kHeight);
        // With sRGB conversion and blending off, a shader's colour reaches the buffer unchanged,
        // so 0.6 is read back as 153 and can be compared directly.
        glDisable(GL_FRAMEBUFFER_SRGB);
        glDisable(GL_BLEND);
        // glClear obeys the scissor test and the colour and depth masks. All three are reset
        // before the clear, or parts of the old picture or old depths could remain.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        // Magenta marks the background: the pixel counts and the numpy script treat every pixel
        // that is not exactly (255, 0, 255) as drawn.
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    }

    std::unique_ptr<ExecutionDriver> m_driver;
    // Borrowed from the driver's app, so it is valid only while m_driver lives. It stays null when
    // the driver did not start.
    Core* m_core = nullptr;
    std::shared_ptr<ScriptedVR> m_vr;
    std::unique_ptr<ToolFactory> m_factory;
};

// Loads the tools anew for each headset type and looks up nodes by name in both hands' scenes. A
// node called after the model file shows which model was picked, and the visibility flags show
// which parts start hidden.
TEST_F(ControllerScene, EachHeadsetTypePicksItsModelPerHand)
{
    const struct
    {
        int type;
        const char* primary;
        const char* secondary;
        // A node that must exist in the model but be invisible after loading.
        const char* hidden;
        // A node that must be visible, or null when the type has nothing extra to check. Only type
        // 3 uses it: there Plane001 stays visible and cutplane_group1 is hidden instead.
        const char* shown;
    } cases[] = {
        {0, "controller_vive", "controller_vive", "Plane001", nullptr},
        {1, "controller_oculusright", "controller_oculusleft", "Plane001", nullptr},
        {2, "controller_windowsright", "controller_windowsleft", "Plane001", nullptr},
        {3, "controller_reverbright", "controller_reverbleft", "cutplane_group1", "Plane001"},
        {4, "controller_oculusright", "controller_oculusleft", "Plane001", nullptr},
        {5, "controller_oculusright", "controller_oculusleft", "Plane001", nullptr},
    };
    for (const auto& c : cases)
    {
        // Adds the headset type to failure messages, since the same checks run twelve times: six
        // types with two hands each.
        SCOPED_TRACE(c.type);
        ASSERT_NE(PrimaryTool(c.type), nullptr);
        for (bool primary : {true, false})
        {
            std::shared_ptr<Tool> tool =
                primary ? m_factory->GetPrimaryTool("ToolSelector") : m_factory->GetSecondaryTool("ToolSelector");
            DefaultToolScene* scene = tool->GetComponent<DefaultToolScene>();
            ASSERT_NE(scene, nullptr);
            std::shared_ptr<QX::SceneNode> root = scene->GetHandle();
            ASSERT_NE(root, nullptr);
            const char* expected = primary ? c.primary : c.secondary;
            EXPECT_NE(root->FindNode(expected), nullptr) << expected;
            QX::SceneNode* hidden = root->FindNode(c.hidden);
            ASSERT_NE(hidden, nullptr);
            EXPECT_FALSE(hidden->m_visible);
            if (c.shown)
            {
                EXPECT_TRUE(root->FindNode(c.shown)->m_visible);
            }
            // These three nodes start invisible for every type and hand: nothing is highlighted or
            // touched yet when the tools have just been loaded.
            for (const char* name : {"body_highlight", "track_pip_group1", "arrow"})
                EXPECT_FALSE(root->FindNode(name)->m_visible) << name;
            EXPECT_NE(root->FindNode("indicator"), nullptr);
            EXPECT_TRUE(root->FindNode("trigger")->m_visible);
        }
    }
}

// The tools of a hand show one model: its meshes are read and uploaded once,
// and each tool poses nodes of its own.
TEST_F(ControllerScene, ToolsOfAHandShareTheModelsMeshesNotItsNodes)
{
    ASSERT_NE(PrimaryTool(1), nullptr);
    DefaultToolScene* first = m_factory->GetPrimaryTool("ToolSelector")->GetComponent<DefaultToolScene>();
    std::shared_ptr<Tool> cutplane = m_factory->GetPrimaryTool("CutplaneTool");
    ASSERT_NE(cutplane, nullptr);
    // Makes sure the second tool has loaded its model before its node tree is compared with the
    // first one's.
    cutplane->EnsureInitialized();
    DefaultToolScene* second = cutplane->GetComponent<DefaultToolScene>();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Precondition of the comparison: for headset type 1 and the primary hand, both tools must
    // name the same model file. With different files, different meshes would be correct.
    ASSERT_EQ(DefaultToolScene::ChooseModelFile(first->GetModel(), 1, true),
              DefaultToolScene::ChooseModelFile(second->GetModel(), 1, true));
    ASSERT_NE(first->GetHandle(), nullptr);
    ASSERT_NE(second->GetHandle(), nullptr);

    // Walks both node trees in step with an explicit stack. Each entry holds the nodes at the same
    // place in the two trees, starting with the roots.
    std::vector<std::pair<QX::SceneNode*, QX::SceneNode*>> pairs{{first->GetHandle().get(), second->GetHandle().get()}};
    size_t nodes = 0, meshes = 0;
    while (!pairs.empty())
    {
        const auto [a, b] = pairs.back();
        pairs.pop_back();
        ++nodes;
        // The nodes must be different objects with the same name and shape. The count checks are
        // ASSERT because the loops below use the first tree's counts to index into the second.
        ASSERT_NE(a, b) << a->GetName();
        ASSERT_EQ(a->GetName(), b->GetName());
        ASSERT_EQ(a->GetChildCount(), b->GetChildCount()) << a->GetName();
        ASSERT_EQ(a->m_renderProxies.size(), b->m_renderProxies.size()) << a->GetName();
        for (size_t i = 0; i < a->m_renderProxies.size(); ++i)
        {
            ASSERT_NE(a->m_renderProxies[i].GetMesh(), nullptr) << a->GetName();
            // Compares pointers, not contents: two equal copies of a mesh would fail, and only one
            // mesh used by both tools passes.
            EXPECT_EQ(a->m_renderProxies[i].GetMesh(), b->m_renderProxies[i].GetMesh()) << a->GetName();
            ++meshes;
        }
        for (int i = 0; i < a->GetChildCount(); ++i)
            pairs.emplace_back(a->GetChild(i), b->GetChild(i));
    }
    // Lower bounds that keep the test from passing on an almost empty tree, where the loop above
    // would have had little to compare.
    EXPECT_GT(nodes, 10u);
    EXPECT_GT(meshes, 5u);
    EXPECT_NE(first->GetHandle()->FindNode("indicator"), nullptr);

    // Posing or hiding one tool's parts leaves the other's.
    QX::SceneNode* trigger = first->GetHandle()->FindNode("trigger");
    ASSERT_NE(trigger, nullptr);
    // A copy, not a reference, so it keeps the original matrix when the next line moves the
    // trigger by 0.01 along its own z axis.
    const glm::mat4 rest = trigger->m_localMatrices.front();
    trigger->m_localMatrices.front() = glm::translate(rest, glm::vec3(0.0f, 0.0f, 0.01f));
    DefaultToolScene::SetNodeShown(trigger, false);
    QX::SceneNode* other = second->GetHandle()->FindNode("trigger");
    // Exact equality is right here, because the second tool's matrix should not have been written
    // at all.
    EXPECT_EQ(other->m_localMatrices.front(), rest);
    EXPECT_TRUE(other->m_visible);
    EXPECT_TRUE(other->m_enabled);

    // A tool loaded again after the others are gone still has its model.
    m_factory.reset();
    // PrimaryTool builds a new factory and loads the model once more. The earlier pointers first
    // and trigger belong to a tool of the old factory and are not used from here on.
    std::shared_ptr<Tool> again = PrimaryTool(1);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->GetComponent<DefaultToolScene>()->GetHandle(), nullptr);
    EXPECT_NE(again->GetComponent<DefaultToolScene>()->GetHandle()->FindNode("trigger"), nullptr);
}

// Fills the visible parts' triangles of the OBJ, placed by the scene
// description under the pose, with numpy's look-at and perspective; the
// drawn pixels (anything but the magenta background) must cover that mask
// with IoU >= 0.9.
const char* const kSilhouetteScript = R"PY(
import sys, xml.etree.ElementTree as ET
import numpy as np
from PIL import Image, ImageDraw
picture = np.load(sys.argv[1])[:, :, :3].astype(int)
folder, model = sys.argv[2], sys.argv[3]
w, h = int(sys.argv[4]), int(sys.argv[5])
eye, target = np.array(sys.argv[6:9], float), np.array(sys.argv[9:12], float)
fov, near, far = float(sys.argv[12]), float(sys.argv[13]), float(sys.argv[14])
P = np.array(sys.argv[15:18], float)
R = np.array(sys.argv[18:34], float).reshape(4, 4).T
angle = float(sys.argv[34]); offset = np.array(sys.argv[35:38], float)
hidden = set(sys.argv[38:])
c, s = np.cos(angle), np.sin(angle)
Rz = np.array([[c, -s, 0, 0], [s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])
pose = np.eye(4); pose[:3, 3] = (Rz[:3, :3] @ P) + offset
pose = pose @ Rz @ R
parts, current, verts = {}, None, []
for line in open(folder + "/" + model + ".obj"):
    f = line.split()
    if not f: continue
    if f[0] == "o": current = f[1]; parts[current] = []
    elif f[0] == "v": verts.append([float(x) for x in f[1:4]])
    elif f[0] == "f": parts[current].append([int(x.split("/")[0]) - 1 for x in f[1:]])
verts = np.array(verts)
def T(text):
    m = np.eye(4)
    if text: m[:3, 3] = [float(x) for x in text.split()]
    return m
faces = []
def walk(node, parent):
    if node.get("name") in hidden: return
    m = parent @ T(node.get("translate"))
    if node.get("part"):
        for face in parts[node.get("part")]:
            pts = np.c_[verts[face], np.ones(len(face))].T
            faces.append(m @ pts)
    for child in node: walk(child, m)
for node in ET.parse(folder + "/" + model + ".scene.xml").getroot(): walk(node, pose)
f = -(target - eye) / np.linalg.norm(target - eye)
r = np.cross([0, 0, 1], f); r /= np.linalg.norm(r)
u = np.cross(f, r)
view = np.eye(4); view[:3, :3] = [r, u, f]; view[:3, 3] = -view[:3, :3] @ eye
t = np.tan(np.radians(fov) / 2); a = w / h
proj = np.array([[1 / (a * t), 0, 0, 0], [0, 1 / t, 0, 0],
                 [0, 0, -(far + near) / (far - near), -2 * far * near / (far - near)], [0, 0, -1, 0]])
mask = Image.new("1", (w, h)); draw = ImageDraw.Draw(mask)
for pts in faces:
    clip = proj @ view @ pts
    ndc = clip[:2] / clip[3]
    draw.polygon([((x + 1) / 2 * w, (1 - y) / 2 * h) for x, y in ndc.T], fill=1)
mask = np.array(mask)
drawn = np.any(picture != [255, 0, 255], axis=2)
iou = np.count_nonzero(drawn & mask) / max(1, np.count_nonzero(drawn | mask))
print("drawn %d, expected %d, IoU %.3f" % (drawn.sum(), mask.sum(), iou))
sys.exit(0 if iou >= 0.9 and mask.sum() > 500 else 1)
)PY";

TEST_F(ControllerScene, PosedControllerLiesWhereNumpyProjectsIt)
{
    QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
    // About 20 degrees. Together with the offset it makes the picture depend on the world
    // transform: the script places the controller at Rz P + offset and turns it by Rz R, so a draw
    // that ignored either would miss the mask.
    const float angle = 0.35f;
    const glm::vec3 offset(0.03f, -0.02f, 0.01f);
    world->SetAngle(angle);
    world->SetPosition(offset);
    std::shared_ptr<Tool> tool = PrimaryTool(1);
    ASSERT_NE(tool, nullptr);
    DefaultToolScene* scene = tool->GetComponent<DefaultToolScene>();
    PrepareTarget();
    QX::Camera camera = MakeCamera();
    QX::RenderList list;
    scene->Draw(list, camera);
    glFinish();
    const OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);

    // The pose is read back from the controller rather than taken from the values given to
    // SetHandPose. The test thus checks how a pose is drawn, not how the headset's pose is
    // converted.
    const VRHandControllerPtr& hand = tool->GetController();
    const glm::vec3 position = hand->GetPosition();
    const glm::mat4 rotation = hand->GetOrientation();
    // The script finds its arguments by position. CheckPixels supplies the picture as argument 1,
    // so the folder is 2, the model 3, the size 4 and 5, the eye 6 to 8 and the target 9 to 11.
    std::vector<std::string> args = {std::string(ORV_CONTROLLER_SOURCES), "OculusRight", std::to_string(kWidth),
                                     std::to_string(kHeight)};
    for (const std::string& word : Words(Numbers(&kEye[0], 3) + " " + Numbers(&kTarget[0], 3)))
        args.push_back(word);
    // Continues at argument 12 with field of view, near and far, then position (15 to 17),
    // rotation (18 to 33), angle (34) and offset (35 to 37). The first three literals must match
    // kFieldOfView and MakeCamera.
    for (const std::string& word : Words("40 0.05 10 " + Numbers(&position[0], 3) + " " + Numbers(&rotation[0][0], 16) +
                                         " " + Numbers(&angle, 1) + " " + Numbers(&offset[0], 3)))
        args.push_back(word);
    // Everything from argument 38 on is a node the script skips together with its children. These
    // are the nodes that start hidden for headset type 1; leaving one out would add its triangles
    // to the expected mask.
    for (const char* hidden : {"body_highlight", "track_pip_group1", "arrow", "Plane001"})
        args.push_back(hidden);
    // The script exits with 0 only if the overlap reaches 0.9 and the expected mask has more than
    // 500 pixels, so an empty expectation cannot pass. Its output holds both pixel counts and the
    // ratio.
    const OrvTest::ProcessResult result = OrvTest::CheckPixels(kSilhouetteScript, pixels, args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// python's rest x rotate or translate for each part, one per group of 26
// arguments, printed as 16 numbers column by column, a line each.
const char* const kPartScript = R"PY(
import sys
import numpy as np
args = sys.argv[1:]
for at in range(0, len(args), 26):
    a = args[at:at + 26]
    rest = np.array(a[0:16], float).reshape(4, 4).T
    kind, scale = a[16], float(a[17])
    ax, ay = np.array(a[18:21], float), np.array(a[21:24], float)
    x, y = float(a[24]), float(a[25])
    m = np.eye(4)
    if kind == "rotate":
        n = ax / np.linalg.norm(ax); t = x * scale
        K = np.array([[0, -n[2], n[1]], [n[2], 0, -n[0]], [-n[1], n[0], 0]])
        m[:3, :3] = np.eye(3) + np.sin(t) * K + (1 - np.cos(t)) * K @ K
    else:
        m[:3, 3] = x * scale * ax + y * scale * ay
    print(" ".join("%.9g" % v for v in (rest @ m).T.ravel()))
)PY";
// Each case sets one input, draws, and keeps the node's matrix; then it releases the input and
// checks that the part is back at rest. Python computes all the expected matrices in a single run
// at the end.
TEST_F(ControllerScene, MovingPartsFollowPressesAndAxesAsNumpy)
{
    std::shared_ptr<Tool> tool = PrimaryTool(1);
    ASSERT_NE(tool, nullptr);
    DefaultToolScene* scene = tool->GetComponent<DefaultToolScene>();
    const std::vector<MovingPart>& parts = scene->GetModel().movingParts;
    // Finds a part by node name. A missing name is recorded as a failure, and the first part is
    // returned so that the function still has a reference to give back.
    auto find = [&](const std::string& name) -> const MovingPart& {
        for (const MovingPart& part : parts)
            if (part.nodeName == name)
                return part;
        ADD_FAILURE() << name;
        return parts.front();
    };
    ToolRouter router(tool);
    QX::Camera camera = MakeCamera();
    PrepareTarget();
    const struct
    {
        const char* node;
        int button;  // -1: the stick's axis 0
        bool press;  // else touch only
        // The input value given to the script, which multiplies it by the part's scale. A pressed
        // button counts as 1, a button that is only touched as 0, and the stick passes both of its
        // axis values.
        float x, y;
    } cases[] = {
        {"trigger", QX::VR::BUTTON_TRIGGER, true, 1.0f, 0.0f},
        {"trigger", QX::VR::BUTTON_TRIGGER, false, 0.0f, 0.0f},
        {"grip", QX::VR::BUTTON_GRIP, true, 1.0f, 0.0f},
        {"menu_button", QX::VR::BUTTON_MENU, true, 1.0f, 0.0f},
        {"stick", -1, false, 0.5f, -0.75f},
    };
    const int hand = VRScript::HAND_RIGHT;
    std::vector<std::string> expectationArgs;
    std::vector<glm::mat4> drawn;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.node) + (c.press ? " pressed" : " touched"));
        if (c.button >= 0)
        {
            // A press case sets both touch and press. The trigger case that only touches has to
            // leave the part unmoved.
            m_vr->SetTouched(hand, c.button, true);
            if (c.press)
                m_vr->SetPressed(hand, c.button, true);
        }
        else
        {
            m_vr->SetAxis(hand, 0, c.x, c.y);
        }
        // Order matters: Update takes over the scripted input, PollEvents passes the resulting
        // events to the tool through the router, and the Draw below poses the parts.
        m_vr->Update(1.0f / 90.0f);
        m_vr->PollEvents(&router);
        QX::RenderList list;
        scene->Draw(list, camera);
        const MovingPart& part = find(c.node);
        ASSERT_NE(part.node, nullptr);
        // Copied by value, because the draw after the release writes the rest matrix back into the
        // same node.
        const glm::mat4 local = part.node->m_localMatrices.front();
        // Builds the 26 arguments the script expects per part: 16 for the rest matrix, the kind,
        // the scale, three for each of the two axes, and x and y. Adding or removing a value
        // shifts every later part.
        for (const std::string& word : Words(Numbers(&part.restMatrix[0][0], 16) + " " +
                                             (part.transform == MOVING_PART_ROTATE ? "rotate " : "translate ") +
                                             Numbers(&part.scale, 1) + " " + Numbers(&part.axis[0], 3) + " " +
                                             Numbers(&part.axisY[0], 3) + " " + std::to_string(c.x) + " " +
                                             std::to_string(c.y)))
            expectationArgs.push_back(word);
        drawn.push_back(local);
        if (!c.press && c.button >= 0)
            EXPECT_EQ(local, part.restMatrix);
        else
            EXPECT_NE(local, part.restMatrix);
        // Back at rest.
        if (c.button >= 0)
        {
            m_vr->SetPressed(hand, c.button, false);
            m_vr->SetTouched(hand, c.button, false);
        }
        else
        {
            m_vr->SetAxis(hand, 0, 0.0f, 0.0f);
        }
        // A second frame with the input released, so the draw that follows has to undo the
        // movement.
        m_vr->Update(1.0f / 90.0f);
        m_vr->PollEvents(&router);
        scene->Draw(list, camera);
        // Exact equality: the part has to return to restMatrix itself. Motion added to the current
        // matrix frame after frame would leave rounding errors and fail here.
        EXPECT_EQ(part.node->m_localMatrices.front(), part.restMatrix);
    }
    // Touches and presses went on to the other components, but for the
    // menu button's press and release, which the menu action takes.
    EXPECT_EQ(router.handled, 2);

    const OrvTest::ProcessResult expected = OrvTest::RunPython(kPartScript, expectationArgs);
    ASSERT_EQ(expected.exitCode, 0);
    const std::vector<std::string> lines = OrvTest::SplitLines(expected.output);
    // The script prints one line per case, and this check must hold before lines[i], drawn[i] and
    // cases[i] are matched by index.
    ASSERT_EQ(lines.size(), drawn.size());
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const std::vector<std::string> numbers = Words(lines[i]);
        ASSERT_EQ(numbers.size(), 16u);
        // The script prints columns one after another and glm indexes by column first, so number k
        // belongs to column k / 4 and row k % 4. For k = 7 that is column 1, row 3.
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(drawn[i][k / 4][k % 4], std::stof(numbers[k]), 1e-6f) << cases[i].node << " " << k;
    }
}

// Parts that name no button, an axis past the controller's list, no input
// or no node of the model stay at rest; "Rotate" (not "rotate") translates;
// "axis1" follows the second axis. The same scene with a model that cannot
// be loaded.
const char* const kOddParts = R"(<component class="DefaultToolScene"><handlePrimary>
<parameter name="oculusModelRight" value="models/Controllers/OculusRight.bdae" type="string"/>
<MovingParts>
<part><parameter name="node" value="trigger" type="string"/><parameter name="scale" value="0.5" type="float"/>
<parameter name="transformType" value="translate" type="string"/><parameter name="input" value="buttonX" type="string"/>
<parameter name="axis" value="1 0 0" type="vec3"/></part>
<part><parameter name="node" value="grip" type="string"/><parameter name="scale" value="0.5" type="float"/>
<parameter name="transformType" value="translate" type="string"/><parameter name="input" value="axis9" type="string"/>
<parameter name="axis" value="1 0 0" type="vec3"/></part>
<part><parameter name="node" value="trackpad" type="string"/><parameter name="scale" value="0.5" type="float"/>
<parameter name="transformType" value="translate" type="string"/><parameter name="input" value="button" type="string"/>
<parameter name="axis" value="1 0 0" type="vec3"/></part>
<part><parameter name="node" value="nosuch" type="string"/><parameter name="scale" value="0.5" type="float"/>
<parameter name="input" value="buttonTrigger" type="string"/><parameter name="axis" value="1 0 0" type="vec3"/></part>
<part><parameter name="node" value="menu_button" type="string"/><parameter name="scale" value="0.5" type="float"/>
<parameter name="transformType" value="Rotate" type="string"/><parameter name="input" value="buttonMenu" type="string"/>
<parameter name="axis" value="0 1 0" type="vec3"/></part>
<part><parameter name="node" value="stick" type="string"/><parameter name="scale" value="0.25" type="float"/>
<parameter name="transformType" value="translate" type="string"/><parameter name="input" value="axis1" type="string"/>
<parameter name="axis_x" value="1 0 0" type="vec3"/><parameter name="axis_y" value="0 0 1" type="vec3"/></part>
</MovingParts><node_to_hide name="nosuch"/><node_to_hide name="display"/></handlePrimary></component>)";

TEST_F(ControllerScene, PartsWithoutUsableInputStayAtRestAndMissingModelsDrawNothing)
{
    // Called for its side effects: it sets the headset type and the hand's pose. The tool under
    // test is built by hand below, from the XML above.
    ASSERT_NE(PrimaryTool(1), nullptr);
    auto tool = std::make_shared<Tool>(m_core, "odd");
    // Create attaches the component to the tool, which is why GetComponent finds it on the next
    // line.
    ToolchainClassRegistry::Create(tool.get(), "DefaultToolScene");
    DefaultToolScene* scene = tool->GetComponent<DefaultToolScene>();
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(kOddParts));
    // The parameters and the primary flag must be set before EnsureInitialized, which loads the
    // model they select: the right-hand file from the handlePrimary block.
    scene->ReadParameters(document.child("component"));
    tool->SetPrimary(true);
    tool->EnsureInitialized();
    ASSERT_NE(scene->GetHandle(), nullptr);
    tool->SetController(m_vr->GetHand(VRScript::HAND_RIGHT));
    // The block asks for two nodes to be hidden. "nosuch" is not in the model and must not stop
    // "display" after it from being hidden.
    EXPECT_FALSE(scene->GetHandle()->FindNode("display")->m_visible);
    // Every button is touched and pressed, so a part that stays at rest does so because its input
    // names nothing usable, not because the input was idle.
    for (int button = 0; button < 6; ++button)
    {
        m_vr->SetTouched(VRScript::HAND_RIGHT, button, true);
        m_vr->SetPressed(VRScript::HAND_RIGHT, button, true);
    }
    // Axis 1 gets (0.5, -1) and the other axes (1, 1), so a part that followed the wrong axis
    // would end up in a different place.
    for (int axis = 0; axis < 5; ++axis)
        m_vr->SetAxis(VRScript::HAND_RIGHT, axis, axis == 1 ? 0.5f : 1.0f, axis == 1 ? -1.0f : 1.0f);
    m_vr->Update(1.0f / 90.0f);
    QX::Camera camera = MakeCamera();
    PrepareTarget();
    QX::RenderList list;
    // No events are polled in this test. The parts that do move show that Draw reads buttons and
    // axes from the controller's current state.
    scene->Draw(list, camera);
    const std::vector<MovingPart>& parts = scene->GetModel().movingParts;
    // Parts with unusable settings stay in the list, in the order of the XML, so the indices below
    // match the order of the part elements.
    ASSERT_EQ(parts.size(), 6u);
    for (int i : {0, 1, 2})
    {
        ASSERT_NE(parts[i].node, nullptr);
        EXPECT_EQ(parts[i].node->m_localMatrices.front(), parts[i].restMatrix) << parts[i].nodeName;
    }
    // A part whose node is not in the model keeps a null node, and drawing has to pass over it.
    EXPECT_EQ(parts[3].node, nullptr);
    EXPECT_EQ(parts[4].transform, MOVING_PART_TRANSLATE);
    // The pressed button counts as 1, so the scale of 0.5 along (0, 1, 0) moves the part by 0.5 in
    // y.
    EXPECT_EQ(glm::vec3(parts[4].node->m_localMatrices.front()[3]),
              glm::vec3(parts[4].restMatrix[3]) + glm::vec3(0.0f, 0.5f, 0.0f));
    EXPECT_EQ(parts[5].axisIndex, 1);
    const glm::vec3 moved = glm::vec3(parts[5].node->m_localMatrices.front()[3]) - glm::vec3(parts[5].restMatrix[3]);
    // With x = 0.5, y = -1 and scale 0.25, the stick moves 0.5 * 0.25 = 0.125 along axis_x, which
    // is x, and -1 * 0.25 = -0.25 along axis_y, which is z.
    EXPECT_NEAR(moved.x, 0.125f, 1e-6f);
    EXPECT_NEAR(moved.z, -0.25f, 1e-6f);

    // A model that does not load, or a name that leaves the resources,
    // leaves no root, and drawing shows no controller.
    for (const char* file : {"models/Controllers/Missing.bdae", "../Toolchain.xml", "/etc/passwd", ""})
    {
        SCOPED_TRACE(file);
        std::string text = kOddParts;
        // Only the model's path changes; the rest of the description stays the same, so a null
        // root can be put down to the file name.
        text.replace(text.find("models/Controllers/OculusRight.bdae"), std::strlen("models/Controllers/OculusRight.bdae"),
                     file);
        ASSERT_TRUE(document.load_string(text.c_str()));
        auto other = std::make_shared<Tool>(m_core, "missing");
        ToolchainClassRegistry::Create(other.get(), "DefaultToolScene");
        DefaultToolScene* missing = other->GetComponent<DefaultToolScene>();
        missing->ReadParameters(document.child("component"));
        other->SetPrimary(true);
        other->SetController(m_vr->GetHand(VRScript::HAND_RIGHT));
        other->EnsureInitialized();
        EXPECT_EQ(missing->GetHandle(), nullptr);
        PrepareTarget();
        // Highlighting is switched on so that the highlight pass, too, has to cope with a tool
        // that has no model.
        missing->SetHighlighted(true);
        missing->Draw(list, camera);
        glFinish();
        const OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
        // Counts the pixels that differ from the clear colour; a single one fails the test.
        int drawn = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                drawn += (pixels.At(x, y, 0) == 255 && pixels.At(x, y, 1) == 0 && pixels.At(x, y, 2) == 255) ? 0 : 1;
        EXPECT_EQ(drawn, 0);
    }
}

// Each step changes one button's touch and keeps the others as they were. The trigger is touched
// and released while the touchpad is still held, and the grip stays touched to the end, so the pip
// must depend on the touchpad alone.
TEST_F(ControllerScene, TrackPipShowsExactlyWhileTheTouchpadIsTouched)
{
    std::shared_ptr<Tool> tool = PrimaryTool(1);
    ASSERT_NE(tool, nullptr);
    DefaultToolScene* scene = tool->GetComponent<DefaultToolScene>();
    // This pointer belongs to the loaded model. The check after the reload at the end asks the
    // scene for the pip again instead of using it.
    QX::SceneNode* pip = scene->GetModel().trackPip;
    ASSERT_NE(pip, nullptr);
    ToolRouter router(tool);
    QX::Camera camera = MakeCamera();
    PrepareTarget();
    const int hand = VRScript::HAND_RIGHT;
    const struct
    {
        int button;
        bool touched;
        bool shown;
    } steps[] = {
        {QX::VR::BUTTON_TOUCHPAD, true, true},   {QX::VR::BUTTON_TRIGGER, true, true},
        {QX::VR::BUTTON_TRIGGER, false, true},   {QX::VR::BUTTON_TOUCHPAD, false, false},
        {QX::VR::BUTTON_GRIP, true, false},      {QX::VR::BUTTON_TOUCHPAD, true, true},
    };
    for (const auto& step : steps)
    {
        m_vr->SetTouched(hand, step.button, step.touched);
        m_vr->Update(1.0f / 90.0f);
        m_vr->PollEvents(&router);
        QX::RenderList list;
        scene->Draw(list, camera);
        EXPECT_EQ(pip->m_visible, step.shown) << step.button << " " << step.touched;
        // The pip is switched through both flags together, so visible and enabled must agree after
        // every step.
        EXPECT_EQ(pip->m_enabled, step.shown);
    }
    // The scene follows touches without taking them, so the tool's other components still receive
    // them.
    EXPECT_EQ(router.handled, 0);
    // A new load starts untouched.
    tool->SetNeedsInitialization(true);
    // The touchpad is still touched on the device at this point, yet the pip must be hidden after
    // the reload. The scene has to keep its own record of touch events and start it empty, not ask
    // the device.
    tool->EnsureInitialized();
    QX::RenderList list;
    scene->Draw(list, camera);
    EXPECT_FALSE(scene->GetModel().trackPip->m_visible);
}

// Holds the GL state that the highlight test compares: depth function, depth test, depth writes,
// face culling and the current program. State not listed here can change without the comparison
// noticing.
struct GLStateSnapshot
{
    GLint depthFunction = 0;
    GLboolean cull = GL_FALSE;
    GLboolean depthMask = GL_FALSE;
    GLint program = 0;
    GLboolean depthTest = GL_FALSE;

    static GLStateSnapshot Take()
    {
        GLStateSnapshot s;
        glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunction);
        s.cull = glIsEnabled(GL_CULL_FACE);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthMask);
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        s.depthTest = glIsEnabled(GL_DEPTH_TEST);
        return s;
    }
    bool operator==(const GLStateSnapshot& o) const
    {
        return depthFunction == o.depthFunction && cull == o.cull && depthMask == o.depthMask && program == o.program &&
               depthTest == o.depthTest;
    }
};

// A green quad over the whole view, nearer than anything else.
void DrawNearQuad()
{
    // The quad is drawn by the fixed pipeline, which needs program 0.
    glUseProgram(0);
    // The engine keeps its own record of the current program, which the direct GL call above does
    // not update. The record is set to an id that no real program should have, so that the next
    // shader is bound again instead of being taken as already current.
    QX::s_currentProgram = 0xFFFFFFFFu;
    glMatrixMode(GL_PROJECTION);
    // With both matrices at identity, the vertices are already in clip space. A z of -0.999 gives
    // a window depth of 0.0005, while a point 0.5 in front of the test camera lies at about 0.90.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    glBegin(GL_QUADS);
    glVertex3f(-1.0f, -1.0f, -0.999f);
    glVertex3f(1.0f, -1.0f, -0.999f);
    glVertex3f(1.0f, 1.0f, -0.999f);
    glVertex3f(-1.0f, 1.0f, -0.999f);
    glEnd();
}

TEST_F(ControllerScene, HighlightCoversNearerGeometryAndItsAbsenceLeavesGLAlone)
{
    std::shared_ptr<Tool> tool = PrimaryTool(1);
    ASSERT_NE(tool, nullptr);
    DefaultToolScene* scene = tool->GetComponent<DefaultToolScene>();
    // Without the highlight program the second half of the test would have nothing to draw with,
    // so this is required first.
    ASSERT_NE(scene->GetHighlightProgram(), nullptr);
    QX::Camera camera = MakeCamera();

    QX::RenderList list;
    // Not highlighted: the pass is skipped, GL as it was, no highlight colour.
    scene->SetHighlighted(false);
    PrepareTarget();
    // These three settings differ from what PrepareTarget leaves or are uncommon for drawing. A
    // skipped pass that still set or reset them would show up in the second snapshot.
    glDepthFunc(GL_GREATER);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    const GLStateSnapshot before = GLStateSnapshot::Take();
    // Calls the controller step and the highlight step one by one, so the snapshots enclose just
    // these two. The cast is needed because GetModel returns a const reference and DrawController
    // takes a mutable one.
    scene->DrawController(const_cast<ControllerModel&>(scene->GetModel()), tool->GetController(), list);
    EXPECT_FALSE(scene->IsHighlightQueued());
    scene->DrawHighlight(camera);
    EXPECT_TRUE(before == GLStateSnapshot::Take());
    // Drops what DrawController put in the list, so the full Draw below does not show it twice.
    // PrepareTarget then replaces the odd GL state with the normal one.
    list.Clear();
    PrepareTarget();
    scene->Draw(list, camera);
    glFinish();
    OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
    int drawn = 0;
    int highlight = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const int r = pixels.At(x, y, 0), g = pixels.At(x, y, 1), b = pixels.At(x, y, 2);
            drawn += (r == 255 && g == 0 && b == 255) ? 0 : 1;
            // The highlight colour (1.0, 0.6, 0.02) is stored as 255, 0.6 * 255 = 153 and 0.02 *
            // 255 = 5.1, rounded to 5. One step either way is allowed for rounding.
            highlight += (r == 255 && std::abs(g - 153) <= 1 && std::abs(b - 5) <= 1) ? 1 : 0;
        }
    // Shows that the controller was really drawn, so the absence of highlight pixels below means
    // something.
    EXPECT_GT(drawn, 500);
    EXPECT_EQ(highlight, 0);

    // Highlighted: the body in (1.0, 0.6, 0.02) over the quad; nothing else
    // of the controller gets through it.
    PrepareTarget();
    // Drawn after the clear and before the controller, so its depths are already in the buffer and
    // hide anything that uses the normal depth test.
    DrawNearQuad();
    scene->SetHighlighted(true);
    scene->Draw(list, camera);
    glFinish();
    pixels = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
    // The highlight writes the body's front depths, so parts standing on the
    // body (buttons, stick) are drawn over it; nothing of the controller
    // shows away from the body's outline.
    auto lit = [&pixels](int x, int y) {
        return pixels.At(x, y, 0) == 255 && std::abs(pixels.At(x, y, 1) - 153) <= 1 &&
               std::abs(pixels.At(x, y, 2) - 5) <= 1;
    };
    highlight = 0;
    // Every pixel falls into one of three groups: highlight colour, untouched green of the quad,
    // or other. Those in the last group that have no highlight pixel close by are also counted in
    // away.
    int other = 0;
    int away = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            if (lit(x, y))
            {
                ++highlight;
                continue;
            }
            if (pixels.At(x, y, 0) == 0 && pixels.At(x, y, 1) == 255 && pixels.At(x, y, 2) == 0)
                continue;
            ++other;
            bool near = false;
            // Searches the 9 by 9 square around the pixel and stops at the first highlight pixel.
            // The range tests come before the call to lit, so pixels outside the picture are never
            // read.
            for (int dy = -4; dy <= 4 && !near; ++dy)
                for (int dx = -4; dx <= 4 && !near; ++dx)
                    near = x + dx >= 0 && x + dx < kWidth && y + dy >= 0 && y + dy < kHeight && lit(x + dx, y + dy);
            away += near ? 0 : 1;
        }
    EXPECT_GT(highlight, 500);
    // Bounds how much may show over the highlight: with 2000 highlight pixels, fewer than 400
    // others are allowed.
    EXPECT_GT(highlight, 5 * other);
    EXPECT_EQ(away, 0);
}

// numpy's P + T - 0.07 Z through the world transform (a turn about z and an
// offset).
const char* const kTipScript = R"PY(
import sys
import numpy as np
P = np.array(sys.argv[1:4], float)
M = np.array(sys.argv[4:20], float).reshape(4, 4).T
angle = float(sys.argv[20]); offset = np.array(sys.argv[21:24], float)
c, s = np.cos(angle), np.sin(angle)
Rz = np.array([[c, -s, 0], [s, c, 0], [0, 0, 1]])
local = P + M[:3, 3] - 0.07 * M[:3, 2]
print(" ".join("%.9g" % v for v in Rz @ local + offset))
)PY";

TEST_F(ControllerScene, ControllerTipAsNumpyAndOriginWithoutProject)
{
    QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
    // The turn and offset differ from those of the silhouette test and are set before the tip is
    // asked for, so the result must include the world transform.
    const float angle = -0.8f;
    const glm::vec3 offset(0.4f, 0.1f, -0.2f);
    world->SetAngle(angle);
    world->SetPosition(offset);
    std::shared_ptr<Tool> tool = PrimaryTool(1);
    ASSERT_NE(tool, nullptr);
    // Held as the base class, so the tip is asked for through the ToolComponent interface.
    ToolComponent* scene = tool->GetComponent<DefaultToolScene>();
    const VRHandControllerPtr& hand = tool->GetController();
    // A named copy whose 16 floats can be passed by address. Its fourth column is the T of the
    // formula above and its third column is Z.
    glm::mat4 pose = hand->GetOrientation();
    const glm::vec3 tip = scene->GetControllerTip(hand);
    // Passes 23 numbers in the order the script reads them: position (3), matrix (16), angle (1)
    // and offset (3).
    const OrvTest::ProcessResult expected =
        OrvTest::RunPython(kTipScript, Words(Numbers(&hand->GetPosition()[0], 3) + " " + Numbers(&pose[0][0], 16) +
                                             " " + Numbers(&angle, 1) + " " + Numbers(&offset[0], 3)));
    ASSERT_EQ(expected.exitCode, 0);
    const std::vector<std::string> numbers = Words(expected.output);
    ASSERT_EQ(numbers.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(tip[i], std::stof(numbers[i]), 1e-5f) << i;
    // Without a controller there is no pose to start from, and the tip is the origin, even though
    // the world transform still has an offset.
    EXPECT_EQ(scene->GetControllerTip(nullptr), glm::vec3(0.0f));
    // Precondition of the next line: with no project open there is no project space to convert
    // into, so the origin is expected even for a valid hand.
    EXPECT_EQ(m_core->GetCurrentProject(), nullptr);
    EXPECT_EQ(scene->GetControllerTipInProject(hand), glm::vec3(0.0f));
}
} // namespace
