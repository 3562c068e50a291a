#include "qxframework/qxvr/vrcontroller.h"

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "configsettings/configmanager.h"

namespace QX
{
namespace VR
{
namespace
{
// Above this dot product the two rotations are too close for the sine
// formula and are blended component by component.
constexpr float k_slerpLimit = 0.9999999f;

glm::quat Slerp(const glm::quat& from, glm::quat to, float amount)
{
    float cosine = glm::dot(from, to);
    if (cosine < 0.0f)
    {
        to = -to;
        cosine = -cosine;
    }
    if (cosine > k_slerpLimit)
        return from * (1.0f - amount) + to * amount;
    const float angle = std::acos(cosine);
    const float sine = std::sin(angle);
    return (from * std::sin((1.0f - amount) * angle) + to * std::sin(amount * angle)) / sine;
}
} // namespace

const glm::mat4 k_runtimeToWorld(1.0f, 0.0f, 0.0f, 0.0f, //
                                 0.0f, 0.0f, 1.0f, 0.0f, //
                                 0.0f, -1.0f, 0.0f, 0.0f, //
                                 0.0f, 0.0f, 0.0f, 1.0f);

const glm::mat4 k_pointerTilt(1.0f, 0.0f, 0.0f, 0.0f, //
                              0.0f, 0.8660254f, -0.5f, 0.0f, //
                              0.0f, 0.5f, 0.8660254f, 0.0f, //
                              0.0f, 0.0f, 0.0f, 0.0f);

const glm::vec3 k_pointerOffset(0.0f, -0.03804136f, 0.07037652f);

glm::mat4 RuntimePoseToWorld(const glm::mat4& runtimePose)
{
    return k_runtimeToWorld * runtimePose;
}

IController::IController(const std::string& name, uint32_t deviceIndex)
    : m_orientation(1.0f), m_position(0.0f), m_name(name), m_deviceIndex(deviceIndex)
{
}

IController::~IController() = default;

int IController::GetDeviceKind() const
{
    return DEVICE_OTHER;
}

void IController::UpdateHaptics(float) {}

float IController::SmoothingFactor()
{
    const float smoothing = ConfigManager::GetFloatVariable("controllerSmoothing");
    // 1 / 0 would make every pose NaN.
    if (!std::isfinite(smoothing) || smoothing < 1.0f)
        return 1.0f;
    return 1.0f / smoothing;
}

void IController::SetPosition(const glm::vec3& position)
{
    const float amount = SmoothingFactor();
    if (amount == 1.0f)
    {
        m_position = position;
        return;
    }
    if (m_position == glm::vec3(0.0f))
        m_position = position;
    m_position += (position - m_position) * amount;
}

void IController::SetOrientation(const glm::mat4& orientation)
{
    const float amount = SmoothingFactor();
    if (amount == 1.0f)
    {
        m_orientation = orientation;
        return;
    }
    if (m_orientation == glm::mat4(1.0f))
        m_orientation = orientation;
    const glm::quat from = glm::normalize(glm::quat_cast(m_orientation));
    const glm::quat to = glm::quat_cast(orientation);
    m_orientation = glm::mat4_cast(Slerp(from, to, amount));
}

glm::mat4 IHandController::GetPointerOrientation() const
{
    return m_orientation * k_pointerTilt;
}

std::pair<float, float> IHandController::GetAxis(int index) const
{
    const std::vector<std::pair<float, float>> axes = GetAxes();
    return index >= 0 && static_cast<size_t>(index) < axes.size() ? axes[static_cast<size_t>(index)]
                                                                   : std::pair<float, float>(0.0f, 0.0f);
}

int IHandController::GetButton(int code) const
{
    const std::vector<int> buttons = GetButtons();
    return code >= 0 && static_cast<size_t>(code) < buttons.size() ? buttons[static_cast<size_t>(code)] : 0;
}

glm::vec3 IHandController::GetPointerOrigin() const
{
    return m_position + glm::vec3(m_orientation * k_pointerTilt * glm::vec4(k_pointerOffset, 1.0f));
}
} // namespace VR
} // namespace QX
