// The skeleton tracing tool: the image analysis of assisted tracing against
// a numpy reference, and the tool in a running engine with the scripted
// headset (Xvfb) on a converted 64^3 volume holding a bright tube along x:
// nodes placed, joined, moved and erased by hand with their records read
// back by plyvel, the radius dial, a node snapped onto the tube's axis, and
// linking over counting points against networkx, with the calculation's
// thread and the path jobs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/ovapplication.h"
#include "foundation/swcmanager/swcmanager.h"
#include "handsession.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/swctool/swcsnap.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/components/swctool/swctoolscene.h"

namespace
{
using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;
using QX::VR::BUTTON_GRIP;
using QX::VR::BUTTON_TOUCHPAD;
using QX::VR::BUTTON_TRIGGER;

const std::string kStoreScript = std::string(ORV_ANNOTATION_SCRIPTS) + "/annotationstore.py";

std::vector<double> Numbers(const std::string& text)
{
    std::istringstream in(text);
    std::vector<double> values;
    std::string word;
    while (in >> word)
        values.push_back(word == "nan" ? std::nan("") : std::stod(word));
    return values;
}

// ---------------------------------------------------------------- image analysis

// The image steps written from their description, in numpy: centroid by
// the fourth power, one-pixel rings, their median levels, the radius.
const char kSnapReference[] = R"PY(
import sys
import numpy as np
np.seterr(all='ignore')
S = 512

def analyse(img):
    v = img.astype(np.int64)
    w = v ** 4
    a = int(w.sum())
    if a == 0:
        return 256, 256, 5.0
    rows, cols = np.mgrid[0:S, 0:S]
    cx = int((w * cols).sum()) // a
    cy = int((w * rows).sum()) // a
    d = np.sqrt(((cols - cx) ** 2 + (rows - cy) ** 2).astype(np.float32)).astype(np.int64)
    weights = np.zeros(S)
    for j in range(1, S):
        vals = v[d == j]
        n = len(vals)
        if n // j < 2:
            continue
        run = np.cumsum(np.bincount(vals, minlength=256)[1:])
        m = 0
        for i in range(2, 255):
            if run[i - 1] > n // 2:
                m = i
                break
        weights[j] = float(m) ** 4
    t = sum(j * weights[j] for j in range(S))
    inv = np.float64(1.0) / np.float64(t)
    h = np.float32(0)
    for j in range(1, S):
        h = np.float32(h + np.float32(j ** 3) * np.float32(weights[j] * inv))
    return cx, cy, float(np.sqrt(np.float32(2) * h))

def disc(cx, cy, r, value, falloff=0.0):
    rows, cols = np.mgrid[0:S, 0:S]
    d = np.sqrt((cols - cx) ** 2 + (rows - cy) ** 2)
    img = np.where(d <= r, value, 0).astype(np.float64)
    if falloff > 0:
        img = np.maximum(img, value * np.exp(-np.maximum(d - r, 0) ** 2 / falloff ** 2))
    return np.clip(img, 0, 255).astype(np.uint8)

cases = [
    disc(384, 128, 20, 200),
    np.full((S, S), 255, np.uint8),
    np.zeros((S, S), np.uint8),
    disc(256, 256, 4, 180),
    disc(256, 256, 25, 180),
    disc(200, 300, 60, 120),
    disc(300, 180, 12, 230, falloff=6.0),
    disc(500, 20, 30, 150),
]
with open(sys.argv[1], 'wb') as f:
    for img in cases:
        f.write(img.tobytes())
for img in cases:
    print('%d %d %r' % analyse(img))
)PY";

TEST(SWCSnapImage, MatchesTheNumpyReference)
{
    const std::string folder = OrvTest::MakeScratchDir("swcsnap");
    const std::string images = folder + "/images.raw";
    const OrvTest::ProcessResult reference = OrvTest::RunPython(kSnapReference, {images});
    ASSERT_EQ(reference.exitCode, 0) << reference.output;
    const std::vector<double> expected = Numbers(reference.output);
    const size_t side = SWCSnapImage::kSide;
    std::ifstream in(images, std::ios::binary);
    std::vector<uint8_t> image(side * side);
    SWCSnapImage snap;
    size_t cases = 0;
    while (in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size())))
    {
        ASSERT_LT(cases * 3 + 2, expected.size());
        const SWCSnapImage::Result got = snap.Analyse(image.data());
        EXPECT_EQ(got.cx, static_cast<int>(expected[cases * 3])) << "case " << cases;
        EXPECT_EQ(got.cy, static_cast<int>(expected[cases * 3 + 1])) << "case " << cases;
        const double radius = expected[cases * 3 + 2];
        if (std::isnan(radius))
            EXPECT_TRUE(std::isnan(got.radiusPixels)) << "case " << cases << ": " << got.radiusPixels;
        else
            EXPECT_NEAR(got.radiusPixels, radius, 1e-3 * std::max(1.0, radius)) << "case " << cases;
        ++cases;
    }
    ASSERT_EQ(cases * 3, expected.size());

    // The disc at column 384, row 128 lies a quarter of the patch to +X and
    // a quarter ahead; a full image is centred; an empty one gives the centre
    // and 5 pixels; discs give about their radius.
    EXPECT_EQ(expected[0] / 512.0 - 0.5, 0.25);
    EXPECT_EQ(-expected[1] / 512.0, -0.25);
    EXPECT_NEAR(expected[2], 20.0, 1.5);
    EXPECT_EQ(expected[3], 255.0);
    EXPECT_EQ(expected[4], 255.0);
    EXPECT_EQ(expected[6], 256.0);
    EXPECT_EQ(expected[7], 256.0);
    EXPECT_EQ(expected[8], 5.0);
    EXPECT_NEAR(expected[14], 25.0, 1.5);
    EXPECT_NEAR(expected[17], 60.0, 2.0);
}

