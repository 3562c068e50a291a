// The label tool and its menu in a running engine with the scripted headset
// (Xvfb) on a converted project whose available labels "Nucleus", "Axon"
// and "Dendrite" came in through `orvane annotations P import labels`:
// placing, following, dropping with and without leader line, moving one
// anchor, storing on grip, deleting, the dial across its wrap, the sizes,
// two hands editing at once, and the menu clicked on the hand's panel.
// Stored records are read after closing with plyvel and struct, and through
// `orvane annotations P export labels` with python's csv.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/ovapplication.h"
#include "foundation/labelmanager/labelmanager.h"
#include "handsession.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "toolchain/components/labeltool/labeltoollogic.h"
#include "toolchain/components/labeltool/labeltoolmenuhandler.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "virtualdisplay/confirmationprompt.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;
using QX::VR::BUTTON_GRIP;
using QX::VR::BUTTON_TOUCHPAD;
using QX::VR::BUTTON_TRIGGER;

// Runs a radial section's action as choosing it does.
struct RadialAccess : RadialMenuComponent
{
    static void Run(RadialMenuBase* menu, int direction, int kind)
    {
        (menu->*(&RadialAccess::RunAction))(direction, kind);
    }
};

const std::string k_store = std::string(ORV_ANNOTATION_SCRIPTS) + "/annotationstore.py";

glm::vec3 RuntimeFromTracked(const glm::vec3& tracked)
{
    return glm::vec3(tracked.x, tracked.z, -tracked.y);
}

// Every placed record of the current generation: text, first position and
// scale from the value, the position in project units (store units times
// the voxel size), the second position likewise, and whether the key's
// suffix is the text and "%f" of the stored numbers.
const char* const k_readPlaced = R"PY(
import struct
unpack_archive(sys.argv[1], sys.argv[2])
st = Store(sys.argv[2])
vs = struct.unpack('<3f', st.kv[b'voxelSize']) if b'voxelSize' in st.kv else (1.0, 1.0, 1.0)
prefix = b'default::labelInstancesScaledLeadEnabled::'
for k in st.keys(prefix):
    v = st.kv[k]
    version, x, y, z, n = struct.unpack_from('<i3fi', v)
    text = v[20:20 + n].decode()
    scale, qx, qy, qz = struct.unpack_from('<f3f', v, 20 + n)
    assert len(v) == 20 + n + 16, 'record length'
    suffix = k[len(prefix):].decode()
    ok = suffix == text + '%f_%f_%f_scale:%f' % (x, y, z, scale)
    print(text, version, x * vs[0], y * vs[1], z * vs[2], '%.9g' % scale, qx * vs[0], qy * vs[1], qz * vs[2],
          int(ok))
print('labels', len(st.keys(b'default::labels::')))
)PY";

struct Record
{
    std::string text;
    int version = 0;
    glm::vec3 position{0.0f};
    float scale = 0.0f;
    glm::vec3 second{0.0f};
    bool keyMatches = false;
};

std::vector<Record> ParseRecords(const std::string& output, int& labelCount)
{
    std::vector<Record> records;
    std::istringstream in(output);
    std::string line;
    labelCount = -1;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        Record r;
        fields >> r.text;
        if (r.text == "labels")
        {
            fields >> labelCount;
            continue;
        }
        int ok = 0;
        fields >> r.version >> r.position.x >> r.position.y >> r.position.z >> r.scale >> r.second.x >>
            r.second.y >> r.second.z >> ok;
        r.keyMatches = ok == 1;
        records.push_back(r);
    }
    return records;
}

void ExpectNear(const glm::vec3& got, const glm::vec3& expected, float tolerance, const std::string& what)
{
    EXPECT_LT(glm::distance(got, expected), tolerance)
        << what << ": " << got.x << " " << got.y << " " << got.z << " vs " << expected.x << " " << expected.y << " "
        << expected.z;
}

