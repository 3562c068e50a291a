#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/openvr/openvrapi.h"
#include "qxframework/qxvr/scripted/fakeruntime.h"

// An OpenVR runtime without hardware, for tests and benchmarks: the
// scripted headset's steps (head and hand poses, eye size, tangents,
// separation, the headset on the head) plus their "openvr" keys (device
// table, roles, raw events and button states, properties, tracking space,
// eye transforms, projections, and the switches refuseVersion and
// noCompositor). Start applies frame 0; each WaitGetPoses the next frame.
// It writes down what the device hands it: submitted textures, haptic
// pulses, the number of WaitGetPoses.
//
// Without "openvr" devices the table holds a connected headset at index 0
// and two connected controllers at 1 (left hand) and 2 (right hand); the
// script's "present" of a hand connects or disconnects that hand's device.
class ORV_API FakeOpenVR : public FakeRuntimeScript,
                           public vr::Runtime,
                           public vr::IVRSystem,
                           public vr::IVRCompositor
{
public:
    struct Submission
    {
        vr::EVREye eye;
        unsigned texture;
        vr::ETextureType type;
        vr::EColorSpace colorSpace;
        bool bounds;
    };
    struct Pulse
    {
        uint32_t device;
        uint32_t axis;
        unsigned microseconds;
    };

    explicit FakeOpenVR(std::vector<VRScript::Step> steps);
    // Reads a script; null with the reason in error for one that cannot be used.
    static std::shared_ptr<FakeOpenVR> FromFile(const std::string& path, std::string& error);
    static std::shared_ptr<FakeOpenVR> FromText(const std::string& text, std::string& error);
    // The installed fake, made from text; null (nothing installed) for a bad script.
    static std::shared_ptr<FakeOpenVR> InstallText(const std::string& text, std::string& error);

    // vr::Runtime
    uint32_t Init(vr::EVRInitError* error, vr::EVRApplicationType type) override;
    void Shutdown() override;
    bool IsInterfaceVersionValid(const char* version) override;
    void* GetGenericInterface(const char* version, vr::EVRInitError* error) override;
    const char* ErrorDescription(vr::EVRInitError error) override;

    // vr::IVRSystem
    void GetRecommendedRenderTargetSize(uint32_t* width, uint32_t* height) override;
    void GetProjectionRaw(vr::EVREye eye, float* left, float* right, float* top, float* bottom) override;
    vr::HmdMatrix34_t GetEyeToHeadTransform(vr::EVREye eye) override;
    vr::TrackedDeviceIndex_t GetTrackedDeviceIndexForControllerRole(vr::ETrackedControllerRole role) override;
    vr::ETrackedDeviceClass GetTrackedDeviceClass(vr::TrackedDeviceIndex_t index) override;
    int32_t GetInt32TrackedDeviceProperty(vr::TrackedDeviceIndex_t index, vr::ETrackedDeviceProperty prop,
                                          vr::ETrackedPropertyError* error) override;
    uint64_t GetUint64TrackedDeviceProperty(vr::TrackedDeviceIndex_t index, vr::ETrackedDeviceProperty prop,
                                            vr::ETrackedPropertyError* error) override;
    uint32_t GetStringTrackedDeviceProperty(vr::TrackedDeviceIndex_t index, vr::ETrackedDeviceProperty prop,
                                            char* buffer, uint32_t bufferSize,
                                            vr::ETrackedPropertyError* error) override;
    bool PollNextEvent(vr::VREvent_t* event, uint32_t eventSize) override;
    bool GetControllerState(vr::TrackedDeviceIndex_t index, vr::VRControllerState_t* state,
                            uint32_t stateSize) override;
    void TriggerHapticPulse(vr::TrackedDeviceIndex_t index, uint32_t axis, unsigned short microseconds) override;

    // vr::IVRCompositor
    vr::ETrackingUniverseOrigin GetTrackingSpace() override;
    vr::EVRCompositorError WaitGetPoses(vr::TrackedDevicePose_t* renderPoses, uint32_t renderPoseCount,
                                        vr::TrackedDevicePose_t* gamePoses, uint32_t gamePoseCount) override;
    vr::EVRCompositorError Submit(vr::EVREye eye, const vr::Texture_t* texture, const vr::VRTextureBounds_t* bounds,
                                  vr::EVRSubmitFlags flags) override;

    // The recommended eye size from now on, beyond what a script may say (a
    // size of 0 makes eye targets that cannot be complete).
    void SetRenderTargetSize(int width, int height)
    {
        m_eyeWidth = width;
        m_eyeHeight = height;
    }

    bool IsRunning() const { return m_running; }
    int GetWaitCount() const { return m_waits; }
    int GetShutdownCount() const { return m_shutdowns; }
    const std::vector<Submission>& GetSubmissions() const { return m_submissions; }
    const std::vector<Pulse>& GetPulses() const { return m_pulses; }

private:
    struct Device
    {
        int deviceClass = vr::TrackedDeviceClass_Invalid;
        bool connected = false;
        std::string model;
        std::string manufacturer;
        std::string renderModel;
        uint64_t pressed = 0;
        uint64_t touched = 0;
        vr::VRControllerAxis_t axes[vr::k_unControllerStateAxisCount] = {};
        std::map<int32_t, int64_t> properties;
    };

    void Reset() override;
    void ApplyStep(const VRScript::Step& step) override;
    bool Known(vr::TrackedDeviceIndex_t index) const;

    bool m_running = false;
    int m_shutdowns = 0;
    int m_waits = 0;

    Device m_devices[vr::k_unMaxTrackedDeviceCount];
    int m_roles[2] = {1, 2};
    std::deque<vr::VREvent_t> m_events;
    int m_trackingSpace = vr::TrackingUniverseStanding;
    bool m_hasEyeToHead[2] = {false, false};
    vr::HmdMatrix34_t m_eyeToHead[2] = {};
    bool m_hasProjection[2] = {false, false};
    float m_projection[2][4] = {};
    bool m_refuseVersion = false;
    bool m_noCompositor = false;

    std::vector<Submission> m_submissions;
    std::vector<Pulse> m_pulses;
};
