/*
 * Holds the button words and axis pairs of one scripted hand and logs the vibrations asked of it.
 * The setters refuse a bad index or value and leave the state as it was, while the getters answer
 * a bad index with the rest value, so a caller can probe any code.
 */
#include "qxframework/qxvr/scripted/scriptedcontroller.h"

#include <cmath>

#include "logging/logging.h"

ScriptedController::ScriptedController(const std::string& name, uint32_t deviceIndex)
    : QX::VR::IHandController(name, deviceIndex), m_buttons(VRScript::k_buttonCount, 0),
      m_axes(VRScript::k_axisCount, std::make_pair(0.0f, 0.0f))
{
}

std::vector<std::pair<float, float>> ScriptedController::GetAxes() const
{
    return m_axes;
}

std::vector<int> ScriptedController::GetButtons() const
{
    return m_buttons;
}

std::pair<float, float> ScriptedController::GetAxis(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_axes.size() ? m_axes[static_cast<size_t>(index)]
                                                                     : std::pair<float, float>(0.0f, 0.0f);
}

int ScriptedController::GetButton(int code) const
{
    return code >= 0 && static_cast<size_t>(code) < m_buttons.size() ? m_buttons[static_cast<size_t>(code)] : 0;
}

void ScriptedController::Vibrate(float duration, int axis)
{
    if (axis < 0 || axis >= VRScript::k_axisCount)
    {
        Print(PRINT_WARNING, "%s: vibration on axis %d refused (axes 0-%d)", m_name.c_str(), axis,
              VRScript::k_axisCount - 1);
        return;
    }
    // The finite test is needed beside the sign test: NaN is not below zero and would otherwise be
    // recorded.
    if (!std::isfinite(duration) || duration < 0.0f)
    {
        Print(PRINT_WARNING, "%s: vibration of %g s refused", m_name.c_str(), static_cast<double>(duration));
        return;
    }
    m_vibrations.emplace_back(duration, axis);
}

bool ScriptedController::SetButtonBits(int button, int bits, bool on)
{
    if (button < 0 || button >= VRScript::k_buttonCount)
        return false;
    // Only the named bits move: a word of 1 with bits 2 switched on becomes 3, and switching bits
    // 1 off then leaves 2.
    if (on)
        m_buttons[static_cast<size_t>(button)] |= bits;
    else
        m_buttons[static_cast<size_t>(button)] &= ~bits;
    return true;
}

bool ScriptedController::SetAxis(int axis, float x, float y)
{
    if (axis < 0 || axis >= VRScript::k_axisCount)
        return false;
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // too.
    if (!(std::fabs(x) <= 1.0f) || !(std::fabs(y) <= 1.0f))
        return false;
    m_axes[static_cast<size_t>(axis)] = std::make_pair(x, y);
    return true;
}