TEST(LabelToolText, DictatedTextLosesOnlyTheNineCharacters)
{
    const struct
    {
        const char* in;
        const char* out;
    } rows[] = {
        {"Is it a cell?", "Is it a cell?"},
        {"Axon.", "Axon"},
        {"a\\b/c:d*e\"f<g>h|i", "abcdefghi"},
        {"3.5 mm", "35 mm"},
        {"", ""},
        {"Zellkern \xC3\xA4", "Zellkern \xC3\xA4"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(FilterDictatedLabelText(r.in), r.out) << r.in;
}

TEST(LabelToolText, ListArgumentsAsTheListWritesThem)
{
    const struct
    {
        const char* argument;
        bool ok;
        int index;
    } rows[] = {
        {"0", true, 0},   {"12", true, 12},  {"  3", true, 3},  {"+2", true, 2}, {"-1", true, -1},
        {"4abc", true, 4}, {"abc", false, 0}, {"", false, 0},   {" ", false, 0}, {"+", false, 0},
        {"- 1", false, 0}, {"99999999999999999999", false, 0},
    };
    for (const auto& r : rows)
    {
        int index = 0;
        EXPECT_EQ(LabelToolMenuHandler::ParseIndex(r.argument, index), r.ok) << r.argument;
        if (r.ok)
        {
            EXPECT_EQ(index, r.index) << r.argument;
        }
    }
}

class LabelSession : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        m_folder = OrvTest::MakeScratchDir("labeltool");
        const std::string name = std::filesystem::path(m_folder).filename().string();
        const std::string input = m_folder + "/" + name + ".tif";
        const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:12, 0:14, 0:16]
tifffile.imwrite(sys.argv[1], (40 + (x * 7 + y * 5 + z * 3) % 200).astype(np.uint8))
)",
                                                               {input});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        m_orv = m_folder + "/out/" + name + ".orv";
        m_ovm = m_folder + "/out/" + name + ".ovm";
        const OrvTest::ProcessResult converted = Host("convert " + OrvTest::ShellQuote(input) + " -o " +
                                                      OrvTest::ShellQuote(m_orv));
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
        OrvTest::WriteFile(m_folder + "/labels.csv", "Nucleus,\nAxon,\nDendrite,\n");
        const OrvTest::ProcessResult imported = Host("annotations " + OrvTest::ShellQuote(m_orv) +
                                                     " import labels " +
                                                     OrvTest::ShellQuote(m_folder + "/labels.csv"));
        ASSERT_EQ(imported.exitCode, 0) << imported.output;
        ASSERT_NO_FATAL_FAILURE(OpenInRuntimeRoom(m_orv, 2));
        m_project = m_core->GetCurrentProject();
        ASSERT_NE(m_project, nullptr);
        ITransformation* transformation = m_project->GetTransformation();
        transformation->SetScale(0.005f);
        transformation->SetRotation(glm::mat4(1.0f));
        transformation->SetPosition(glm::vec3(0.2f, 0.3f, 1.2f));
        m_labels = m_project->GetLabelManager();
        ASSERT_NE(m_labels, nullptr);
        ASSERT_EQ(m_labels->GetAvailableLabelsSize(), 3u);
        m_menus->SetTool(true, "LabelTool");
        Steps(2);
        ASSERT_EQ(ActiveTool()->GetName(), "LabelTool");
        m_logic = ActiveTool()->GetComponent<LabelToolLogic>();
        ASSERT_NE(m_logic, nullptr);
        m_controller = std::dynamic_pointer_cast<ScriptedController>(m_vr->GetHand(HAND_RIGHT));
        ASSERT_NE(m_controller, nullptr);
        m_tipOffset = m_logic->GetControllerTip(m_controller) - m_controller->GetPosition();
    }
    void TearDown() override
    {
        ConfigManager::SetBoolVariable("showLabels", true);
        HandTest::HandSession::TearDown();
    }
    static OrvTest::ProcessResult Host(const std::string& arguments)
    {
        return OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " " + arguments + " 2>&1 </dev/null");
    }
    void Frame() { Step(0.0305f); }
    // The hand's tip at a world point.
    void TipAt(const glm::vec3& world, int hand = HAND_RIGHT)
    {
        const glm::vec3 offset = hand == HAND_RIGHT ? m_tipOffset : m_leftTipOffset;
        Pose(hand, RuntimeFromTracked(world - offset), HandTest::FacingBack());
        Frame();
    }
    void Button(int button, bool pressed, int hand = HAND_RIGHT)
    {
        Press(hand, button, pressed);
        Frame();
    }
    void Click(int hand = HAND_RIGHT)
    {
        Button(BUTTON_TRIGGER, true, hand);
        Button(BUTTON_TRIGGER, false, hand);
    }
    glm::vec3 Model(const glm::vec3& world) const { return m_project->GetTransformation()->WorldToModel(world); }
    // A world point in the volume's box (fractions of its extent).
    glm::vec3 Inside(const glm::vec3& fraction) const
    {
        const std::pair<glm::vec3, glm::vec3> box = m_project->GetTransformation()->GetBoundingBox();
        return m_project->GetTransformation()->ModelToWorld(box.first + (box.second - box.first) * fraction);
    }
    std::vector<LabelManager::PlacedLeaderLabelInfo> Placed() const { return m_labels->GetPlacedLabels(); }
    // The label tool in the left hand as well; its logic.
    LabelToolLogic* UseLeftHand()
    {
        Pose(HAND_LEFT, glm::vec3(-0.3f, 1.0f, -0.2f), HandTest::FacingBack());
        m_menus->SetTool(false, "LabelTool");
        Steps(2);
        LabelToolLogic* left = ActiveTool(false)->GetComponent<LabelToolLogic>();
        EXPECT_NE(left, nullptr);
        EXPECT_NE(left, m_logic);
        if (!left)
            return nullptr;
        const std::shared_ptr<ScriptedController> leftController =
            std::dynamic_pointer_cast<ScriptedController>(m_vr->GetHand(HAND_LEFT));
        m_leftTipOffset = left->GetControllerTip(leftController) - leftController->GetPosition();
        return left;
    }
    // The stored records, after closing the project.
    std::vector<Record> CloseAndReadRecords(int& labelCount)
    {
        m_core->CloseProjects();
        Steps(2);
        const OrvTest::ProcessResult read = OrvTest::RunPython(OrvTest::ReadFile(k_store) + k_readPlaced,
                                                               {m_ovm, OrvTest::MakeScratchDir("labelstore")});
        EXPECT_EQ(read.exitCode, 0) << read.output;
        return ParseRecords(read.output, labelCount);
    }
    float Vibration() const
    {
        const std::vector<std::pair<float, int>>& v = m_controller->GetVibrations();
        return v.empty() ? 0.0f : v.back().first;
    }
    // The scale a label of size index gets: index x 0.00025 over the
    // volume's scale times its largest side (numpy).
    float ExpectedScale(int index) const
    {
        const std::pair<glm::vec3, glm::vec3> box = m_project->GetTransformation()->GetBoundingBox();
        const glm::vec3 extent = box.second - box.first;
        std::ostringstream args;
        args.precision(9);
        args << extent.x << "," << extent.y << "," << extent.z;
        const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import sys
import numpy as np
side = np.float32(max(float(v) for v in sys.argv[1].split(',')))
size = np.float32(int(sys.argv[2]) * 0.00025)
print('%.9g' % (size / (np.float32(0.005) / (np.float32(1) / side))))
)",
                                                              {args.str(), std::to_string(index)});
        return std::stof(run.output);
    }

    std::string m_folder;
    std::string m_orv;
    std::string m_ovm;
    VoxelProject* m_project = nullptr;
    LabelManager* m_labels = nullptr;
    LabelToolLogic* m_logic = nullptr;
    std::shared_ptr<ScriptedController> m_controller;
    glm::vec3 m_tipOffset = glm::vec3(0.0f);
    glm::vec3 m_leftTipOffset = glm::vec3(0.0f);
};

