// The key frame tool in a running engine with the scripted headset (Xvfb) on
// a converted project: key frames placed by the trigger at the head's or the
// controller's pose (numpy predicts both), the stored track read back with
// plyvel and struct, the clock run by the radial menu and the dial, move
// mode, the radial toggle, and the controller's screen read as PIL draws it.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/ovapplication.h"
#include "capture/capturemanager.h"
#include "capture/keyframecapturereceiver.h"
#include "configsettings/configmanager.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "geometryrenderer/geometryrenderer.h"
#include "handsession.h"
#include "keyframes/keyframemanager.h"
#include "keyframes/itrack.h"
#include "keyframes/worldstatetrack.h"
#include "multiplayer/multiplayerclient.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/guitimeline.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "statesync/worldstate.h"
#include "toolchain/components/keyframe/keyframetoolmenuhandler.h"
#include "projectfileio/project/projectio.h"
#include "tabletscreen.h"
#include "toolchain/components/keyframe/keyframetoollogic.h"
#include "toolchain/components/keyframe/keyframetoolscene.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/radialmenu/radialmenuviews.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using HandTest::HAND_RIGHT;
using HandTest::RadialAccess;
using QX::VR::BUTTON_TOUCHPAD;
using QX::VR::BUTTON_TRIGGER;

using Keys = std::map<int32_t, int32_t>;

// The accumulator and the dial, as their tables have them.
TEST(KeyFrameToolSteps, ScrollAndDialStepsFollowTheirTables)
{
    struct Scroll
    {
        float accumulated;
        bool forward, backward;
        int step;
        float left;
    };
    for (const Scroll& s : {Scroll{0.12f, true, false, 200, 0.02f}, Scroll{0.12f, false, true, -200, 0.02f},
                            Scroll{0.05f, true, false, 0, 0.05f}, Scroll{0.3f, false, false, 0, 0.3f},
                            Scroll{0.051f, true, true, 100, 0.001f}})
    {
        float accumulator = s.accumulated;
        EXPECT_EQ(KeyFrameToolLogic::ScrollStep(accumulator, s.forward, s.backward), s.step) << s.accumulated;
        EXPECT_NEAR(accumulator, s.left, 1e-6f) << s.accumulated;
    }
    struct Dial
    {
        int previous, current, step;
    };
    for (const Dial& d : {Dial{11, 0, -100}, Dial{0, 11, 100}, Dial{5, 3, 100}, Dial{3, 4, -100}, Dial{7, 7, 0},
                          Dial{10, 11, -100}, Dial{1, 0, 100}})
        EXPECT_EQ(KeyFrameToolScene::DialStep(d.previous, d.current), d.step) << d.previous << " to " << d.current;
}