TEST(SWCToolTypes, TheFirstTypeIdOfTheTypeList)
{
    const struct
    {
        const char* types;
        int id;
        bool logged;
    } cases[] = {
        {"0:Undefined;1:Soma", 0, false},
        {"3:Basal Dendrite;4:Apical", 3, false},
        {"12", 12, false},
        {"x:soma", 0, true},
        {"", 0, true},
        {"99999999999:big", 0, true},
    };
    for (const auto& c : cases)
    {
        OrvTest::LogCapture log;
        EXPECT_EQ(SWCToolLogic::FirstTypeId(c.types), c.id) << c.types;
        EXPECT_EQ(log.Text().find("swcTypes") != std::string::npos, c.logged) << c.types << ": " << log.Text();
    }
}

// ---------------------------------------------------------------- sessions

glm::vec3 RuntimeFromTracked(const glm::vec3& tracked)
{
    return glm::vec3(tracked.x, tracked.z, -tracked.y);
}

// The tool in a running engine on a converted 64^3 volume with a tube of
// value 200 and radius 6 voxels along x through the centre, 5 mm voxels in
// front of the right hand. Counting points, when given, are imported before
// the project opens.
class SWCSession : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* name : {"primaryRadialMenuTouchpadMode", "secondaryRadialMenuTouchpadMode"})
            ConfigManager::SetBoolVariable(name, true);
        m_folder = OrvTest::MakeScratchDir("swctool");
        m_name = std::filesystem::path(m_folder).filename().string();
        const std::string input = m_folder + "/" + m_name + ".tif";
        const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:64, 0:64, 0:64]