TEST_F(LabelSession, APlacedLabelFollowsUntilDroppedAndLosesItsLeaderLineOnlyWhenClose)
{
    const std::string current = m_labels->GetCurrentLabelText();
    const glm::vec3 a = Inside(glm::vec3(0.2f, 0.5f, 0.5f));
    TipAt(a);
    Click();
    ASSERT_EQ(Placed().size(), 1u);
    EXPECT_TRUE(m_logic->IsMoving());
    EXPECT_FLOAT_EQ(Vibration(), 2.0f);
    EXPECT_EQ(Placed()[0].text, current);
    EXPECT_NEAR(Placed()[0].scale, ExpectedScale(3), 1e-9f);
    // The label follows the tip; its leader line goes back to where it was
    // placed.
    const glm::vec3 b = a + glm::vec3(0.005f, 0.0f, 0.0f);
    TipAt(b);
    ExpectNear(Placed()[0].position, Model(b), 1e-3f, "follows");
    ExpectNear(Placed()[0].secondPosition, Model(a), 1e-3f, "leader end");
    Click();
    EXPECT_FALSE(m_logic->IsMoving());
    EXPECT_EQ(Placed()[0].secondPosition, Placed()[0].position);

    // Far from the first: 0.0101 apart keeps the leader line.
    const glm::vec3 c = Inside(glm::vec3(0.8f, 0.5f, 0.5f));
    const glm::vec3 d = c + glm::vec3(0.0f, 0.0101f, 0.0f);
    TipAt(c);
    Click();
    TipAt(d);
    Click();
    ASSERT_EQ(Placed().size(), 2u);
    EXPECT_TRUE(LabelManager::HasLeader(Placed()[1]));

    const float scale = ExpectedScale(3);
    const glm::vec3 modelB = Model(b), modelC = Model(c), modelD = Model(d);
    int labels = 0;
    std::vector<Record> records = CloseAndReadRecords(labels);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(labels, 3);
    std::sort(records.begin(), records.end(), [](const Record& l, const Record& r) {
        return l.position.x < r.position.x;
    });
    for (const Record& r : records)
    {
        EXPECT_TRUE(r.keyMatches) << r.text;
        EXPECT_EQ(r.version, 3);
        EXPECT_EQ(r.text, current);
        EXPECT_NEAR(r.scale, scale, 1e-9f);
    }
    ExpectNear(records[0].position, modelB, 1e-3f, "first stored");
    EXPECT_EQ(records[0].second, records[0].position);
    ExpectNear(records[1].position, modelD, 1e-3f, "second stored");
    ExpectNear(records[1].second, modelC, 1e-3f, "second leader");
}