class KeyFrameSession : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(OpenSampleProject("keyframetool", m_orv));
        m_keys = m_core->GetKeyFrameManager();
        ASSERT_NE(m_keys, nullptr);
        m_menus->SetTool(true, "KeyFrameTool");
        Steps(2);
        ASSERT_EQ(ActiveTool()->GetName(), "KeyFrameTool");
        ASSERT_NE(Logic(), nullptr);
        ASSERT_NE(Scene(), nullptr);
        ASSERT_NE(Radial(), nullptr);
        ConfigManager::SetBoolVariable("primaryRadialMenuTouchpadMode", true);
    }
    void TearDown() override
    {
        ConfigManager::SetBoolVariable("placeFramesWithControllerTransform", false);
        ConfigManager::SetBoolVariable("primaryRadialMenuTouchpadMode", false);
        if (m_keys)
            m_keys->SetIsCapturingPreview(false);
        HandTest::HandSession::TearDown();
    }
    KeyFrameToolLogic* Logic() const { return ActiveTool()->GetComponent<KeyFrameToolLogic>(); }
    KeyFrameToolScene* Scene() const { return ActiveTool()->GetComponent<KeyFrameToolScene>(); }
    RadialMenuComponent* Radial() const { return ActiveTool()->GetComponent<RadialMenuComponent>(); }
    Keys Placed() const { return m_keys->GetKeyFrameTrack(1)->GetKeyFrames(); }
    void Trigger(bool down)
    {
        Touch(HAND_RIGHT, BUTTON_TRIGGER, down);
        Press(HAND_RIGHT, BUTTON_TRIGGER, down);
        Step(0.0305f);
    }
    void Click()
    {
        Trigger(true);
        Trigger(false);
    }
    // The radial menu opened by a touchpad press with the thumb already on
    // a side direction (touchpad mode), held there for frames of the given
    // length, and closed by the release, which selects the direction. The
    // opening and closing frames are short: they add no step of their own.
    void Scroll(int direction, int frames, float seconds)
    {
        OpenOn(direction);
        Steps(frames, seconds);
        Press(HAND_RIGHT, BUTTON_TOUCHPAD, false);
        Step(0.01f);
        Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
        Step(0.01f);
        EXPECT_FALSE(Radial()->IsOpen());
    }
    void OpenOn(int direction)
    {
        // The thumb comes down where it stays: the dial does not turn.
        Stick(HAND_RIGHT, direction == RadialDirection::Right ? 0.9f : -0.9f, 0.1f);
        Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
        Press(HAND_RIGHT, BUTTON_TOUCHPAD, true);
        Step(0.01f);
        ASSERT_TRUE(Radial()->IsOpen());
        EXPECT_EQ(Radial()->GetCurrentDirection(), direction);
    }
    // The centre of the preview's grey vertices that one more update of the
    // logic adds; (-1, -1, -1) for none.
    glm::vec3 PreviewCentre()
    {
        GeometryRenderer* geometry = m_core->GetGeometryRenderer();
        const size_t before = geometry->GetVertices().size();
        Logic()->Update(0.0f);
        glm::vec3 sum(0.0f);
        int n = 0;
        for (size_t i = before; i < geometry->GetVertices().size(); ++i)
        {
            const GeometryRenderer::Vertex& v = geometry->GetVertices()[i];
            if (v.color == glm::u8vec4(200, 200, 200, 75))
            {
                sum += v.position;
                ++n;
            }
        }
        return n == 0 ? glm::vec3(-1.0f) : sum / static_cast<float>(n);
    }
    void Thumb(float angle) { Stick(HAND_RIGHT, 0.8f * std::cos(angle), 0.8f * std::sin(angle)); }
    // The world-state track as stored: the project closed, its store read
    // by plyvel; per key "start hold" and the 16 numbers of its head
    // transform (column by column).
    std::string StoredTrack()
    {
        m_core->CloseProjects();
        Steps(1);
        ProjectIO::Project file = ProjectIO::OpenProject(m_orv);
        ProjectIO::DBAccessor db = file.GetDBAccessor();
        const std::string store = boost::filesystem::path(db.GetPath()).string();
        const std::string experiment = db.GetExperiment();
        db.Close();
        const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import sys, plyvel
sys.path.insert(0, sys.argv[3])
import worldstate
db = plyvel.DB(sys.argv[1], create_if_missing=False)
ws = db.get(sys.argv[2].encode() + b"::worldStateTrack")
db.close()
# The count, then per key its start, the stored state and the hold.
reader = worldstate.Reader(ws)
count, = reader.take("i")
for _ in range(count):
    start, = reader.take("i")
    values, table, image, used = worldstate.read_stored_state(ws[reader.pos:])
    reader.pos += used
    hold, = reader.take("i")
    print(start, hold, " ".join("%.6f" % v for v in values["HeadTransform"][:16]))
assert reader.pos == len(ws), (reader.pos, len(ws))
)",
                                                               {store, experiment, ORV_WORLDSTATE_READER});
        EXPECT_EQ(read.exitCode, 0) << read.output;
        return read.output;
    }

    std::string m_orv;
    KeyFrameManager* m_keys = nullptr;
};