tube = (y - 31.5) ** 2 + (z - 31.5) ** 2 <= 36
tifffile.imwrite(sys.argv[1], np.where(tube, 200, 0).astype(np.uint8))
)",
                                                               {input});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        m_orv = m_folder + "/out/" + m_name + ".orv";
        const OrvTest::ProcessResult converted = OrvTest::RunCommand(
            OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(input) + " -o " +
            OrvTest::ShellQuote(m_orv) + " 2>&1");
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
    }
    void TearDown() override
    {
        for (const char* name : {"primaryRadialMenuTouchpadMode", "secondaryRadialMenuTouchpadMode", "lockRadiusR",
                                 "lockRadiusL"})
            ConfigManager::SetBoolVariable(name, false);
        ConfigManager::SetIntVariable("assistedTracingCh.R", 0);
        ConfigManager::SetFloatVariable("patchSizeR", m_patchSize);
        HandTest::HandSession::TearDown();
    }
    // Imports counting points (project frame) through the command line.
    void ImportCounts(const std::vector<glm::vec3>& points)
    {
        std::ostringstream csv;
        csv << "color,x,y,z\n";
        for (const glm::vec3& p : points)
            csv << "Red," << p.x << "," << p.y << "," << p.z << "\n";
        const std::string file = m_folder + "/counts.csv";
        std::ofstream(file) << csv.str();
        const OrvTest::ProcessResult imported =
            OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " annotations " + OrvTest::ShellQuote(m_orv) +
                                " import counts " + OrvTest::ShellQuote(file) + " 2>&1");
        ASSERT_EQ(imported.exitCode, 0) << imported.output;
    }
    void Open(float scale = 0.005f)
    {
        ASSERT_NO_FATAL_FAILURE(OpenInRuntimeRoom(m_orv, 2));
        m_project = m_core->GetCurrentProject();
        ASSERT_NE(m_project, nullptr);
        m_swc = m_project->GetSWCManager();
        ASSERT_NE(m_swc, nullptr);
        ITransformation* transformation = m_project->GetTransformation();
        transformation->SetScale(scale);
        transformation->SetRotation(glm::mat4(1.0f));
        transformation->SetPosition(glm::vec3(0.2f, 0.3f, 1.2f));
        m_menus->SetTool(true, "SWCTool");
        Steps(2);
        ASSERT_EQ(ActiveTool()->GetName(), "SWCTool");
        m_logic = ActiveTool()->GetComponent<SWCToolLogic>();
        m_scene = ActiveTool()->GetComponent<SWCToolScene>();
        ASSERT_NE(m_logic, nullptr);
        ASSERT_NE(m_scene, nullptr);
        m_controller = std::dynamic_pointer_cast<ScriptedController>(m_vr->GetHand(HAND_RIGHT));
        ASSERT_NE(m_controller, nullptr);
        m_patchSize = ConfigManager::GetFloatVariable("patchSizeR");
        Orient(HandTest::FacingBack());
    }
    // The hand's orientation; the tip's offset from the hand is measured.
    void Orient(const glm::quat& orientation)
    {
        m_orientation = orientation;
        Pose(HAND_RIGHT, m_hand, orientation);
        Step(0.0305f);
        m_tipOffset = m_logic->GetControllerTip(m_controller) - m_controller->GetPosition();
    }
    glm::vec3 World(const glm::vec3& project) const
    {
        return glm::vec3(m_project->GetTransformation()->GetCorrectedTransform() * glm::vec4(project, 1.0f));
    }
    // The tip at a point of the project, one frame.
    void TipAt(const glm::vec3& project)
    {
        Pose(HAND_RIGHT, RuntimeFromTracked(World(project) - m_tipOffset), m_orientation);
        Step(0.0305f);
        ASSERT_LT(glm::distance(m_logic->GetControllerTipInProject(m_controller), project), 1e-2f);
    }
    void Trigger(bool pressed)
    {
        Press(HAND_RIGHT, BUTTON_TRIGGER, pressed);
        Step(0.0305f);
    }
    // A touchpad click towards a radial direction, as a person picks it.
    void Radial(int direction)
    {
        const glm::vec2 stick = RadialDirectionVector2D(direction);
        Press(HAND_RIGHT, BUTTON_TOUCHPAD, true);
        Steps(1);
        Stick(HAND_RIGHT, stick.x, stick.y);
        Steps(1);
        Press(HAND_RIGHT, BUTTON_TOUCHPAD, false);
        Steps(1);
        Stick(HAND_RIGHT, 0.0f, 0.0f);
        Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
        Steps(1);
    }
    std::string Label(int direction) const
    {
        RadialMenuComponent* menu = ActiveTool()->GetComponent<RadialMenuComponent>();
        return menu ? menu->GetLabel(direction) : std::string();
    }
    std::string HudText() const
    {
        const GUILabel* label = dynamic_cast<GUILabel*>(m_core->GetHUD()->GetRoot()->FindElement("HudText"));
        return label ? label->m_text : std::string();
    }
    std::string StorePath() const
    {
        const auto ovk = m_project->GetProjectFile().GetPathToOvkFile();
        return ovk.parent_path().string() + "/" + ovk.stem().string() + ".ovm";
    }
    // Closes the project and runs python on its store: `kv` holds every
    // record, `vertices` the decoded skeleton vertices by id (id, x, y, z,
    // radius, visited, type) and `edges` the (parent, child) pairs.
    std::string CheckStore(const std::string& checks, const std::vector<std::string>& args = {})
    {
        const std::string store = StorePath();
        m_core->CloseProjects();
        m_project = nullptr;
        std::vector<std::string> argv = {store, OrvTest::MakeScratchDir("swcstore")};
        argv.insert(argv.end(), args.begin(), args.end());
        const OrvTest::ProcessResult r = OrvTest::RunPython(OrvTest::ReadFile(kStoreScript) + R"PY(
unpack_archive(sys.argv[1], sys.argv[2])
kv = Store(sys.argv[2]).kv
vertices = {}
edges = set()
for key, value in kv.items():
    if key.startswith(b'default::swcVertices::'):
        v = struct.unpack('<qdddfBi', value)
        vertices[v[0]] = v
    elif key.startswith(b'default::edge::'):
        edges.add(struct.unpack('<qq', value))
)PY" + checks,
                                                            argv);
        return r.output;
    }

    std::string m_folder;
    std::string m_name;
    std::string m_orv;
    VoxelProject* m_project = nullptr;
    SWCManager* m_swc = nullptr;
    SWCToolLogic* m_logic = nullptr;
    SWCToolScene* m_scene = nullptr;
    std::shared_ptr<ScriptedController> m_controller;
    glm::quat m_orientation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    glm::vec3 m_tipOffset = glm::vec3(0.0f);
    float m_patchSize = 32.0f;
};

