// The scripted headset: its script reader (refusals by line), a script that
// presses, touches, moves an axis, drops, re-adds and swaps hands, heard by a
// recording listener; the same calls through the C++ calls; runtime poses
// in the world; and, on a real context, both eye targets and the mirror.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/quaternion.hpp>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "vrtestsupport.h"

using OrvTest::LogCapture;
using VRScript::HAND_LEFT;
using VRScript::HAND_RIGHT;
using VRTest::ExpectNear;

namespace
{
// The tests compare hand poses after a single update, so the smoothing variable is given a fixed
// value before a test and put back afterwards. ConfigManager is reached through static calls, so a
// value left behind would carry over into later tests in the same process.
class ScriptedVRTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { VRTest::MountResources(); }
    void SetUp() override { ConfigManager::SetFloatVariable("controllerSmoothing", 1.0f); }
    void TearDown() override { ConfigManager::ResetVariable("controllerSmoothing"); }
};

// The name goes into both the directory and the file, so scripts with different names get
// different paths. The returned path is what the ScriptedVR constructor takes, and it also appears
// in the message logged when Init refuses the script.
std::string WriteScript(const std::string& name, const std::string& text)
{
    const std::string path = OrvTest::MakeScratchDir("scripts-" + name) + "/" + name + ".jsonl";
    OrvTest::WriteFile(path, text);
    return path;
}

// Steps of frame 0 are in force after Init; a step of frame N takes effect in the Nth Update.
// Positions are in the runtime's y-up space and come out z-up as (x, -z, y): the right hand's
// [0.2, 1.2, -0.3] becomes (0.2, 0.3, 1.2). The blank line and the gap at frame 6 are part of the
// test: neither may disturb the steps after them.
const char* const k_session = R"({"frame": 0, "device": {"hardwareType": 0, "aButton": false, "mounted": true, "primaryModel": "wand_left", "secondaryModel": "wand_right"}}
{"frame": 0, "head": {"position": [0, 1.6, 0]}, "right": {"position": [0.2, 1.2, -0.3]}}
{"frame": 1, "right": {"touch": ["trigger"], "press": ["trigger"]}}
{"frame": 2, "right": {"release": ["trigger"], "untouch": ["trigger"]}}

{"frame": 3, "left": {"touch": ["touchpad"], "axes": {"0": [0.5, -0.25]}}}
{"frame": 4, "left": {"axes": {"0": [0.0, 0.75]}}}
{"frame": 5, "left": {"present": false}}
{"frame": 7, "left": {"present": true}}
{"frame": 8, "swap": true}
{"frame": 9, "left": {"press": [0]}}
)";

// The exact calls expected, in order. Frames 4, 6 and 10 add none, because a moved axis is not
// reported to the listener. SetControllers comes on the first poll and then when the set of hands
// changes. The number after # stays with the controller while the name belongs to the hand, so
// right_controller#2 reads left_controller#2 after the swap.
const std::vector<std::string> k_sessionCalls = {
    // frame 1: both hands, then the trigger, touched before pressed
    "SetControllers devices 3 secondary left_controller#1 primary right_controller#2",
    "Touch right_controller#2 other left_controller#1 button 4",
    "Press right_controller#2 other left_controller#1 button 4",
    // frame 2: released before untouched
    "Unpress right_controller#2 other left_controller#1 button 4",
    "Untouch right_controller#2 other left_controller#1 button 4",
    // frame 3: the touchpad; frame 4 moves only its axis
    "Touch left_controller#1 other right_controller#2 button 3",
    // frame 5: the left hand goes; frame 7: a new one comes
    "SetControllers devices 2 secondary - primary right_controller#2",
    "SetControllers devices 3 secondary left_controller#1 primary right_controller#2",
    // frame 8: the controllers change hands, names with them
    "SetControllers devices 3 secondary left_controller#2 primary right_controller#1",
    "Press left_controller#2 other right_controller#1 button 0",
};

