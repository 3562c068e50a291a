// The OpenVR headset over the fake runtime: button codes of raw ids for
// generic and Windows MR controllers, debounced releases, roles through a
// swap, devices that come and go, the simple queries, haptic pulses,
// refusals at start-up, controllers that outlive their device; and, on a
// real context, eye views against numpy, the pictures handed to the
// compositor and the window's mirror.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxvr/scripted/fakeopenvr.h"
#include "qxframework/qxvr/vivevr/vivecontroller.h"
#include "qxframework/qxvr/vivevr/vivevr.h"
#include "headsettestsupport.h"

using OrvTest::LogCapture;

namespace
{
// Controllers are told apart by this model text and not by the maker of the headset: paired with
// another maker's headset, it still selects the Windows MR button codes.
const char* const k_wmrModel = "WindowsMR: 0x045E/0x066A/0/1";

class OpenVRTest : public VRTest::HeadsetTest
{
protected:
    // The test must install its script before it starts a ViveVR, which finds the fake runtime
    // without being handed it. The returned pointer lets a test inspect the fake, even after the
    // headset is gone; tests that only drive the headset ignore it.
    std::shared_ptr<FakeOpenVR> Install(const std::string& script) { return HeadsetTest::Install<FakeOpenVR>(script); }
};

// Frame 0: the headset of a maker and two controllers of a model, left at
// index 1 and right at index 2.
std::string Table(const std::string& manufacturer, const std::string& model)
{
    // The device classes follow OpenVR: 1 is a headset and 2 a controller. The arguments go into
    // the JSON text as they are, so they must not contain quotes or backslashes. The closing
    // newline lets further lines be appended directly.
    return R"({"frame": 0, "openvr": {"devices": [{"index": 0, "class": 1, "manufacturer": ")" + manufacturer +
           R"(", "renderModel": "hmd"}, {"index": 1, "class": 2, "model": ")" + model +
           R"(", "renderModel": "wand_left"}, {"index": 2, "class": 2, "model": ")" + model +
           R"(", "renderModel": "wand_right"}], "roles": {"left": 1, "right": 2}}})"
           "\n";
}

// Builds one script line holding one event, so events are chained by adding strings, and several
// may share a frame. As the tests below show, types 200, 201 and 202 are press, unpress and touch,
// and 100, 101 and 102 are a device activated, deactivated and updated. Button is the runtime's
// raw id, not the code the listener hears.
std::string Event(int frame, int type, int device, int button)
{
    std::ostringstream line;
    line << R"({"frame": )" << frame << R"(, "openvr": {"events": [{"type": )" << type << R"(, "device": )" << device
         << R"(, "button": )" << button << "}]}}\n";
    return line.str();
}

// Starts the device and runs one frame per update time, polling after each.
void RunFrames(ViveVR& device, VRDeviceListener& listener, const std::vector<float>& updates)
{
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(device.Init(0, 0));
    // The number of update times decides how far the script runs: events on later frames are not
    // reached.
    for (float seconds : updates)
    {
        device.Update(seconds);
        device.PollEvents(&listener);
    }
}

// Leaves out the SetControllers reports, so that tests about buttons need not state when the
// controllers are announced.
std::vector<std::string> ButtonCalls(const std::vector<std::string>& calls)
{
    std::vector<std::string> buttons;
    for (const std::string& call : calls)
        if (call.rfind("SetControllers", 0) != 0)
            buttons.push_back(call);
    return buttons;
}
} // namespace

// The same raw id can mean different buttons. Id 7 becomes code 1 on a plain controller but 0 on a
// Windows MR one, and id 34 has a code of its own only on the latter.
TEST_F(OpenVRTest, RawButtonIdsBecomeButtonCodes)
{
    struct Case
    {
        const char* model;
        int id;
        // Codes 0 to 5 are real buttons. An id without a button becomes 6 and still reaches the
        // listener rather than being dropped.
        int code;
    };
    const Case cases[] = {
        {"wand", 1, 0}, {"wand", 2, 2}, {"wand", 7, 1}, {"wand", 32, 3}, {"wand", 33, 4}, {"wand", 5, 6},
        {"wand", 34, 6}, {k_wmrModel, 7, 0}, {k_wmrModel, 2, 2}, {k_wmrModel, 33, 4}, {k_wmrModel, 34, 3},
        {k_wmrModel, 1, 6}, {k_wmrModel, 5, 6},
        // The touchpad without a finger on it is no button of ours.
        {k_wmrModel, 32, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.model) + " id " + std::to_string(c.id));
        // Device 2 holds the right role, so the calls name it first with the left one as the other
        // hand. Touch and press arrive on one frame, and a single update is enough to deliver
        // both.
        Install(Table("HTC", c.model) + Event(1, 202, 2, c.id) + Event(1, 200, 2, c.id));
        ViveVR device;
        VRTest::MarkingListener listener;
        RunFrames(device, listener, {0.01f});
        const std::string pair = std::string(" ") + "wand_right#2 other wand_left#1 button " + std::to_string(c.code);
        EXPECT_EQ(ButtonCalls(listener.calls), (std::vector<std::string>{"Touch" + pair, "Press" + pair}));
    }
}