TEST_F(LabelSession, AHoverAndPressMovesTheNearerAnchorAndTheGripStoresAMove)
{
    const glm::vec3 a = Inside(glm::vec3(0.3f, 0.5f, 0.5f));
    const glm::vec3 b = a + glm::vec3(0.06f, 0.0f, 0.0f);
    TipAt(a);
    Click();
    TipAt(b);
    Click();
    ASSERT_EQ(Placed().size(), 1u);
    // Near the leader line's end: that anchor alone moves.
    TipAt(a + glm::vec3(0.0f, 0.003f, 0.0f));
    ASSERT_NE(m_logic->GetHoveredLabel(), nullptr);
    EXPECT_TRUE(m_logic->IsSecondAnchor());
    Button(BUTTON_TRIGGER, true);
    EXPECT_TRUE(m_logic->IsMoving());
    const glm::vec3 d = a + glm::vec3(0.0f, -0.03f, 0.0f);
    TipAt(d);
    Button(BUTTON_TRIGGER, false);
    EXPECT_FALSE(m_logic->IsMoving());
    ExpectNear(Placed()[0].position, Model(b), 1e-3f, "label stays");
    ExpectNear(Placed()[0].secondPosition, Model(d), 1e-3f, "leader end moved");

    // Near the label: the label moves, and the grip stores it mid-way.
    TipAt(b + glm::vec3(0.002f, 0.0f, 0.0f));
    EXPECT_FALSE(m_logic->IsSecondAnchor());
    Button(BUTTON_TRIGGER, true);
    const glm::vec3 e = b + glm::vec3(0.0f, 0.0f, 0.03f);
    TipAt(e);
    Button(BUTTON_GRIP, true);
    EXPECT_FALSE(m_logic->IsMoving());
    EXPECT_TRUE(m_logic->IsDeleteMode());
    EXPECT_FLOAT_EQ(Vibration(), 2.0f);
    // Released far from every label: delete mode deletes nothing.
    TipAt(e + glm::vec3(0.3f, 0.0f, 0.0f));
    Button(BUTTON_TRIGGER, false);
    Button(BUTTON_GRIP, false);
    ASSERT_EQ(Placed().size(), 1u);

    const glm::vec3 modelE = Model(e), modelD = Model(d);
    int labels = 0;
    const std::vector<Record> records = CloseAndReadRecords(labels);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].keyMatches);
    ExpectNear(records[0].position, modelE, 1e-3f, "stored at the grip");
    ExpectNear(records[0].second, modelD, 1e-3f, "stored leader end");
}

TEST_F(LabelSession, DeleteModeDeletesTheNearestAndAlwaysPulses)
{
    const glm::vec3 a = Inside(glm::vec3(0.5f, 0.5f, 0.5f));
    TipAt(a);
    Click();
    Click();
    ASSERT_EQ(Placed().size(), 1u);
    Button(BUTTON_GRIP, true);
    EXPECT_TRUE(m_logic->IsDeleteMode());
    EXPECT_EQ(ActiveTool()->GetLabelState(), 1);
    TipAt(a + glm::vec3(0.005f, 0.0f, 0.0f));
    size_t pulses = m_controller->GetVibrations().size();
    Click();
    EXPECT_TRUE(Placed().empty());
    EXPECT_GT(m_controller->GetVibrations().size(), pulses);
    EXPECT_FLOAT_EQ(Vibration(), 2.0f);
    // Nothing near: still a pulse.
    pulses = m_controller->GetVibrations().size();
    Click();
    EXPECT_GT(m_controller->GetVibrations().size(), pulses);
    EXPECT_FLOAT_EQ(Vibration(), 2.0f);
    Button(BUTTON_GRIP, false);
    EXPECT_FALSE(m_logic->IsDeleteMode());
    EXPECT_EQ(ActiveTool()->GetLabelState(), 0);

    int labels = 0;
    EXPECT_TRUE(CloseAndReadRecords(labels).empty());
}

TEST_F(LabelSession, TheDialStepsAcrossItsWrapOneDetentAtATime)
{
    TouchpadDial& dial = m_logic->GetDial();
    EXPECT_EQ(dial.detentCount[0], 8);
    EXPECT_TRUE(dial.wrap);
    EXPECT_FALSE(dial.coast[0]);
    Steps(3);
    EXPECT_EQ(dial.currentDetent[0], 7);
    EXPECT_EQ(m_logic->GetLastDialIndex(), 0);
    const float step = 6.28318531f / 8.0f;
    float finger = 0.0f;
    // The finger on the pad's rim, turned by radians (positive: counter-
    // clockwise, the dial's angle grows) in one frame, with the dial put at
    // a fraction of its turn first.
    const auto turn = [&](float detents, float radians) {
        dial.angle[0] = detents * step;
        finger += radians;
        Stick(HAND_RIGHT, std::cos(finger), std::sin(finger));
        Frame();
    };
    Stick(HAND_RIGHT, 1.0f, 0.0f);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
    Frame();
    const int start = m_labels->GetCurrentLabelIndex();
    // The first touch-driven step after loading (7 to 0) switches nothing.
    turn(7.98f, 0.1f);
    EXPECT_EQ(dial.currentDetent[0], 0);
    EXPECT_EQ(m_labels->GetCurrentLabelIndex(), start);
    EXPECT_EQ(m_logic->GetLastDialIndex(), 0);
    // 0 to 7: the next label.
    turn(0.02f, -0.1f);
    EXPECT_EQ(dial.currentDetent[0], 7);
    EXPECT_EQ(m_labels->GetCurrentLabelIndex(), (start + 1) % 3);
    // 7 to 0: the previous one.
    turn(7.98f, 0.1f);
    EXPECT_EQ(dial.currentDetent[0], 0);
    EXPECT_EQ(m_labels->GetCurrentLabelIndex(), start);
    // Two detents in one frame: nothing, but the index is taken.
    turn(1.98f, 0.1f);
    EXPECT_EQ(dial.currentDetent[0], 2);
    EXPECT_EQ(m_labels->GetCurrentLabelIndex(), start);
    EXPECT_EQ(m_logic->GetLastDialIndex(), 2);
    // Untouched, a settling dial switches nothing.
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    dial.angle[0] = 3.02f * step;
    Steps(2);
    EXPECT_EQ(dial.currentDetent[0], 3);
    EXPECT_EQ(m_labels->GetCurrentLabelIndex(), start);
    EXPECT_EQ(m_logic->GetLastDialIndex(), 2);
}

