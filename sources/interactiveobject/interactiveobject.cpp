/*
 * Holds the transforms, callbacks and reach tests of the grabbable objects. The setters split a
 * model matrix into position and rotation, plus a scale for the box, and GetModelMatrix puts the
 * parts together again. IsInRange tells a tool whether a hand is near enough, while hover, grab
 * and callbacks are left to the caller.
 */
#include "interactiveobject/interactiveobject.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "qxframework/qxassert.h"

namespace
{
// The margin around a box within which a hand still reaches it.
constexpr float kCuboidReach = 0.05f;
} // namespace

InteractiveObject::~InteractiveObject() = default;

// As with the setters below, a new callback replaces the old one, and an empty function removes
// it.
void InteractiveObject::SetOnGrab(std::function<void()> callback)
{
    m_onGrab = std::move(callback);
}

void InteractiveObject::SetOnHoverEnter(std::function<void(bool)> callback)
{
    m_onHoverEnter = std::move(callback);
}

void InteractiveObject::SetOnHoverExit(std::function<void(bool)> callback)
{
    m_onHoverExit = std::move(callback);
}

void InteractiveObject::SetOnRelease(std::function<void()> callback)
{
    m_onRelease = std::move(callback);
}

void InteractiveObject::SetOnDeselect(std::function<void()> callback)
{
    m_onDeselect = std::move(callback);
}

void InteractiveObject::SetTransform(const glm::vec3& position, const glm::mat4& rotation)
{
    m_rotation = rotation;
    m_position = position;
    CheckRotation();
}

void InteractiveObject::CheckRotation() const
{
    // Reported under the header's name, as every build of the engine does,
    // so that logs of different machines compare.
    static std::atomic<bool> ignored{false};
    // The flag guards no other data, so relaxed order is enough.
    if (ignored.load(std::memory_order_relaxed) || m_rotation[3][3] == 1.0f)
        return;
    const int answer = QX::Detail::AssertionFailed("interactiveobject/interactiveobject.h", 69,
                                                   "m_rotation[3][3] == 1.0f", "RotationMatrix[3].w is not equal to 1.0");
    // Answer 1 silences the check for every object until the program ends, because the flag is
    // static; 0 stops in the debugger; other answers report again next time.
    if (answer == 1)
        ignored.store(true, std::memory_order_relaxed);
    else if (answer == 0)
        QX::Detail::BreakIntoDebugger();
}

glm::mat4 InteractiveCuboid::GetModelMatrix()
{
    return glm::translate(glm::mat4(1.0f), m_position) * m_rotation * glm::scale(glm::mat4(1.0f), glm::vec3(m_scale));
}

void InteractiveCuboid::SetModelMatrix(const glm::mat4& matrix)
{
    // Column lengths 1, 2 and 3 give scale 2 and rotation columns of length 0.5, 1 and 1.5, so
    // uneven scale stays in the rotation. The mean must not be zero, as the columns are divided by
    // it.
    const float scale = (glm::length(glm::vec3(matrix[0])) + glm::length(glm::vec3(matrix[1])) +
                         glm::length(glm::vec3(matrix[2]))) *
                        0.33333334f;
    m_scale = scale;
    m_position = glm::vec3(matrix[3]);
    const float inverse = 1.0f / scale;
    for (int column = 0; column < 3; ++column)
        m_rotation[column] = matrix[column] * inverse;
    m_rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    CheckRotation();
}

bool InteractiveCuboid::IsInRange(const glm::vec3& point, float distance)
{
    const glm::vec3 half = m_size * 0.5f;
    // Moves the origin to the box's centre, so that one comparison with the half size covers
    // opposite faces.
    const glm::mat4 toLocal = glm::inverse(GetModelMatrix() * glm::translate(glm::mat4(1.0f), half));
    const glm::vec3 q = glm::abs(glm::vec3(toLocal * glm::vec4(point, 1.0f))) - half;
    const float outside = glm::length(glm::max(q, glm::vec3(0.0f)));
    // Negative only inside the box. For a unit cube, a point 0.2 off one face gives outside 0.2
    // and inside 0, and the centre gives 0 and -0.5.
    const float inside = std::min(std::max(q.x, std::max(q.y, q.z)), 0.0f);
    return distance >= outside + inside - kCuboidReach;
}

glm::mat4 InteractivePoint::GetModelMatrix()
{
    return glm::translate(glm::mat4(1.0f), m_position) * m_rotation;
}

void InteractivePoint::SetModelMatrix(const glm::mat4& matrix)
{
    for (int column = 0; column < 3; ++column)
        m_rotation[column] = matrix[column];
    m_rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    m_position = glm::vec3(matrix[3]);
    CheckRotation();
}

bool InteractivePoint::IsInRange(const glm::vec3& point, float distance)
{
    // Only the position counts, so scale carried in the rotation does not widen the sphere.
    return glm::distance(point, m_position) < distance + m_radius && m_enabled;
}
