// The Oculus headset over the fake runtime, on a real context: chain sizes,
// eye poses against scipy, controllers that come and go, the button table
// of raw masks and triggers, haptics against the counter run in python,
// mirrors made when the split or the window changes, upright eyes in the
// window, pacing, and what happens without chains or mirror.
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
#include "qxframework/qxvr/oculusvr/oculusvr.h"
#include "qxframework/qxvr/qxtexturebuffer.h"
#include "qxframework/qxvr/scripted/fakeoculus.h"
#include "headsettestsupport.h"

using OrvTest::LogCapture;
using VRTest::kHeight;
using VRTest::kWidth;

namespace
{
// Ties the headset fixture to the fake Oculus runtime, so the tests pass just a script.
class OculusTest : public VRTest::HeadsetTest
{
protected:
    // This name hides the template of the base class, so the call has to be qualified to reach it.
    std::shared_ptr<FakeOculus> Install(const std::string& script) { return HeadsetTest::Install<FakeOculus>(script); }
    static QX::ScreenBufferSizes Sizes(int width, int height) { return QX::ScreenBufferSizes{width, height, width, height}; }
};

// One frame per entry: the JSON of its "oculus" key.
std::string Frames(const std::vector<std::string>& oculusKeys)
{
    // Frame 0 describes the device: eyes of 16 x 12, hence chains of 32 x 24.
    std::string script = R"({"frame": 0, "device": {"eyeSize": [16, 12]}})"
                         "\n";
    // Entry i becomes frame i + 1, as frame 0 is taken by the device. An empty list leaves just
    // the device line, and both hands are then tracked by default.
    for (size_t i = 0; i < oculusKeys.size(); ++i)
        script += R"({"frame": )" + std::to_string(i + 1) + R"(, "oculus": )" + oculusKeys[i] + "}\n";
    return script;
}
} // namespace

TEST_F(OculusTest, EyeChainsAreTwiceTheRecommendedSizeAndMissingChainsFailTheStart)
{
    const std::shared_ptr<FakeOculus> fake =
        Install(R"({"frame": 0, "device": {"eyeSize": [1344, 1600]}, "oculus": {"noSwapChain": true}})"
                "\n");
    OculusVR device;
    // Init does not depend on the chains; the refusal surfaces in CreateFramebuffers.
    ASSERT_TRUE(device.Init(kWidth, kHeight));
    EXPECT_TRUE(device.IsAvailable());
    EXPECT_FALSE(device.CreateFramebuffers());
    // Both eyes are asked for even though the first request is already refused.
    ASSERT_EQ(fake->GetChainRequests().size(), 2u);
    for (const ovrSizei& size : fake->GetChainRequests())
    {
        // Twice the recommended 1344 x 1600 in each direction.
        EXPECT_EQ(size.w, 2688);
        EXPECT_EQ(size.h, 3200);
    }
    // The empty buffers bind nothing, answer depth 0 and commit nothing.
    ASSERT_TRUE(device.GetEyeBuffer(0) && device.GetEyeBuffer(0)->IsEmpty());
    EXPECT_EQ(device.GetEyeDepthTexture(0), 0u);
    GLuint framebuffer = 0;
    // A framebuffer of the test's own serves as a marker: if BeginEye or EndEye bound anything,
    // even 0, the query below would no longer return this name.
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    EyeView view;
    device.BeginEye(0, view);
    device.EndEye(0);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    device.Submit(Sizes(kWidth, kHeight));
    // With nothing to show, Submit must not hand a frame to the runtime.
    EXPECT_TRUE(fake->GetSubmitTimes().empty());
    EXPECT_EQ(fake->GetLiveChains(), 0);
}

