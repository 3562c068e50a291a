#include "qxframework/qxvr/vrdevice.h"

#include "logging/logging.h"

VRDeviceListener::~VRDeviceListener() = default;

VRDevice::VRDevice() = default;

VRDevice::~VRDevice() = default;

void VRDevice::EndEyeMultisampled(int eye, int)
{
    EndEye(eye);
}

void VRDevice::RefreshMSAA() {}

bool VRDevice::UsesMultisampling()
{
    return false;
}

void VRDevice::SetSplitEyeDisplay(bool) {}

bool VRDevice::IsSplitEyeDisplay()
{
    return false;
}

void VRDevice::BindDrawTarget() {}

std::string VRDevice::GetControllerModel(bool)
{
    return std::string();
}

bool VRDevice::IsHeadsetMounted()
{
    return false;
}

bool VRDevice::IsStreamConnected()
{
    return false;
}

bool VRDevice::WasStreamConnected()
{
    return false;
}

bool VRDevice::HasAButton()
{
    return true;
}

float VRDevice::GetEyeSeparation()
{
    return 0.032f;
}

int VRDevice::GetCurrentEye()
{
    return m_currentEye;
}

void VRDevice::SetCurrentEye(int eye)
{
    m_currentEye = eye;
}

void VRDevice::ReportButtonChanges(VRDeviceListener& listener, const VRControllerPtr& controller,
                                   const VRControllerPtr& other, int button, int before, int now)
{
    // A press comes after its touch and a release before its untouch.
    const int changed = before ^ now;
    const bool pressChanged = (changed & QX::VR::k_buttonPressed) != 0;
    const bool pressed = (now & QX::VR::k_buttonPressed) != 0;
    if (pressChanged && !pressed)
    {
        Print(PRINT_INFO, "VREvent: ButtonUnpress");
        listener.OnButtonUnpress(controller, other, button);
    }
    if (changed & QX::VR::k_buttonTouched)
    {
        if (now & QX::VR::k_buttonTouched)
        {
            Print(PRINT_INFO, "VREvent: ButtonTouch");
            listener.OnButtonTouch(controller, other, button);
        }
        else
        {
            Print(PRINT_INFO, "VREvent: ButtonUntouch");
            listener.OnButtonUntouch(controller, other, button);
        }
    }
    if (pressChanged && pressed)
    {
        Print(PRINT_INFO, "VREvent: ButtonPress");
        listener.OnButtonPress(controller, other, button);
    }
}