std::string Vec(const glm::vec3& v)
{
    std::ostringstream out;
    out.precision(9);
    out << v.x << "," << v.y << "," << v.z;
    return out.str();
}

TEST_F(SWCSession, ThreePressesChainThreeNodesAtTheTipWithTheDialRadius)
{
    Open();
    ASSERT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_IDLE);
    // The dial starts at step 7, and the first node gets it.
    EXPECT_EQ(m_scene->GetRadiusStep(), 7);
    const std::vector<glm::vec3> points = {{-20.0f, 5.0f, 3.0f}, {-10.0f, 8.0f, 4.5f}, {2.0f, 6.0f, -7.0f}};
    std::vector<int> modes;
    for (const glm::vec3& p : points)
    {
        TipAt(p);
        Trigger(true);
        modes.push_back(m_logic->GetMode());
        Trigger(false);
    }
    EXPECT_EQ(modes, (std::vector<int>{3, 3, 3}));
    // A hold of a second in mode 3 ends the segment: mode 1 (a node is under
    // the tip), then 0 once the tip leaves.
    Trigger(true);
    Steps(34);
    EXPECT_EQ(m_logic->GetCurrentNode(), -1);
    Trigger(false);
    TipAt({20.0f, -20.0f, 20.0f});
    Steps(1);
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_IDLE);

    // Stored in voxels (unit voxel size), radius 7 x 0.003 world units over
    // the project's 0.005 scale.
    std::ostringstream args;
    for (const glm::vec3& p : points)
        args << Vec(p) << ";";
    EXPECT_EQ(CheckStore(R"PY(
import numpy as np
want = np.array([[float(v) for v in p.split(',')] for p in sys.argv[3].strip(';').split(';')])
problems = []
if sorted(vertices) != [0, 1, 2]:
    problems.append('ids %r' % sorted(vertices))
else:
    got = np.array([vertices[i][1:4] for i in range(3)])
    if np.abs(got - want).max() > 1e-3:
        problems.append('positions %r' % got)
    radii = np.array([vertices[i][4] for i in range(3)])
    if np.abs(radii - 7 * 0.003 / 0.005).max() > 1e-4:
        problems.append('radii %r' % radii)
    if [vertices[i][6] for i in range(3)] != [0, 0, 0]:
        problems.append('types')
if edges != {(0, 1), (1, 2)}:
    problems.append('edges %r' % edges)
print('\n'.join(problems) or 'ok')
)PY",
                         {args.str()}),
              "ok\n");
}

TEST_F(SWCSession, AHoldOnANodeMovesItAndTheGripErasesSweptNodes)
{
    Open();
    // Two separate nodes.
    for (const glm::vec3& p : {glm::vec3(-10.0f, 0.0f, 0.0f), glm::vec3(10.0f, 0.0f, 0.0f)})
    {
        TipAt(p);
        Trigger(true);
        Trigger(false);
        Radial(RadialDirection::Right);
        EXPECT_EQ(m_logic->GetCurrentNode(), -1);
    }
    TipAt({-10.0f, 0.0f, 0.0f});
    Steps(1);
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_HOVER);
    // Press and hold: 1 -> 3 -> 1 -> 4; the node follows the tip; release: 0.
    std::vector<int> modes = {m_logic->GetMode()};
    Press(HAND_RIGHT, BUTTON_TRIGGER, true);
    for (int i = 0; i < 40; ++i)
    {
        Step(0.0305f);
        if (modes.back() != m_logic->GetMode())
            modes.push_back(m_logic->GetMode());
    }
    EXPECT_EQ(modes, (std::vector<int>{1, 3, 1, 4}));
    for (int i = 1; i <= 5; ++i)
        TipAt({-10.0f, 0.5f * static_cast<float>(i), 0.5f * static_cast<float>(i)});
    // The release returns to 0, and the moved node under the tip makes it 1
    // in the same frame.
    Trigger(false);
    EXPECT_EQ(m_logic->GetPreviousMode(), SWCToolLogic::MODE_IDLE);
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_HOVER);

    // A touched pad stops hovering, except with the grip held.
    TipAt({10.0f, 0.0f, 0.0f});
    EXPECT_NE(m_logic->GetHoveredNode(), -1);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
    Steps(1);
    EXPECT_EQ(m_logic->GetHoveredNode(), -1);
    Press(HAND_RIGHT, BUTTON_GRIP, true);
    Steps(1);
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_ERASE);
    EXPECT_NE(m_logic->GetHoveredNode(), -1);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    // Grip and trigger: the swept node goes; releasing the grip returns.
    Trigger(true);
    Steps(2);
    Trigger(false);
    Press(HAND_RIGHT, BUTTON_GRIP, false);
    Steps(1);
    EXPECT_NE(m_logic->GetMode(), SWCToolLogic::MODE_ERASE);

    EXPECT_EQ(CheckStore(R"PY(
problems = []
if sorted(vertices) != [0]:
    problems.append('ids %r' % sorted(vertices))
elif max(abs(a - b) for a, b in zip(vertices[0][1:4], (-10, 2.5, 2.5))) > 1e-3:
    problems.append('moved to %r' % (vertices[0][1:4],))
print('\n'.join(problems) or 'ok')
)PY"),
              "ok\n");
}