// Two releases, one before and one after Right was highlighted for a second:
// key frames at 0 and 2000 ms with the head's pose in the turned and moved
// world; with "placeFramesWithControllerTransform" a third takes the
// controller's pose. numpy gives the poses from the scripted ones.
TEST_F(KeyFrameSession, ReleasesPlaceKeyFramesAtTheHeadOrTheControllerAndTheStoreHoldsThem)
{
    const float turn = 0.4f;
    const glm::vec3 offset(0.3f, -0.2f, 0.1f);
    const glm::quat look = glm::angleAxis(0.3f, glm::normalize(glm::vec3(0.2f, 1.0f, 0.1f)));
    m_world->SetAngle(turn);
    m_world->SetPosition(offset);
    ASSERT_TRUE(m_vr->SetHeadPose(m_head, look));
    Steps(2);
    EXPECT_FALSE(m_keys->GetAreKeyFramesActive());
    EXPECT_EQ(m_keys->GetTime(), 0);

    // Copy Previous on an empty track adds nothing.
    RadialAccess::Run(Radial(), RadialDirection::Down);
    Steps(1);
    EXPECT_TRUE(Placed().empty());

    // While the trigger is held the pose to come is previewed: a grey
    // camera before the eye (its near plane), gone once the trigger is up.
    Trigger(true);
    const glm::vec3 eye = glm::vec3(glm::rotate(glm::mat4(1.0f), turn, glm::vec3(0.0f, 0.0f, 1.0f)) *
                                    glm::vec4(HandTest::Tracked(m_head), 1.0f)) +
                          offset;
    EXPECT_LT(glm::distance(PreviewCentre(), eye), 0.25f);
    Trigger(false);
    EXPECT_EQ(PreviewCentre(), glm::vec3(-1.0f)) << "released";
    EXPECT_TRUE(m_keys->GetAreKeyFramesActive());
    EXPECT_EQ(Placed(), (Keys{{0, 0}}));
    // 100 ms of clock per whole 50 ms: 2000 ms in a second (the
    // remainders add up to 10 ms).
    Scroll(RadialDirection::Right, 20, 0.0505f);
    EXPECT_EQ(m_keys->GetTime(), 2000);
    Steps(3);
    EXPECT_EQ(m_keys->GetTime(), 2000);
    Click();
    EXPECT_EQ(Placed(), (Keys{{0, 0}, {2000, 0}}));

    ConfigManager::SetBoolVariable("placeFramesWithControllerTransform", true);
    const glm::vec3 hand(0.15f, 1.1f, -0.3f);
    const glm::quat grip = HandTest::FacingBack() * glm::angleAxis(0.5f, glm::vec3(1.0f, 0.0f, 0.0f));
    Pose(HAND_RIGHT, hand, grip);
    m_keys->SetTime(3000, true);
    Steps(1);
    Trigger(true);
    const glm::vec3 grasp = glm::vec3(glm::rotate(glm::mat4(1.0f), turn, glm::vec3(0.0f, 0.0f, 1.0f)) *
                                      glm::vec4(HandTest::Tracked(hand), 1.0f)) +
                            offset;
    EXPECT_LT(glm::distance(PreviewCentre(), grasp), 0.25f);
    Trigger(false);
    EXPECT_EQ(Placed(), (Keys{{0, 0}, {2000, 0}, {3000, 0}}));

    const std::string stored = StoredTrack();
    const std::vector<float> numbers = {turn,     offset.x, offset.y, offset.z, m_head.x, m_head.y, m_head.z,
                                        look.w,   look.x,   look.y,   look.z,   hand.x,   hand.y,   hand.z,
                                        grip.w,   grip.x,   grip.y,   grip.z};
    std::vector<std::string> args;
    for (float n : numbers)
        args.push_back(std::to_string(n));
    args.push_back(stored);
    const OrvTest::ProcessResult poses = OrvTest::RunPython(R"(
import sys
import numpy as np
def quat(w, x, y, z):
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                     [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                     [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])
v = [float(a) for a in sys.argv[1:19]]
turn, offset, head, look, hand, grip = v[0], np.array(v[1:4]), np.array(v[4:7]), v[7:11], np.array(v[11:14]), v[14:18]
c, s = np.cos(turn), np.sin(turn)
world = np.array([[c, -s, 0], [s, c, 0], [0, 0, 1]])
# A runtime pose (y up) in the tracked space (z up), then in the world.
tracked = np.array([[1, 0, 0], [0, 0, -1], [0, 1, 0]])
def pose(rotation, position):
    m = np.eye(4)
    m[:3, :3] = world @ tracked @ rotation
    m[:3, 3] = world @ tracked @ position + offset
    return m
expected = {0: pose(quat(*look), head), 2000: pose(quat(*look), head), 3000: pose(quat(*grip), hand)}
problems = []
rows = [line.split() for line in sys.argv[19].strip().split("\n")]
if [(int(r[0]), int(r[1])) for r in rows] != [(0, 0), (2000, 0), (3000, 0)]:
    problems.append("keys %r" % [r[:2] for r in rows])
for r in rows:
    got = np.array([float(x) for x in r[2:18]]).reshape(4, 4).T
    want = expected.get(int(r[0]))
    if want is not None and not np.allclose(got, want, atol=2e-4):
        problems.append("%s: got\n%s\nwanted\n%s" % (r[0], got, want))
print("; ".join(problems) or "ok")
)",
                                                            args);
    EXPECT_EQ(poses.output, "ok\n") << stored;

    // With no project open the trigger is not the tool's.
    EXPECT_FALSE(Logic()->OnButtonPress(m_vr->GetHand(HAND_RIGHT), nullptr, BUTTON_TRIGGER));
    EXPECT_FALSE(Logic()->OnButtonUnpress(m_vr->GetHand(HAND_RIGHT), nullptr, BUTTON_TRIGGER));
}
// The clock: the dial steps it by 100 ms a detent, forward clockwise, never
// below 0; Left runs it back to 0 and no further; in move mode the key frame
// under it follows; the radial toggle and a placement turn key frames off and
// on, the Up direction following on the next update.
TEST_F(KeyFrameSession, DialScrollingAndMoveModeStepTheClockNeverBelowZero)
{
    KeyFrameToolScene* scene = Scene();
    float angle = 0.0f;
    Thumb(angle);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
    Step(0.0305f);
    for (const float direction : {-1.0f, 1.0f})
    {
        int detent = scene->m_dial.currentDetent[0];
        int time = m_keys->GetTime();
        int changes = 0;
        bool wrapped = false;
        // 0.3 rad of thumb is 0.12 of dial: a detent in about 4 frames.
        // Turned back further than forward.
        const int turns = direction < 0 ? 70 : 90;
        for (int i = 0; i < turns + 10; ++i)
        {
            if (i < turns)
                angle += direction * 0.3f;
            Thumb(angle);
            Step(0.0305f);
            const int now = scene->m_dial.currentDetent[0];
            if (now == detent)
            {
                EXPECT_EQ(m_keys->GetTime(), time) << i;
                continue;
            }
            wrapped = wrapped || std::abs(now - detent) == 11;
            // Clockwise (decreasing angle) is forward.
            const int wanted = time + (direction < 0 ? 100 : -100);
            EXPECT_EQ(m_keys->GetTime(), std::max(wanted, 0)) << "detent " << detent << " to " << now;
            detent = now;
            time = m_keys->GetTime();
            ++changes;
        }
        EXPECT_GE(changes, 8) << direction;
        EXPECT_TRUE(wrapped) << direction;
        if (direction < 0)
        {
            EXPECT_GE(m_keys->GetTime(), 800);
        }
    }
    EXPECT_EQ(m_keys->GetTime(), 0);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    Steps(2);

    Scroll(RadialDirection::Right, 2, 0.26f);
    EXPECT_EQ(m_keys->GetTime(), 1000);
    Scroll(RadialDirection::Left, 4, 0.26f);
    EXPECT_EQ(m_keys->GetTime(), 0);

    // The menu closed with Right still highlighted, as it closes when the
    // tip moves away from it: the clock stops.
    OpenOn(RadialDirection::Right);
    Steps(4, 0.0505f);
    EXPECT_EQ(m_keys->GetTime(), 400);
    m_display->SetViewVisible(RadialMenuViews::kPrimary, false);
    Steps(4, 0.0505f);
    EXPECT_EQ(m_keys->GetTime(), 400);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    Press(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    Steps(2);

    // Move mode: the key frame at 500 is dragged to 1500; the one at 3000
    // keeps its distance.
    m_keys->SetTime(3000, true);
    Click();
    m_keys->SetTime(500, true);
    Click();
    ASSERT_EQ(Placed(), (Keys{{500, 0}, {3000, 0}}));
    Logic()->SetMoveKeyFrame(true);
    Scroll(RadialDirection::Right, 2, 0.26f);
    Logic()->SetMoveKeyFrame(false);
    EXPECT_EQ(m_keys->GetTime(), 1500);
    EXPECT_EQ(Placed(), (Keys{{1500, 0}, {4000, 0}}));

    // Off by the radial toggle, on again by a placement.
    RadialAccess::Run(Radial(), RadialDirection::Up);
    EXPECT_FALSE(m_keys->GetAreKeyFramesActive());
    EXPECT_EQ(Radial()->GetLabel(RadialDirection::Up), "Turn On Key Frames");
    m_keys->SetTime(2500, true);
    Click();
    EXPECT_TRUE(m_keys->GetAreKeyFramesActive());
    Steps(1);
    EXPECT_EQ(Radial()->GetLabel(RadialDirection::Up), "Turn Off Key Frames");
    EXPECT_EQ(Placed().size(), 3u);
}

// The controller's screen: the clock in seconds with one decimal and the
// number of the key frame under it, counted from 1, or "None". The captions,
// most of the ink, are bold: PIL reads the lines in the bold face.
TEST_F(KeyFrameSession, ScreenShowsTheTimeAndTheKeyFrameUnderIt)
{
    ASSERT_NE(Scene()->m_display.GetNode(), nullptr);
    Click();
    m_keys->SetTime(1234, true);
    Click();
    Steps(1);
    ToolTest::ExpectScreen(Scene()->m_display, "DejaVuSans-Bold.ttf", 14, {"Time (s):  1.2", "Frame:   #2"});
    EXPECT_EQ(KeyFrameToolScene::GetFrameLabel(*m_keys), " #2 ");
    m_keys->SetTime(600, true);
    Steps(1);
    EXPECT_EQ(KeyFrameToolScene::GetFrameLabel(*m_keys), "None");
}

// The menu's arithmetic, as the tables have it: scrubbed times in whole
// 100 ms, at most 100 s past the last key frame; holds in whole 100 ms of
// the slider's seconds; the rotation button that names a direction.
TEST(KeyFrameMenuSteps, ScrubHoldAndDirectionFollowTheirTables)
{
    struct Scrub
    {
        int32_t time, last, wanted;
    };
    for (const Scrub& s : {Scrub{12345, 3000, 12300}, Scrub{99, 0, 0}, Scrub{250000, 3000, 103000},
                           Scrub{150000, -1, 100000}, Scrub{100000, -1, 100000}})
        EXPECT_EQ(KeyFrameToolMenuHandler::ScrubbedTime(s.time, s.last), s.wanted) << s.time << " after " << s.last;
    struct Hold
    {
        float seconds;
        int32_t wanted;
    };
    for (const Hold& h : {Hold{0.25f, 200}, Hold{1.0f, 1000}, Hold{0.0999f, 0}, Hold{-3.0f, 0}, Hold{NAN, 0},
                          Hold{1e30f, 2000000000}})
        EXPECT_EQ(KeyFrameToolMenuHandler::HoldFromSeconds(h.seconds), h.wanted) << h.seconds;
    struct Direction
    {
        glm::vec3 direction;
        std::string wanted;
    };
    for (const Direction& d : {Direction{{0, 0, 0}, ""}, Direction{{0.6f, 0.8f, 0}, "custom"},
                               Direction{{0, -1, 0}, "y_neg"}, Direction{{1, 0, 0}, "x_pos"},
                               Direction{{0, 0, -1}, "z_neg"}, Direction{{0.99f, 0, 0}, "custom"}})
        EXPECT_EQ(KeyFrameToolMenuHandler::RotationButtonName(d.direction), d.wanted);
}

// The tool's menu in the hand: markers, labels, colours and widths of the
// key frames, the selected one's background, the spin bar, the cursor and
// the buttons' states as the clock moves, the hold slider, the spin
// buttons, the real timeline scrubbed by the other hand's pointer, the
// confirmed deletion, and no rebuild while nothing changes.
class KeyFrameMenuSession : public KeyFrameSession
{
protected:
    void SetUp() override
    {
        KeyFrameSession::SetUp();
        if (HasFatalFailure())
            return;
        m_menus->SetIsMenuOpen(true, true);
        Steps(3);
        ASSERT_NE(Menu(), nullptr);
        ASSERT_NE(Menu()->GetMenuRoot(), nullptr);
    }
    KeyFrameToolMenuHandler* Menu() const { return ActiveTool()->GetComponent<KeyFrameToolMenuHandler>(); }
    GUIElement* Element(const std::string& name) const { return Menu()->GetMenuRoot()->FindElement(name); }
    GUITimeline* Timeline() const { return dynamic_cast<GUITimeline*>(Element("keyframe_timeline")); }
    std::string Text(const std::string& name) const
    {
        GUILabel* label = dynamic_cast<GUILabel*>(Element(name));
        return label ? label->m_text : "<none>";
    }
    static glm::vec4 Colour(const char* name)
    {
        return MenuTest::StoredColour(GUILoader::GetInstance()->GetColorVariable(name));
    }
    static glm::vec4 Solid(const char* name)
    {
        return MenuTest::StoredColour(glm::vec4(glm::vec3(GUILoader::GetInstance()->GetColorVariable(name)), 1.0f));
    }
    glm::vec4 ColourOf(const std::string& name) const
    {
        GUIElement* element = Element(name);
        return element ? element->GetRenderProxy().GetColor() : glm::vec4(-1.0f);
    }
    // The laid-out left edge and width of a timeline child as fractions of
    // the timeline's width.
    glm::vec2 Span(const std::string& name) const
    {
        const GUIElement* timeline = Timeline();
        const GUIElement* child = Element(name);
        if (!child || !timeline)
            return glm::vec2(-1.0f);
        const float left = timeline->m_center.x - timeline->m_halfSize.x;
        const float width = 2.0f * timeline->m_halfSize.x;
        return glm::vec2((child->m_center.x - child->m_halfSize.x - left) / width, 2.0f * child->m_halfSize.x / width);
    }
    const GUIConstraint* Constraint(const std::string& name, int kind) const
    {
        GUIElement* element = Element(name);
        if (element)
            for (const GUIConstraint& c : element->GetConstraints())
                if (c.kind == kind)
                    return &c;
        return nullptr;
    }
    std::string CursorLook() const
    {
        const std::shared_ptr<QX::Material>& material = Element("keyframe_timeline_cursor")->GetRenderProxy().GetMaterial();
        return material && material->GetTemplate() ? material->GetTemplate()->GetName() : "<none>";
    }
    void Act(const std::string& action, float value = 0.0f, bool checked = false, const std::string& argument = "")
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        event.m_value = value;
        event.m_isChecked = checked;
        event.m_argument = argument;
        event.m_isOngoing = false;
        m_core->GetEventManager()->Dispatch(event, 8);
        Step(0.0305f);
    }
    StateSync::WorldState::GlobalRecord* Record() const { return m_core->GetWorldState()->GetGlobalRecord(); }
};

