// Scripts of the scripted headset as a user or a fake runtime may write
// them. A script that is accepted must hold together: frames in order,
// finite unit poses, buttons and axes in range; a refused one names its
// line. Accepted scripts then drive the device for some frames, polled by a
// listener that checks every call.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzzsupport.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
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
}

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
    return 0;
}
