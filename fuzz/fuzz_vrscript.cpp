// Scripts of the scripted headset and the fake runtimes as a user or a
// test may write them. A script that is accepted must hold together: frames
// in order, finite unit poses, buttons, axes and runtime keys in range; a
// refused one names its line. Accepted scripts then drive the scripted
// device for some frames, polled by a listener that checks every call, and
// then the OpenVR and Oculus headsets over fake runtimes of the same script.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzzsupport.h"
#include "qxframework/qxvr/oculusvr/oculusvr.h"
#include "qxframework/qxvr/scripted/fakeoculus.h"
#include "qxframework/qxvr/scripted/fakeopenvr.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vivevr/vivevr.h"
#include "qxframework/qxvr/scripted/vrscript.h"

namespace
{
using OrvFuzz::Require;

bool Finite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void CheckPose(const VRScript::Pose& pose)
{
    Require(!pose.hasPosition || Finite(pose.position));
    if (pose.hasOrientation)
        Require(std::fabs(glm::length(pose.orientation) - 1.0f) < 1e-4f);
}

void CheckStep(const VRScript::Step& step)
{
    CheckPose(step.head);
    const int allButtons = (1 << VRScript::k_buttonCount) - 1;
    for (const VRScript::HandStep& hand : step.hands)
    {
        CheckPose(hand.pose);
        Require(hand.present >= -1 && hand.present <= 1);
        for (int mask : {hand.touch, hand.untouch, hand.press, hand.release})
            Require((mask & ~allButtons) == 0);
        Require((hand.touch & hand.untouch) == 0 && (hand.press & hand.release) == 0);
        for (const VRScript::AxisMove& move : hand.axes)
            Require(move.axis >= 0 && move.axis < VRScript::k_axisCount && std::fabs(move.value.x) <= 1.0f &&
                    std::fabs(move.value.y) <= 1.0f);
    }
    const VRScript::DeviceStep& device = step.device;
    Require(device.hardwareType >= -1 && device.hardwareType <= 5);
    Require(device.eyeWidth >= 0 && device.eyeWidth <= VRScript::k_maxEyeSide && device.eyeHeight >= 0 &&
            device.eyeHeight <= VRScript::k_maxEyeSide);
    if (device.hasTangents)
        for (float tangent : device.tangents)
            Require(tangent > 0.0f && std::isfinite(tangent));

    const VRScript::OpenVRStep& openvr = step.openvr;
    const int devices = VRScript::k_openVRDeviceCount;
    for (const VRScript::OpenVRDeviceEntry& entry : openvr.devices)
        Require(entry.index >= 0 && entry.index < devices && entry.deviceClass >= -1 && entry.connected >= -1 &&
                entry.connected <= 1);
    for (int role : openvr.roles)
        Require(role >= -2 && role < devices);
    for (const VRScript::OpenVREvent& event : openvr.events)
        Require(event.device >= -1 && event.button < 64);
    for (const VRScript::OpenVRState& state : openvr.states)
    {
        Require(state.device >= 0 && state.device < devices);
        for (const VRScript::AxisMove& move : state.axes)
            Require(move.axis >= 0 && move.axis < VRScript::k_axisCount);
    }
    for (const VRScript::OpenVRProperty& property : openvr.properties)
        Require(property.device >= 0 && property.device < devices && property.id >= 0);
    Require(openvr.trackingSpace >= -1 && openvr.trackingSpace <= 2);
    for (int eye = 0; eye < 2; ++eye)
    {
        for (float v : openvr.eyeToHead[eye])
            Require(std::isfinite(v));
        for (float v : openvr.projection[eye])
            Require(std::isfinite(v));
    }
    const VRScript::OculusStep& oculus = step.oculus;
    for (const VRScript::OculusHandStep& hand : oculus.hands)
    {
        Require(hand.tracked >= -1 && hand.tracked <= 1);
        Require(hand.indexTrigger == -1.0f || (hand.indexTrigger >= 0.0f && hand.indexTrigger <= 1.0f));
        Require(hand.handTrigger == -1.0f || (hand.handTrigger >= 0.0f && hand.handTrigger <= 1.0f));
    }
    Require(oculus.refreshRate == -1.0f || (oculus.refreshRate >= 0.0f && oculus.refreshRate <= 100000.0f));
}

// What a headset over a fake runtime hands on: codes in range; a
// controller may be empty (events of devices outside the table).
class HeadsetListener : public VRDeviceListener
{
public:
    void OnButtonPress(const VRControllerPtr&, const VRControllerPtr&, int b) override { Check(b); }
    void OnButtonUnpress(const VRControllerPtr&, const VRControllerPtr&, int b) override { Check(b); }
    void OnButtonTouch(const VRControllerPtr&, const VRControllerPtr&, int b) override { Check(b); }
    void OnButtonUntouch(const VRControllerPtr&, const VRControllerPtr&, int b) override { Check(b); }
    void SetControllers(const VRControllerList& devices, const VRControllerPtr&, const VRControllerPtr&) override
    {
        Require(devices.size() <= VRScript::k_openVRDeviceCount);
    }

private:
    static void Check(int button) { Require(button >= 0 && button <= QX::VR::BUTTON_OTHER); }
};

class CheckingListener : public VRDeviceListener
{
public:
    void OnButtonPress(const VRControllerPtr& c, const VRControllerPtr& o, int b) override { Check(c, o, b); }
    void OnButtonUnpress(const VRControllerPtr& c, const VRControllerPtr& o, int b) override { Check(c, o, b); }
    void OnButtonTouch(const VRControllerPtr& c, const VRControllerPtr& o, int b) override { Check(c, o, b); }
    void OnButtonUntouch(const VRControllerPtr& c, const VRControllerPtr& o, int b) override { Check(c, o, b); }
    void SetControllers(const VRControllerList& devices, const VRControllerPtr& secondary,
                        const VRControllerPtr& primary) override
    {
        Require(!devices.empty() && devices.size() <= 3);
        Require(!secondary || secondary != primary);
    }

private:
    static void Check(const VRControllerPtr& controller, const VRControllerPtr& other, int button)
    {
        Require(controller && controller != other);
        Require(button >= 0 && button < VRScript::k_buttonCount);
        Require(Finite(controller->GetPosition()));
    }
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<VRScript::Step> steps;
    std::string error;
    if (!VRScript::Parse(text, steps, error))
    {
        Require(error.rfind("line ", 0) == 0);
        return 0;
    }
    int line = 0;
    int32_t frame = 0;
    for (const VRScript::Step& step : steps)
    {
        Require(step.line > line && step.frame >= frame);
        line = step.line;
        frame = step.frame;
        CheckStep(step);
    }