// Runs the session script for ten frames; the listener's calls.
std::vector<std::string> RunSession(const std::string& path, std::vector<std::pair<float, float>>* axesAt4)
{
    ScriptedVR device(path);
    EXPECT_TRUE(device.Init(0, 0));
    EXPECT_TRUE(device.IsAvailable());
    VRTest::RecordingListener listener;
    // Holding this pointer keeps the first controller alive after it is dropped at frame 5. Its
    // address therefore cannot be reused, and the inequality checked at frame 7 really means a
    // different object.
    std::shared_ptr<ScriptedController> firstLeft = device.GetHand(HAND_LEFT);
    for (int frame = 1; frame <= 10; ++frame)
    {
        // Update moves the script on and changes the model; PollEvents then tells the listener
        // what changed. Polling after each update keeps the calls of one frame apart from those of
        // the next.
        device.Update(1.0f / 90.0f);
        device.PollEvents(&listener);
        EXPECT_EQ(device.GetFrame(), frame);
        if (frame == 3 && device.GetHand(HAND_LEFT))
        {
            EXPECT_EQ(device.GetHand(HAND_LEFT)->GetAxes()[0], std::make_pair(0.5f, -0.25f));
        }
        // The axes are copied out here because the hand is gone one frame later. If the hand were
        // missing, the caller's vector would stay empty and its size check would fail. The second
        // run passes null and skips this.
        if (frame == 4 && axesAt4 && device.GetHand(HAND_LEFT))
            *axesAt4 = device.GetHand(HAND_LEFT)->GetAxes();
        if (frame == 7)
        {
            // A hand that comes back is a new controller, at rest.
            EXPECT_NE(device.GetHand(HAND_LEFT), firstLeft);
            // Six zeros, one per button code 0 to 5: nothing of the touchpad touch from frame 3 is
            // carried over to the new controller.
            EXPECT_EQ(device.GetHand(HAND_LEFT)->GetButtons(), std::vector<int>(6, 0));
        }
    }
    // These values were set once by the first line of the script and must still hold after ten
    // frames. The swap at frame 8 exchanges the controllers but not the model names: true still
    // answers the text given as primaryModel.
    EXPECT_EQ(device.GetHardwareType(), 0);
    EXPECT_FALSE(device.HasAButton());
    EXPECT_TRUE(device.IsHeadsetMounted());
    EXPECT_EQ(device.GetControllerModel(true), "wand_left");
    EXPECT_EQ(device.GetControllerModel(false), "wand_right");
    EXPECT_EQ(device.GetTrackingSpace(), 0);
    EXPECT_EQ(device.GetViewCount(), 2);
    // The head stood at runtime [0, 1.6, 0], so its height of 1.6 moves from y to z.
    ExpectNear(device.GetHeadPosition(), glm::vec3(0.0f, 0.0f, 1.6f));
    // The right controller (now in the left hand) where frame 0 put it, z-up.
    ExpectNear(device.GetHand(HAND_LEFT)->GetPosition(), glm::vec3(0.2f, 0.3f, 1.2f));
    EXPECT_EQ(device.GetDevices().front()->GetDeviceKind(), QX::VR::DEVICE_HEADSET);
    return listener.calls;
}
} // namespace

// Two runs over one file, each with a new device and listener, must give the same list of calls. A
// difference would mean that state leaks from one run into the next or that the result depends on
// timing.
TEST_F(ScriptedVRTest, ScriptDrivesTheListenerTheSameEveryRun)
{
    const std::string path = WriteScript("session", k_session);
    LogCapture log;
    std::vector<std::pair<float, float>> axes;
    EXPECT_EQ(RunSession(path, &axes), k_sessionCalls);
    // An ASSERT rather than an EXPECT, since the next lines index the vector. Axis 0 must hold the
    // value of frame 4, which replaced (0.5, -0.25), and axis 1 was not touched by the script.
    ASSERT_EQ(axes.size(), 5u);
    EXPECT_EQ(axes[0], std::make_pair(0.0f, 0.75f));
    EXPECT_EQ(axes[1], std::make_pair(0.0f, 0.0f));

    // Each event is announced on the log before the call.
    std::vector<std::string> events;
    // The log is read before the second run, so it holds the events of one run: four from frames 1
    // and 2, the touch of frame 3 and the press of frame 9. SetControllers has no such line.
    // Comparing rfind at position 0 with 0 is a test for a prefix.
    for (const std::string& piece : log.Pieces())
        if (piece.rfind("VREvent: ", 0) == 0)
            events.push_back(piece);
    EXPECT_EQ(events, (std::vector<std::string>{"VREvent: ButtonTouch", "VREvent: ButtonPress",
                                                "VREvent: ButtonUnpress", "VREvent: ButtonUntouch",
                                                "VREvent: ButtonTouch", "VREvent: ButtonPress"}));
    EXPECT_EQ(RunSession(path, nullptr), k_sessionCalls);
}