// Raw id 32 is code 1 while a finger rests on the pad and 6 otherwise. The release on frame 2
// arrives when the axes are already back at zero, yet it must carry the code of its press, or
// button 1 would stay down for the listener. The second release, on frame 3, has no press to
// follow and gets code 6.
TEST_F(OpenVRTest, WindowsMRTouchpadPressNeedsAFingerAndItsReleaseFollows)
{
    const std::string finger = R"({"frame": 1, "openvr": {"states": [{"device": 1, "axes": {"0": [0.5, -0.25]}}]}})"
                               "\n";
    const std::string lifted = R"({"frame": 2, "openvr": {"states": [{"device": 1, "axes": {"0": [0.0, 0.0]}}]}})"
                               "\n";
    // The axes line stands before the event of the same frame, so the runtime already answers with
    // the new finger position when the event is handled.
    Install(Table("WindowsMR", k_wmrModel) + finger + Event(1, 200, 1, 32) + lifted + Event(2, 201, 1, 32) +
            Event(3, 201, 1, 32));
    ViveVR device;
    VRTest::MarkingListener listener;
    RunFrames(device, listener, {0.01f, 0.01f, 0.01f});
    EXPECT_EQ(ButtonCalls(listener.calls), (std::vector<std::string>{
                                               "Press wand_left#1 other wand_right#2 button 1",
                                               "Unpress wand_left#1 other wand_right#2 button 1",
                                               "Unpress wand_left#1 other wand_right#2 button 6",
                                           }));
    // This hardware type takes both a Windows MR headset and a Windows MR controller; the headset
    // with another controller model gives a different one.
    EXPECT_EQ(device.GetHardwareType(), VR_HARDWARE_WMR_MOTION_CONTROLLERS);
    EXPECT_EQ(device.GetControllerModel(true), k_wmrModel);
}