TEST_F(KeyFrameMenuSession, TheTimelineShowsTheKeyFramesTheirSpinAndTheClock)
{
    MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", "KeyFrameToolMenu.xml",
                             {"keyframe_timeline", "keyframe_timeline_cursor", "keyframe_timeline_scrollwindow",
                              "keyframe_timeline_zoom_slider", "keyframe_hold_slider", "move_keyframe_checkbox",
                              "place_with_controller_checkbox", "current_keyframe_label", "capture_button_label",
                              "pause_play_button_label", "delete_keyframe_button", "prev_keyframe_button",
                              "next_keyframe_button", "delete_all_keyframes_button", "pause_play_button",
                              "export_button", "360_buttons_root", "x_pos", "x_neg", "y_pos", "y_neg", "z_pos",
                              "z_neg", "custom"});
    MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", "RotationKeyframeTemplate.xml",
                             {"keyframe_rotation"});
    // Nothing placed: nothing selected, the cursor pulses.
    EXPECT_EQ(Text("current_keyframe_label"), "<b>No Frame</b>");
    EXPECT_EQ(CursorLook(), "keyframe_cursor_pulsing");
    EXPECT_EQ(ColourOf("prev_keyframe_button"), Colour("InactiveButton"));
    EXPECT_EQ(ColourOf("export_button"), Colour("InactiveButton"));
    EXPECT_EQ(Text("capture_button_label"), "Export video");
    EXPECT_EQ(Text("pause_play_button_label"), "Preview key frames");

    // A key at 0 given a hold by the slider (from inside the hold the clock
    // goes back to the key's start), a second at 3000 with the hold 0.
    Click();
    m_keys->SetTime(0, true);
    Act("keyframe_hold", 0.25f);
    EXPECT_EQ(Placed(), (Keys{{0, 200}}));
    m_keys->SetTime(150, true);
    Act("keyframe_hold", 1.0f);
    EXPECT_EQ(Placed(), (Keys{{0, 1000}}));
    EXPECT_EQ(m_keys->GetTime(), 0);
    m_keys->SetTime(3000, true);
    Click();
    ASSERT_EQ(Placed(), (Keys{{0, 1000}, {3000, 0}}));

    // The first key never offers a spin.
    m_keys->SetTime(0, true);
    Steps(2);
    EXPECT_EQ(Text("current_keyframe_label"), "<b>Frame 1</b>");
    EXPECT_FALSE(dynamic_cast<GUICheckBox*>(Element("y_neg"))->IsActive());
    EXPECT_FLOAT_EQ(dynamic_cast<GUISlider*>(Element("keyframe_hold_slider"))->GetValue(), 1.0f);

    // The second key spun about -y: stored again with the spin, its
    // transition from the end of the first key's hold shown as a bar.
    m_keys->SetTime(3000, true);
    Steps(2);
    EXPECT_TRUE(dynamic_cast<GUICheckBox*>(Element("y_neg"))->IsActive());
    Act("360", 0.0f, true, "y_neg");
    EXPECT_EQ(Record()->RotationDirection, glm::vec3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(Record()->RotationCount, 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<WorldStateTrack>(m_keys->GetKeyFrameTrack(1))->HasRotation(3000));
    Act("360", 0.0f, true, "x");
    EXPECT_EQ(Record()->RotationDirection, glm::vec3(0.0f, -1.0f, 0.0f)) << "too short to name an axis";
    Act("360", 0.0f, true, "z_pos");
    EXPECT_EQ(Record()->RotationDirection, glm::vec3(0.0f, 0.0f, 1.0f));
    Act("360", 0.0f, true, "y_neg");
    Steps(2);
    const int32_t length = m_keys->GetTotalTime();
    ASSERT_GE(length, 10000);
    EXPECT_EQ(Timeline()->GetDuration(), length);
    EXPECT_EQ(ColourOf("y_neg"), Colour("AccentDarker"));
    EXPECT_EQ(ColourOf("x_pos"), Colour("Button"));
    EXPECT_EQ(ColourOf("custom"), Colour("Button"));

    // Markers: labels, alternating colours, widths from the holds, the
    // selected one's background, the spin bar; all as laid out.
    EXPECT_EQ(Text("keyframe_event_0_label"), " F1 ");
    EXPECT_EQ(Text("keyframe_event_3000_label"), " F2 ");
    EXPECT_EQ(ColourOf("keyframe_event_0"), Solid("AccentSolid"));
    EXPECT_EQ(ColourOf("keyframe_event_3000"), Solid("AccentBrightSolid"));
    EXPECT_EQ(ColourOf("keyframe_event_3000_background"), Solid("ContrastAccent"));
    EXPECT_EQ(Element("keyframe_event_0_background"), nullptr);
    const float l = static_cast<float>(length);
    EXPECT_NEAR(Span("keyframe_event_0").y, 1000.0f / l, 1e-4f);
    const GUIConstraint* thin = Constraint("keyframe_event_3000", GUI_CONSTRAINT_WIDTH);
    ASSERT_NE(thin, nullptr);
    EXPECT_EQ(thin->unit, GUI_UNIT_PT);
    EXPECT_EQ(thin->value, 5.0f);
    EXPECT_NEAR(Span("keyframe_event_3000").x, 3000.0f / l, 1e-4f);
    EXPECT_NEAR(Span("keyframe_rotation_1000").x, 1000.0f / l, 1e-4f);
    EXPECT_NEAR(Span("keyframe_rotation_1000").y, 2000.0f / l, 1e-4f);
    EXPECT_EQ(ColourOf("keyframe_rotation_1000"), Solid("ContrastAccent"));
    EXPECT_EQ(Text("current_keyframe_label"), "<b>Frame 2</b>");
    EXPECT_EQ(CursorLook(), "keyframe_cursor_static");
    EXPECT_NEAR(Span("keyframe_timeline_cursor").x, 3000.0f / l, 1e-4f);
    EXPECT_EQ(ColourOf("delete_keyframe_button"), Colour("AccentDark"));

    // Another axis from elsewhere (the rotation handle's) lights "custom".
    Record()->RotationDirection = glm::vec3(0.6f, 0.8f, 0.0f);
    Steps(1);
    EXPECT_EQ(ColourOf("custom"), Colour("AccentDarker"));
    EXPECT_EQ(ColourOf("y_neg"), Colour("Button"));

    // Between keys: nothing selected.
    m_keys->SetTime(2000, true);
    Steps(2);
    EXPECT_EQ(Text("current_keyframe_label"), "<b>No Frame</b>");
    EXPECT_FLOAT_EQ(dynamic_cast<GUISlider*>(Element("keyframe_hold_slider"))->GetValue(), 0.0f);
    EXPECT_EQ(CursorLook(), "keyframe_cursor_pulsing");
    EXPECT_EQ(ColourOf("delete_keyframe_button"), Colour("InactiveButton"));
    EXPECT_EQ(ColourOf("prev_keyframe_button"), Colour("Button"));

    // Nothing changes: the markers stay as they are.
    const uint64_t rebuilds = Menu()->GetRebuildCount();
    Steps(60, 0.011f);
    EXPECT_EQ(Menu()->GetRebuildCount(), rebuilds);

    // The other hand scrubs the real timeline at 60 % of its width; the
    // time comes in whole 100 ms.
    MenuTest::ControllerPointer pointer(m_driver.get(), m_vr, HandTest::HAND_LEFT, glm::vec3(-0.3f, 1.2f, -0.2f));
    ASSERT_TRUE(pointer.Aim(4, "keyframe_timeline", glm::vec2(0.2f, 0.0f)));
    pointer.Frame();
    pointer.Press();
    pointer.Frame();
    pointer.Release();
    pointer.Frame();
    Steps(2);
    EXPECT_EQ(m_keys->GetTime() % 100, 0);
    EXPECT_NEAR(m_keys->GetTime(), 0.6 * length, 150.0);
    Menu()->ScrubTo(250000);
    EXPECT_EQ(m_keys->GetTime(), 103000);
    Menu()->ScrubTo(12345);
    EXPECT_EQ(m_keys->GetTime(), 12300);

    // Deleting the selected key is asked first; the clock goes back to the
    // key before.
    m_keys->SetTime(3000, true);
    Steps(1);
    Act("delete_keyframe");
    EXPECT_EQ(PromptTitle(), "Delete selected key frame?");
    Answer("promptOption2");
    EXPECT_EQ(Placed(), (Keys{{0, 1000}}));
    EXPECT_EQ(m_keys->GetTime(), 0);
    Steps(1);
    EXPECT_EQ(Element("keyframe_event_3000"), nullptr);
    EXPECT_NE(Element("keyframe_event_0"), nullptr);
}