TEST_F(SWCSession, HiddenTracesForceModeFiveAndAPressShowsThem)
{
    Open();
    EXPECT_EQ(Label(RadialDirection::Up), "Hide Traces");
    Radial(RadialDirection::Up);
    EXPECT_FALSE(m_swc->GetShowSWC());
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_HIDDEN);
    EXPECT_EQ(Label(RadialDirection::Up), "Show Traces");
    EXPECT_EQ(Label(RadialDirection::Left), "");
    // Hidden from elsewhere too.
    m_swc->SetShowSWC(true);
    Steps(1);
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_IDLE);
    m_swc->SetShowSWC(false);
    Steps(1);
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_HIDDEN);
    // A press shows them and places nothing.
    Trigger(true);
    EXPECT_TRUE(m_swc->GetShowSWC());
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_IDLE);
    Trigger(false);
    EXPECT_EQ(CheckStore("print('ok' if not vertices else 'placed %r' % vertices)\n"), "ok\n");
}

TEST_F(SWCSession, ContinuingFromANodeTakesItsRadiusUnlessLocked)
{
    Open();
    // A node of radius 10 voxels: 0.05 world units, dial step 16.
    glm::vec3 at(0.0f, 10.0f, 0.0f);
    m_swc->InsertPoint(at, 10.0f, 0);
    TipAt({0.0f, 10.0f, 0.0f});
    Trigger(true);
    Trigger(false);
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_TRACING);
    EXPECT_EQ(m_scene->GetRadiusStep(), 16);
    TipAt({0.0f, -15.0f, 0.0f});
    Trigger(true);
    Trigger(false);
    // Locked: the dial keeps its step.
    ConfigManager::SetBoolVariable("lockRadiusR", true);
    m_scene->SetRadiusStep(3);
    Radial(RadialDirection::Right);
    TipAt({0.0f, 10.0f, 0.0f});
    Trigger(true);
    Trigger(false);
    EXPECT_EQ(m_scene->GetRadiusStep(), 3);
    EXPECT_EQ(CheckStore(R"PY(
problems = []
if sorted(vertices) != [0, 1]:
    problems.append('ids %r' % sorted(vertices))
elif abs(vertices[1][4] - 16 * 0.003 / 0.005) > 1e-4:
    problems.append('radius %r' % vertices[1][4])
if edges != {(0, 1)}:
    problems.append('edges %r' % edges)
print('\n'.join(problems) or 'ok')
)PY"),
              "ok\n");
}

