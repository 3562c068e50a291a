#pragma once

#include "qxframework/qxfbo.h"
#include "qxframework/qxvr/vrdevice.h"

// A hand controller that stands still: the desktop devices hand the listener
// two, so that the tool chain has a pair to work with. Poses are copied
// without smoothing; no axes, no buttons, no haptics.
class ORV_API NullController : public QX::VR::IHandController
{
public:
    using QX::VR::IHandController::IHandController;

    void SetPosition(const glm::vec3& position) override;
    void SetOrientation(const glm::mat4& orientation) override;
    std::vector<std::pair<float, float>> GetAxes() const override;
    std::vector<int> GetButtons() const override;
    void Vibrate(float duration, int axis) override;
};

// What the two desktop devices (the plain window and anaglyph stereo) share:
// one sRGB frame buffer with depth and stencil, multisampled while "MSAA"
// is on, sized like the window's frame buffer; no tracking (seated, head at
// the origin, no headset); two stand-still controllers handed out once.
class ORV_API DesktopVRDevice : public VRDevice
{
public:
    // Stores (width, height) as both pairs of sizes; the first Resize gives
    // the real ones. Always true.
    bool Init(int width, int height) override;
    bool IsAvailable() override;
    // Of the stored frame-buffer size (at least 1 x 1), with depth, linear
    // filtering, alpha and sRGB; multisampled when "MSAA" is on.
    bool CreateFramebuffers() override;
    // Makes the frame buffer first when it has none yet.
    unsigned GetEyeDepthTexture(int eye) override;
    // A frame buffer of 0 pixels (a minimised window) keeps the last usable
    // size.
    void Resize(const QX::ScreenBufferSizes& sizes) override;
    void RefreshMSAA() override;
    bool UsesMultisampling() override;
    void BindDrawTarget() override;
    // On the first call only: "right_controller" (device index 1) as the
    // secondary and "left_controller" (device index 0) as the primary.
    void PollEvents(VRDeviceListener* listener) override;
    VRControllerList GetDevices() override;
    glm::vec3 GetHeadPosition() override;
    void Update(float seconds) override;
    int GetTrackingSpace() override;
    int GetHardwareType() override;

    const QX::ScreenBufferSizes& GetSizes() const { return m_sizes; }
    // Whether the frame buffer was last made multisampled.
    bool IsMultisampled() const { return m_multisampled; }

protected:
    DesktopVRDevice();

    // Binds the frame buffer, making it first when it has none yet (the
    // first BeginEye comes before the first GetEyeDepthTexture).
    void BindFrameBuffer();
    // The frame-buffer size as width over height; 1 without one.
    float GetAspect() const;
    // Copies the frame buffer's colour (0, 0, width, height) into the
    // window's and leaves frame buffer 0 bound.
    void BlitToWindow(int width, int height);

    QX::FrameBuffer m_frameBuffer;
    VRControllerList m_devices;
    QX::ScreenBufferSizes m_sizes;
    bool m_controllersSent = false;
    bool m_multisampled = false;
};
