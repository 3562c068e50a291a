#include "mouseorbitcontroller/mouseorbitcontroller.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

#include "engine/core.h"
#include "foundation/meshset/meshset.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxgui/keys.h"

namespace
{
constexpr float kZoomIn = 1.02f;
constexpr float kZoomOut = 0.98f;
constexpr float kPlaneStep = 0.02f;
// Reach per unit of the project's largest extent (about sqrt(3)).
constexpr float kReachScale = 1.733f;
constexpr float kHandleDistance = 0.15f;

bool IsFinite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

MouseOrbitController::MouseOrbitController(Core* core, QX::Camera* camera) : m_core(core), m_camera(camera)
{
}

void MouseOrbitController::SetDisabled(bool disabled)
{
    m_isDisabled = disabled;
    if (disabled)
        m_isCutPlaneMode = false;
}

void MouseOrbitController::SetMenuOpen(bool open)
{
    m_isMenuOpen = open;
}

void MouseOrbitController::OnEvent(const QX::BasicEvents::OnKeyEvent& event)
{
    if (!m_core->GetCurrentProject())
    {
        m_isCutPlaneMode = false;
        return;
    }
    // Auto-repeat is ignored.
    if (m_isDisabled || (event.m_action != QX::KEY_ACTION_PRESS && event.m_action != QX::KEY_ACTION_RELEASE))
        return;
    if (event.m_key == QX::KEY_LEFT_SHIFT)
        m_isCutPlaneMode = event.m_action == QX::KEY_ACTION_PRESS;
    else if (event.m_key == QX::KEY_SPACE && event.m_action == QX::KEY_ACTION_PRESS && m_isCutPlaneMode)
    {
        // The plane faces the other way, on the mirrored position.
        m_cutPlaneNormal = -m_cutPlaneNormal;
        m_cutPlaneFraction = -m_cutPlaneFraction;
    }
}

void MouseOrbitController::OnEvent(const QX::BasicEvents::OnScrollEvent& event)
{
    if (m_isDisabled || (m_isMenuOpen && !m_isDragging))
        return;
    m_scrollAccumulator += event.m_delta;
    if (std::fabs(m_scrollAccumulator) < 1.0f)
        return;
    m_scrollAccumulator = 0.0f;
    if (m_isCutPlaneMode)
        m_cutPlaneFraction =
            std::max(-1.0f, std::min(1.0f, m_cutPlaneFraction + (event.m_delta > 0.0f ? kPlaneStep : -kPlaneStep)));
    else
    {
        m_isZoomPending = true;
        m_isZoomIn = event.m_delta > 0.0f;
    }
}

void MouseOrbitController::OnEvent(const QX::BasicEvents::OnMouseButtonEvent& event)
{
    if (m_isDisabled || !m_core->GetCurrentProject())
    {
        m_isDragging = false;
        return;
    }
    if (event.m_button != QX::KEY_MOUSE_MIDDLE)
        return;
    if (event.m_action == QX::KEY_ACTION_PRESS)
        m_isDragging = true;
    else if (event.m_action == QX::KEY_ACTION_RELEASE)
    {
        m_isDragging = false;
        m_isArcballStarted = false;
        m_camera->SetTargetLock(false);
    }
}

glm::vec4 MouseOrbitController::ArcballPoint(float cursorX, float cursorY, int width, int height)
{
    if (width <= 0 || height <= 0)
        return glm::vec4(0.0f, 0.0f, -1.0f, 1.0f);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    float x = 2.0f * cursorX / w - 1.0f;
    float y = 2.0f * (h - cursorY) / h - 1.0f;
    if (width >= height)
        x *= w / h;
    else
        y *= h / w;
    x = std::max(-1.0f, std::min(1.0f, x));
    y = std::max(-1.0f, std::min(1.0f, y));
    float z = 0.0f;
    const float squared = x * x + y * y;
    if (squared > 1.0f)
    {
        const float length = std::sqrt(squared);
        x /= length;
        y /= length;
    }
    else
        z = -std::sqrt(1.0f - squared);
    return glm::vec4(x, y, z, 1.0f);
}

glm::mat4 MouseOrbitController::ArcballRotation(const glm::vec4& a, const glm::vec4& p, const glm::mat4& projection,
                                                const glm::mat4& viewModel)
{
    const glm::mat4 inverseProjection = glm::inverse(projection);
    glm::vec4 eyeA = inverseProjection * a;
    glm::vec4 eyeP = inverseProjection * p;
    eyeA /= eyeA.w;
    eyeP /= eyeP.w;
    const glm::mat3 toModel(glm::inverse(viewModel));
    const glm::vec3 from = glm::normalize(toModel * glm::vec3(eyeA));
    const glm::vec3 to = glm::normalize(toModel * glm::vec3(eyeP));
    if (from == to || !IsFinite(from) || !IsFinite(to))
        return glm::mat4(1.0f);
    // Rounding can push the dot just past 1 (or -1).
    const float angle = std::acos(std::max(-1.0f, std::min(1.0f, glm::dot(from, to))));
    const glm::vec3 axis = glm::cross(from, to);
    const float axisLength = glm::length(axis);
    if (!(axisLength > 0.0f) || !std::isfinite(axisLength) || !std::isfinite(angle))
        return glm::mat4(1.0f);
    return glm::rotate(glm::mat4(1.0f), angle, axis / axisLength);
}

void MouseOrbitController::OnEvent(const QX::BasicEvents::OnMouseMoveEvent& event)
{
    VoxelProject* project = m_core->GetCurrentProject();
    if (m_isDisabled || !m_isDragging || !project)
        return;
    const glm::vec4 point = ArcballPoint(event.m_x, event.m_y, event.m_width, event.m_height);
    if (!m_isArcballStarted)
        m_isArcballStarted = true;
    else if (ITransformation* transformation = project->GetTransformation())
    {
        const glm::mat4 rotation = ArcballRotation(m_lastArcballPoint, point, m_camera->GetProjectionMatrix(),
                                                   m_camera->GetViewMatrix() * transformation->GetMatrix());
        if (m_isCutPlaneMode)
            m_cutPlaneNormal = glm::mat3(rotation) * m_cutPlaneNormal;
        else
        {
            transformation->Rotate(rotation);
            project->SetIsTransformationDirty(true);
        }
    }
    m_lastArcballPoint = point;
}

void MouseOrbitController::Update()
{
    VoxelProject* project = m_core->GetCurrentProject();
    if (!project)
        return;
    if (m_isCutPlaneMode)
        UpdateCutPlane();
    if (m_isZoomPending)
    {
        if (ITransformation* transformation = project->GetTransformation())
            transformation->SetScale(transformation->GetScale() * (m_isZoomIn ? kZoomIn : kZoomOut));
        m_isZoomPending = false;
        project->SetIsTransformationDirty(true);
    }
}

void MouseOrbitController::UpdateCutPlane()
{
    VoxelProject* project = m_core->GetCurrentProject();
    ITransformation* transformation = project->GetTransformation();
    if (!transformation)
        return;
    const ITransformation::Box box = transformation->GetBoundingBox();
    if (!project->HasOnScreenCutPlaneConfig())
    {
        // The extent from the centre: the plane is placed from the box's
        // centre, so fractions of -1 to 1 sweep it across the whole box (the
        // full size would start it and keep it outside the volume).
        glm::vec3 size = (box.second - box.first) * 0.5f;
        if (size == glm::vec3(0.0f))
        {
            // A project of meshes only: its mesh set's box. While the meshes
            // are still coming there is none, and the reach stays.
            if (const std::shared_ptr<MeshSet> meshes = project->GetMeshSetPtr())
            {
                const std::pair<glm::vec3, glm::vec3> corners = meshes->GetBoundingBox();
                size = glm::length(corners.first) > glm::length(corners.second) ? corners.first : corners.second;
            }
        }
        const float largest = std::max(size.x, std::max(size.y, size.z));
        if (largest > 0.0f && std::isfinite(largest))
            m_cutPlaneReach = largest * kReachScale;
        m_cutPlaneNormal = glm::vec3(-1.0f, 0.0f, 0.0f);
        m_cutPlaneFraction = 0.6f;
        project->SetHasOnScreenCutPlaneConfig(true);
    }
    const float offset = m_cutPlaneFraction * m_cutPlaneReach;
    // The plane lives in the project's frame centred on its box.
    const glm::vec3 centre = (box.first + box.second) * 0.5f + m_cutPlaneNormal * -offset;
    const glm::vec3 onPlane = glm::vec3(transformation->GetCorrectedTransform() * glm::vec4(centre, 1.0f));
    const glm::vec3 handle =
        onPlane - kHandleDistance * glm::vec3(transformation->GetWorldRotation() * glm::vec4(m_cutPlaneNormal, 0.0f));
    if (GeometryRenderer* geometry = m_core->GetGeometryRenderer())
    {
        const glm::ivec4 stem(38, 77, 94, 255);
        geometry->AddVertex(onPlane, 0.001f, stem);
        geometry->AddVertex(handle, 0.05f, stem);
        geometry->EndCylinderStrip();
        geometry->AddVertex(handle, 0.05f, glm::ivec4(76, 157, 189, 255));
        geometry->EndSpheres();
    }
    project->SetCutPlaneObject(glm::vec4(m_cutPlaneNormal, offset), true);
    if (MultiplayerClient* client = m_core->GetMultiplayerClient())
    {
        std::vector<glm::vec4> planes = project->GetOctree()->GetCutPlaneList();
        client->UpdateCutplanes(planes);
    }
}
