#pragma once

#include <utility>
#include <vector>

#include "qxframework/qxvr/scripted/vrscript.h"
#include "qxframework/qxvr/vrcontroller.h"

// A hand controller of the scripted headset: six button words (bit 0
// touched, bit 1 pressed, by button code) and five axis pairs that the
// script or a test sets; vibrations are recorded.
class ORV_API ScriptedController : public QX::VR::IHandController
{
public:
    ScriptedController(const std::string& name, uint32_t deviceIndex);

    std::vector<std::pair<float, float>> GetAxes() const override;
    std::vector<int> GetButtons() const override;
    std::pair<float, float> GetAxis(int index) const override;
    int GetButton(int code) const override;
    // Recorded; an axis outside 0-4 or a duration that is negative or not
    // finite is refused with a warning.
    void Vibrate(float duration, int axis) override;

    // Sets or clears bits of a button's word; false for a code outside 0-5.
    bool SetButtonBits(int button, int bits, bool on);
    // false (nothing changes) for an axis outside 0-4 or a value outside
    // -1..1.
    bool SetAxis(int axis, float x, float y);
    // (duration, axis) of every accepted Vibrate, oldest first.
    const std::vector<std::pair<float, int>>& GetVibrations() const { return m_vibrations; }

private:
    std::vector<int> m_buttons;
    std::vector<std::pair<float, float>> m_axes;
    std::vector<std::pair<float, int>> m_vibrations;
};

// The headset among the scripted device's tracked devices.
class ORV_API ScriptedHeadset : public QX::VR::IController
{
public:
    using QX::VR::IController::IController;
    int GetDeviceKind() const override { return QX::VR::DEVICE_HEADSET; }
};