TEST_F(OculusTest, WithoutAMirrorTheWindowIsLeftAlone)
{
    const std::shared_ptr<FakeOculus> fake = Install(R"({"frame": 0, "device": {"eyeSize": [16, 12]}, "oculus": {"noMirror": true}})"
                                                     "\n");
    LogCapture log;
    OculusVR device;
    ASSERT_TRUE(device.Init(kWidth, kHeight));
    // The mirror is optional: its refusal is logged once, but the start still succeeds.
    ASSERT_TRUE(device.CreateFramebuffers());
    EXPECT_FALSE(device.HasMirror());
    EXPECT_EQ(VRTest::LinesWith(log.Pieces(), "ERROR: Failed to create mirror texture: the runtime refused a mirror texture")
                  .size(),
              1u);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The window is blue and the eyes are cleared to yellow, which has no blue. Any copy of an eye
    // into the window would therefore show as a blue value below 255.
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    device.Update(0.01f);
    for (int eye = 0; eye < 2; ++eye)
    {
        EyeView view;
        device.BeginEye(eye, view);
        glClearColor(1.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        device.EndEye(eye);
    }
    device.Submit(Sizes(kWidth, kHeight));
    // The headset still gets its frame, as only the desktop view is affected.
    EXPECT_EQ(fake->GetSubmitTimes().size(), 1u);
    // The eye passes may have changed what is read from, so the window is selected again.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    const OrvTest::Pixels<uint8_t> window = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
    // Nine probes, at the corners, the middles of the edges and the centre, catch a copy that
    // covers just part of the window.
    for (int y : {0, kHeight / 2, kHeight - 1})
        for (int x : {0, kWidth / 2, kWidth - 1})
            EXPECT_EQ(window.At(x, y, 2), 255) << x << "," << y;
}

namespace
{
// Recomputes the poses from the tracked head. C takes (x, y, z) to (x, -z, y), from y up to z up:
// a head at (0.3, 1.6, -0.2) lands at (0.3, 0.2, 1.6). The eyes sit half the separation to either
// side along the head's own x axis, and the head is expected midway between them.
const char* const k_eyePoseCheck = R"PY(
import sys
import numpy as np
from scipy.spatial.transform import Rotation

C = np.array([[1, 0, 0], [0, 0, -1], [0, 1, 0]], dtype=float)
rows = np.loadtxt(sys.argv[1], ndmin=2)
worst = 0.0
for row in rows:
    head_position = row[0:3]
    w, x, y, z = row[3:7]
    head = Rotation.from_quat([x, y, z, w])
    separation = row[7]
    eyes = []
    for eye in range(2):
        offset = np.array([(-0.5 if eye == 0 else 0.5) * separation, 0, 0])
        position = C @ (head_position + head.apply(offset))
        rotation = C @ head.as_matrix()
        got_position = row[8 + eye * 12: 11 + eye * 12]
        got_rotation = row[11 + eye * 12: 20 + eye * 12].reshape(3, 3, order="F")
        worst = max(worst, np.abs(got_position - position).max(), np.abs(got_rotation - rotation).max())
        eyes.append(position)
    got_head = row[32:35]
    worst = max(worst, np.abs(got_head - (eyes[0] + eyes[1]) / 2).max())
print("largest difference", worst)
sys.exit(0 if worst < 2e-5 else 1)
)PY";
} // namespace

TEST_F(OculusTest, EyePosesAndTheHeadFollowTheTrackedHead)
{
    // Each row is a position followed by a quaternion with w first. The first quaternion is
    // slightly longer than 1, so normalising matters; the last row is the untouched rest pose.
    const float heads[3][7] = {{0.3f, 1.6f, -0.2f, 0.9238795f, 0.1f, 0.3826834f, -0.05f},
                               {-1.0f, 1.2f, 2.0f, 0.5f, 0.5f, -0.5f, 0.5f},
                               {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}};
    // The four tangents are all different and run left, right, up, down, so two swapped sides
    // cannot go unnoticed.
    std::string script = R"({"frame": 0, "device": {"eyeSize": [16, 12], "separation": 0.07, "tangents": [1.1, 0.9, 0.8, 1.2]}})"
                         "\n";
    for (int frame = 0; frame < 3; ++frame)
    {
        std::ostringstream line;
        line << R"({"frame": )" << frame + 1 << R"(, "head": {"position": [)" << heads[frame][0] << ", "
             << heads[frame][1] << ", " << heads[frame][2] << R"(], "orientation": [)" << heads[frame][3] << ", "
             << heads[frame][4] << ", " << heads[frame][5] << ", " << heads[frame][6] << "]}}\n";
        script += line.str();
    }
    Install(script);
    OculusVR device;
    ASSERT_TRUE(device.Init(kWidth, kHeight));
    ASSERT_TRUE(device.CreateFramebuffers());
    std::ostringstream rows;
    rows.precision(9);
    for (int frame = 0; frame < 3; ++frame)
    {
        // Each Update moves on to the next scripted frame, so it runs exactly once per row of
        // heads.
        device.Update(1.0f / 90.0f);
        EXPECT_NEAR(device.GetEyeSeparation(), 0.07f, 1e-6f);
        // The script gets the raw numbers while the row gets the unit quaternion, which is what
        // the device's result should correspond to.
        const glm::quat q =
            glm::normalize(glm::quat(heads[frame][3], heads[frame][4], heads[frame][5], heads[frame][6]));
        rows << heads[frame][0] << ' ' << heads[frame][1] << ' ' << heads[frame][2] << ' ' << q.w << ' ' << q.x << ' '
             << q.y << ' ' << q.z << ' ' << 0.07f;
        for (int eye = 0; eye < 2; ++eye)
        {
            EyeView view;
            device.BeginEye(eye, view);
            // Twice the scripted 16 x 12.
            EXPECT_EQ(view.width, 32);
            EXPECT_EQ(view.height, 24);
            EXPECT_FLOAT_EQ(view.tangentLeft, 1.1f);
            EXPECT_FLOAT_EQ(view.tangentRight, 0.9f);
            EXPECT_FLOAT_EQ(view.tangentUp, 0.8f);
            EXPECT_FLOAT_EQ(view.tangentDown, 1.2f);
            VRTest::AppendRow(rows, view.position);
            // Three position values and the nine of the upper 3 x 3 matrix make 12 numbers per
            // eye, the stride used by the Python check.
            VRTest::AppendRow(rows, view.orientation, 3);
            device.EndEye(eye);
        }
        // Closes the row: 8 inputs, 2 x 12 eye values and 3 for the head make 35 columns, with the
        // head at index 32.
        VRTest::AppendRow(rows, device.GetHeadPosition());
        rows << '\n';
    }
    VRTest::ExpectPythonAccepts(k_eyePoseCheck, rows.str(), "oculus-eyes");
}

