#pragma once

#include <list>

#include "qxframework/qxvr/vrdevice.h"
#include "toolchain/toolcomponent.h"

// Gives the tool's components the controllers of both hands and the VR device's tracked devices.
class ORV_API DefaultToolDevices : public ToolComponent
{
public:
    explicit DefaultToolDevices(Tool* tool);
    ~DefaultToolDevices() override;

    // Every tracked device and the two hands, whenever the device reports
    // its controllers.
    void SetControllers(const VRControllerList&, const VRControllerPtr&, const VRControllerPtr&)
    {
        // pending: toolchain/components
    }

    VRHandControllerPtr m_leftController;
    VRHandControllerPtr m_rightController;
    VRHandControllerPtr m_primaryController;
    VRHandControllerPtr m_secondaryController;
    std::list<VRControllerPtr> m_trackedDevices;
};
