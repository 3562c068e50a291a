#include "qxframework/qxcamera.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace QX
{
namespace
{
// Below this a vector is taken to have no direction.
constexpr float k_minimumLength = 1e-12f;

bool HasLength(const glm::vec3& v)
{
    return glm::dot(v, v) > k_minimumLength * k_minimumLength;
}
} // namespace

// The frustum starts as a 90-degree square one, so a projection built before
// any is set is still finite.
Camera::Camera()
    : m_aspect(1.0f), m_left(1.0f), m_right(1.0f), m_top(1.0f), m_bottom(1.0f), m_near(0.1f), m_far(100.0f),
      m_up(0.0f), m_back(0.0f, -1.0f, 0.0f), m_position(0.0f), m_target(0.0f, 1.0f, 0.0f), m_projection(1.0f),
      m_cameraTransform(1.0f), m_view(1.0f), m_translation(1.0f), m_rotation(1.0f), m_targetLock(false),
      m_pixelsPerRadian(0.0f), m_capturing(false), m_basisRight(1.0f, 0.0f, 0.0f), m_basisUp(0.0f, 1.0f, 0.0f)
{
}

glm::vec3 Camera::GetPosition() const
{
    return m_position;
}

glm::vec3 Camera::GetUp() const
{
    return m_up;
}

glm::vec3 Camera::GetDirection() const
{
    return -m_back;
}

glm::vec3 Camera::GetTarget() const
{
    return m_target;
}

const glm::mat4& Camera::GetProjectionMatrix() const
{
    return m_projection;
}

const glm::mat4& Camera::GetCameraTransform() const
{
    return m_cameraTransform;
}

const glm::mat4& Camera::GetViewMatrix() const
{
    return m_view;
}

float Camera::GetNear() const
{
    return m_near;
}

float Camera::GetFar() const
{
    return m_far;
}

float Camera::GetPixelsPerRadian() const
{
    return m_pixelsPerRadian;
}

void Camera::SetPixelsPerRadian(float pixelsPerRadian)
{
    m_pixelsPerRadian = pixelsPerRadian;
}

bool Camera::IsCapturing() const
{
    return m_capturing;
}

void Camera::SetCapturing(bool capturing)
{
    m_capturing = capturing;
}

void Camera::SetTargetLock(bool locked)
{
    m_targetLock = locked;
}

void Camera::LookTowards(const glm::vec3& towards)
{
    if (HasLength(towards))
        m_back = -glm::normalize(towards);
}

void Camera::SetPosition(const glm::vec3& position)
{
    m_position = position;
    if (m_targetLock)
        LookTowards(m_target - m_position);
}

void Camera::SetTarget(const glm::vec3& target)
{
    m_target = target;
    LookTowards(m_target - m_position);
}

void Camera::SetDirection(const glm::vec3& direction)
{
    if (!HasLength(direction))
        return;
    m_back = -glm::normalize(direction);
    m_target = m_position + direction;
}

void Camera::SetUp(const glm::vec3& up)
{
    m_up = up;
}

void Camera::SetNearFar(float nearDistance, float farDistance)
{
    m_near = nearDistance;
    m_far = farDistance;
}

float Camera::SetFieldOfView(float degrees, float aspect)
{
    // pi / 360: the tangent of half the angle.
    const float t = std::tan(degrees * 0.008726646f);
    m_top = t;
    m_bottom = t;
    m_left = t * aspect;
    m_right = t * aspect;
    m_aspect = aspect;
    return m_right;
}

void Camera::SetFrustum(float left, float right, float top, float bottom)
{
    m_left = left;
    m_right = right;
    m_top = top;
    m_bottom = bottom;
    m_aspect = (left + right) / (top + bottom);
}

void Camera::SetProjectionMatrix(const glm::mat4& projection)
{
    m_projection = projection;
}

void Camera::UpdateProjection()
{
    // The extents act as if the near plane were at distance 1, so a
    // headset's per-eye tangents need no scaling.
    glm::mat4 p(0.0f);
    p[0][0] = 2.0f / (m_left + m_right);
    p[1][1] = 2.0f / (m_top + m_bottom);
    p[2][0] = (m_right - m_left) / (m_left + m_right);
    p[2][1] = (m_top - m_bottom) / (m_top + m_bottom);
    p[2][2] = (m_near + m_far) / (m_near - m_far);
    p[2][3] = -1.0f;
    p[3][2] = -2.0f * m_far * m_near / (m_far - m_near);
    p[3][3] = 0.0f;
    m_projection = p;
    UpdateViewMatrix();
}

void Camera::UpdateViewMatrix()
{
    glm::vec3 right = glm::cross(m_up, m_back);
    if (!HasLength(right))
    {
        // The up hint names no side: keep the last side axis, turned into
        // the plane across the new view; should the view now run along that
        // axis, the last up axis still crosses it.
        right = m_basisRight - glm::dot(m_basisRight, m_back) * m_back;
        if (!HasLength(right))
            right = glm::cross(m_basisUp, m_back);
    }
    right = glm::normalize(right);
    const glm::vec3 trueUp = glm::cross(m_back, right);
    m_basisRight = right;
    m_basisUp = trueUp;

    m_rotation = glm::mat4(1.0f);
    for (int c = 0; c < 3; ++c)
    {
        m_rotation[c][0] = right[c];
        m_rotation[c][1] = trueUp[c];
        m_rotation[c][2] = m_back[c];
    }
    m_translation = glm::translate(glm::mat4(1.0f), -m_position);
    m_view = m_rotation * m_translation;
    const glm::mat4 basis(glm::vec4(right, 0.0f), glm::vec4(trueUp, 0.0f), glm::vec4(m_back, 0.0f),
                          glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    m_cameraTransform = glm::translate(glm::mat4(1.0f), m_position) * basis;
}
} // namespace QX
