// The headsets' own cost per frame and the Oculus pacing's processor time,
// on a hidden window's context, each next to its baseline in the same run:
// - a whole frame (Update, PollEvents, both eyes cleared into their
//   targets, Submit with the window mirror) of ViveVR and OculusVR over the
//   fake runtimes with two 160 x 120 eyes at a refresh rate of 10 kHz,
//   next to ScriptedVR driven by the same loop;
// - the processor time OculusVR::Submit spends keeping a 90 Hz pace (it
//   reads the clock in a loop), next to a std::this_thread::sleep_until
//   loop of the same frames.
// Usage: bench_vrdevices [frames, default 2000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include <epoxy/gl.h>

#include "benchwindow.h"
#include "configsettings/configmanager.h"
#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxvr/oculusvr/oculusvr.h"
#include "qxframework/qxvr/scripted/fakeoculus.h"
#include "qxframework/qxvr/scripted/fakeopenvr.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vivevr/vivevr.h"

namespace
{
using Clock = std::chrono::steady_clock;
// One size serves for the hidden window, the Init call of the Oculus device and the buffer sizes
// given to Resize and Submit, so the mirror is never drawn for a size the window doesn't have.
constexpr int kWindowWidth = 320;
constexpr int kWindowHeight = 240;

// Gives PollEvents somewhere to deliver to while doing almost no work itself, so the frame time
// holds the device's cost of polling and not an application's handling of the events.
class QuietListener : public VRDeviceListener
{
public:
    void OnButtonPress(const VRControllerPtr&, const VRControllerPtr&, int) override { ++events; }
    void OnButtonUnpress(const VRControllerPtr&, const VRControllerPtr&, int) override { ++events; }
    void OnButtonTouch(const VRControllerPtr&, const VRControllerPtr&, int) override { ++events; }
    void OnButtonUntouch(const VRControllerPtr&, const VRControllerPtr&, int) override { ++events; }
    void SetControllers(const VRControllerList&, const VRControllerPtr&, const VRControllerPtr&) override {}
    int events = 0;
};

// Processor time used so far by the whole process, over all its threads. Time spent asleep doesn't
// advance this clock, while a loop that keeps reading the time does, so the difference between two
// calls tells waiting from spinning.
double ProcessorSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Microseconds per frame of the application's per-frame calls.
double FrameMicroseconds(VRDevice& device, int frames)
{
    // The sizes stay the same for the whole run, so the Resize call in each frame is a repeat with
    // nothing changed after the first one.
    const QX::ScreenBufferSizes sizes{kWindowWidth, kWindowHeight, kWindowWidth, kWindowHeight};
    QuietListener listener;
    // The same closure runs for the warm-up and for the measured frames, so both take the same
    // path through the device.
    const auto frame = [&] {
        // A fixed step, whatever time has really passed, so each device gets the same input on a
        // fast or a slow machine.
        device.Update(1.0f / 90.0f);
        device.PollEvents(&listener);
        device.Resize(sizes);
        for (int eye = 0; eye < device.GetViewCount(); ++eye)
        {
            EyeView view;
            // The order matters: the eye is begun and its target bound before the clear, because
            // glClear acts on whichever framebuffer is bound at that moment. EndEye closes the eye
            // before the next one begins.
            device.BeginEye(eye, view);
            device.BindDrawTarget();
            // Eye 0 is cleared to red and the other to green.
            glClearColor(eye == 0 ? 1.0f : 0.0f, eye == 0 ? 0.0f : 1.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            device.EndEye(eye);
        }
        device.Submit(sizes);
    };
    // Twenty frames outside the measurement take the costs of first use, such as the driver's lazy
    // set-up.
    for (int i = 0; i < 20; ++i)
        frame();
    // OpenGL commands may still be queued when the calls return. Waiting here keeps the warm-up's
    // leftover work out of the measured time.
    glFinish();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < frames; ++i)
        frame();
    // Waits for the measured frames to finish, so their queued work counts too and not just the
    // time to issue the calls.
    glFinish();
    // The caller must pass more than zero frames; main passes at least 50. For example, 200000 us
    // over 2000 frames gives 100 us.
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames;
}

int Fail(const char* what)
{
    std::fprintf(stderr, "bench_vrdevices: %s\n", what);
    return 1;
}

// Builds the JSON text the fake runtimes are made from. Script(160, 120, 10000) gives {"frame": 0,
// "device": {"eyeSize": [160, 120]}, "oculus": {"refreshRate": 10000}} and a newline.
std::string Script(int eyeWidth, int eyeHeight, int refreshRate)
{
    return R"({"frame": 0, "device": {"eyeSize": [)" + std::to_string(eyeWidth) + ", " + std::to_string(eyeHeight) +
           R"(]}, "oculus": {"refreshRate": )" + std::to_string(refreshRate) + "}}\n";
}
} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that isn't a number, so such an argument ends up as 50 frames, as does
    // any smaller count.
    const int frames = argc > 1 ? std::max(50, std::atoi(argv[1])) : 2000;
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_vrdevices", kWindowWidth, kWindowHeight);
    if (!window)
        return 1;
    const std::string archive = std::string(ORV_RESOURCE_FOLDER) + "/data.qx";
    QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(
        QX::FileHandle(new QX::DiskFile(archive, QX::IFile::FILE_READ), archive), ORV_RESOURCE_ARCHIVE_KEY));
    ConfigManager::LoadConfig();
    // Set after LoadConfig, so a loaded value can't replace it, and before any device exists, so
    // all of them are created under the same setting.
    ConfigManager::SetBoolVariable("MSAA", false);

    std::string error;
    const std::string eyes = Script(160, 120, 10000);
    double scripted = 0.0;
    {
        // Each device lives in its own block, so it is destroyed before the next runtime is
        // installed and while the window still exists.
        ScriptedVR device;
        device.Init(0, 0);
        device.SetEyeSize(160, 120);
        device.CreateFramebuffers();
        scripted = FrameMicroseconds(device, frames);
    }
    double openVR = 0.0;
    const std::shared_ptr<FakeOpenVR> openVRRuntime = FakeOpenVR::FromText(eyes, error);
    if (!openVRRuntime)
        return Fail(error.c_str());
    // The runtime has to be in place before ViveVR::Init, and is taken out again only after the
    // device's block has ended.
    vr::InstallRuntime(openVRRuntime);
    {
        ViveVR device;
        if (!device.Init(0, 0) || !device.CreateFramebuffers())
            return Fail("the OpenVR headset did not start over its fake runtime");
        openVR = FrameMicroseconds(device, frames);
    }
    vr::InstallRuntime(nullptr);
    // The script's 80 x 60 doubles to 160 x 120, which gives this headset as many pixels per eye
    // as the other two.
    double oculus = 0.0;
    // The Oculus eyes are twice the recommended size.
    OculusRuntime::Install(FakeOculus::FromText(Script(80, 60, 10000), error));
    {
        OculusVR device;
        if (!device.Init(kWindowWidth, kWindowHeight) || !device.CreateFramebuffers())
            return Fail("the Oculus headset did not start over its fake runtime");
        oculus = FrameMicroseconds(device, frames);
    }
    std::printf("frame of two 160 x 120 eyes, %d frames (10 kHz runtimes):\n", frames);
    std::printf("  ScriptedVR (baseline) %8.1f us\n", scripted);
    std::printf("  ViveVR                %8.1f us\n", openVR);
    // At 10 kHz a frame lasts 1 s / 10000 = 100 us, so this figure can include waiting for the
    // pace as well as work.
    std::printf("  OculusVR              %8.1f us (paced at 100 us)\n", oculus);

    // Pacing at 90 Hz: 45 submissions (half a second) against sleeping.
    constexpr int kPaced = 45;
    // Tiny eyes and no eye rendering leave the pacing as the main thing measured.
    OculusRuntime::Install(FakeOculus::FromText(Script(8, 8, 90), error));
    double pacedCpu = 0.0;
    double pacedWall = 0.0;
    {
        OculusVR device;
        if (!device.Init(kWindowWidth, kWindowHeight) || !device.CreateFramebuffers())
            return Fail("the Oculus headset did not start over its fake runtime");
        const QX::ScreenBufferSizes sizes{kWindowWidth, kWindowHeight, kWindowWidth, kWindowHeight};
        // One submission before the clocks start keeps first-use work out of the 45 that are
        // timed.
        device.Submit(sizes);
        glFinish();
        const double cpu = ProcessorSeconds();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kPaced; ++i)
            device.Submit(sizes);
        pacedWall = std::chrono::duration<double>(Clock::now() - start).count();
        pacedCpu = ProcessorSeconds() - cpu;
    }
    OculusRuntime::Install(nullptr);
    const double cpu = ProcessorSeconds();
    const Clock::time_point start = Clock::now();
    Clock::time_point next = start;
    for (int i = 0; i < kPaced; ++i)
    {
        // Deadlines are added to the previous deadline, not to the time of waking, so a late
        // wake-up doesn't push back the later frames. 45 steps of 11111 us end at 499995 us, close
        // to the half second of the paced run.
        next += std::chrono::microseconds(11111);
        std::this_thread::sleep_until(next);
    }
    const double sleptWall = std::chrono::duration<double>(Clock::now() - start).count();
    const double sleptCpu = ProcessorSeconds() - cpu;
    std::printf("pacing %d frames at 90 Hz:\n", kPaced);
    std::printf("  sleep_until (baseline) %6.3f s wall, %6.3f s processor\n", sleptWall, sleptCpu);
    std::printf("  OculusVR::Submit       %6.3f s wall, %6.3f s processor\n", pacedWall, pacedCpu);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
