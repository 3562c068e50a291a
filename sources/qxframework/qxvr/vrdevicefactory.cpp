#include "qxframework/qxvr/vrdevicefactory.h"

#include <map>

#include "qxframework/qxvr/anaglyphvr.h"
#include "qxframework/qxvr/nullvr.h"
#include "qxframework/qxvr/oculusvr/oculusvr.h"
#include "qxframework/qxvr/vivevr/vivevr.h"

namespace VRDeviceFactory
{
namespace
{
std::map<VRDeviceFamily, Maker>& Replaced()
{
    static std::map<VRDeviceFamily, Maker> makers;
    return makers;
}

std::shared_ptr<VRDevice> MakeBuiltIn(VRDeviceFamily family, Core* core)
{
    switch (family)
    {
    case VR_FAMILY_NULL:
        return std::make_shared<NullVR>();
    case VR_FAMILY_ANAGLYPH:
        return std::make_shared<AnaglyphVR>(core);
    case VR_FAMILY_OCULUS:
        return std::make_shared<OculusVR>();
    case VR_FAMILY_OPENVR:
        return std::make_shared<ViveVR>();
    }
    return nullptr;
}
} // namespace

std::shared_ptr<VRDevice> Make(VRDeviceFamily family, Core* core)
{
    const auto replaced = Replaced().find(family);
    if (replaced != Replaced().end())
        return replaced->second(core);
    return MakeBuiltIn(family, core);
}

void SetMaker(VRDeviceFamily family, Maker maker)
{
    if (maker)
        Replaced()[family] = std::move(maker);
    else
        Replaced().erase(family);
}

std::shared_ptr<VRDevice> StartHeadset(VRDeviceFamily family, Core* core, int windowWidth, int windowHeight,
                                       std::string* errorText)
{
    if (errorText)
        errorText->clear();
    if (family != VR_FAMILY_OCULUS && family != VR_FAMILY_OPENVR)
        return nullptr;
    std::shared_ptr<VRDevice> device = Make(family, core);
    if (!device)
        return nullptr;
    bool started = false;
    if (family == VR_FAMILY_OCULUS)
        started = device->Init(windowWidth, windowHeight);
    else if (auto* openVR = dynamic_cast<ViveVR*>(device.get()); openVR && errorText)
        started = openVR->InitWithError(*errorText);
    else
        started = device->Init(0, 0);
    if (!started || !device->IsAvailable())
        return nullptr;
    return device;
}

bool PrepareHeadset(VRDevice& device, bool splitEyeDisplay)
{
    device.SetSplitEyeDisplay(splitEyeDisplay);
    return device.CreateFramebuffers();
}
} // namespace VRDeviceFactory