TEST_F(LabelSession, RadialSectionsSizeAndShowOrHide)
{
    RadialMenuComponent* menu = ActiveTool()->GetComponent<RadialMenuComponent>();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetLabel(RadialDirection::Up), "Hide Labels");
    EXPECT_EQ(menu->GetLabel(RadialDirection::Right), "Increase Size");
    EXPECT_EQ(menu->GetLabel(RadialDirection::Left), "Decrease Size");
    EXPECT_EQ(menu->GetLabel(RadialDirection::Down), "Add Label");
    const int select = RadialEventKind::Select;
    const struct
    {
        int direction;
        int times;
        int index;
    } rows[] = {{3, 1, 4}, {3, 5, 7}, {2, 1, 6}, {2, 9, 0}, {3, 2, 2}, {2, 2, 0}};
    for (const auto& r : rows)
    {
        for (int i = 0; i < r.times; ++i)
            RadialAccess::Run(menu, r.direction, select);
        EXPECT_EQ(m_logic->GetSizeIndex(), r.index) << r.direction << " x " << r.times;
        EXPECT_FLOAT_EQ(m_logic->GetLabelSize(), static_cast<float>(r.index) * 0.00025f);
    }
    // Size 0 places labels of scale 0.
    TipAt(Inside(glm::vec3(0.5f)));
    Click();
    Click();
    ASSERT_EQ(Placed().size(), 1u);
    EXPECT_EQ(Placed()[0].scale, 0.0f);

    m_labels->SetAreMenusDirty({false, false});
    RadialAccess::Run(menu, RadialDirection::Up, select);
    EXPECT_FALSE(ConfigManager::GetBoolVariable("showLabels"));
    EXPECT_EQ(menu->GetLabel(RadialDirection::Up), "Show Labels");
    EXPECT_EQ(m_labels->GetAreMenusDirty(), std::make_pair(true, true));
    // Changed elsewhere: the touchpad press brings the section along.
    ConfigManager::SetBoolVariable("showLabels", true);
    Button(BUTTON_TOUCHPAD, true);
    EXPECT_EQ(menu->GetLabel(RadialDirection::Up), "Hide Labels");
    Button(BUTTON_TOUCHPAD, false);
}

// The left hand places labels (the placed list grows and moves in memory)
// and deletes one while the right hand moves another; the right hand's move
// ends cleanly, and nothing but real labels is stored.
TEST_F(LabelSession, TheOtherHandsEditsDuringAMoveLoseNothing)
{
    ASSERT_NE(UseLeftHand(), nullptr);

    const glm::vec3 a = Inside(glm::vec3(0.1f, 0.1f, 0.5f));
    TipAt(a);
    Click();
    ASSERT_TRUE(m_logic->IsMoving());
    for (int i = 0; i < 9; ++i)
    {
        // Each out of the others' reach (4 cm).
        TipAt(a + glm::vec3(0.3f, 0.05f * static_cast<float>(i), 0.0f), HAND_LEFT);
        Click(HAND_LEFT);
        Click(HAND_LEFT);
        ASSERT_TRUE(m_logic->IsMoving()) << i;
    }
    ASSERT_EQ(Placed().size(), 10u);
    const glm::vec3 b = a + glm::vec3(0.0f, 0.05f, 0.0f);
    TipAt(b);
    Click();
    EXPECT_FALSE(m_logic->IsMoving());

    // A label deleted by the other hand while it is moved: the move ends
    // without a write.
    const glm::vec3 c = a + glm::vec3(-0.1f, 0.0f, 0.0f);
    TipAt(c);
    Click();
    ASSERT_TRUE(m_logic->IsMoving());
    ASSERT_EQ(Placed().size(), 11u);
    const glm::vec3 gone = a + glm::vec3(0.0f, 0.0f, 0.08f);
    TipAt(gone);
    Button(BUTTON_GRIP, true, HAND_LEFT);
    TipAt(gone, HAND_LEFT);
    Click(HAND_LEFT);
    Button(BUTTON_GRIP, false, HAND_LEFT);
    EXPECT_FALSE(m_logic->IsMoving());
    EXPECT_EQ(m_logic->GetHoveredLabel() != nullptr, false);
    ASSERT_EQ(Placed().size(), 10u);

    const glm::vec3 modelA = Model(a), modelB = Model(b), modelGone = Model(gone);
    std::vector<glm::vec3> leftPlaces;
    for (int i = 0; i < 9; ++i)
        leftPlaces.push_back(Model(a + glm::vec3(0.3f, 0.05f * static_cast<float>(i), 0.0f)));
    int labels = 0;
    const std::vector<Record> records = CloseAndReadRecords(labels);
    int atB = 0;
    int leftStored = 0;
    for (const Record& r : records)
    {
        EXPECT_TRUE(r.keyMatches) << r.text;
        EXPECT_EQ(r.version, 3);
        EXPECT_GT(glm::distance(r.position, modelGone), 1e-2f);
        if (glm::distance(r.position, modelB) < 1e-3f)
        {
            ++atB;
            ExpectNear(r.second, modelA, 1e-3f, "moved label's leader");
        }
        for (const glm::vec3& place : leftPlaces)
            leftStored += glm::distance(r.position, place) < 1e-3f ? 1 : 0;
    }
    EXPECT_EQ(atB, 1);
    EXPECT_EQ(leftStored, 9);
}