// Checks that the listener is told about controllers when the set of tracked hands changes, and is
// left in peace when it does not.
TEST_F(OculusTest, ControllersAppearWithTheirHandsAndDropWithThem)
{
    struct Step
    {
        const char* tracking;
        const char* call; // null: no SetControllers
    };
    // An entry changes only the hand it names: the second one drops the right hand while the left
    // stays tracked from the first. Repeating a state, as in the fifth and the last, expects no
    // call.
    const Step steps[] = {
        {R"({"left": {"tracked": true}, "right": {"tracked": true}})",
         "SetControllers devices 2 secondary left_controller#1 primary right_controller#1"},
        {R"({"right": {"tracked": false}})", "SetControllers devices 1 secondary left_controller#1 primary -"},
        {R"({"left": {"tracked": false}})", "SetControllers devices 0 secondary - primary -"},
        {R"({"left": {"tracked": true}})", "SetControllers devices 1 secondary left_controller#1 primary -"},
        {R"({"left": {"tracked": true}})", nullptr},
        {R"({"right": {"tracked": true}})",
         "SetControllers devices 2 secondary left_controller#1 primary right_controller#1"},
        {R"({"left": {"tracked": true}})", nullptr},
    };
    std::vector<std::string> keys;
    for (const Step& step : steps)
        keys.push_back(step.tracking);
    Install(Frames(keys));
    OculusVR device;
    ASSERT_TRUE(device.Init(kWidth, kHeight));
    VRTest::MarkingListener listener;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.tracking);
        // Emptied before each step, so that the comparison sees the calls of this frame alone.
        listener.calls.clear();
        device.Update(1.0f / 90.0f);
        device.PollEvents(&listener);
        if (step.call)
            EXPECT_EQ(listener.calls, std::vector<std::string>{step.call});
        else
            EXPECT_TRUE(listener.calls.empty());
        // Also holds in steps without a call, where the device's list must still match the one
        // last handed over.
        EXPECT_EQ(device.GetDevices().size(), listener.lastDevices.size());
    }
}

