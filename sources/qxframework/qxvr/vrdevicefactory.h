#pragma once

#include <functional>
#include <memory>
#include <string>

#include "qxframework/qxvr/vrdevice.h"

class Core;

// The device families the display-mode window offers.
enum VRDeviceFamily
{
    VR_FAMILY_NULL = 0,
    VR_FAMILY_ANAGLYPH = 1,
    VR_FAMILY_OCULUS = 2,
    VR_FAMILY_OPENVR = 3,
};

// One factory per family: NullVR, AnaglyphVR (with the Core), OculusVR and
// ViveVR unless replaced (tests put the scripted headset in a headset's
// place). Main thread only.
namespace VRDeviceFactory
{
typedef std::function<std::shared_ptr<VRDevice>(Core*)> Maker;

// A new device of the family, constructed only; null for an unknown family.
ORV_API std::shared_ptr<VRDevice> Make(VRDeviceFamily family, Core* core);
// Replaces the family's maker; an empty maker brings the built-in one back.
ORV_API void SetMaker(VRDeviceFamily family, Maker maker);

// Starts a headset of the family: Oculus with Init(window width, window
// height), OpenVR with Init(0, 0) or, when errorText is given, with
// ViveVR::InitWithError; then IsAvailable. Null when either fails (the
// device is released); errorText then holds the runtime's description of
// an OpenVR failure, and is emptied otherwise.
ORV_API std::shared_ptr<VRDevice> StartHeadset(VRDeviceFamily family, Core* core, int windowWidth,
                                               int windowHeight, std::string* errorText);
// The rest of a headset's start once it is chosen: SetSplitEyeDisplay,
// then CreateFramebuffers. False, like a failed start, when its eye
// targets cannot be made.
ORV_API bool PrepareHeadset(VRDevice& device, bool splitEyeDisplay);
} // namespace VRDeviceFactory
