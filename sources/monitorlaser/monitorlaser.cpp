#include "monitorlaser/monitorlaser.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/vec4.hpp>

#include "dronecamera/dronecamera.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxvr/vrdevice.h"
#include "vrselector/vrselector.h"

namespace
{
// The beam starts a little in front of the eye and runs 100 units.
constexpr float kStartDistance = 0.25f;
constexpr float kLength = 100.0f;
// In a headset the beam starts just below the eye.
const glm::vec3 kHeadsetOffset(0.0f, 0.0f, -0.1f);
} // namespace

MonitorLaser::MonitorLaser(Core* core) : m_core(core)
{
}

void MonitorLaser::SetEyeView(int slot, const glm::vec3& eyePosition, const glm::mat4& projection,
                              const glm::mat4& view)
{
    const int i = slot & 1;
    m_eyePosition[i] = eyePosition;
    m_projection[i] = projection;
    m_view[i] = view;
}

glm::vec2 MonitorLaser::Normalise(const glm::vec2& cursor, const QX::ScreenBufferSizes& sizes)
{
    const float windowHeight = static_cast<float>(sizes.m_windowHeight);
    return glm::vec2(windowHeight * cursor.x / static_cast<float>(sizes.m_framebufferWidth),
                     (windowHeight * cursor.y - 1.0f) / static_cast<float>(sizes.m_framebufferHeight));
}

glm::vec2 MonitorLaser::Undistort(glm::vec2 point, int slot)
{
    const glm::vec2 centre(slot == 1 ? -0.33f : 0.33f, 0.37f);
    const glm::vec2 d = point - centre;
    const float r2 = glm::dot(d, d);
    // At the centre there is no direction to push along.
    if (!(r2 > 0.0f))
        return point;
    const float r = std::sqrt(r2);
    const float f = r / (1.0f + 0.55f * r2 - 0.25f * r2 * r2);
    return centre + f * (d / r);
}

MonitorLaser::ViewPoint MonitorLaser::ChooseView(glm::vec2 point, bool splitMirror, bool virtualDisplay,
                                                 int selectorState)
{
    ViewPoint view;
    if (splitMirror)
    {
        view.slot = point.x >= 0.0f ? 1 : 0;
        point.x = view.slot == 1 ? 2.0f * point.x - 1.0f : 2.0f * point.x + 1.0f;
    }
    else if (virtualDisplay)
        point.y *= 0.5f;
    else
        view.slot = selectorState == VRSelector::VR_STATE_ANAGLYPH ? 1 : 0;
    if (selectorState == VRSelector::VR_STATE_OCULUS)
        point = Undistort(point, view.slot);
    view.ndc = point;
    return view;
}

void MonitorLaser::UpdateFromCursor(const glm::vec2& cursor, const QX::ScreenBufferSizes& sizes)
{
    if (sizes.m_framebufferWidth <= 0 || sizes.m_framebufferHeight <= 0)
        return;
    VRSelector* selector = m_core ? m_core->GetVRSelector() : nullptr;
    const std::shared_ptr<VRDevice> device = selector ? selector->GetVR() : nullptr;
    const ViewPoint view = ChooseView(Normalise(cursor, sizes), device && device->IsSplitEyeDisplay(),
                                      selector && selector->ShouldUseVirtualDisplay(),
                                      selector ? selector->GetCurrentState() : 0);
    const glm::mat4 inverse = glm::inverse(m_projection[view.slot] * m_view[view.slot]);
    glm::vec4 nearPoint = inverse * glm::vec4(view.ndc, -1.0f, 1.0f);
    glm::vec4 farPoint = inverse * glm::vec4(view.ndc, 1.0f, 1.0f);
    nearPoint /= nearPoint.w;
    farPoint /= farPoint.w;
    const glm::vec3 direction = glm::normalize(glm::vec3(farPoint) - glm::vec3(nearPoint));
    // Matrices not yet set by a drawn frame give no ray.
    if (!std::isfinite(direction.x) || !std::isfinite(direction.y) || !std::isfinite(direction.z))
        return;
    m_direction = direction;
    m_origin = m_eyePosition[view.slot];
}

void MonitorLaser::Update()
{
    VRSelector* selector = m_core->GetVRSelector();
    const int state = selector ? selector->GetCurrentState() : 0;
    const bool headset = state == VRSelector::VR_STATE_OCULUS || state == VRSelector::VR_STATE_OPENVR;
    if (!m_isPressed || !headset)
        return;
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine())
        if (menus->IsMenuOpen())
            return;
    if (DroneCamera* drone = m_core->GetDroneCamera())
        if (drone->GetIsDroneEnabled())
            return;
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    if (!geometry)
        return;
    const glm::vec3 start = kHeadsetOffset + m_origin + kStartDistance * m_direction;
    const glm::vec3 end = start + kLength * m_direction;
    const glm::ivec4 color(m_color, 255);
    geometry->AddVertex(start, 2.0f * m_width, color);
    geometry->EndPoints();
    geometry->AddVertex(start, m_width, color);
    geometry->AddVertex(end, m_width, color);
    geometry->EndCylinderStrip();
}
