#pragma once

// The engine's own narrow layer over an OpenVR runtime: only the entry
// points, interfaces, structures and constants the OpenVR device uses, with
// the runtime's published names and numbers where the device depends on
// them. Which runtime answers is chosen by InstallRuntime: none on a
// machine without one (the default), or a fake for tests.
#include <cstdint>
#include <memory>

#include "qxframework/qxexport.h"

// The enumerations carry a fixed type: runtimes hand over values beyond the
// ones named here (driver properties, events), and those must stay valid.
namespace vr
{
typedef uint32_t TrackedDeviceIndex_t;
constexpr uint32_t k_unMaxTrackedDeviceCount = 64;
constexpr TrackedDeviceIndex_t k_unTrackedDeviceIndex_Hmd = 0;
constexpr TrackedDeviceIndex_t k_unTrackedDeviceIndexInvalid = 0xFFFFFFFF;
constexpr uint32_t k_unControllerStateAxisCount = 5;

constexpr const char* IVRSystem_Version = "IVRSystem_019";
constexpr const char* IVRCompositor_Version = "IVRCompositor_022";

enum EVRInitError : int32_t
{
    VRInitError_None = 0,
    VRInitError_Init_InterfaceNotFound = 105,
    // Ours: nothing is installed that could answer.
    VRInitError_Init_NoRuntime = 9001,
    // Ours: a runtime answered but has no headset.
    VRInitError_Init_NoHeadset = 9002,
};

enum EVRApplicationType : int32_t
{
    VRApplication_Scene = 1,
};

enum EVREye : int32_t
{
    Eye_Left = 0,
    Eye_Right = 1,
};

enum ETrackedDeviceClass : int32_t
{
    TrackedDeviceClass_Invalid = 0,
    TrackedDeviceClass_HMD = 1,
    TrackedDeviceClass_Controller = 2,
    TrackedDeviceClass_TrackingReference = 4,
};

enum ETrackedControllerRole : int32_t
{
    TrackedControllerRole_Invalid = 0,
    TrackedControllerRole_LeftHand = 1,
    TrackedControllerRole_RightHand = 2,
};

enum ETrackingUniverseOrigin : int32_t
{
    TrackingUniverseSeated = 0,
    TrackingUniverseStanding = 1,
    TrackingUniverseRawAndUncalibrated = 2,
};

enum ETrackedDeviceProperty : int32_t
{
    Prop_ModelNumber_String = 1001,
    Prop_RenderModelName_String = 1003,
    Prop_ManufacturerName_String = 1005,
    Prop_SupportedButtons_Uint64 = 3001,
};

enum ETrackedPropertyError : int32_t
{
    TrackedProp_Success = 0,
    // Ours: no such device or property.
    TrackedProp_Unknown = 9001,
};

enum EVRButtonId : int32_t
{
    k_EButton_ApplicationMenu = 1,
    k_EButton_Grip = 2,
    k_EButton_A = 7,
    k_EButton_ProximitySensor = 31,
    k_EButton_Axis0 = 32,
    k_EButton_Axis1 = 33,
    k_EButton_Axis2 = 34,
};

inline uint64_t ButtonMaskFromId(uint32_t id)
{
    return id < 64 ? 1ull << id : 0;
}

enum EVREventType : int32_t
{
    VREvent_None = 0,
    VREvent_TrackedDeviceActivated = 100,
    VREvent_TrackedDeviceDeactivated = 101,
    VREvent_TrackedDeviceUpdated = 102,
    VREvent_TrackedDeviceRoleChanged = 108,
    VREvent_ButtonPress = 200,
    VREvent_ButtonUnpress = 201,
    VREvent_ButtonTouch = 202,
    VREvent_ButtonUntouch = 203,
};

enum ETextureType : int32_t
{
    TextureType_OpenGL = 1,
};

enum EColorSpace : int32_t
{
    ColorSpace_Auto = 0,
    ColorSpace_Gamma = 1,
    ColorSpace_Linear = 2,
};

enum EVRSubmitFlags : int32_t
{
    Submit_Default = 0,
};

enum EVRCompositorError : int32_t
{
    VRCompositorError_None = 0,
    // Ours: the frame could not be taken.
    VRCompositorError_Refused = 9001,
};

// Three rows of four.
struct HmdMatrix34_t
{
    float m[3][4];
};

struct TrackedDevicePose_t
{
    HmdMatrix34_t mDeviceToAbsoluteTracking;
    bool bPoseIsValid;
    bool bDeviceIsConnected;
};

struct VRControllerAxis_t
{
    float x;
    float y;
};

struct VRControllerState_t
{
    uint64_t ulButtonPressed;
    uint64_t ulButtonTouched;
    VRControllerAxis_t rAxis[k_unControllerStateAxisCount];
};

struct VREvent_Controller_t
{
    uint32_t button;
};

union VREvent_Data_t
{
    VREvent_Controller_t controller;
};

struct VREvent_t
{
    uint32_t eventType;
    TrackedDeviceIndex_t trackedDeviceIndex;
    VREvent_Data_t data;
};

struct Texture_t
{
    void* handle;
    ETextureType eType;
    EColorSpace eColorSpace;
};

struct VRTextureBounds_t
{
    float uMin, vMin, uMax, vMax;
};

class IVRSystem
{
public:
    virtual void GetRecommendedRenderTargetSize(uint32_t* width, uint32_t* height) = 0;
    virtual void GetProjectionRaw(EVREye eye, float* left, float* right, float* top, float* bottom) = 0;
    virtual HmdMatrix34_t GetEyeToHeadTransform(EVREye eye) = 0;
    virtual TrackedDeviceIndex_t GetTrackedDeviceIndexForControllerRole(ETrackedControllerRole role) = 0;
    virtual ETrackedDeviceClass GetTrackedDeviceClass(TrackedDeviceIndex_t index) = 0;
    virtual int32_t GetInt32TrackedDeviceProperty(TrackedDeviceIndex_t index, ETrackedDeviceProperty prop,
                                                  ETrackedPropertyError* error = nullptr) = 0;
    virtual uint64_t GetUint64TrackedDeviceProperty(TrackedDeviceIndex_t index, ETrackedDeviceProperty prop,
                                                    ETrackedPropertyError* error = nullptr) = 0;
    // The text's size with its NUL; the text itself when it fits the buffer.
    virtual uint32_t GetStringTrackedDeviceProperty(TrackedDeviceIndex_t index, ETrackedDeviceProperty prop,
                                                    char* buffer, uint32_t bufferSize,
                                                    ETrackedPropertyError* error = nullptr) = 0;
    virtual bool PollNextEvent(VREvent_t* event, uint32_t eventSize) = 0;
    virtual bool GetControllerState(TrackedDeviceIndex_t index, VRControllerState_t* state, uint32_t stateSize) = 0;
    virtual void TriggerHapticPulse(TrackedDeviceIndex_t index, uint32_t axis, unsigned short microseconds) = 0;

protected:
    ~IVRSystem() = default;
};

class IVRCompositor
{
public:
    virtual ETrackingUniverseOrigin GetTrackingSpace() = 0;
    virtual EVRCompositorError WaitGetPoses(TrackedDevicePose_t* renderPoses, uint32_t renderPoseCount,
                                            TrackedDevicePose_t* gamePoses, uint32_t gamePoseCount) = 0;
    virtual EVRCompositorError Submit(EVREye eye, const Texture_t* texture, const VRTextureBounds_t* bounds = nullptr,
                                      EVRSubmitFlags flags = Submit_Default) = 0;

protected:
    ~IVRCompositor() = default;
};

// The entry points a runtime's loader offers.
ORV_API uint32_t VR_InitInternal2(EVRInitError* error, EVRApplicationType type, const char* startupInfo);
ORV_API void VR_ShutdownInternal();
ORV_API bool VR_IsInterfaceVersionValid(const char* version);
ORV_API void* VR_GetGenericInterface(const char* version, EVRInitError* error);
ORV_API uint32_t VR_GetInitToken();
ORV_API const char* VR_GetVRInitErrorAsEnglishDescription(EVRInitError error);

// Starts the runtime and returns its system interface, null with the error
// set when it cannot; a system of another version shuts the runtime down
// again with VRInitError_Init_InterfaceNotFound.
ORV_API IVRSystem* VR_Init(EVRInitError* error, EVRApplicationType type);
// The compositor of the started runtime, null when it has none.
ORV_API IVRCompositor* VRCompositor();

// What answers the entry points.
class ORV_API Runtime
{
public:
    virtual ~Runtime();
    virtual uint32_t Init(EVRInitError* error, EVRApplicationType type) = 0;
    virtual void Shutdown() = 0;
    virtual bool IsInterfaceVersionValid(const char* version) = 0;
    virtual void* GetGenericInterface(const char* version, EVRInitError* error) = 0;
    // Null for an error this runtime does not know.
    virtual const char* ErrorDescription(EVRInitError error) = 0;
};

// Makes runtime answer from now on; null goes back to none. Main thread
// only, while no device is running.
ORV_API void InstallRuntime(std::shared_ptr<Runtime> runtime);
ORV_API std::shared_ptr<Runtime> InstalledRuntime();
} // namespace vr