// Export from the menu: nothing without key frames; with three, the
// button offers to cancel while the MP4 is written, which ffprobe finds of
// the configured height, frame rate and the key frames' length; a second
// export is cancelled by the menu and leaves no video capture behind.
TEST_F(KeyFrameMenuSession, ExportWritesTheVideoAndCancelStopsIt)
{
    ConfigManager::SetIntVariable("captureFrameRate", 30);
    ConfigManager::SetStringVariable("videoCaptureMode", "Normal");
    ConfigManager::SetIntVariable("videoCaptureResolution", 144);
    // The placement preview has a receiver of its own; the video's is
    // another kind.
    const auto exporting = [this] {
        return std::dynamic_pointer_cast<KeyFrameCaptureReceiver>(
                   m_core->GetCaptureManager()->GetCaptureReceiver()) != nullptr;
    };
    Act("keyframe_capture");
    EXPECT_FALSE(m_keys->GetIsCapturing()) << "nothing to export";
    EXPECT_FALSE(exporting());
    for (int32_t t : {0, 300, 600})
    {
        m_keys->SetTime(t, true);
        Click();
    }
    ASSERT_EQ(Placed().size(), 3u);
    // The placements' preview shot out of the way: an export waits for it
    // (AnExportRightAfterPlacingAKeyWaitsForItsPreview).
    m_keys->SetIsCapturingPreview(false);
    const std::string folder =
        QX::FileSystem::GetAbsolutePath(m_core->GetProject()->GetProjectName(), QX::Location::UserVideos).string();
    boost::filesystem::remove_all(folder);
    Act("keyframe_capture");
    Steps(1);
    EXPECT_TRUE(m_keys->GetIsCapturing());
    EXPECT_TRUE(exporting());
    EXPECT_EQ(Text("capture_button_label"), "Cancel export");
    for (int frame = 0; frame < 200 && exporting(); ++frame)
        Step(0.0305f);
    ASSERT_FALSE(exporting());
    Steps(1);
    EXPECT_EQ(Text("capture_button_label"), "Export video");
    std::vector<std::string> videos;
    for (const auto& entry : boost::filesystem::directory_iterator(folder))
        videos.push_back(folder + "/" + entry.path().filename().string());
    ASSERT_EQ(videos.size(), 1u);
    const OrvTest::ProcessResult probe = OrvTest::RunCommand(
        "ffprobe -v error -select_streams v:0 -show_entries stream=height,r_frame_rate:format=duration -of csv=p=0 " +
        OrvTest::ShellQuote(videos[0]));
    const std::vector<std::string> lines = OrvTest::SplitLines(probe.output);
    ASSERT_EQ(lines.size(), 2u) << probe.output;
    EXPECT_EQ(lines[0], "144,30/1");
    EXPECT_NEAR(std::stod(lines[1]), 0.6, 1.0 / 30.0 + 1e-3) << probe.output;

    Act("keyframe_capture");
    Steps(1);
    ASSERT_TRUE(m_keys->GetIsCapturing());
    Act("keyframe_capture");
    EXPECT_FALSE(m_keys->GetIsCapturing());
    EXPECT_FALSE(exporting());
    EXPECT_EQ(Text("capture_button_label"), "Export video");
    // Preview play and pause, the label following.
    Act("keyframe_pause_play");
    EXPECT_TRUE(m_keys->GetPlayKeyFrameSequence());
    EXPECT_EQ(Text("pause_play_button_label"), "Pause key frames");
    Act("keyframe_pause_play");
    EXPECT_FALSE(m_keys->GetPlayKeyFrameSequence());
    EXPECT_EQ(Text("pause_play_button_label"), "Preview key frames");
}