TEST_F(OpenVRTest, ReleasesOfDebouncedButtonsWithinATenthAndAFifthOfASecond)
{
    // Oculus headsets through OpenVR debounce the grip (id 2), Windows MR
    // controllers the stick (id 34); presses and other buttons pass.
    struct Case
    {
        // The script's first line, which fixes the headset's maker and the controllers' model and
        // with them the id that is debounced.
        std::string table;
        int id;
        int code;
    };
    const Case cases[] = {{Table("Oculus", "touch"), 2, 2}, {Table("WindowsMR", k_wmrModel), 34, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        // Frame 2 presses and releases within 0.1 s of the accepted release: the press passes and
        // the release is dropped for good, not delivered later. On frame 3 the timer reaches 0.2
        // and the release passes. The release of id 33 follows at once, with the timer just set
        // back, and passes too because that id is not debounced.
        Install(c.table + Event(1, 201, 2, c.id) + Event(2, 200, 2, c.id) + Event(2, 201, 2, c.id) +
                Event(3, 201, 2, c.id) + Event(3, 201, 2, 33) + Event(4, 201, 2, c.id));
        ViveVR device;
        VRTest::MarkingListener listener;
        // Timer: 0.25 (accepted, back to 0), 0.1 (dropped), 0.2 (accepted), 0.1.
        RunFrames(device, listener, {0.25f, 0.1f, 0.1f, 0.1f});
        const std::string pair = " wand_right#2 other wand_left#1 button ";
        // Six events go in beyond the other button's one...
        EXPECT_EQ(ButtonCalls(listener.calls), (std::vector<std::string>{
                                                   "Unpress" + pair + std::to_string(c.code),
                                                   "Press" + pair + std::to_string(c.code),
                                                   "Unpress" + pair + std::to_string(c.code),
                                                   "Unpress" + pair + "4",
                                               }));
    }
}

// Walks one headset through four frames: assignment, a swap of roles, a lost controller and its
// return. The frames are stepped by hand after the first so that the state can be checked between
// them.
TEST_F(OpenVRTest, RolesSurviveASwapAndDevicesComeAndGo)
{
    const std::string swap = R"({"frame": 2, "openvr": {"roles": {"left": 2, "right": 1}}})"
                             "\n";
    const std::string gone = R"({"frame": 3, "openvr": {"devices": [{"index": 1, "connected": false}]}})"
                             "\n";
    const std::string back = R"({"frame": 4, "openvr": {"devices": [{"index": 1, "connected": true}]}})"
                             "\n";
    // Each line that changes the runtime's state stands before the event announcing it, so the
    // answers are already the new ones when the event is handled.
    Install(Table("HTC", "wand") + Event(1, 102, 0, 0) + swap + Event(2, 108, 1, 0) + gone + Event(3, 101, 1, 0) +
            back + Event(4, 100, 1, 0) + Event(4, 200, 1, 33));
    // The capture starts before Init, so the line logged when the left controller is first added
    // is counted as well. That is why two are expected at the end.
    LogCapture log;
    ViveVR device;
    VRTest::MarkingListener listener;
    RunFrames(device, listener, {0.01f});
    ASSERT_EQ(listener.calls.size(), 1u);
    // Held so that the first controller stays alive after its removal. The later inequality then
    // proves a new object and not merely a new address.
    const VRControllerPtr left = listener.lastSecondary;
    const VRControllerPtr right = listener.lastPrimary;
    ASSERT_TRUE(left && right);
    EXPECT_EQ(listener.calls[0], "SetControllers devices 3 secondary wand_left#1 primary wand_right#2");

    // The runtime swaps the hands: each controller keeps its role.
    device.Update(0.01f);
    device.PollEvents(&listener);
    // The last call has the same text as the first one, so this holds whether or not the swap led
    // to another report. What counts is that the hands are unchanged.
    EXPECT_EQ(listener.calls.back(), "SetControllers devices 3 secondary wand_left#1 primary wand_right#2");
    EXPECT_EQ(listener.lastPrimary, right);

    device.Update(0.01f);
    device.PollEvents(&listener);
    // The headset and the right controller are left, and index 1 now answers null.
    EXPECT_EQ(listener.lastDevices.size(), 2u);
    EXPECT_EQ(VRTest::LinesWith(log.Pieces(), "Removed OpenVR device: wand_left").size(), 1u);
    EXPECT_EQ(device.GetDevice(1), nullptr);

    device.Update(0.01f);
    device.PollEvents(&listener);
    EXPECT_EQ(VRTest::LinesWith(log.Pieces(), "Added OpenVR device: wand_left").size(), 2u);
    ASSERT_TRUE(device.GetDevice(1));
    EXPECT_NE(device.GetDevice(1), left);
    EXPECT_EQ(listener.lastDevices.size(), 3u);
    // The press on frame 4 comes after the return of index 1 on the same frame and is already
    // delivered with the new controller.
    EXPECT_EQ(listener.calls.back(), "Press wand_left#1 other wand_right#2 button 4");
    EXPECT_EQ(VRTest::LinesWith(log.Pieces(), "VREvent: Tracked device deactivated").size(), 1u);
    EXPECT_EQ(VRTest::LinesWith(log.Pieces(), "VREvent: TrackedDeviceUpdated").size(), 1u);
}

TEST_F(OpenVRTest, QueriesAnswerFromTheRuntime)
{
    struct Case
    {
        std::string manufacturer;
        std::string model;
        int hardwareType;
    };
    // The headset's maker decides the type, except that a Windows MR headset is split further by
    // its controllers: 2 with a plain model, 3 with a Windows MR one. The last row stands for a
    // maker that is none of the first three.
    const Case makers[] = {{"HTC", "wand", 0},
                           {"Oculus", "touch", 1},
                           {"WindowsMR", "wand", 2},
                           {"WindowsMR", "WindowsMR: 0x045E/0x066A/0/2", 3},
                           {"Pimax", "wand", 4}};
    for (const Case& c : makers)
    {
        // One event and one update are needed so that the controllers are assigned before the type
        // is asked for.
        Install(Table(c.manufacturer, c.model) + Event(1, 102, 0, 0));
        ViveVR device;
        VRTest::MarkingListener listener;
        RunFrames(device, listener, {0.01f});
        EXPECT_EQ(device.GetHardwareType(), c.hardwareType) << c.manufacturer << " " << c.model;
    }

    struct Space
    {
        int runtime;
        int ours;
    };
    // The two numberings are not the same: 0 and 1 change places and 2 stays. Init alone is enough
    // for the answer; no frame has to run.
    for (const Space space : {Space{0, 1}, Space{1, 0}, Space{2, 2}})
    {
        Install(R"({"frame": 0, "openvr": {"trackingSpace": )" + std::to_string(space.runtime) + "}}\n");
        ViveVR device;
        ASSERT_TRUE(device.Init(0, 0));
        EXPECT_EQ(device.GetTrackingSpace(), space.ours);
    }

    // The script changes three things between frames 0 and 2. Property 3001 of the left controller
    // goes from 128, which has bit 7 set, to 4, which has not, and that decides HasAButton.
    // Property 10100 of the headset goes from 3, read as connected, to 2. The headset is also
    // taken off.
    const std::shared_ptr<FakeOpenVR> fake =
        Install(Table("HTC", "wand") +
                R"({"frame": 0, "device": {"mounted": true}, "openvr": {"properties": [{"device": 1, "id": 3001, "value": 128}, {"device": 0, "id": 10100, "value": 3}]}})"
                "\n" +
                Event(1, 102, 0, 0) +
                R"({"frame": 2, "device": {"mounted": false}, "openvr": {"properties": [{"device": 1, "id": 3001, "value": 4}, {"device": 0, "id": 10100, "value": 2}]}})"
                "\n");
    ViveVR device;
    VRTest::MarkingListener listener;
    ASSERT_TRUE(device.Init(0, 0));
    EXPECT_FALSE(device.HasAButton()); // no controllers assigned yet
    EXPECT_TRUE(device.IsHeadsetMounted());
    device.Update(0.01f);
    device.PollEvents(&listener);
    EXPECT_TRUE(device.HasAButton());
    EXPECT_TRUE(device.IsStreamConnected());
    // The earlier value lags one update behind, so on the first update the stream is connected now
    // but was not before.
    EXPECT_FALSE(device.WasStreamConnected());
    device.Update(0.01f);
    // The button and the mounted state follow the runtime at once: the second update brings in
    // frame 2 and both already answer false.
    EXPECT_FALSE(device.HasAButton());
    EXPECT_FALSE(device.IsHeadsetMounted());
    // The stream state is read before the frame's poses arrive.
    EXPECT_TRUE(device.IsStreamConnected());
    // This update reads the value that frame 2 brought in, so the stream is lost here, one update
    // after the button, and the earlier value is still true.
    device.Update(0.01f);
    EXPECT_FALSE(device.IsStreamConnected());
    EXPECT_TRUE(device.WasStreamConnected());
    EXPECT_EQ(device.GetViewCount(), 2);
    EXPECT_TRUE(device.UsesMultisampling());
    // Three updates, three waits for poses: Init waits for none.
    EXPECT_EQ(fake->GetWaitCount(), 3);
}

TEST_F(OpenVRTest, LongPulsesAreSpreadOverFramesAndBadAxesIgnored)
{
    const std::shared_ptr<FakeOpenVR> fake = Install(Table("HTC", "wand") + Event(1, 102, 0, 0));
    ViveVR device;
    VRTest::MarkingListener listener;
    RunFrames(device, listener, {0.01f});
    // The listener hands over the general controller type; haptics are tested on the OpenVR one
    // behind it.
    auto* controller = dynamic_cast<ViveController*>(listener.lastPrimary.get());
    ASSERT_TRUE(controller);
    LogCapture log;
    // Only this call is valid. Its 10 milliseconds are 10000 microseconds, more than goes into one
    // pulse. Of the others, two name an axis that does not exist and two have a duration that is
    // negative or not a number, and each leaves its line in the log.
    controller->Vibrate(10.0f, 1);
    controller->Vibrate(10.0f, 5);
    controller->Vibrate(10.0f, -1);
    controller->Vibrate(-3.0f, 1);
    controller->Vibrate(std::nanf(""), 1);
    EXPECT_EQ(VRTest::LinesWith(log.Pieces(), "Vibrate: axis").size(), 2u);
    EXPECT_EQ(VRTest::LinesWith(log.Pieces(), "Vibrate: duration").size(), 2u);
    // Four updates although three pulses are enough: the fourth shows that nothing is left over.
    for (int frame = 0; frame < 4; ++frame)
        device.Update(1.0f / 90.0f);
    std::vector<unsigned> played;
    for (const FakeOpenVR::Pulse& pulse : fake->GetPulses())
    {
        EXPECT_EQ(pulse.device, 2u);
        EXPECT_EQ(pulse.axis, 1u);
        played.push_back(pulse.microseconds);
    }
    // The parts add up to the whole duration: 3999 + 3999 + 2002 = 10000, with no part above 3999.
    EXPECT_EQ(played, (std::vector<unsigned>{3999, 3999, 2002}));
    // One wait from the first frame and four from the loop.
    EXPECT_EQ(fake->GetWaitCount(), 5);
}

// Three starts: a refused interface version, a missing compositor and a good one. In the failing
// cases the runtime must be shut down exactly once, since a second shutdown or none would upset
// whoever uses the runtime next.
TEST_F(OpenVRTest, RefusalsAtStartUpNameTheirCause)
{
    {
        const std::shared_ptr<FakeOpenVR> fake = Install(R"({"frame": 0, "openvr": {"refuseVersion": true}})"
                                                         "\n");
        LogCapture log;
        ViveVR device;
        // The text starts out filled so that the test can tell that it is overwritten and not
        // appended to.
        std::string error = "stale";
        EXPECT_FALSE(device.InitWithError(error));
        EXPECT_EQ(error, "the runtime does not offer the interface version asked for");
        EXPECT_EQ(VRTest::LinesWith(log.Pieces(), "Unable to init VR runtime: " + error).size(), 1u);
        EXPECT_FALSE(device.IsAvailable());
        // Counted while the device still exists, so it was the failed start that shut the runtime
        // down and not the destructor.
        EXPECT_EQ(fake->GetShutdownCount(), 1);
        EXPECT_FALSE(fake->IsRunning());
    }
    {
        const std::shared_ptr<FakeOpenVR> fake = Install(R"({"frame": 0, "openvr": {"noCompositor": true}})"
                                                         "\n");
        LogCapture log;
        {
            // The inner scope destroys the device before the shutdowns are counted, so a second
            // shutdown by the destructor would be noticed.
            ViveVR device;
            EXPECT_FALSE(device.Init(0, 0));
            EXPECT_FALSE(device.IsAvailable());
            // Without a compositor to ask, the tracking space falls back to 1.
            EXPECT_EQ(device.GetTrackingSpace(), 1);
            device.Update(0.01f); // no poses without a compositor
            EXPECT_EQ(fake->GetWaitCount(), 0);
        }
        EXPECT_EQ(VRTest::LinesWith(log.Pieces(), "Compositor initialization failed. See log file for details").size(),
                  1u);
        EXPECT_EQ(fake->GetShutdownCount(), 1);
    }
    {
        Install("");
        ViveVR device;
        std::string error = "stale";
        // A start that succeeds must clear the text left by an earlier failure.
        EXPECT_TRUE(device.InitWithError(error));
        EXPECT_EQ(error, "");
    }
}

TEST_F(OpenVRTest, AControllerOutlivingItsDeviceAnswersItsLastValues)
{
    // On frame 1 the right controller has id 33 pressed and touched and id 1 touched; on frame 2
    // everything is released. The released state exists to catch a controller that still asks the
    // runtime after its headset is gone.
    const std::shared_ptr<FakeOpenVR> fake =
        Install(Table("HTC", "wand") + Event(1, 102, 0, 0) +
                R"({"frame": 1, "openvr": {"states": [{"device": 2, "pressed": [33], "touched": [33, 1], "axes": {"0": [0.25, 0.5]}}]}})"
                "\n"
                R"({"frame": 2, "openvr": {"states": [{"device": 2, "pressed": [], "touched": [], "axes": {"0": [0, 0]}}]}})"
                "\n");
    // Declared outside the scope so that it is the last owner of the controller once the device
    // and the listener are gone.
    VRControllerPtr kept;
    {
        ViveVR device;
        VRTest::MarkingListener listener;
        RunFrames(device, listener, {0.01f});
        kept = listener.lastPrimary;
        auto* hand = dynamic_cast<QX::VR::IHandController*>(kept.get());
        ASSERT_TRUE(hand);
        // The values are bits, 1 for touched and 2 for pressed. Id 33 is code 4 and has both,
        // giving 3; id 1 is code 0 and is touched, giving 1.
        EXPECT_EQ(hand->GetButtons(), (std::vector<int>{1, 0, 0, 0, 3, 0}));
    }
    EXPECT_FALSE(fake->IsRunning());
    auto* hand = dynamic_cast<ViveController*>(kept.get());
    ASSERT_TRUE(hand);
    EXPECT_TRUE(hand->IsDetached());
    // The runtime moves on; the controller does not ask it any more.
    std::vector<vr::TrackedDevicePose_t> poses(vr::k_unMaxTrackedDeviceCount);
    // Called directly, because no headset is left to do it. It takes the fake to frame 2, where
    // all buttons are up, so values read from the runtime from now on would differ from those
    // kept.
    fake->WaitGetPoses(poses.data(), vr::k_unMaxTrackedDeviceCount, nullptr, 0);
    EXPECT_EQ(hand->GetButtons(), (std::vector<int>{1, 0, 0, 0, 3, 0}));
    ASSERT_EQ(hand->GetAxes().size(), 5u);
    EXPECT_EQ(hand->GetAxes()[0], std::make_pair(0.25f, 0.5f));
    // A detached controller accepts the call, but no pulse may reach a runtime that has been shut
    // down.
    hand->Vibrate(1.0f, 0);
    hand->UpdateHaptics(0.01f);
    EXPECT_TRUE(fake->GetPulses().empty());
}

namespace
{
using OpenVREyesTest = OpenVRTest;

// Recomputes the eye pose as C * head * eye-to-head, where C takes y-up (x, y, z) to z-up (x, -z,
// y). A row has 42 numbers: head position and quaternion (w first), the 3x4 eye matrix by rows,
// the Windows MR flag, separation and eye, then the position, rotation by columns and tangents
// under test, and the projection. For Windows MR the eye matrix gives way to a plain shift of half
// the separation. Tangents must be the projection values without their signs, and no difference
// may reach 2e-5.
const char* const k_eyeViewCheck = R"PY(
import sys
import numpy as np
from scipy.spatial.transform import Rotation

C = np.array([[1, 0, 0, 0], [0, 0, -1, 0], [0, 1, 0, 0], [0, 0, 0, 1]], dtype=float)
rows = np.loadtxt(sys.argv[1], ndmin=2)
worst = 0.0
for row in rows:
    head = np.eye(4)
    w, x, y, z = row[3:7]
    head[:3, :3] = Rotation.from_quat([x, y, z, w]).as_matrix()
    head[:3, 3] = row[0:3]
    eye_to_head = np.eye(4)
    eye_to_head[:3, :] = row[7:19].reshape(3, 4)
    wmr, separation, eye = row[19], row[20], int(row[21])
    if wmr:
        eye_to_head = np.eye(4)
        eye_to_head[0, 3] = (-0.5 if eye == 0 else 0.5) * separation
    pose = C @ head @ eye_to_head
    got_position = row[22:25]
    got_rotation = row[25:34].reshape(3, 3, order="F")
    got_tangents = row[34:38]
    projection = row[38:42]
    worst = max(worst, np.abs(got_position - pose[:3, 3]).max(), np.abs(got_rotation - pose[:3, :3]).max(),
                np.abs(got_tangents - np.abs(projection)).max())
print("largest difference", worst)
sys.exit(0 if worst < 2e-5 else 1)
)PY";

// Recomputes the mirror by nearest sampling. Split, each eye fills its half of the window.
// Otherwise the left eye is stretched over twice the window's height, from -0.5 H to 1.5 H, so the
// middle half shows: rows 12 to 35 of a 48-row picture. The window image comes top row first and
// is flipped to match the textures. The whole window must be covered, and one pixel in a hundred
// may differ, which leaves room for rounding at edges.
const char* const k_mirrorCheck = R"PY(
import sys
import numpy as np

window = np.load(sys.argv[1])[::-1]  # GL rows, bottom first
left = np.load(sys.argv[2])           # texture rows, bottom first
right = np.load(sys.argv[3])
split = sys.argv[4] == "1"
H, W = window.shape[:2]
h, w = left.shape[:2]

def blit(source, x0, y0, x1, y1):
    out = {}
    for Y in range(max(0, y0), min(H, y1)):
        sy = int((Y - y0 + 0.5) * h / (y1 - y0))
        for X in range(max(0, x0), min(W, x1)):
            sx = int((X - x0 + 0.5) * w / (x1 - x0))
            out[(Y, X)] = source[sy, sx]
    return out

expected = {}
if split:
    expected.update(blit(left, 0, 0, W // 2, H))
    expected.update(blit(right, W // 2, 0, W, H))
else:
    expected.update(blit(left, 0, int(-0.5 * H), W, int(1.5 * H)))
same = sum(1 for (Y, X), v in expected.items() if np.array_equal(window[Y, X, :3], v[:3]))
print("pixels", len(expected), "same", same)
sys.exit(0 if len(expected) == W * H and same >= 0.99 * len(expected) else 1)
)PY";

struct EyeDrawing
{
    float clear[3];
    int marker[4]; // x, y, width, height in the eye's GL pixels
    float markerColour[3];
};

// Clears the bound eye target and draws a block into it.
void DrawEye(const EyeDrawing& drawing)
{
    // The scissor test also limits glClear, so it must be off for the ground to cover the whole
    // target.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(drawing.clear[0], drawing.clear[1], drawing.clear[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // A clear limited by the scissor draws a solid block without needing a shader or vertices.
    glEnable(GL_SCISSOR_TEST);
    glScissor(drawing.marker[0], drawing.marker[1], drawing.marker[2], drawing.marker[3]);
    glClearColor(drawing.markerColour[0], drawing.markerColour[1], drawing.markerColour[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Left on, the scissor would clip what comes next, including the blits that copy the eye
    // pictures.
    glDisable(GL_SCISSOR_TEST);
}

// The channels are 0 or 1, so they are exactly 0 or 255 when read back. The blocks sit off centre,
// in different places and sizes, so a flipped picture or exchanged eyes would show.
const EyeDrawing k_eyeDrawings[2] = {{{1, 0, 0}, {4, 4, 8, 8}, {0, 0, 1}}, {{0, 1, 0}, {40, 30, 12, 10}, {1, 1, 1}}};

OrvTest::Pixels<uint8_t> ReadTexture(unsigned texture)
{
    // The read helper takes a target and not a texture name, so the texture has to be bound first.
    // It is unbound again afterwards.
    glBindTexture(GL_TEXTURE_2D, texture);
    OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}
} // namespace

// Collects one row for each headset kind, frame and eye, eight in all, and lets one Python run
// judge them together. The plain headset must use the runtime's eye matrices; the Windows MR one
// uses the separation alone.
TEST_F(OpenVREyesTest, EyeViewsFollowHeadAndEyeTransforms)
{
    struct Case
    {
        const char* manufacturer;
        bool wmr;
    };
    std::ostringstream rows;
    // Nine significant digits bring a float back unchanged. The default of six would add rounding
    // of its own to the differences being measured.
    rows.precision(9);
    for (const Case c : {Case{"HTC", false}, Case{"WindowsMR", true}})
    {
        // The eyes are turned a little inwards and set apart unevenly.
        Install(Table(c.manufacturer, "wand") +
                R"({"frame": 0, "device": {"eyeSize": [32, 24]}, "openvr": {"eyeToHead": {"left": [0.9950042, 0, 0.0998334, -0.031, 0, 1, 0, 0.002, -0.0998334, 0, 0.9950042, 0.01], "right": [0.9950042, 0, -0.0998334, 0.034, 0, 1, 0, 0.002, 0.0998334, 0, 0.9950042, 0.01]}, "projection": {"left": [-1.25, 0.9, -1.1, 1.05], "right": [-0.95, 1.2, -1.0, 1.15]}}})"
                "\n"
                R"({"frame": 1, "head": {"position": [0.3, 1.6, -0.2], "orientation": [0.9238795, 0.1, 0.3826834, -0.05]}})"
                "\n"
                R"({"frame": 2, "head": {"position": [-1, 1.2, 2], "orientation": [0.5, 0.5, -0.5, 0.5]}})"
                "\n");
        ViveVR device;
        ASSERT_TRUE(device.Init(0, 0));
        // The distance between the two eye positions on x: 0.034 - (-0.031) = 0.065.
        EXPECT_NEAR(device.GetEyeSeparation(), 0.065f, 1e-6f);
        ASSERT_TRUE(device.CreateFramebuffers());
        // These three tables repeat the numbers in the script above and must be changed together
        // with them, or the check compares against the wrong input.
        const float eyeToHead[2][12] = {
            {0.9950042f, 0, 0.0998334f, -0.031f, 0, 1, 0, 0.002f, -0.0998334f, 0, 0.9950042f, 0.01f},
            {0.9950042f, 0, -0.0998334f, 0.034f, 0, 1, 0, 0.002f, 0.0998334f, 0, 0.9950042f, 0.01f}};
        const float projection[2][4] = {{-1.25f, 0.9f, -1.1f, 1.05f}, {-0.95f, 1.2f, -1.0f, 1.15f}};
        // Position first, then the quaternion with w first, as the script gives them on frames 1
        // and 2.
        const float heads[2][7] = {{0.3f, 1.6f, -0.2f, 0.9238795f, 0.1f, 0.3826834f, -0.05f},
                                   {-1, 1.2f, 2, 0.5f, 0.5f, -0.5f, 0.5f}};
        for (int frame = 0; frame < 2; ++frame)
        {
            // The first update brings in script frame 1, so loop index 0 goes with the first row
            // of the table.
            device.Update(0.01f);
            // The script's quaternion is made unit before use.
            glm::quat q(heads[frame][3], heads[frame][4], heads[frame][5], heads[frame][6]);
            // The first quaternion is not unit length: its squares add up to 1.0125. The second
            // one already is.
            q = glm::normalize(q);
            for (int eye = 0; eye < 2; ++eye)
            {
                EyeView view;
                device.BeginEye(eye, view);
                EXPECT_EQ(view.width, 32);
                EXPECT_EQ(view.height, 24);
                rows << heads[frame][0] << ' ' << heads[frame][1] << ' ' << heads[frame][2] << ' ' << q.w << ' '
                     << q.x << ' ' << q.y << ' ' << q.z;
                for (float v : eyeToHead[eye])
                    rows << ' ' << v;
                rows << ' ' << (c.wmr ? 1 : 0) << ' ' << device.GetEyeSeparation() << ' ' << eye;
                VRTest::AppendRow(rows, view.position);
                // The 3 limits the output to the rotation part, written column by column as the
                // check reads it.
                VRTest::AppendRow(rows, view.orientation, 3);
                rows << ' ' << view.tangentLeft << ' ' << view.tangentRight << ' ' << view.tangentUp << ' '
                     << view.tangentDown;
                for (float v : projection[eye])
                    rows << ' ' << v;
                rows << '\n';
                device.EndEye(eye);
                // The eye's position is handed over separately, so the matrix must carry no
                // translation.
                EXPECT_EQ(view.orientation[3], glm::vec4(0, 0, 0, 1));
            }
        }
    }
    VRTest::ExpectPythonAccepts(k_eyeViewCheck, rows.str(), "openvr-eyes");
}

// Follows two distinct pictures through drawing, resolving and submitting, then checks the
// textures the compositor was given and the window's mirror in both display modes.
TEST_F(OpenVREyesTest, EyePicturesReachTheCompositorAndTheWindow)
{
    const std::shared_ptr<FakeOpenVR> fake = Install(R"({"frame": 0, "device": {"eyeSize": [64, 48]}})"
                                                     "\n");
    ViveVR device;
    ASSERT_TRUE(device.Init(0, 0));
    ASSERT_TRUE(device.CreateFramebuffers());
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // Four samples are wanted, but the driver's limit wins where it is lower.
    EXPECT_EQ(device.GetSamples(), std::min(4, static_cast<int>(maxSamples)));

    const QX::ScreenBufferSizes sizes{OrvTest::GLContext::kWidth, OrvTest::GLContext::kHeight,
                                      OrvTest::GLContext::kWidth, OrvTest::GLContext::kHeight};
    // Both modes run on one device, so switching has to take effect without a new start.
    for (bool split : {true, false})
    {
        SCOPED_TRACE(split);
        device.SetSplitEyeDisplay(split);
        EXPECT_EQ(device.IsSplitEyeDisplay(), split);
        device.Update(0.01f);
        for (int eye = 0; eye < 2; ++eye)
        {
            EyeView view;
            device.BeginEye(eye, view);
            DrawEye(k_eyeDrawings[eye]);
            device.EndEye(eye);
        }
        device.Submit(sizes);

        const std::vector<FakeOpenVR::Submission>& submitted = fake->GetSubmissions();
        ASSERT_GE(submitted.size(), 2u);
        OrvTest::Pixels<uint8_t> eyes[2];
        for (int eye = 0; eye < 2; ++eye)
        {
            // The list keeps growing over both passes, so the last two entries are this frame's.
            // With four entries, eye 0 is at index 2 and eye 1 at index 3.
            const FakeOpenVR::Submission& s = submitted[submitted.size() - 2 + eye];
            EXPECT_EQ(s.eye, eye == 0 ? vr::Eye_Left : vr::Eye_Right);
            // The compositor gets the resolved texture and not the multisampled target that was
            // drawn into.
            EXPECT_EQ(s.texture, device.GetResolveTexture(eye));
            EXPECT_EQ(s.type, vr::TextureType_OpenGL);
            EXPECT_EQ(s.colorSpace, vr::ColorSpace_Linear);
            // No bounds are passed, which in OpenVR means that the whole texture is used.
            EXPECT_FALSE(s.bounds);
            eyes[eye] = ReadTexture(s.texture);
            ASSERT_EQ(eyes[eye].width, 64);
            ASSERT_EQ(eyes[eye].height, 48);
            // Texture rows are GL rows: bottom first.
            const EyeDrawing& d = k_eyeDrawings[eye];
            // Two pixels in from the block's corner: (6, 6) for eye 0 and (42, 32) for eye 1. The
            // point (20, 20) used for the ground lies outside both blocks.
            const int mx = d.marker[0] + 2;
            const int my = d.marker[1] + 2;
            for (int c = 0; c < 3; ++c)
            {
                EXPECT_EQ(eyes[eye].At(mx, my, c), d.markerColour[c] * 255) << "eye " << eye << " marker";
                EXPECT_EQ(eyes[eye].At(20, 20, c), d.clear[c] * 255) << "eye " << eye << " ground";
            }
        }
        const std::string dir = OrvTest::MakeScratchDir(split ? "openvr-split" : "openvr-left");
        OrvTest::WriteNpy(dir + "/left.npy", eyes[0]);
        OrvTest::WriteNpy(dir + "/right.npy", eyes[1]);
        // The pixels come from the bound read framebuffer, so the window must be selected first;
        // otherwise an eye target could be read instead.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        const OrvTest::Pixels<uint8_t> window =
            OrvTest::ReadRGBA(0, 0, OrvTest::GLContext::kWidth, OrvTest::GLContext::kHeight);
        // The script receives the window picture as its first argument and the ones listed here
        // after it, so their order must match its use of sys.argv.
        const OrvTest::ProcessResult check = OrvTest::CheckPixels(
            k_mirrorCheck, window, {dir + "/left.npy", dir + "/right.npy", split ? "1" : "0"});
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }
}

TEST_F(OpenVREyesTest, EyeTargetsThatCannotBeCompleteFailTheStart)
{
    const std::shared_ptr<FakeOpenVR> fake = Install("");
    ViveVR device;
    ASSERT_TRUE(device.Init(0, 0));
    // The size is changed after Init and still takes effect, so CreateFramebuffers asks the
    // runtime for it. A target of zero size can never be a complete framebuffer.
    fake->SetRenderTargetSize(0, 0);
    LogCapture log;
    EXPECT_FALSE(device.CreateFramebuffers());
    // One line although there are two eyes: the failure is reported once.
    EXPECT_EQ(VRTest::LinesWith(log.Pieces(), "is not complete").size(), 1u);
    // The failed attempt may leave GL errors behind, and glGetError hands them out one flag at a
    // time. They are drained so that they are not blamed on whatever checks next.
    while (glGetError() != GL_NO_ERROR)
    {
    }
}