TEST_F(SWCSession, TheDialEngagesAfterAThirdOfASecondAndClamps)
{
    Open();
    ASSERT_EQ(m_scene->GetRadiusStep(), 7);
    float angle = 0.0f;
    const auto circle = [&](int frames, float step) {
        for (int i = 0; i < frames; ++i)
        {
            angle += step;
            Stick(HAND_RIGHT, 0.9f * std::cos(angle), 0.9f * std::sin(angle));
            Step(0.0305f);
        }
    };
    // A brush of 0.2 s: the label shows, the dial does not turn.
    Stick(HAND_RIGHT, 0.9f, 0.0f);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
    circle(6, 0.3f);
    EXPECT_NE(m_scene->GetRadiusText(), "");
    EXPECT_EQ(m_scene->GetRadiusStep(), 7);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    Steps(1);
    EXPECT_EQ(m_scene->GetRadiusText(), "");
    // Held on: after 0.3 s and the turn to the radius axis, circles step it.
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
    circle(18, 0.0f);
    circle(3, 0.6f);
    EXPECT_GT(m_scene->GetRadiusStep(), 7);
    circle(30, 0.6f);
    EXPECT_EQ(m_scene->GetRadiusStep(), 50);
    circle(34, -0.6f);
    EXPECT_EQ(m_scene->GetRadiusStep(), 1);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    Steps(1);

    // Step 10 at scale 1 with an identity skeleton transform reads 0.03 (the
    // volume put far out of view for that frame: at that scale it would fill
    // the picture); at 0.005, 6.00.
    m_scene->SetRadiusStep(10);
    EXPECT_EQ(m_scene->GetRadiusStep(), 10);
    ITransformation* transformation = m_project->GetTransformation();
    const glm::vec3 placed = transformation->GetPosition();
    transformation->SetScale(1.0f);
    transformation->SetPosition(glm::vec3(0.0f, -5000.0f, 0.0f));
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
    Stick(HAND_RIGHT, 0.0f, 0.0f);
    Steps(1);
    const std::string unit = m_project->GetProjectUnit();
    EXPECT_EQ(m_scene->GetRadiusText(), "<c#555555ff><b>Radius:</b></c> 0.03 <b>" + unit + "</b>");
    transformation->SetScale(0.005f);
    transformation->SetPosition(placed);
    Steps(1);
    EXPECT_EQ(m_scene->GetRadiusText(), "<c#555555ff><b>Radius:</b></c> 6.00 <b>" + unit + "</b>");
    const glm::vec3 tip = m_logic->GetControllerTip(m_controller);
    EXPECT_NEAR(glm::distance(m_scene->GetRadiusLabelPosition(), tip), 0.075f * std::sqrt(2.0f), 1e-3f);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    Steps(1);

    // Locked for the primary hand only: its dial ignores the pad, the other
    // hand's still turns.
    ConfigManager::SetBoolVariable("lockRadiusR", true);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
    circle(24, 0.6f);
    EXPECT_EQ(m_scene->GetRadiusStep(), 10);
    EXPECT_EQ(m_scene->GetRadiusText(), "");
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    m_menus->SetTool(false, "SWCTool");
    Steps(2);
    SWCToolScene* left = ActiveTool(false)->GetComponent<SWCToolScene>();
    ASSERT_NE(left, nullptr);
    ASSERT_NE(left, m_scene);
    const int before = left->GetRadiusStep();
    Stick(HAND_LEFT, 0.9f, 0.0f);
    Touch(HAND_LEFT, BUTTON_TOUCHPAD, true);
    for (int i = 0; i < 24; ++i)
    {
        angle += 0.6f;
        Stick(HAND_LEFT, 0.9f * std::cos(angle), 0.9f * std::sin(angle));
        Step(0.0305f);
    }
    EXPECT_GT(left->GetRadiusStep(), before);
    Touch(HAND_LEFT, BUTTON_TOUCHPAD, false);
    Steps(1);
}

TEST_F(SWCSession, AssistedTracingPlacesTheNodeOnTheTubeAxis)
{
    Open();
    // A patch of 0.2 world units: 40 voxels long, 20 wide.
    ConfigManager::SetFloatVariable("patchSizeR", 0.2f);
    ConfigManager::SetIntVariable("assistedTracingCh.R", 1);
    // The hand turned until its y axis runs along the tube, so that the
    // patch cuts across it.
    const float quarter = 1.57079633f;
    const glm::quat turns[] = {glm::angleAxis(quarter, glm::vec3(0, 0, 1)), glm::angleAxis(-quarter, glm::vec3(0, 0, 1)),
                               glm::angleAxis(quarter, glm::vec3(1, 0, 0)), glm::angleAxis(quarter, glm::vec3(0, 1, 0)),
                               glm::angleAxis(-quarter, glm::vec3(1, 0, 0))};
    glm::mat4 frame(1.0f);
    bool across = false;
    for (const glm::quat& q : turns)
    {
        Orient(q);
        frame = m_logic->GetControllerFrameInProject(m_controller);
        if (std::fabs(glm::normalize(glm::vec3(frame[1])).x) > 0.99f)
        {
            across = true;
            break;
        }
    }
    ASSERT_TRUE(across);
    const std::pair<glm::vec3, glm::vec3> box = m_project->GetTransformation()->GetBoundingBox();
    const glm::vec3 centre = 0.5f * (box.first + box.second);
    const float h = 0.1f;
    const glm::vec3 z(frame[2]), x(frame[0]);
    // The axis half the patch ahead of the tip and a tenth to its -X side.
    TipAt(centre + 0.5f * h * z + 0.1f * h * x + glm::vec3(5.0f, 0.0f, 0.0f));
    Steps(4);
    const glm::vec3 snapped = m_logic->GetSnappedPosition();
    EXPECT_LT(glm::length(glm::vec2(snapped.y - centre.y, snapped.z - centre.z)), 1.0f) << Vec(snapped);
    // The tube's radius, 6 voxels of 5 mm, within a voxel.
    EXPECT_NEAR(m_logic->GetCursorRadius(), 0.03f, 0.005f);
    Trigger(true);
    Trigger(false);
    EXPECT_EQ(CheckStore(R"PY(
import numpy as np
import tifffile
volume = tifffile.imread(sys.argv[3])
zz, yy = np.nonzero(volume[:, :, 0])
# The axis in the project frame: voxel centres, the origin at the volume's centre.
axis = np.array([yy.mean(), zz.mean()]) + 0.5 - np.array(volume.shape[1::-1]) / 2.0
problems = []
if sorted(vertices) != [0]:
    problems.append('ids %r' % sorted(vertices))
else:
    v = vertices[0]
    if np.hypot(v[2] - axis[0], v[3] - axis[1]) > 1.0:
        problems.append('node %r, axis %r' % (v[1:4], axis))
    if abs(v[4] - 6.0) > 1.0:
        problems.append('radius %r' % v[4])
print('\n'.join(problems) or 'ok')
)PY",
                         {m_folder + "/" + m_name + ".tif"}),
              "ok\n");
}

