#include "toolchain/components/default/defaulttooldevices.h"

DefaultToolDevices::DefaultToolDevices(Tool* tool) : ToolComponent(tool)
{
}

DefaultToolDevices::~DefaultToolDevices() = default;

VRHandControllerPtr DefaultToolDevices::GetLeftController() const
{
    return m_leftController ? m_leftController : m_secondaryController;
}

VRHandControllerPtr DefaultToolDevices::GetRightController() const
{
    return m_rightController ? m_rightController : m_primaryController;
}

void DefaultToolDevices::SetControllers(const VRControllerList& devices, const VRControllerPtr& left,
                                        const VRControllerPtr& right)
{
    if (&devices != &m_trackedDevices)
        m_trackedDevices = devices;
    m_rightController = std::dynamic_pointer_cast<QX::VR::IHandController>(right);
    m_leftController = std::dynamic_pointer_cast<QX::VR::IHandController>(left);
    m_primaryController = IsRightHanded() ? m_rightController : m_leftController;
    m_secondaryController = IsRightHanded() ? m_leftController : m_rightController;
    for (const VRControllerPtr& device : m_trackedDevices)
    {
        if (!device || device->GetDeviceKind() != QX::VR::DEVICE_HAND)
            continue;
        const VRHandControllerPtr hand = std::dynamic_pointer_cast<QX::VR::IHandController>(device);
        if (!hand)
            continue;
        if (!m_primaryController && hand != m_secondaryController)
            m_primaryController = hand;
        else if (!m_secondaryController && hand != m_primaryController)
            m_secondaryController = hand;
    }
}