    ScriptedVR device(OrvFuzz::WriteFile("script.jsonl", text));
    Require(device.Init(0, 0));
    CheckingListener listener;
    for (int i = 0; i < 40; ++i)
    {
        device.Update(0.011f);
        device.PollEvents(&listener);
        Require(Finite(device.GetHeadPosition()));
    }

    // The same script through both fake runtimes (no drawing: no context).
    HeadsetListener headsetListener;
    vr::InstallRuntime(std::make_shared<FakeOpenVR>(steps));
    {
        ViveVR openVR;
        if (openVR.Init(0, 0))
            for (int i = 0; i < 20; ++i)
            {
                openVR.Update(0.011f);
                openVR.PollEvents(&headsetListener);
                Require(openVR.GetHardwareType() >= 0 && openVR.GetHardwareType() <= 4);
            }
    }
    vr::InstallRuntime(nullptr);
    OculusRuntime::Install(std::make_shared<FakeOculus>(steps));
    {
        OculusVR oculus;
        if (oculus.Init(0, 0))
            for (int i = 0; i < 20; ++i)
            {
                oculus.Update(0.011f);
                oculus.PollEvents(&headsetListener);
                Require(oculus.GetDevices().size() <= 2);
            }
    }
    OculusRuntime::Install(nullptr);
    return 0;
}