// A device without a script starts with both hands present, and the setters change the same state
// that script steps do. The running count of listener calls (1, then 3, then 4) shows that a poll
// reports changes and not states.
TEST_F(ScriptedVRTest, CallsActOnTheSameModel)
{
    ScriptedVR device;
    ASSERT_TRUE(device.Init(0, 0));
    VRTest::RecordingListener listener;
    // A poll without a listener must not use up the pending report of the controllers: the
    // following poll still delivers it, as the count of one shows.
    device.PollEvents(nullptr);
    device.PollEvents(&listener);
    ASSERT_EQ(listener.calls.size(), 1u);

    // Pressed is set before touched on purpose. The listener still hears the touch first, so the
    // order comes from the poll and not from the order of the setter calls.
    EXPECT_TRUE(device.SetPressed(HAND_RIGHT, QX::VR::BUTTON_GRIP, true));
    EXPECT_TRUE(device.SetTouched(HAND_RIGHT, QX::VR::BUTTON_GRIP, true));
    // Axis 4 is the last index and -1 and 1 are the ends of the range, so this call checks that
    // the limits themselves are accepted.
    EXPECT_TRUE(device.SetAxis(HAND_RIGHT, 4, -1.0f, 1.0f));
    device.PollEvents(&listener);
    EXPECT_EQ(std::vector<std::string>(listener.calls.begin() + 1, listener.calls.end()),
              (std::vector<std::string>{"Touch right_controller#2 other left_controller#1 button 2",
                                        "Press right_controller#2 other left_controller#1 button 2"}));
    // Nothing changed since the last poll, so the count stays at three: one SetControllers, one
    // touch and one press.
    device.PollEvents(&listener);
    EXPECT_EQ(listener.calls.size(), 3u);
    // A button's value packs touched and pressed into bits; 3 means that both are set.
    EXPECT_EQ(device.GetHand(HAND_RIGHT)->GetButtons()[2], 3);
    EXPECT_EQ(device.GetHand(HAND_RIGHT)->GetAxes()[4], std::make_pair(-1.0f, 1.0f));

    // Out of range: refused, nothing changes.
    EXPECT_FALSE(device.SetAxis(HAND_RIGHT, 5, 0.0f, 0.0f));
    // The refusals step just past each limit: axis indices run 0 to 4, axis values -1 to 1,
    // buttons 0 to 5, hands 0 to 1 and hardware types 0 to 5. An all-zero quaternion gives no
    // rotation, and a zero eye width or tangent gives no picture.
    EXPECT_FALSE(device.SetAxis(HAND_RIGHT, -1, 0.0f, 0.0f));
    EXPECT_FALSE(device.SetAxis(HAND_RIGHT, 0, 1.5f, 0.0f));
    EXPECT_FALSE(device.SetTouched(HAND_LEFT, 6, true));
    EXPECT_FALSE(device.SetTouched(2, 0, true));
    EXPECT_FALSE(device.SetHeadPose(glm::vec3(0.0f), glm::quat(0.0f, 0.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(device.SetEyeSize(0, 100));
    EXPECT_FALSE(device.SetTangents(1.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_FALSE(device.SetHardwareType(6));
    // The refused call on axis 0 had one bad value, 1.5, and one good one. The axis still being at
    // rest shows that a pair is taken whole or not at all.
    EXPECT_EQ(device.GetHand(HAND_RIGHT)->GetAxes()[0], std::make_pair(0.0f, 0.0f));

    // Vibrations are recorded; an axis outside 0-4 is refused.
    std::shared_ptr<ScriptedController> right = device.GetHand(HAND_RIGHT);
    {
        // Of the five calls two are kept: axes 5 and -1 do not exist and -1.0 is a negative
        // duration. Axis 4, the last one, is accepted.
        LogCapture log;
        right->Vibrate(0.25f, 1);
        right->Vibrate(0.5f, 5);
        right->Vibrate(0.5f, -1);
        right->Vibrate(-1.0f, 0);
        right->Vibrate(0.1f, 4);
        EXPECT_NE(log.Text().find("W: right_controller: vibration on axis 5 refused"), std::string::npos);
    }
    EXPECT_EQ(right->GetVibrations(),
              (std::vector<std::pair<float, int>>{std::make_pair(0.25f, 1), std::make_pair(0.1f, 4)}));

    // A dropped hand takes no input and is reported once.
    EXPECT_TRUE(device.SetHandPresent(HAND_LEFT, false));
    EXPECT_FALSE(device.SetPressed(HAND_LEFT, 0, true));
    // Polled twice to show that the drop is reported once: the total goes from three calls to four
    // and stays there. The press refused above leaves no call behind either.
    device.PollEvents(&listener);
    device.PollEvents(&listener);
    EXPECT_EQ(listener.calls.back(), "SetControllers devices 2 secondary - primary right_controller#2");
    EXPECT_EQ(listener.calls.size(), 4u);
    // What remains is the headset and the right controller.
    EXPECT_EQ(listener.lastDevices.size(), 2u);
}

// Follows one pose from the runtime's y-up space to the z-up world, for the hand and for the head.
// The quarter turn makes a wrong sign or a swapped axis visible, which an unturned pose could
// hide.
TEST_F(ScriptedVRTest, RuntimePosesReachTheWorldZUp)
{
    ScriptedVR device;
    ASSERT_TRUE(device.Init(0, 0));
    // A quarter turn about the runtime's up axis (y).
    const glm::quat turn = glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    ASSERT_TRUE(device.SetHandPose(HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.3f), turn));
    ASSERT_TRUE(device.SetHeadPose(glm::vec3(0.1f, 1.6f, -0.2f), turn));
    // Poses reach the controllers at the next update.
    EXPECT_EQ(device.GetHand(HAND_RIGHT)->GetPosition(), glm::vec3(0.0f));
    // The setters only store the pose; this update carries it to the controller, which until now
    // still answered the origin.
    device.Update(0.011f);
    const std::shared_ptr<ScriptedController> right = device.GetHand(HAND_RIGHT);
    ExpectNear(right->GetPosition(), glm::vec3(0.2f, 0.3f, 1.2f));
    // The columns are the controller's own axes seen in the world. Turning a quarter about runtime
    // y sends x to runtime -z, which is world +y, leaves y pointing up at world +z, and sends z to
    // runtime +x, which is world +x.
    const glm::mat4& m = right->GetOrientation();
    ExpectNear(glm::vec3(m[0]), glm::vec3(0.0f, 1.0f, 0.0f));
    ExpectNear(glm::vec3(m[1]), glm::vec3(0.0f, 0.0f, 1.0f));
    ExpectNear(glm::vec3(m[2]), glm::vec3(1.0f, 0.0f, 0.0f));
    // The position is kept apart: the matrix is a pure rotation with no translation in its last
    // column.
    EXPECT_EQ(m[3], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    ExpectNear(device.GetHeadPosition(), glm::vec3(0.1f, 0.2f, 1.6f));
    ExpectNear(device.GetDevices().front()->GetPosition(), glm::vec3(0.1f, 0.2f, 1.6f));
}

// No fixture is needed, because the parser works on text alone and takes neither resources nor
// configuration.
TEST(VRScriptTest, BadLinesAreRefusedWithTheirNumber)
{
    struct Case
    {
        const char* text;
        // The expected beginning of the message. An entry may stop early, as the one for the frame
        // number 99999999999 does.
        const char* error;
    };
    const Case cases[] = {
        {R"({"frame": 1})" "\n" R"({"frame": 0})", "line 2: frame 0 after frame 1"},
        {"not json", "line 1: not JSON"},
        {R"({"frame": 1, "frame": 2})", "line 1: not JSON"},
        {R"({"frame": 1, "left": {"press": ["trig)", "line 1: not JSON"},
        {"[1, 2]", "line 1: not a JSON object"},
        {"{\"frame\": 0}\n[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[", "line 2: not JSON"},
        {R"({"left": {}})", "line 1: \"frame\" missing"},
        {R"({"frame": -1})", "line 1: \"frame\" must lie in 0..2147483647"},
        {R"({"frame": 1.5})", "line 1: \"frame\" must be a whole number"},
        {R"({"frame": 99999999999})", "line 1: \"frame\" must lie in"},
        {R"({"frame": 1, "hed": {}})", "line 1: unknown key \"hed\""},
        {R"({"frame": 1, "left": {"prss": []}})", "line 1: unknown key \"prss\" in \"left\""},
        {R"({"frame": 1, "left": {"press": ["pinky"]}})", "line 1: unknown button \"pinky\""},
        {R"({"frame": 1, "left": {"press": [6]}})", "line 1: \"press\" must lie in 0..5"},
        {R"({"frame": 1, "left": {"axes": {"5": [0, 0]}}})", "line 1: axis 5 outside 0-4"},
        {R"({"frame": 1, "left": {"axes": {"x": [0, 0]}}})", "line 1: axis \"x\" is not an axis number"},
        {R"({"frame": 1, "left": {"axes": {"1": [2, 0]}}})", "line 1: axis 1 values must lie in -1..1"},
        {R"({"frame": 1, "left": {"axes": {"1": [0]}}})", "line 1: \"axes\" needs 2 numbers"},
        {R"({"frame": 1, "head": {"position": [0, 1]}})", "line 1: \"position\" needs 3 numbers"},
        {R"({"frame": 1, "head": {"position": [1e39, 0, 0]}})", "line 1: \"position\" needs finite numbers"},
        {R"({"frame": 1, "head": {"position": [true, 0, 0]}})", "line 1: \"position\" needs numbers"},
        {R"({"frame": 1, "head": {"orientation": [0, 0, 0, 0]}})", "line 1: \"orientation\" must not be all zero"},
        {R"({"frame": 1, "left": {"present": false, "press": ["a"]}})", "line 1: a dropped hand takes no other key"},
        {R"({"frame": 1, "right": {"touch": ["a"], "untouch": [1]}})", "line 1: a button both touched and untouched"},
        {R"({"frame": 1, "device": {"hardwareType": 6}})", "line 1: \"hardwareType\" must lie in 0..5"},
        {R"({"frame": 1, "device": {"eyeSize": [0, 10]}})", "line 1: \"eyeSize\" must lie in 1..8192"},
        {R"({"frame": 1, "device": {"tangents": [1, 1, 0, 1]}})", "line 1: \"tangents\" must lie above 0"},
        {R"({"frame": 1, "swap": 1})", "line 1: \"swap\" must be true or false"},
        {R"({"frame": 1, "wait": "speech"})", "line 1: unknown condition \"speech\" in \"wait\""},
        {R"({"frame": 1, "wait": 1})", "line 1: \"wait\" must be a text"},
        {R"({"frame": 1, "play": "music"})", "line 1: nothing named \"music\" plays"},
        {"\n\n{\"frame\": 0}\r\n\n{\"oops\": 1}", "line 5: unknown key \"oops\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // The vector starts with one step so that the size check below can tell that a failed
        // parse neither clears the caller's list nor adds to it.
        std::vector<VRScript::Step> steps(1);
        std::string error;
        EXPECT_FALSE(VRScript::Parse(c.text, steps, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(steps.size(), 1u);
    }

    // Good: equal frames, blank lines, CRLF ends, names and codes.
    std::vector<VRScript::Step> steps;
    std::string error;
    ASSERT_TRUE(VRScript::Parse("{\"frame\": 2, \"left\": {\"press\": [\"trigger\", 1], \"touch\": [\"stick\"]}}\r\n"
                                "\r\n{\"frame\": 2, \"head\": {\"orientation\": [2, 0, 0, 0]}}",
                                steps, error))
        << error;
    ASSERT_EQ(steps.size(), 2u);
    // A button may be given by name or by code, and the codes become bits: "trigger" is 4 and the
    // plain 1 is itself, so the mask is 16 + 2 = 18.
    EXPECT_EQ(steps[0].hands[HAND_LEFT].press, (1 << 4) | (1 << 1));
    // "stick" lands on code 3, the same code that "touchpad" has in the session script.
    EXPECT_EQ(steps[0].hands[HAND_LEFT].touch, 1 << 3);
    // The blank line between the two steps is skipped but still counted, so the second step knows
    // its place in the file.
    EXPECT_EQ(steps[1].line, 3);
    // The quaternion is given w first and scaled to unit length: [2, 0, 0, 0] becomes the
    // identity.
    EXPECT_EQ(steps[1].head.orientation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

TEST_F(ScriptedVRTest, InitRefusesABadScript)
{
    // The fault is on the last line. Init must find it before anything runs, although the first
    // two lines are good.
    const std::string path =
        WriteScript("bad", "{\"frame\": 0}\n{\"frame\": 1, \"right\": {\"press\": [\"trigger\"]}}\n{\"frame\": 2, "
                           "\"left\": {\"axes\": {\"7\": [0, 0]}}}\n");
    LogCapture log;
    ScriptedVR device(path);
    EXPECT_FALSE(device.Init(0, 0));
    EXPECT_FALSE(device.IsAvailable());
    EXPECT_NE(log.Text().find("E: ScriptedVR: " + path + ": line 3: axis 7 outside 0-4"), std::string::npos)
        << log.Text();

    // The same capture is still running, so the message for the missing file can be looked up in
    // it.
    ScriptedVR missing(path + ".gone");
    EXPECT_FALSE(missing.Init(0, 0));
    EXPECT_NE(log.Text().find(".gone: cannot be opened"), std::string::npos);
}

// A step that waits holds the script's frames, and every later step, until
// its condition holds; the steps of its frame before it still apply.
TEST_F(ScriptedVRTest, AStepWaitsForItsCondition)
{
    // Two steps share frame 2: the press before the wait must apply, while the release on frame 3
    // must be held back until the condition holds.
    const std::string path = WriteScript("wait", "{\"frame\": 0, \"right\": {\"position\": [0, 1, 0]}}\n"
                                                 "{\"frame\": 2, \"right\": {\"press\": [\"menu\"]}}\n"
                                                 "{\"frame\": 2, \"wait\": \"microphone\"}\n"
                                                 "{\"frame\": 3, \"right\": {\"release\": [\"menu\"]}}\n");
    {
        // Nothing to ask: the script is refused, never run without its wait.
        LogCapture log;
        ScriptedVR device(path);
        EXPECT_FALSE(device.Init(0, 0));
        EXPECT_NE(log.Text().find("line 3: nothing here can tell when \"microphone\" holds"), std::string::npos)
            << log.Text();
    }
    bool played = false;
    std::vector<std::string> asked;
    // The check is installed for the whole class and not for one device. It records what it is
    // asked and answers from a local variable, so the test decides when the wait ends.
    ScriptedVR::SetWaitCheck([&](const std::string& condition) {
        asked.push_back(condition);
        return played;
    });
    ScriptedVR device(path);
    ASSERT_TRUE(device.Init(0, 0));
    auto menuPressed = [&] { return device.GetHand(HAND_RIGHT)->GetButtons()[0] != 0; };
    device.Update(1.0f / 90.0f);
    EXPECT_EQ(device.GetFrame(), 1);
    EXPECT_FALSE(device.IsWaiting());
    // While the wait lasts, updates leave the frame at 2. The button staying down shows that the
    // release has not slipped through.
    for (int i = 0; i < 5; ++i)
    {
        device.Update(1.0f / 90.0f);
        EXPECT_EQ(device.GetFrame(), 2);
        EXPECT_TRUE(device.IsWaiting());
        EXPECT_TRUE(menuPressed());
    }
    EXPECT_EQ(asked.front(), "microphone");
    played = true;
    // The condition is asked again during this update, and the same update goes on to frame 3 and
    // applies the release. No extra frame is lost once the condition holds.
    device.Update(1.0f / 90.0f);
    EXPECT_FALSE(device.IsWaiting());
    EXPECT_EQ(device.GetFrame(), 3);
    EXPECT_FALSE(menuPressed());
    // The installed function refers to local variables of this test, so it must be removed before
    // they go out of scope. Other tests also rely on none being installed.
    ScriptedVR::SetWaitCheck(nullptr);
}

// A step that plays starts what it names on its frame, once; without a host
// to start it the script is refused.
TEST_F(ScriptedVRTest, AStepPlaysOnItsFrame)
{
    const std::string path = WriteScript("play", "{\"frame\": 0}\n{\"frame\": 2, \"play\": \"microphone\"}\n");
    {
        LogCapture log;
        ScriptedVR device(path);
        EXPECT_FALSE(device.Init(0, 0));
        EXPECT_NE(log.Text().find("line 2: nothing here can play \"microphone\""), std::string::npos) << log.Text();
    }
    std::vector<std::pair<int, std::string>> played;
    ScriptedVR device(path);
    // The action has to be in place before Init, which refuses a script that plays something when
    // nobody can start it. It reads the frame when called, so the pair recorded below shows that
    // the counter already stands at 2 by then.
    ScriptedVR::SetPlayAction([&](const std::string& what) { played.emplace_back(device.GetFrame(), what); });
    ASSERT_TRUE(device.Init(0, 0));
    // Runs two frames past the step, so that a second start would show up in the list.
    for (int frame = 1; frame <= 4; ++frame)
        device.Update(1.0f / 90.0f);
    EXPECT_EQ(played, (std::vector<std::pair<int, std::string>>{{2, "microphone"}}));
    // The action refers to the local device and list and must not outlive them.
    ScriptedVR::SetPlayAction(nullptr);
}

namespace
{
class ScriptedVRGLTest : public OrvTest::GLTest
{
protected:
    static void SetUpTestSuite() { VRTest::MountResources(); }
    // The test switches MSAA back and forth, so the variable is put back here. Checking for GL
    // errors at this point covers everything the test body did.
    void TearDown() override
    {
        ConfigManager::ResetVariable("MSAA");
        EXPECT_FALSE(CheckGLError(true));
    }
};

// The two colours differ in red, green and blue alike, so a picture that ends up in the wrong eye
// cannot pass for the right one.
const uint8_t k_eyeColours[2][4] = {{200, 40, 10, 255}, {20, 60, 220, 255}};

// Pixels of a texture that are not the colour.
int Unlike(const OrvTest::Pixels<uint8_t>& pixels, const uint8_t* rgba)
{
    // A pixel counts once however many of its channels differ, because the break leaves the
    // channel loop. Alpha is not compared.
    int count = 0;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (pixels.At(x, y, c) != rgba[c])
                {
                    ++count;
                    break;
                }
    return count;
}
} // namespace

TEST_F(ScriptedVRGLTest, EachEyeTargetHoldsWhatWasDrawnForIt)
{
    // Tangents are given in the order left, right, up, down. The separation of 0.064 puts each eye
    // 0.032 from the head's centre, and the head is turned a quarter so that this offset shows up
    // on world y instead of x.
    const std::string path = WriteScript(
        "eyes", R"({"frame": 0, "device": {"eyeSize": [160, 120], "tangents": [0.9, 1.1, 1.0, 0.8], "separation": 0.064}})"
                "\n"
                R"({"frame": 0, "head": {"position": [0, 1.6, 0], "orientation": [0.70710678, 0, 0.70710678, 0]}})"
                "\n");
    for (bool msaa : {false, true})
    {
        SCOPED_TRACE(msaa ? "MSAA" : "single-sampled");
        // Set before the device is built, so that the whole life of the device runs in one mode.
        ConfigManager::SetBoolVariable("MSAA", msaa);
        ScriptedVR device(path);
        ASSERT_TRUE(device.Init(0, 0));
        device.Update(0.011f);
        const QX::ScreenBufferSizes window{OrvTest::GLContext::kWidth, OrvTest::GLContext::kHeight,
                                           OrvTest::GLContext::kWidth, OrvTest::GLContext::kHeight};
        device.Resize(window);
        EyeView views[2];
        // The order matters: BeginEye selects the eye and fills its view, BindDrawTarget makes its
        // target current, and the matching end call finishes it. The clear in between draws into
        // whatever is bound at that time.
        for (int eye = 0; eye < device.GetViewCount(); ++eye)
        {
            device.BeginEye(eye, views[eye]);
            device.RefreshMSAA();
            EXPECT_NE(device.GetEyeDepthTexture(eye), 0u);
            device.BindDrawTarget();
            EXPECT_EQ(device.UsesMultisampling(), msaa);
            GLint samples = -1;
            // GL_SAMPLES answers for the framebuffer bound at the moment, so the query must follow
            // BindDrawTarget.
            glGetIntegerv(GL_SAMPLES, &samples);
            EXPECT_EQ(samples > 1, msaa);
            glViewport(0, 0, views[eye].width, views[eye].height);
            const uint8_t* rgba = k_eyeColours[eye];
            // A byte divided by 255 comes back as the same byte in an 8-bit target, which lets the
            // comparison below demand exact equality.
            glClearColor(rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            if (msaa)
                device.EndEyeMultisampled(eye, 16);
            else
                device.EndEye(eye);
        }
        device.Submit(window);

        // The pictures are read after both eyes are finished, so drawing eye 1 over the texture of
        // eye 0 would be noticed.
        for (int eye = 0; eye < 2; ++eye)
        {
            SCOPED_TRACE(eye);
            EXPECT_EQ(views[eye].width, 160);
            EXPECT_EQ(views[eye].height, 120);
            EXPECT_EQ(views[eye].tangentLeft, 0.9f);
            EXPECT_EQ(views[eye].tangentRight, 1.1f);
            EXPECT_EQ(views[eye].tangentUp, 1.0f);
            EXPECT_EQ(views[eye].tangentDown, 0.8f);
            // The head turned a quarter about runtime y: its x axis points
            // along runtime -z, world +y.
            ExpectNear(views[eye].position, glm::vec3(0.0f, eye == 0 ? -0.032f : 0.032f, 1.6f));
            ExpectNear(glm::vec3(views[eye].orientation[1]), glm::vec3(0.0f, 0.0f, 1.0f));
            ExpectNear(glm::vec3(views[eye].orientation[0]), glm::vec3(0.0f, 1.0f, 0.0f));
            EXPECT_EQ(views[eye].orientation[3], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
            std::shared_ptr<QX::Texture> image = device.GetEyeTexture(eye);
            ASSERT_TRUE(image);
            image->Bind(0);
            const OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
            image->Unbind();
            EXPECT_EQ(pixels.width, 160);
            EXPECT_EQ(pixels.height, 120);
            EXPECT_EQ(Unlike(pixels, k_eyeColours[eye]), 0);
        }
        // Submit does not reset the current eye: it remains the last one begun.
        EXPECT_EQ(device.GetCurrentEye(), 1);
        // The window mirrors eye 0, stretched over it.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Eye 0 is a single flat colour, so stretching it cannot change a pixel and no tolerance
        // is needed.
        EXPECT_EQ(Unlike(OrvTest::ReadRGBA(0, 0, OrvTest::GLContext::kWidth, OrvTest::GLContext::kHeight),
                         k_eyeColours[0]),
                  0);
    }
}
