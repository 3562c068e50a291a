#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

namespace QX
{
// One viewpoint of the scene: eye, target, up hint, frustum and the matrices
// derived from them. A plain value. No setter rebuilds a matrix: set what
// changed, then UpdateProjection (frustum or clip distances) or
// UpdateViewMatrix (position, target, direction or up). Main thread only.
class ORV_API Camera
{
public:
    Camera();

    glm::vec3 GetPosition() const;
    // The up hint as given.
    glm::vec3 GetUp() const;
    // The unit viewing direction.
    glm::vec3 GetDirection() const;
    // The point looked at, as last set (or placed by SetDirection).
    glm::vec3 GetTarget() const;
    const glm::mat4& GetProjectionMatrix() const;
    // Camera to world: its last column is the eye.
    const glm::mat4& GetCameraTransform() const;
    // World to camera.
    const glm::mat4& GetViewMatrix() const;
    float GetNear() const;
    float GetFar() const;

    // Screen scale kept for the volume renderer's level-of-detail choice.
    float GetPixelsPerRadian() const;
    void SetPixelsPerRadian(float pixelsPerRadian);
    bool IsCapturing() const;
    void SetCapturing(bool capturing);
    // While set, moving the eye keeps it looking at the target.
    void SetTargetLock(bool locked);

    // A direction that cannot be formed (the target on the eye, a zero
    // direction) leaves the viewing direction as it was.
    void SetPosition(const glm::vec3& position);
    void SetTarget(const glm::vec3& target);
    // The target goes to position + direction, at the direction's length.
    void SetDirection(const glm::vec3& direction);
    void SetUp(const glm::vec3& up);
    void SetNearFar(float nearDistance, float farDistance);
    // Vertical angle in degrees and width over height; returns the
    // horizontal extent at unit distance.
    float SetFieldOfView(float degrees, float aspect);
    // Extents at unit distance from the eye, each a positive tangent; the
    // aspect becomes (left + right) / (top + bottom).
    void SetFrustum(float left, float right, float top, float bottom);
    void SetProjectionMatrix(const glm::mat4& projection);

    // Rebuilds the projection from the extents and clip distances, then the
    // view matrices.
    void UpdateProjection();
    // Rebuilds the camera transform, view, translation and rotation from the
    // eye, the viewing direction and the up hint. Where the up hint gives no
    // side axis (zero, or along the view) the previous basis is turned onto
    // the new direction instead.
    void UpdateViewMatrix();

private:
    // back := -normalize(towards), unless towards has no length.
    void LookTowards(const glm::vec3& towards);

    float m_aspect;
    float m_left;
    float m_right;
    float m_top;
    float m_bottom;
    float m_near;
    float m_far;
    glm::vec3 m_up;
    glm::vec3 m_back;
    glm::vec3 m_position;
    glm::vec3 m_target;
    glm::mat4 m_projection;
    glm::mat4 m_cameraTransform;
    glm::mat4 m_view;
    glm::mat4 m_translation;
    glm::mat4 m_rotation;
    bool m_targetLock;
    float m_pixelsPerRadian;
    bool m_capturing;
    // The side and up axes of the last basis built.
    glm::vec3 m_basisRight;
    glm::vec3 m_basisUp;
};
} // namespace QX
