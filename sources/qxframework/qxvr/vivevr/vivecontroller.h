#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/openvr/openvrapi.h"
#include "qxframework/qxvr/vrcontroller.h"

// A tracked device of the OpenVR runtime that is not a hand: the headset
// or a tracking reference.
class ORV_API OpenVRTrackedDevice : public QX::VR::IController
{
public:
    OpenVRTrackedDevice(const std::string& name, uint32_t deviceIndex, int kind);
    int GetDeviceKind() const override { return m_kind; }

private:
    int m_kind;
};

// A hand controller of the OpenVR runtime (the generic kind). Its buttons
// and axes are read from the runtime on each call until its device shuts
// down; from then on (detached) it answers its last values.
class ORV_API ViveController : public QX::VR::IHandController
{
public:
    ViveController(const std::string& name, uint32_t deviceIndex, vr::IVRSystem* system);

    // The five axes of the runtime's state.
    std::vector<std::pair<float, float>> GetAxes() const override;
    // Per entry (pressed bit x 2 + touched bit) of: application menu,
    // A, grip, first axis, second axis; the sixth stays 0.
    std::vector<int> GetButtons() const override;
    // The axis's pulse becomes the duration in whole milliseconds x 1000
    // microseconds, played by UpdateHaptics; an axis outside 0-4 or a
    // duration that is negative or not finite is logged and ignored.
    void Vibrate(float duration, int axis) override;
    // Plays each axis's pulse, at most 3999 microseconds per call.
    void UpdateHaptics(float seconds) override;

    void Detach() { m_detached = true; }
    bool IsDetached() const { return m_detached; }

protected:
    // The entries from the runtime's state.
    virtual std::vector<int> ButtonsOf(const vr::VRControllerState_t& state) const;
    virtual std::vector<std::pair<float, float>> AxesOf(const vr::VRControllerState_t& state) const;
    static int Bits(const vr::VRControllerState_t& state, uint32_t id);

private:
    // Reads the runtime's state into the last values unless detached.
    void Refresh() const;

    mutable std::vector<int> m_buttons;
    vr::IVRSystem* m_system;
    bool m_detached = false;
    mutable std::vector<std::pair<float, float>> m_axes;
    std::vector<int> m_pulses;
};

// A Windows Mixed Reality motion controller: A, the touchpad (first axis,
// without the bits A has), grip, the stick (third axis) and the trigger.
class ORV_API WindowsMRController : public ViveController
{
public:
    using ViveController::ViveController;

    // The model numbers of the motion controllers.
    static bool IsModel(const std::string& modelNumber);

protected:
    std::vector<int> ButtonsOf(const vr::VRControllerState_t& state) const override;
    // Third axis, second axis, fourth axis.
    std::vector<std::pair<float, float>> AxesOf(const vr::VRControllerState_t& state) const override;
};