// The right hand places a label and carries it off; the left hand deletes
// it on the way. Its record, still at the place the move began, goes too:
// neither the manager, read from the store again, nor the store after
// closing holds it; the left hand's other label stays.
TEST_F(LabelSession, ALabelDeletedWhileTheOtherHandMovesItStaysDeleted)
{
    ASSERT_NE(UseLeftHand(), nullptr);
    const glm::vec3 kept = Inside(glm::vec3(0.9f, 0.9f, 0.5f));
    TipAt(kept, HAND_LEFT);
    Click(HAND_LEFT);
    Click(HAND_LEFT);
    ASSERT_EQ(Placed().size(), 1u);

    const glm::vec3 a = Inside(glm::vec3(0.2f, 0.2f, 0.5f));
    TipAt(a);
    Click();
    ASSERT_TRUE(m_logic->IsMoving());
    glm::vec3 moved = a;
    for (int i = 0; i < 3; ++i)
    {
        moved += glm::vec3(0.0f, 0.0f, 0.03f);
        TipAt(moved);
    }
    ASSERT_EQ(Placed().size(), 2u);
    ExpectNear(Placed()[1].position, Model(moved), 1e-3f, "carried");

    Button(BUTTON_GRIP, true, HAND_LEFT);
    TipAt(moved, HAND_LEFT);
    Click(HAND_LEFT);
    Button(BUTTON_GRIP, false, HAND_LEFT);
    Frame();
    EXPECT_FALSE(m_logic->IsMoving());
    ASSERT_EQ(Placed().size(), 1u);
    const glm::vec3 modelKept = Model(kept);
    ExpectNear(Placed()[0].position, modelKept, 1e-3f, "kept");

    m_labels->LoadLabelsFromDB();
    EXPECT_EQ(Placed().size(), 1u);
    if (Placed().size() == 1u)
        ExpectNear(Placed()[0].position, modelKept, 1e-3f, "kept, read again");

    int labels = 0;
    const std::vector<Record> records = CloseAndReadRecords(labels);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].keyMatches);
    ExpectNear(records[0].position, modelKept, 1e-3f, "kept, stored");
}

TEST_F(LabelSession, ASavedDictationBecomesTheCurrentLabel)
{
    EXPECT_FALSE(LabelToolLogic::SaveDictatedLabel(m_project, ""));
    EXPECT_EQ(m_labels->GetAvailableLabelsSize(), 3u);
    EXPECT_FALSE(LabelToolLogic::SaveDictatedLabel(nullptr, "Mitochondrion"));
    ASSERT_TRUE(LabelToolLogic::SaveDictatedLabel(m_project, "Mitochondrion"));
    ASSERT_EQ(m_labels->GetAvailableLabelsSize(), 4u);
    EXPECT_EQ(m_labels->GetCurrentLabelText(), "Mitochondrion");
    // Saved within the same second, its key sorts before the others': it is
    // still the one made current.
    ASSERT_TRUE(LabelToolLogic::SaveDictatedLabel(m_project, "Actin"));
    ASSERT_EQ(m_labels->GetAvailableLabelsSize(), 5u);
    EXPECT_EQ(m_labels->GetCurrentLabelText(), "Actin");
    m_core->CloseProjects();
    Steps(2);
    const std::string csv = m_folder + "/export.csv";
    const OrvTest::ProcessResult exported =
        Host("annotations " + OrvTest::ShellQuote(m_orv) + " export labels " + OrvTest::ShellQuote(csv));
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import csv, sys
with open(sys.argv[1], newline='') as f:
    print(sorted(row[0] for row in csv.reader(f)))
)",
                                                           {csv});
    EXPECT_EQ(read.output, "['Actin', 'Axon', 'Dendrite', 'Mitochondrion', 'Nucleus']\n");
}

// ---------------------------------------------------------------- the menu

class LabelMenuSession : public LabelSession
{
protected:
    void SetUp() override
    {
        LabelSession::SetUp();
        if (HasFatalFailure())
            return;
        m_handler = ActiveTool()->GetComponent<LabelToolMenuHandler>();
        ASSERT_NE(m_handler, nullptr);
        ASSERT_NE(m_handler->GetMenuRoot(), nullptr);
        // The panels take the pointer while the menus are open.
        m_menus->OnMenuButton();
        m_display->SetViewVisible(0, false);
        m_display->SetViewVisible(4, true);
        // The tool menu grows for 0.2 s.
        Steps(12);
    }
    GUIScrollWindow* List() const
    {
        return dynamic_cast<GUIScrollWindow*>(m_handler->GetMenuRoot()->FindElement("labels_list_container"));
    }
    std::string ItemText(size_t i) const
    {
        const GUILabel* label = dynamic_cast<GUILabel*>(List()->GetChildren()[i]->FindElement("label_text"));
        return label ? label->m_text : std::string();
    }
    void Act(const std::string& action, const std::string& argument, bool checked = false)
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        event.m_argument = argument;
        event.m_isChecked = checked;
        m_handler->OnEvent(event);
        Frame();
    }
    // The action as the hand's panel sends it.
    void Dispatch(const std::string& action, const std::string& argument)
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        event.m_argument = argument;
        m_core->GetEventManager()->Dispatch(event, 8);
        Frame();
    }
    // Confirms the shown prompt's "Delete" (its second button on screen)
    // with the right hand.
    void ConfirmDelete()
    {
        // The prompt shows in front of the user.
        Steps(10);
        ASSERT_TRUE(m_display->IsViewVisible(7));
        MenuTest::ControllerPointer hand(m_driver.get(), m_vr, HAND_RIGHT, m_hand);
        ASSERT_TRUE(hand.Click(7, "Option2Button"));
        Steps(2);
    }

    LabelToolMenuHandler* m_handler = nullptr;
};

