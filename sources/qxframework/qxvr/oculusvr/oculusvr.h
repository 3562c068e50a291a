#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/oculus/oculusapi.h"
#include "qxframework/qxvr/vrdevice.h"

class TextureBuffer;

// A Touch controller of the Oculus runtime. It reads the hand the listener
// made it: the right one when primary, the left one otherwise.
class ORV_API OculusController : public QX::VR::IHandController
{
public:
    OculusController(const std::string& name, ovrSession session);

    // The runtime's hand pose, in the world, smoothed like any controller's.
    void SetPose(const ovrPosef& pose);
    void SetInputState(const ovrInputState& state);
    // Thumbstick (x, y), index trigger (value, 0), hand trigger (value, 0).
    std::vector<std::pair<float, float>> GetAxes() const override;
    std::vector<int> GetButtons() const override;
    // Counter of the axis = whole milliseconds x 1000; only axis 0 plays.
    // An axis outside 0-4 or a duration that is negative or not finite is
    // logged and ignored.
    void Vibrate(float duration, int axis) override;
    // Full amplitude while counter 0 is positive, counting it down by the
    // frame time.
    void UpdateHaptics(float seconds) override;

private:
    int Hand() const;

    mutable std::vector<std::pair<float, float>> m_axes;
    mutable std::vector<int> m_buttons;
    ovrInputState m_inputState;
    std::vector<int> m_hapticCounters;
    ovrSession m_session;
};

// A headset through the Oculus runtime. Each eye is drawn into a texture
// swap chain of twice the recommended size; both eyes go to the runtime as
// one layer, and the runtime's mirror texture is copied into the window.
// The Touch controllers appear when their hands are tracked; button events
// come from comparing their button words from one update to the next.
class ORV_API OculusVR : public VRDevice
{
public:
    OculusVR();
    ~OculusVR() override;

    // Opens a session; false, with "Unable to init Oculus runtime: <reason>"
    // logged, when none can be made. The sizes are the mirror's.
    bool Init(int width, int height) override;
    bool IsAvailable() override;
    // False when an eye's swap chain cannot be made.
    bool CreateFramebuffers() override;
    void BeginEye(int eye, EyeView& view) override;
    void EndEye(int eye) override;
    unsigned GetEyeDepthTexture(int eye) override;
    void Resize(const QX::ScreenBufferSizes& sizes) override;
    void RefreshMSAA() override;
    int GetViewCount() override;
    glm::vec3 GetHeadPosition() override;
    void Update(float seconds) override;
    // Waits out one refresh interval since the last submission, submits,
    // and copies the mirror into the window (nothing without a mirror).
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
    bool HasAButton() override;
    float GetEyeSeparation() override;

    const TextureBuffer* GetEyeBuffer(int eye) const;
    bool HasMirror() const { return m_mirrorTexture != nullptr; }

private:
    void MakeMirror();
    void DropMirror();
    void UpdateControllers(bool leftTracked, bool rightTracked);

    std::unique_ptr<TextureBuffer> m_eyeBuffers[2];
    ovrMirrorTexture m_mirrorTexture = nullptr;
    unsigned m_mirrorFramebuffer = 0;
    ovrEyeRenderDesc m_eyeRenderDesc[2];
    ovrPosef m_hmdToEyePose[2];
    ovrPosef m_eyeRenderPose[2];
    int m_totalWidth = 0;
    int m_maxHeight = 0;
    ovrSession m_session = nullptr;
    ovrGraphicsLuid m_luid;
    ovrHmdDesc m_hmdDesc;
    int32_t m_mirrorWidth = 0;
    int32_t m_mirrorHeight = 0;
    double m_sensorSampleTime = 0.0;
    bool m_splitEyeDisplay = true;
    VRControllerList m_devices;
    bool m_controllersChanged = false;
    std::shared_ptr<OculusController> m_leftController;
    std::shared_ptr<OculusController> m_rightController;
    double m_lastSubmitTime;
    std::vector<int> m_currentLeft;
    std::vector<int> m_currentRight;
    std::vector<int> m_previousLeft;
    std::vector<int> m_previousRight;
};
