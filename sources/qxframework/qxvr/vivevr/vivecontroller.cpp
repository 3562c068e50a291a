/*
 * Turns the OpenVR runtime's raw controller state into button and axis lists and sends haptic
 * pulses back to it. The getters first call Refresh, which polls the runtime and replaces the
 * cached lists through the virtual ButtonsOf and AxesOf, so a derived controller changes the
 * layout without touching the polling. Vibrate just stores a pulse length for an axis;
 * UpdateHaptics has to be called repeatedly to play it in pieces.
 */
#include "qxframework/qxvr/vivevr/vivecontroller.h"

#include <cmath>

#include "logging/logging.h"

namespace
{
constexpr int k_viveButtonEntries = 6;
// Longest pulse handed to the runtime in one call.
constexpr int k_longestPulse = 3999;
} // namespace

OpenVRTrackedDevice::OpenVRTrackedDevice(const std::string& name, uint32_t deviceIndex, int kind)
    : QX::VR::IController(name, deviceIndex), m_kind(kind)
{
}

// Until a first read succeeds, the getters answer six zero buttons and an empty axis list.
ViveController::ViveController(const std::string& name, uint32_t deviceIndex, vr::IVRSystem* system)
    : QX::VR::IHandController(name, deviceIndex), m_buttons(k_viveButtonEntries, 0), m_system(system),
      m_pulses(vr::k_unControllerStateAxisCount, 0)
{
    m_axes.reserve(vr::k_unControllerStateAxisCount);
}

int ViveController::Bits(const vr::VRControllerState_t& state, uint32_t id)
{
    const uint64_t mask = vr::ButtonMaskFromId(id);
    return ((state.ulButtonPressed & mask) ? QX::VR::k_buttonPressed : 0) |
           ((state.ulButtonTouched & mask) ? QX::VR::k_buttonTouched : 0);
}

std::vector<int> ViveController::ButtonsOf(const vr::VRControllerState_t& state) const
{
    return {Bits(state, vr::k_EButton_ApplicationMenu),
            Bits(state, vr::k_EButton_A),
            Bits(state, vr::k_EButton_Grip),
            Bits(state, vr::k_EButton_Axis0),
            Bits(state, vr::k_EButton_Axis1),
            0};
}

std::vector<std::pair<float, float>> ViveController::AxesOf(const vr::VRControllerState_t& state) const
{
    std::vector<std::pair<float, float>> axes;
    for (const vr::VRControllerAxis_t& axis : state.rAxis)
        axes.emplace_back(axis.x, axis.y);
    return axes;
}

void ViveController::Refresh() const
{
    if (m_detached || !m_system)
        return;
    vr::VRControllerState_t state;
    // A failed read leaves the cached lists as they were, so callers get the last good values.
    if (!m_system->GetControllerState(m_deviceIndex, &state, sizeof(state)))
        return;
    m_buttons = ButtonsOf(state);
    m_axes = AxesOf(state);
}

std::vector<std::pair<float, float>> ViveController::GetAxes() const
{
    Refresh();
    return m_axes;
}

std::vector<int> ViveController::GetButtons() const
{
    Refresh();
    return m_buttons;
}

void ViveController::Vibrate(float duration, int axis)
{
    if (axis < 0 || axis >= static_cast<int>(vr::k_unControllerStateAxisCount))
    {
        Print(PRINT_WARNING, "Vibrate: axis %d is not one of 0-%u; ignored", axis,
              vr::k_unControllerStateAxisCount - 1);
        return;
    }
    if (!std::isfinite(duration) || duration < 0.0f || duration > 1.0e6f)
    {
        Print(PRINT_WARNING, "Vibrate: duration %g is not a usable length; ignored", duration);
        return;
    }
    // The fraction is cut before the multiplication: 2.7 gives 2000, while 0.9 gives 0 and cancels
    // a pulse still pending. The limit of 1.0e6 above keeps the product within 1000000000, which
    // fits a 32-bit int.
    m_pulses[axis] = static_cast<int>(duration) * 1000;
}

void ViveController::UpdateHaptics(float)
{
    for (size_t axis = 0; axis < m_pulses.size(); ++axis)
    {
        int& pulse = m_pulses[axis];
        if (pulse == 0)
            continue;
        if (m_detached || !m_system)
            continue;
        // A pulse of 9000 is played as 3999, 3999 and 1002 over three calls.
        if (pulse < k_longestPulse + 1)
        {
            m_system->TriggerHapticPulse(m_deviceIndex, static_cast<uint32_t>(axis),
                                         static_cast<unsigned short>(pulse));
            pulse = 0;
        }
        else
        {
            m_system->TriggerHapticPulse(m_deviceIndex, static_cast<uint32_t>(axis), k_longestPulse);
            pulse -= k_longestPulse;
        }
    }
}

bool WindowsMRController::IsModel(const std::string& modelNumber)
{
    return modelNumber == "WindowsMR: 0x045E/0x066A/0/1" || modelNumber == "WindowsMR: 0x045E/0x066A/0/2";
}

std::vector<int> WindowsMRController::ButtonsOf(const vr::VRControllerState_t& state) const
{
    // Bits that A reports are removed from the touchpad entry, so one action does not show up in
    // both: with A at 1 and the first axis at 3, the touchpad entry becomes 2.
    const int a = Bits(state, vr::k_EButton_A);
    return {a,
            Bits(state, vr::k_EButton_Axis0) & ~a,
            Bits(state, vr::k_EButton_Grip),
            Bits(state, vr::k_EButton_Axis2),
            Bits(state, vr::k_EButton_Axis1),
            0};
}

// Gives three pairs where the generic controller gives five, so an index means a different axis
// here.
std::vector<std::pair<float, float>> WindowsMRController::AxesOf(const vr::VRControllerState_t& state) const
{
    return {{state.rAxis[2].x, state.rAxis[2].y}, {state.rAxis[1].x, state.rAxis[1].y},
            {state.rAxis[3].x, state.rAxis[3].y}};
}