// An export asked for in the frame after a key is placed, while its preview
// shot is still to be taken (the application draws every frame here): the
// preview is shot once, then the video is written whole - ffprobe counts
// the key frames' frames and their length.
TEST_F(KeyFrameMenuSession, AnExportRightAfterPlacingAKeyWaitsForItsPreview)
{
    ConfigManager::SetIntVariable("captureFrameRate", 30);
    ConfigManager::SetStringVariable("videoCaptureMode", "Normal");
    ConfigManager::SetIntVariable("videoCaptureResolution", 144);
    const auto exporting = [this] {
        return std::dynamic_pointer_cast<KeyFrameCaptureReceiver>(
                   m_core->GetCaptureManager()->GetCaptureReceiver()) != nullptr;
    };
    for (int32_t t : {0, 300})
    {
        m_keys->SetTime(t, true);
        Click();
        m_keys->SetIsCapturingPreview(false);
    }
    m_keys->SetTime(600, true);
    Click();
    ASSERT_EQ(Placed().size(), 3u);
    ASSERT_TRUE(m_keys->GetIsCapturingPreview());
    const std::string folder =
        QX::FileSystem::GetAbsolutePath(m_core->GetProject()->GetProjectName(), QX::Location::UserVideos).string();
    boost::filesystem::remove_all(folder);
    Act("keyframe_capture");
    bool exported = false;
    for (int frame = 0; frame < 400 && (!exported || exporting() || m_keys->GetIsExportQueued()); ++frame)
    {
        Step(0.0305f);
        exported = exported || exporting();
    }
    ASSERT_TRUE(exported) << "the video never started";
    ASSERT_FALSE(exporting());
    EXPECT_FALSE(m_keys->GetIsCapturingPreview());
    std::vector<std::string> videos;
    for (const auto& entry : boost::filesystem::directory_iterator(folder))
        videos.push_back(folder + "/" + entry.path().filename().string());
    ASSERT_EQ(videos.size(), 1u);
    const OrvTest::ProcessResult probe = OrvTest::RunCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames:format=duration "
        "-of csv=p=0 " +
        OrvTest::ShellQuote(videos[0]));
    const std::vector<std::string> lines = OrvTest::SplitLines(probe.output);
    ASSERT_EQ(lines.size(), 2u) << probe.output;
    EXPECT_NEAR(std::stoi(lines[0]), 18, 1) << probe.output;
    EXPECT_NEAR(std::stod(lines[1]), 0.6, 1.0 / 30.0 + 1e-3) << probe.output;
}