// Counting points for linking: a chain of eight 8 apart along x (each
// joined to its neighbours within the helper graph's radius of 15), a pair
// apart from it, and one point alone.
std::vector<glm::vec3> LinkingPoints()
{
    std::vector<glm::vec3> points;
    for (int i = 0; i < 8; ++i)
        points.emplace_back(-28.0f + 8.0f * static_cast<float>(i), 10.0f, 0.0f);
    points.emplace_back(-5.0f, -20.0f, 20.0f);
    points.emplace_back(5.0f, -20.0f, 20.0f);
    points.emplace_back(20.0f, -20.0f, -20.0f);
    return points;
}

std::string PointsText(const std::vector<glm::vec3>& points)
{
    std::string text;
    for (const glm::vec3& p : points)
        text += Vec(p) + ";";
    return text;
}

TEST_F(SWCSession, LinkingBuildsTracesAlongShortestPaths)
{
    const std::vector<glm::vec3> points = LinkingPoints();
    ImportCounts(points);
    Open();
    EXPECT_EQ(Label(RadialDirection::Left), "Enable Linking Mode");
    Radial(RadialDirection::Left);
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_LINKING);
    EXPECT_EQ(Label(RadialDirection::Left), "Disable Linking Mode");
    std::string message;
    StepsWhile([&] {
        if (HudText().find("Calculation complete") != std::string::npos)
            message = HudText();
        return message.empty();
    });
    EXPECT_FALSE(m_core->GetHUD()->IsProgressShown());
    EXPECT_FALSE(m_logic->IsCalculating());
    // networkx counts the ordered pairs within the radius.
    const OrvTest::ProcessResult pairs = OrvTest::RunPython(R"PY(
import sys
import itertools
import networkx as nx
import numpy as np
p = [np.array([float(v) for v in q.split(',')]) for q in sys.argv[1].strip(';').split(';')]
g = nx.DiGraph()
g.add_nodes_from(range(len(p)))
g.add_edges_from((i, j) for i, j in itertools.permutations(range(len(p)), 2) if np.linalg.norm(p[i] - p[j]) <= 15)
print(g.number_of_edges(), len(p))
)PY",
                                                           {PointsText(points)});
    ASSERT_EQ(pairs.exitCode, 0) << pairs.output;
    const std::vector<double> counted = Numbers(pairs.output);
    ASSERT_EQ(counted.size(), 2u);
    EXPECT_EQ(message, "Calculation complete. Found " + std::to_string(static_cast<int>(counted[0])) +
                           " connections between " + std::to_string(static_cast<int>(counted[1])) + " nodes.");

    // Helper nodes are numbered in the order the counting points load; a
    // helper id's point is found by its position.
    const auto pointOf = [&](int64_t id) {
        const glm::vec4 v = m_swc->GetVertex(id, false);
        for (size_t k = 0; k < points.size(); ++k)
            if (glm::distance(glm::vec3(v.y, v.z, v.w), points[k]) < 1e-3f)
                return static_cast<int>(k);
        return -1;
    };
    const auto listed = [&] {
        std::vector<int> out;
        for (int64_t id : m_logic->GetLinkList())
            out.push_back(pointOf(id));
        return out;
    };
    // From chain node 1 to node 6: a press starts, a release extends.
    TipAt(points[1]);
    EXPECT_EQ(pointOf(m_logic->GetHoveredNode()), 1);
    Trigger(true);
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_LINKING_TRACE);
    EXPECT_EQ(pointOf(m_logic->GetAnchorNode()), 1);
    Trigger(false);
    // Releasing on the start node alone leaves the trace open.
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_LINKING_TRACE);
    // Undo with nothing recorded changes nothing.
    Radial(RadialDirection::Down);
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_LINKING_TRACE);
    EXPECT_EQ(listed(), (std::vector<int>{1}));
    TipAt(points[6]);
    Trigger(true);
    Trigger(false);
    EXPECT_EQ(listed(), (std::vector<int>{1, 6}));
    EXPECT_FALSE(m_logic->GetPathNotFound());
    // To the pair: no path, "Path not found" while hovered.
    TipAt(points[8]);
    StepsWhile([&] { return !m_logic->GetPathNotFound(); });
    EXPECT_TRUE(m_logic->GetPathNotFound());
    Steps(1);
    EXPECT_EQ(HudText(), "Path not found");
    // With direct linking on, never.
    EXPECT_EQ(Label(RadialDirection::Up), "Enable Direct Linking");
    Radial(RadialDirection::Up);
    EXPECT_TRUE(m_swc->GetIsDirectLinkingEnabled());
    TipAt({0.0f, 0.0f, -25.0f});
    TipAt(points[9]);
    for (int i = 0; i < 10; ++i)
    {
        Steps(1);
        EXPECT_FALSE(m_logic->GetPathNotFound());
    }
    Radial(RadialDirection::Up);
    // Releasing again on node 6 commits the trace.
    TipAt(points[6]);
    Trigger(true);
    Trigger(false);
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_LINKING);

    EXPECT_EQ(CheckStore(R"PY(
import itertools
import networkx as nx
import numpy as np
p = [np.array([float(v) for v in q.split(',')]) for q in sys.argv[3].strip(';').split(';')]
g = nx.Graph()
for i, j in itertools.combinations(range(len(p)), 2):
    d = np.linalg.norm(p[i] - p[j])
    if d <= 15:
        g.add_edge(i, j, weight=d)
path = nx.astar_path(g, 1, 6, heuristic=lambda a, b: np.linalg.norm(p[a] - p[b]), weight='weight')
problems = []
# The trace as vertices chained child to parent, in order.
ids = sorted(vertices)
if len(ids) != len(path):
    problems.append('%d vertices for path %r' % (len(ids), path))
else:
    by_position = {tuple(np.round(vertices[i][1:4], 3)): i for i in ids}
    order = [by_position.get(tuple(np.round(p[k], 3))) for k in path]
    if None in order:
        problems.append('positions %r' % [vertices[i][1:4] for i in ids])
    elif edges != {(order[k], order[k + 1]) for k in range(len(order) - 1)} and \
            edges != {(order[k + 1], order[k]) for k in range(len(order) - 1)}:
        problems.append('edges %r for %r' % (edges, order))
print('\n'.join(problems) or 'ok')
)PY",
                         {PointsText(points)}),
              "ok\n");
}

