#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"

class Core;
namespace QX
{
class Camera;
}

// Turns the current project with the middle mouse button like a ball held
// in front of the camera, zooms it with the wheel, and while Left Shift is
// held shows one cut plane that the same drag tilts, the wheel moves and
// Space flips. Frame thread only.
class ORV_API MouseOrbitController : public QX::EventReceiver<QX::BasicEvents::OnKeyEvent>,
                                     public QX::EventReceiver<QX::BasicEvents::OnScrollEvent>,
                                     public QX::EventReceiver<QX::BasicEvents::OnMouseButtonEvent>,
                                     public QX::EventReceiver<QX::BasicEvents::OnMouseMoveEvent>
{
public:
    MouseOrbitController(Core* core, QX::Camera* camera);

    // Disabled (no project, or a headset shows the scene) also leaves
    // cut-plane mode.
    void SetDisabled(bool disabled);
    void SetMenuOpen(bool open);
    // Once per frame with a current project: the cut plane, then a pending
    // zoom step.
    void Update();

    void OnEvent(const QX::BasicEvents::OnKeyEvent& event) override;
    void OnEvent(const QX::BasicEvents::OnScrollEvent& event) override;
    void OnEvent(const QX::BasicEvents::OnMouseButtonEvent& event) override;
    void OnEvent(const QX::BasicEvents::OnMouseMoveEvent& event) override;

    // The cursor on the unit arcball: the circle spans the window's shorter
    // side, points outside it lie on the rim (z = 0).
    static glm::vec4 ArcballPoint(float x, float y, int width, int height);
    // The rotation, in the project's frame, that carries arcball point a to
    // p; always finite (the identity where no axis can be had).
    static glm::mat4 ArcballRotation(const glm::vec4& a, const glm::vec4& p, const glm::mat4& projection,
                                     const glm::mat4& viewModel);

    glm::vec3 GetCutPlaneNormal() const { return m_cutPlaneNormal; }
    float GetCutPlaneFraction() const { return m_cutPlaneFraction; }
    float GetCutPlaneReach() const { return m_cutPlaneReach; }
    bool IsCutPlaneMode() const { return m_isCutPlaneMode; }
    bool IsDragging() const { return m_isDragging; }
    bool IsZoomPending() const { return m_isZoomPending; }
    float GetScrollAccumulator() const { return m_scrollAccumulator; }

private:
    void UpdateCutPlane();

    Core* m_core;
    QX::Camera* m_camera;
    glm::vec4 m_lastArcballPoint{0.0f, 0.0f, -1.0f, 1.0f};
    glm::vec3 m_cutPlaneNormal{-1.0f, 0.0f, 0.0f};
    bool m_isDragging = false;
    bool m_isArcballStarted = false;
    bool m_isCutPlaneMode = false;
    bool m_isZoomPending = false;
    bool m_isZoomIn = false;
    bool m_isDisabled = false;
    bool m_isMenuOpen = false;
    float m_scrollAccumulator = 0.0f;
    float m_cutPlaneReach = 0.0f;
    float m_cutPlaneFraction = 0.6f;
};
