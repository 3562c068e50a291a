#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/screenbuffersizes.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxvr/vrcontroller.h"

// What BeginEye tells the application about the eye it is to draw.
struct EyeView
{
    // Pixels of the eye's render target.
    int32_t width = 0;
    int32_t height = 0;
    // The eye's rotation in the world; translation column (0, 0, 0, 1).
    glm::mat4 orientation = glm::mat4(1.0f);
    glm::vec3 position = glm::vec3(0.0f);
    // Tangents of the view's half-angles, all positive.
    float tangentLeft = 0.0f;
    float tangentRight = 0.0f;
    float tangentUp = 0.0f;
    float tangentDown = 0.0f;
};

typedef std::shared_ptr<QX::VR::IController> VRControllerPtr;
typedef std::vector<VRControllerPtr> VRControllerList;

// Receives a device's hand controllers and their button events (the tool
// chain). The controllers passed are always hand controllers; either may be
// empty.
class ORV_API VRDeviceListener
{
public:
    virtual ~VRDeviceListener();
    // controller changed, other is the other hand's, button a button code.
    virtual void OnButtonPress(const VRControllerPtr& controller, const VRControllerPtr& other, int button) = 0;
    virtual void OnButtonUnpress(const VRControllerPtr& controller, const VRControllerPtr& other, int button) = 0;
    virtual void OnButtonTouch(const VRControllerPtr& controller, const VRControllerPtr& other, int button) = 0;
    virtual void OnButtonUntouch(const VRControllerPtr& controller, const VRControllerPtr& other, int button) = 0;
    // The listener marks primary as the primary hand and secondary not.
    virtual void SetControllers(const VRControllerList& devices, const VRControllerPtr& secondary,
                                const VRControllerPtr& primary) = 0;
};

// Hardware types (GetHardwareType).
enum VRHardwareType
{
    VR_HARDWARE_HTC = 0,
    VR_HARDWARE_OCULUS = 1,
    VR_HARDWARE_WMR = 2,
    VR_HARDWARE_WMR_MOTION_CONTROLLERS = 3,
    VR_HARDWARE_OTHER = 4,
    VR_HARDWARE_NONE = 5,
};

// The one device through which the engine draws its views and reads head
// and hand tracking: a headset, the anaglyph stereo window or the plain
// window. Per frame the application calls Update and PollEvents; then
// Resize; then for each eye below GetViewCount: BeginEye, RefreshMSAA,
// GetEyeDepthTexture, BindDrawTarget, its drawing, and EndEyeMultisampled
// (factor 16, with "MSAA" on) or EndEye; last Submit. Main thread only (it
// owns the OpenGL context).
class ORV_API VRDevice
{
public:
    VRDevice();
    // Releases the runtime, GL objects and controllers.
    virtual ~VRDevice();
    VRDevice(const VRDevice&) = delete;
    VRDevice& operator=(const VRDevice&) = delete;

    // Connects to the runtime; false when nothing answers.
    virtual bool Init(int width, int height) = 0;
    virtual bool IsAvailable() = 0;
    // Creates the per-eye render targets; false when one cannot be made
    // (the device is then as unusable as after a failed Init).
    virtual bool CreateFramebuffers() = 0;
    // Binds and prepares the eye's render target and fills its view.
    virtual void BeginEye(int eye, EyeView& view) = 0;
    // Finishes the eye's target (resolve, commit or blit).
    virtual void EndEye(int eye) = 0;
    virtual void EndEyeMultisampled(int eye, int factor);
    // GL name of the depth texture the eye is drawn into.
    virtual unsigned GetEyeDepthTexture(int eye) = 0;
    virtual void Resize(const QX::ScreenBufferSizes& sizes) = 0;
    // Re-reads "MSAA".
    virtual void RefreshMSAA();
    virtual int GetViewCount() = 0;
    virtual glm::vec3 GetHeadPosition() = 0;
    virtual void Update(float seconds) = 0;
    // Hands the eye images to the runtime and mirrors them to the window.
    virtual void Submit(const QX::ScreenBufferSizes& sizes) = 0;
    // Delivers controller changes and button events; a null listener gets
    // nothing and consumes nothing.
    virtual void PollEvents(VRDeviceListener* listener) = 0;
    virtual VRControllerList GetDevices() = 0;
    // 0 standing, 1 seated, 2 raw or other.
    virtual int GetTrackingSpace() = 0;
    virtual bool UsesMultisampling();
    virtual void SetSplitEyeDisplay(bool split);
    virtual bool IsSplitEyeDisplay();
    virtual void BindDrawTarget();
    virtual int GetHardwareType() = 0;
    virtual std::string GetControllerModel(bool primary);
    virtual bool IsHeadsetMounted();
    virtual bool IsStreamConnected();
    virtual bool WasStreamConnected();
    virtual bool HasAButton();
    // Metres between the eyes.
    virtual float GetEyeSeparation();
    virtual int GetCurrentEye();
    virtual void SetCurrentEye(int eye);

protected:
    // Logs "VREvent: <kind>" and calls the listener for each change of the
    // touch and press bits from before to now: a touch before its press, a
    // release before its untouch.
    static void ReportButtonChanges(VRDeviceListener& listener, const VRControllerPtr& controller,
                                    const VRControllerPtr& other, int button, int before, int now);

    int32_t m_currentEye = 0;
};
