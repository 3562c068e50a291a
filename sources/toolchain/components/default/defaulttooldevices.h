#pragma once

#include "qxframework/qxvr/vrdevice.h"
#include "toolchain/toolcomponent.h"

// Gives the tool's components the controllers of both hands and the VR device's tracked devices.
class ORV_API DefaultToolDevices : public ToolComponent
{
public:
    explicit DefaultToolDevices(Tool* tool);
    ~DefaultToolDevices() override;

    bool IsHidden() override { return false; }
    bool IsDisabled() override { return false; }

    // The left controller when one was given, else the secondary hand's.
    VRHandControllerPtr GetLeftController() const;
    // The right controller when one was given, else the primary hand's.
    VRHandControllerPtr GetRightController() const;
    VRHandControllerPtr GetPrimaryController() const { return m_primaryController; }
    VRHandControllerPtr GetSecondaryController() const { return m_secondaryController; }
    // Every tracked device and the two hands, whenever the device reports
    // its controllers. The right hand is the primary one; a hand left empty
    // takes the first other hand controller of the list.
    void SetControllers(const VRControllerList& devices, const VRControllerPtr& left, const VRControllerPtr& right);
    bool HasSecondaryController() const { return m_secondaryController != nullptr; }
    bool IsRightHanded() const { return true; }

    VRHandControllerPtr m_leftController;
    VRHandControllerPtr m_rightController;
    VRHandControllerPtr m_primaryController;
    VRHandControllerPtr m_secondaryController;
    VRControllerList m_trackedDevices;
};