TEST_F(LabelMenuSession, TheListShowsEveryLabelAndMarksTheCurrentOne)
{
    GUIScrollWindow* list = List();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetChildren().size(), 3u);
    EXPECT_EQ(list->GetInternalLength(), 270.0f);
    EXPECT_EQ(list->GetSnapSpacing(), 90.0f);
    const std::vector<std::string> available = m_labels->GetAvailableLabels();
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(ItemText(i), available[i]);
        GUIButton* root = dynamic_cast<GUIButton*>(list->GetChildren()[i]->FindElement("item_root_" + std::to_string(i)));
        ASSERT_NE(root, nullptr) << i;
        EXPECT_EQ(root->GetArgument(), std::to_string(i));
    }
    // Outside torch mode: the help text, and no dictation button.
    const GUILabel* help = nullptr;
    for (const std::unique_ptr<GUIElement>& child : m_handler->GetMenuRoot()->GetChildren())
        if (child->GetName() == "label_text")
            help = dynamic_cast<const GUILabel*>(child.get());
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->m_text, LabelToolMenuHandler::kHelpText);
    const GUIButton* add = dynamic_cast<GUIButton*>(m_handler->GetMenuRoot()->FindElement("add_label_button"));
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->IsActive());

    // An item's action makes it current and marks it.
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, HAND_RIGHT, m_hand);
    Dispatch("select_label", "1");
    Steps(2);
    EXPECT_EQ(m_labels->GetCurrentLabelIndex(), 1);
    const glm::vec4 marked = MenuTest::StoredColour(GUILoader::GetInstance()->GetColorVariable("Background"));
    GUIElement* item = m_handler->GetMenuRoot()->FindElement("item_root_1");
    ASSERT_NE(item, nullptr);
    EXPECT_LT(glm::distance(item->GetRenderProxy().GetColor(), marked), 1e-3f);

    // Arguments that are no index of the list change nothing.
    for (const char* argument : {"abc", "99", "-1", ""})
    {
        Act("select_label", argument);
        EXPECT_EQ(m_labels->GetCurrentLabelIndex(), 1) << argument;
    }
    Act("select_label", " +2");
    EXPECT_EQ(m_labels->GetCurrentLabelIndex(), 2);

    // The check box sets "showLabels".
    ASSERT_TRUE(hand.Click(4, "check_showLabels"));
    Steps(1);
    EXPECT_FALSE(ConfigManager::GetBoolVariable("showLabels"));
}

// The hand's laser pointed at the middle of each listed item and clicked
// chooses that item, on the list at rest and on a longer one scrolled by
// rows.
TEST_F(LabelMenuSession, ALaserClickOnAnItemChoosesThatItem)
{
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, HAND_RIGHT, m_hand);
    for (int i : {2, 0, 1})
    {
        ASSERT_TRUE(hand.Click(4, "item_root_" + std::to_string(i))) << i;
        Steps(2);
        EXPECT_EQ(m_labels->GetCurrentLabelIndex(), i);
    }

    // Ten labels: the window shows six rows; scrolled by three, rows 3 to 8.
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i)
        names.push_back("Label " + std::to_string(i));
    m_labels->LoadLabels(names);
    m_labels->SetAreMenusDirty({true, true});
    Steps(2);
    ASSERT_EQ(List()->GetChildren().size(), 10u);
    List()->SetScrollOffset(0.0f);
    Steps(2);
    const float row = List()->GetChildren()[0]->m_center.y - List()->GetChildren()[1]->m_center.y;
    ASSERT_GT(row, 0.0f);
    // A clock set back (frames taken slowly in real time, then the next
    // fixed step) is no frame of negative time: the list off its rest
    // position does not move in it, and settles afterwards.
    List()->SetScrollOffset(3.3f * row);
    glfwSetTime(m_clock * 0.5);
    m_driver->Update();
    ASSERT_NEAR(List()->GetScrollOffset(), 3.3f * row, 1e-4f);
    Steps(30);
    ASSERT_NEAR(List()->GetScrollOffset(), 3.0f * row, 1e-3f);
    for (int i : {5, 3, 8, 4})
    {
        ASSERT_TRUE(hand.Click(4, "item_root_" + std::to_string(i))) << i;
        Steps(2);
        EXPECT_EQ(m_labels->GetCurrentLabelIndex(), i);
    }
}