// The menu's settings and jumps: the zoom is kept per hand in the
// configuration file (read back by ElementTree) and widens the timeline in
// its scroll window; the placement and move boxes; Previous and Next; Delete
// all asked first.
TEST_F(KeyFrameMenuSession, ZoomBoxesJumpsAndDeleteAll)
{
    Act("keyframe_timeline_zoom", 2.5f);
    EXPECT_FLOAT_EQ(Timeline()->GetZoom(), 2.5f);
    EXPECT_FLOAT_EQ(dynamic_cast<GUIScrollWindow*>(Element("keyframe_timeline_scrollwindow"))->GetInternalLength(),
                    2.5f * 960.0f);
    EXPECT_FLOAT_EQ(dynamic_cast<GUISlider*>(Element("keyframe_timeline_zoom_slider"))->GetValue(), 2.5f);
    const std::string config = QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
    const OrvTest::ProcessResult onDisk = OrvTest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
print([e.get('value') for e in ET.parse(sys.argv[1]).getroot().iter('float') if e.get('name') == 'timelineZoomR'])
)",
                                                             {config});
    ASSERT_FALSE(OrvTest::SplitLines(onDisk.output).empty()) << onDisk.output;
    EXPECT_EQ(OrvTest::SplitLines(onDisk.output).back(), "['2.500000']") << onDisk.output;
    Act("keyframe_timeline_zoom", 1.0f);

    Act("use_controller", 0.0f, true);
    EXPECT_TRUE(ConfigManager::GetBoolVariable("placeFramesWithControllerTransform"));
    EXPECT_TRUE(dynamic_cast<GUICheckBox*>(Element("place_with_controller_checkbox"))->IsChecked());
    Act("use_controller", 0.0f, false);
    EXPECT_FALSE(dynamic_cast<GUICheckBox*>(Element("place_with_controller_checkbox"))->IsChecked());

    for (int32_t t : {0, 1000, 2500})
    {
        m_keys->SetTime(t, true);
        Click();
    }
    ASSERT_EQ(Placed().size(), 3u);
    Act("move_keyframe", 0.0f, true);
    EXPECT_TRUE(Logic()->GetMoveKeyFrame());
    EXPECT_TRUE(dynamic_cast<GUICheckBox*>(Element("move_keyframe_checkbox"))->IsChecked());
    Act("move_keyframe", 0.0f, false);
    EXPECT_FALSE(Logic()->GetMoveKeyFrame());

    m_keys->SetTime(1500, true);
    Act("jump_next");
    EXPECT_EQ(m_keys->GetTime(), 2500);
    Act("jump_previous");
    EXPECT_EQ(m_keys->GetTime(), 1000);
    EXPECT_EQ(Text("current_keyframe_label"), "<b>Frame 2</b>");

    Act("delete_all_keyframes");
    EXPECT_EQ(PromptTitle(), "Delete all key frames?");
    EXPECT_EQ(Placed().size(), 3u) << "asked first";
    Answer("promptOption2");
    EXPECT_TRUE(Placed().empty());
    Steps(1);
    EXPECT_EQ(Element("keyframe_event_0"), nullptr);
    EXPECT_EQ(Text("current_keyframe_label"), "<b>No Frame</b>");
}
} // namespace