// Feeds raw button masks, touch masks and trigger values frame by frame and compares the exact
// sequence of calls each one causes.
TEST_F(OculusTest, RawMasksAndTriggersGiveTheButtonTable)
{
    struct Step
    {
        const char* input;
        std::vector<std::string> calls;
    };
    // The two prefixes name the acting controller and the other one; a step adds just the button
    // number.
    const std::string right = "right_controller#1 other left_controller#1 button ";
    const std::string left = "left_controller#1 other right_controller#1 button ";
    // Masks replace the previous value, and inputs not named keep theirs. 257 is 256 + 1 and
    // presses button 1 on both hands, 1028 is 1024 + 4 and does the same for button 3. The index
    // trigger counts as pressed at 0.2 but not at 0.05, the hand trigger at 0.4 but not at 0.3.
    // Calls come left hand first, then by rising button number, with touch before press.
    const Step steps[] = {
        {"{}", {"SetControllers devices 2 secondary left_controller#1 primary right_controller#1"}},
        {R"({"right": {"indexTrigger": 0.05}})", {}},
        {R"({"right": {"indexTrigger": 0.2}})", {"Press " + right + "4"}},
        {R"({"right": {"indexTrigger": 0.0}, "touches": 16})", {"Touch " + right + "4", "Unpress " + right + "4"}},
        {R"({"touches": 0, "buttons": 2})", {"Press " + right + "0", "Untouch " + right + "4"}},
        {R"({"buttons": 512, "touches": 512})", {"Touch " + left + "0", "Press " + left + "0", "Unpress " + right + "0"}},
        {R"({"buttons": 257, "touches": 0})",
         {"Untouch " + left + "0", "Unpress " + left + "0", "Press " + left + "1", "Press " + right + "1"}},
        {R"({"buttons": 1028, "touches": 1028, "left": {"handTrigger": 0.4}})",
         {"Unpress " + left + "1", "Press " + left + "2", "Touch " + left + "3", "Press " + left + "3",
          "Unpress " + right + "1", "Touch " + right + "3", "Press " + right + "3"}},
        {R"({"buttons": 1048576, "touches": 0, "left": {"handTrigger": 0.3}})",
         {"Unpress " + left + "2", "Untouch " + left + "3", "Unpress " + left + "3", "Press " + left + "5",
          "Untouch " + right + "3", "Unpress " + right + "3", "Press " + right + "5"}},
    };
    std::vector<std::string> keys;
    for (const Step& step : steps)
        keys.push_back(step.input);
    Install(Frames(keys));
    OculusVR device;
    ASSERT_TRUE(device.Init(kWidth, kHeight));
    VRTest::MarkingListener listener;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.input);
        listener.calls.clear();
        device.Update(1.0f / 90.0f);
        device.PollEvents(&listener);
        // The whole list is compared, so the order of the calls counts and an extra call fails the
        // step.
        EXPECT_EQ(listener.calls, step.calls);
    }
    // The axes are read through the headset's own controller class; a null result would mean that
    // another kind was handed out.
    auto* rightHand = dynamic_cast<OculusController*>(listener.lastPrimary.get());
    ASSERT_TRUE(rightHand);
    ASSERT_EQ(rightHand->GetAxes().size(), 3u);
}

namespace
{
// Replays the countdown: 20 x 1000 = 20000, less int(100000 / 90) = 1111 per frame. After 18
// frames 2 are left, so a 19th still plays at 255 before the zeros begin. Single precision is used
// for the step so that it is cut off as float arithmetic would, and the count above 15 rejects a
// list that is empty or nearly silent.
const char* const k_vibrationCheck = R"PY(
import sys
import numpy as np

amplitudes = [float(a) for a in open(sys.argv[1]).read().split()]
counter = 20 * 1000
step = int(np.float32(np.float32(1.0) / np.float32(90.0)) * np.float32(100000.0))
expected = []
for _ in amplitudes:
    if counter <= 0:
        expected.append(0.0)
    else:
        expected.append(255.0)
        counter -= step
print("expected", expected)
print("got     ", amplitudes)
sys.exit(0 if expected == amplitudes and expected.count(255.0) > 15 else 1)
)PY";
} // namespace