TEST_F(SWCSession, TenHoveredHelperNodesLaunchTenPreviews)
{
    std::vector<glm::vec3> points;
    for (int i = 0; i < 11; ++i)
        points.emplace_back(-25.0f + 5.0f * static_cast<float>(i), 0.0f, 10.0f);
    ImportCounts(points);
    Open();
    Radial(RadialDirection::Left);
    StepsWhile([&] { return m_logic->IsCalculating(); });
    TipAt(points[0]);
    Trigger(true);
    Trigger(false);
    ASSERT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_LINKING_TRACE);
    const size_t before = m_logic->GetPathJobsLaunched();
    for (int i = 1; i <= 10; ++i)
        TipAt(points[static_cast<size_t>(i)]);
    EXPECT_EQ(m_logic->GetPathJobsLaunched() - before, 10u);
    // Finished jobs are dropped at the next launch.
    Steps(5);
    TipAt({0.0f, 20.0f, -20.0f});
    TipAt(points[5]);
    EXPECT_LE(m_logic->GetPathJobCount(), 2u);
}

TEST_F(SWCSession, NoConnectionsHideTheBarAndClosingDuringACalculationIsClean)
{
    Open();
    // No counting points: nothing found, no message, and the bar goes.
    Radial(RadialDirection::Left);
    Steps(3);
    StepsWhile([&] { return m_logic->IsCalculating(); });
    EXPECT_FALSE(m_logic->IsCalculating());
    EXPECT_FALSE(m_core->GetHUD()->IsProgressShown());
    EXPECT_EQ(HudText().find("Calculation complete"), std::string::npos);
    m_logic->StopTool();
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_IDLE);
    m_core->CloseProjects();

    // Many points (a grid 1.5 apart, about 80 neighbours each within the
    // radius): the session ends while the graph is built, and the tool's
    // end waits for it.
    std::vector<glm::vec3> points;
    for (int i = 0; i < 34; ++i)
        for (int j = 0; j < 34; ++j)
            for (int k = 0; k < 34; ++k)
                points.emplace_back(-25.0f + 1.5f * static_cast<float>(i), -25.0f + 1.5f * static_cast<float>(j),
                                    -25.0f + 1.5f * static_cast<float>(k));
    ImportCounts(points);
    Open();
    m_swc->SetHelperGraphRadius(4.0f);
    Press(HAND_RIGHT, BUTTON_TOUCHPAD, true);
    Steps(1);
    Stick(HAND_RIGHT, -1.0f, 0.0f);
    Steps(1);
    Press(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    Steps(1);
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_LINKING);
    EXPECT_TRUE(m_logic->IsCalculating());
}
} // namespace
