#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/openvr/openvrapi.h"
#include "qxframework/qxvr/vrdevice.h"

// A headset through the OpenVR runtime. Each eye is drawn into a
// multisampled frame buffer (4 samples, fewer where the driver allows
// fewer), resolved at EndEye, handed to the compositor at Submit and
// mirrored into the window: both eyes side by side, or the left eye across
// the window's width. One object per tracked device; the runtime's button
// events reach the listener as button codes.
class ORV_API ViveVR : public VRDevice
{
public:
    ViveVR();
    ~ViveVR() override;

    // Starts the runtime; false, with "Unable to init VR runtime: <reason>"
    // or "Compositor initialization failed..." logged, when it cannot.
    bool Init(int width, int height) override;
    // The same; on a runtime error errorText gets the runtime's English
    // description (empty when the runtime started).
    bool InitWithError(std::string& errorText);
    bool IsAvailable() override;
    // False, logged, when an eye's frame buffer is not complete.
    bool CreateFramebuffers() override;
    void BeginEye(int eye, EyeView& view) override;
    void EndEye(int eye) override;
    unsigned GetEyeDepthTexture(int eye) override;
    void Resize(const QX::ScreenBufferSizes& sizes) override;
    void RefreshMSAA() override;
    int GetViewCount() override;
    glm::vec3 GetHeadPosition() override;
    void Update(float seconds) override;
    void Submit(const QX::ScreenBufferSizes& sizes) override;
    void PollEvents(VRDeviceListener* listener) override;
    VRControllerList GetDevices() override;
    int GetTrackingSpace() override;
    bool UsesMultisampling() override;
    void SetSplitEyeDisplay(bool split) override;
    bool IsSplitEyeDisplay() override;
    void BindDrawTarget() override;
    int GetHardwareType() override;
    std::string GetControllerModel(bool primary) override;
    bool IsHeadsetMounted() override;
    bool IsStreamConnected() override;
    bool WasStreamConnected() override;
    bool HasAButton() override;
    float GetEyeSeparation() override;
    // Prop_ModelNumber_String of the tracked device; empty for none.
    virtual std::string GetDeviceModel(int index);

    // The samples of the eyes' frame buffers (0 before CreateFramebuffers).
    int GetSamples() const { return m_samples; }
    // The eye's resolved picture (what the compositor is handed).
    unsigned GetResolveTexture(int eye) const;
    // The device-table entry of a tracked-device index; empty for none.
    VRControllerPtr GetDevice(int index) const;

private:
    struct EyeBuffers
    {
        unsigned depthTexture = 0;
        unsigned colorTexture = 0;
        unsigned renderFramebuffer = 0;
        unsigned resolveTexture = 0;
        unsigned resolveFramebuffer = 0;
    };

    bool Start(std::string* errorText);
    bool CreateEyeBuffers(EyeBuffers& eye);
    void DeleteEyeBuffers(EyeBuffers& eye);
    std::string StringProperty(vr::TrackedDeviceIndex_t index, vr::ETrackedDeviceProperty prop) const;
    // The button code of a runtime button id on the event's device.
    int ButtonCode(const vr::VREvent_t& event, bool windowsMR);
    void AssignControllers(VRDeviceListener& listener);
    void RefreshDevices();
    VRControllerPtr CreateDevice(vr::TrackedDeviceIndex_t index);
    bool IsWindowsMRIndex(int index);

    int32_t m_hardwareType = 0;
    float m_eyeSeparation = 0.063f;
    bool m_splitEyeDisplay = true;
    float m_releaseTimer = 0.0f;
    vr::IVRSystem* m_system = nullptr;
    EyeBuffers m_eyes[2];
    uint32_t m_renderWidth = 0;
    uint32_t m_renderHeight = 0;
    int m_samples = 0;
    std::unique_ptr<vr::TrackedDevicePose_t[]> m_poses;
    std::vector<VRControllerPtr> m_table;
    VRControllerList m_devices;
    bool m_controllersPending = false;
    bool m_streamConnected = false;
    bool m_streamConnectedBefore = false;
    VRControllerPtr m_secondary;
    VRControllerPtr m_primary;
    int32_t m_secondaryIndex = -1;
    int32_t m_primaryIndex = -1;
};