TEST_F(OculusTest, VibrationPlaysFullAmplitudeWhileTheCounterLasts)
{
    const std::shared_ptr<FakeOculus> fake = Install(Frames({}));
    OculusVR device;
    ASSERT_TRUE(device.Init(kWidth, kHeight));
    VRTest::MarkingListener listener;
    // The controllers reach the listener through a poll after the first Update, so there is
    // nothing to vibrate before that.
    device.Update(1.0f / 90.0f);
    device.PollEvents(&listener);
    auto* rightHand = dynamic_cast<OculusController*>(listener.lastPrimary.get());
    ASSERT_TRUE(rightHand);
    LogCapture log;
    rightHand->Vibrate(20.0f, 0);
    // This call and the next two are refused for their axis, a negative duration and a NaN. None
    // of them may shorten or restart the 20 set before.
    rightHand->Vibrate(5.0f, 5);
    rightHand->Vibrate(-1.0f, 0);
    rightHand->Vibrate(std::nanf(""), 0);
    EXPECT_EQ(VRTest::LinesWith(log.Pieces(), "Vibrate: axis 5").size(), 1u);
    // One message for the negative duration and one for the NaN.
    EXPECT_EQ(VRTest::LinesWith(log.Pieces(), "Vibrate: duration").size(), 2u);
    // The Update before already sent vibrations; the comparison starts behind them.
    const size_t before = fake->GetVibrations().size();
    // 25 frames outlast the 19 with vibration, so the return to 0 is covered as well.
    for (int frame = 0; frame < 25; ++frame)
        device.Update(1.0f / 90.0f);
    std::ostringstream amplitudes;
    for (size_t i = before; i < fake->GetVibrations().size(); ++i)
    {
        const FakeOculus::Vibration& v = fake->GetVibrations()[i];
        EXPECT_EQ(v.frequency, 0.0f);
        // Only the right hand was set vibrating, so the other hand's entries are left out of the
        // list.
        if (v.type == ovrControllerType_RTouch)
            amplitudes << v.amplitude << ' ';
    }
    VRTest::ExpectPythonAccepts(k_vibrationCheck, amplitudes.str(), "oculus-vibration");
}

TEST_F(OculusTest, AMirrorIsMadeOnlyWhenTheSplitOrTheWindowChanges)
{
    const std::shared_ptr<FakeOculus> fake = Install(Frames({}));
    OculusVR device;
    ASSERT_TRUE(device.Init(kWidth, kHeight));
    ASSERT_TRUE(device.CreateFramebuffers());
    // One frame without eye passes, which is enough to bring a changed split or window size to the
    // mirror.
    const auto submit = [&](int width, int height) {
        device.Update(1.0f / 90.0f);
        device.Submit(QX::ScreenBufferSizes{width, height, width, height});
    };
    // The first mirror comes from CreateFramebuffers, before any submission, and shows both eyes.
    ASSERT_EQ(fake->GetMirrorsMade().size(), 1u);
    EXPECT_EQ(fake->GetMirrorsMade()[0].options, static_cast<unsigned>(ovrMirrorOption_Default));
    submit(kWidth, kHeight);
    EXPECT_EQ(fake->GetMirrorsMade().size(), 1u);
    device.SetSplitEyeDisplay(true); // unchanged: nothing to remake
    submit(kWidth, kHeight);
    EXPECT_EQ(fake->GetMirrorsMade().size(), 1u);
    device.SetSplitEyeDisplay(false);
    // Turning the split off asks for a mirror with other options, so a new one is needed although
    // the size is the same.
    submit(kWidth, kHeight);
    ASSERT_EQ(fake->GetMirrorsMade().size(), 2u);
    EXPECT_EQ(fake->GetMirrorsMade()[1].options, static_cast<unsigned>(ovrMirrorOption_LeftEyeOnly));
    submit(kWidth, kHeight);
    EXPECT_EQ(fake->GetMirrorsMade().size(), 2u);
    // A new window size alone is also a reason, and the mirror takes exactly that size.
    submit(200, 100);
    ASSERT_EQ(fake->GetMirrorsMade().size(), 3u);
    EXPECT_EQ(fake->GetMirrorsMade()[2].width, 200);
    EXPECT_EQ(fake->GetMirrorsMade()[2].height, 100);
    submit(200, 100);
    EXPECT_EQ(fake->GetMirrorsMade().size(), 3u);
    // Three mirrors were made and one is alive, so each replaced mirror was given back to the
    // runtime.
    EXPECT_EQ(fake->GetLiveMirrors(), 1);
}