TEST_F(LabelMenuSession, LongTextsAreCutToTheWidthAndLineBreaksJoined)
{
    // The text engine's widths are DejaVu Sans advances (PIL's getlength)
    // summed and truncated, plus 4, plus 1 when even.
    // The list measures at 72 DPI: 14 pixels of DejaVu Sans.
    const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import sys
from PIL import ImageFont
font = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 14,
                          layout_engine=ImageFont.Layout.BASIC)
def width(t):
    w = int(sum(font.getlength(c) for c in t))
    return w + 4 + (1 if w % 2 == 0 else 0)
def cut(t):
    s = t
    while s and width(s) > 850:
        s = s[:-1]
    return s if s == t else s + '...'
# A text that measures 849 (fits) and one of 851 (cut), built from a's and i's.
def build(target):
    for n in range(200):
        for m in range(40):
            t = 'a' * n + 'i' * m
            if width(t) == target:
                return t
long = 'Mitochondrial membrane ' * 12
fit = build(849)
over = build(851)
for t in (long, fit, over):
    print(t)
    print(cut(t))
print(width('Nucleus'))
)",
                                                          {});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::istringstream in(run.output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 7u) << run.output;
    TextEngine* engine = TextEngine::GetInstance();
    const glm::ivec2 dpi = engine->GetDPI();
    engine->SetDPI(72, 72);
    EXPECT_EQ(engine->GetTextSize("Nucleus", glm::ivec4(255), 0).x, std::stoi(lines[6]));
    engine->SetDPI(dpi.x, dpi.y);
    EXPECT_EQ(lines[3], lines[2]);
    EXPECT_NE(lines[5], lines[4]);

    m_labels->LoadLabels({lines[0], lines[2], lines[4], "Two\r\nlines"});
    m_labels->SetAreMenusDirty({true, true});
    Steps(2);
    ASSERT_EQ(List()->GetChildren().size(), 4u);
    EXPECT_EQ(ItemText(0), lines[1]);
    EXPECT_EQ(ItemText(1), lines[3]);
    EXPECT_EQ(ItemText(2), lines[5]);
    EXPECT_EQ(ItemText(3), "Two lines");
    EXPECT_EQ(List()->GetInternalLength(), 360.0f);

    // An empty list: no items, and no length.
    m_labels->LoadLabels({});
    m_labels->SetAreMenusDirty({true, true});
    Steps(2);
    EXPECT_TRUE(List()->GetChildren().empty());
    EXPECT_EQ(List()->GetInternalLength(), 0.0f);
}

TEST_F(LabelMenuSession, DeletingAListedLabelKeepsTheCurrentText)
{
    m_labels->SetCurrentLabelIndex(2);
    const std::string current = m_labels->GetCurrentLabelText();
    Steps(2);
    Dispatch("delete_label", "0");
    ConfirmationPrompt* prompt = m_core->GetConfirmationPrompt();
    EXPECT_EQ(prompt->GetTitle(), "Delete this label?");
    EXPECT_EQ(prompt->GetLabel(), "This will also delete all placed copies of this label.");
    ConfirmDelete();
    ASSERT_EQ(m_labels->GetAvailableLabelsSize(), 2u);
    EXPECT_EQ(m_labels->GetCurrentLabelIndex(), 1);
    EXPECT_EQ(m_labels->GetCurrentLabelText(), current);
    EXPECT_EQ(List()->GetChildren().size(), 2u);

    // The current one deleted: the index is left to the manager's clamp.
    Act("delete_label", "1");
    ConfirmDelete();
    ASSERT_EQ(m_labels->GetAvailableLabelsSize(), 1u);
    EXPECT_EQ(m_labels->GetCurrentLabelIndex(), 0);
    EXPECT_NE(m_labels->GetCurrentLabelText(), current);

    // An index gone by the time of confirming changes nothing.
    Act("delete_label", "5");
    ConfirmDelete();
    EXPECT_EQ(m_labels->GetAvailableLabelsSize(), 1u);

    int labels = 0;
    CloseAndReadRecords(labels);
    EXPECT_EQ(labels, 1);
}

TEST_F(LabelMenuSession, EachHandRebuildsOnceAndClearsOnlyItsOwnFlag)
{
    ASSERT_EQ(ActiveTool(false)->GetName() == "LabelTool", false);
    m_labels->SetAreMenusDirty({true, true});
    Frame();
    EXPECT_EQ(m_labels->GetAreMenusDirty(), std::make_pair(false, true));
    const GUIElement* first = List()->GetChildren()[0].get();
    Frame();
    EXPECT_EQ(List()->GetChildren()[0].get(), first);

    Pose(HAND_LEFT, glm::vec3(-0.3f, 1.0f, -0.2f), HandTest::FacingBack());
    m_menus->SetTool(false, "LabelTool");
    Steps(2);
    EXPECT_EQ(m_labels->GetAreMenusDirty(), std::make_pair(false, false));

    // The check box's action works without a project; the others need one.
    m_core->CloseProjects();
    Steps(2);
    Act("showLabels", "", false);
    EXPECT_FALSE(ConfigManager::GetBoolVariable("showLabels"));
    Act("showLabels", "", true);
    EXPECT_TRUE(ConfigManager::GetBoolVariable("showLabels"));
    Act("select_label", "0");
    Act("clear_labels", "");
}
} // namespace