TEST_F(OculusTest, EyesShowUprightInTheWindow)
{
    // Eyes of 40 x 30 (chains of 80 x 60): a block over the top sixth of
    // each eye's left half.
    const std::shared_ptr<FakeOculus> fake = Install(R"({"frame": 0, "device": {"eyeSize": [40, 30]}})"
                                                     "\n");
    OculusVR device;
    ASSERT_TRUE(device.Init(kWidth, kHeight));
    ASSERT_TRUE(device.CreateFramebuffers());
    // The grounds are red and green and the blocks blue and white. Four unlike colours tell apart
    // a swapped eye, a flipped picture and a mirrored one.
    const float grounds[2][3] = {{1, 0, 0}, {0, 1, 0}};
    const float blocks[2][3] = {{0, 0, 1}, {1, 1, 1}};
    // The same device shows both layouts in turn, so the second round also covers the switch while
    // running.
    for (bool split : {true, false})
    {
        SCOPED_TRACE(split);
        device.SetSplitEyeDisplay(split);
        device.Update(1.0f / 90.0f);
        for (int eye = 0; eye < 2; ++eye)
        {
            EyeView view;
            device.BeginEye(eye, view);
            glClearColor(grounds[eye][0], grounds[eye][1], grounds[eye][2], 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glEnable(GL_SCISSOR_TEST);
            // GL counts from the bottom: rows 50 to 59 of 60 are the top sixth, and columns 0 to
            // 39 of 80 the left half.
            glScissor(0, 50, 40, 10);
            glClearColor(blocks[eye][0], blocks[eye][1], blocks[eye][2], 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
            device.EndEye(eye);
        }
        device.Submit(Sizes(kWidth, kHeight));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        const OrvTest::Pixels<uint8_t> window = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
        struct Probe
        {
            int x, y; // top-first window pixels
            const float* colour;
        };
        // Each eye fills half of the window. In the left half x 20 hits the block and 140 the
        // ground beside it, in the right half 180 and 300 do the same. Row 10 is near the top and
        // row 200 far below the block, so an upside-down eye fails.
        const Probe splitProbes[] = {{20, 10, blocks[0]},  {20, 200, grounds[0]},  {140, 10, grounds[0]},
                                     {180, 10, blocks[1]}, {180, 200, grounds[1]}, {300, 10, grounds[1]}};
        // The left eye now spans the whole width, so x 280 has to show its red ground where the
        // right eye's green was before.
        const Probe leftProbes[] = {{40, 10, blocks[0]}, {40, 200, grounds[0]}, {280, 10, grounds[0]}};
        // The two lists differ in length, so the choice is made with a pair of pointers.
        const Probe* first = split ? std::begin(splitProbes) : std::begin(leftProbes);
        const Probe* last = split ? std::end(splitProbes) : std::end(leftProbes);
        for (const Probe& probe : std::vector<Probe>(first, last))
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(window.At(probe.x, probe.y, c), probe.colour[c] * 255) << probe.x << "," << probe.y;
    }
}

TEST_F(OculusTest, SubmissionsKeepTheHeadsetsPace)
{
    const std::shared_ptr<FakeOculus> fake = Install(R"({"frame": 0, "device": {"eyeSize": [8, 8]}, "oculus": {"refreshRate": 90}})"
                                                     "\n");
    OculusVR device;
    ASSERT_TRUE(device.Init(kWidth, kHeight));
    ASSERT_TRUE(device.CreateFramebuffers());
    // A clock that moves only when read: a busy machine delaying a thread
    // between the wait and the submission cannot shift the times seen.
    fake->UseSteppedClock(1e-4);
    const double start = ovr_GetTimeInSeconds();
    for (int frame = 0; frame < 20; ++frame)
        device.Submit(Sizes(kWidth, kHeight));
    const double end = ovr_GetTimeInSeconds();
    // The first submission does not wait; each later one a refresh interval.
    EXPECT_GE(end - start, 19.0 / 90.0);
    const std::vector<double>& times = fake->GetSubmitTimes();
    ASSERT_EQ(times.size(), 20u);
    // Starts at 1 because each time is compared with the one before; the allowance of 1e-4 is one
    // step of the clock.
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 1.0 / 90.0 - 1e-4);
}

TEST_F(OculusTest, AHeadsetWithoutARefreshRateIsNotWaitedFor)
{
    // One over a rate of 0 would keep Submit reading the clock for ever.
    const std::shared_ptr<FakeOculus> fake = Install(R"({"frame": 0, "device": {"eyeSize": [8, 8]}, "oculus": {"refreshRate": 0}})"
                                                     "\n");
    OculusVR device;
    ASSERT_TRUE(device.Init(kWidth, kHeight));
    ASSERT_TRUE(device.CreateFramebuffers());
    // More than one submission is needed, as the first does not wait even at a normal rate.
    for (int frame = 0; frame < 5; ++frame)
        device.Submit(Sizes(kWidth, kHeight));
    // Getting here at all shows that no wait ran on without end, and the count shows that no frame
    // was dropped instead.
    EXPECT_EQ(fake->GetSubmitTimes().size(), 5u);
}
