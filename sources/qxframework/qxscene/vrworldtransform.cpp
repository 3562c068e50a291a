/*
 * Maps points and orientations between the tracked space and the world by a turn about the z axis
 * followed by a shift. SetRotation keeps the angle and both rotation matrices in step. Position
 * and angle can also move gradually: the Animate methods record start and target, and repeated
 * Update calls carry them there on one shared clock.
 */
#include "qxframework/qxscene/vrworldtransform.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace QX
{
namespace
{
const glm::vec3 k_up(0.0f, 0.0f, 1.0f);
}

VRWorldTransform::VRWorldTransform()
    : rotation(1.0f), inverseRotation(1.0f), angle(0.0f), position(0.0f), deviceMatrix(1.0f), anchor(0.0f),
      head(0.0f), moving(false), targetPosition(0.0f), startPosition(0.0f), turning(false), targetAngle(0.0f),
      startAngle(0.0f), elapsedSeconds(0.0)
{
}

float VRWorldTransform::GetAngle() const
{
    return angle;
}

glm::vec3 VRWorldTransform::GetPosition() const
{
    return position;
}

glm::mat4 VRWorldTransform::GetDeviceMatrix() const
{
    return deviceMatrix;
}

glm::vec3 VRWorldTransform::GetAnchor() const
{
    return anchor;
}

glm::mat4 VRWorldTransform::GetRotatedDeviceMatrix() const
{
    return rotation * deviceMatrix;
}

// Turns first, then shifts. With an angle of 90 degrees and position (10, 0, 0), the point (1, 0,
// 0) turns to (0, 1, 0) and ends at (10, 1, 0).
glm::vec3 VRWorldTransform::LocalToWorld(const glm::vec3& point) const
{
    return glm::vec3(rotation * glm::vec4(point, 1.0f)) + position;
}

// Undoes LocalToWorld in reverse order, so the shift comes off before the turn back: (10, 1, 0)
// returns to (1, 0, 0) in the same example.
glm::vec3 VRWorldTransform::WorldToLocal(const glm::vec3& point) const
{
    return glm::vec3(inverseRotation * glm::vec4(point - position, 1.0f));
}

glm::vec3 VRWorldTransform::GetAnchorInWorld() const
{
    return LocalToWorld(anchor);
}

glm::vec3 VRWorldTransform::GetHeadInWorld() const
{
    return LocalToWorld(head);
}

glm::mat4 VRWorldTransform::RotateToWorld(const glm::mat4& matrix) const
{
    return rotation * matrix;
}

glm::mat4 VRWorldTransform::RotateToLocal(const glm::mat4& matrix) const
{
    return inverseRotation * matrix;
}

glm::mat4 VRWorldTransform::PlaceInWorld(const glm::mat4& matrix, const glm::vec3& point) const
{
    return glm::translate(glm::mat4(1.0f), LocalToWorld(point)) * (rotation * matrix);
}

void VRWorldTransform::SetRotation(float radians)
{
    angle = radians;
    rotation = glm::rotate(glm::mat4(1.0f), radians, k_up);
    // Turning by the opposite angle gives the inverse without a general matrix inversion.
    inverseRotation = glm::rotate(glm::mat4(1.0f), -radians, k_up);
}

void VRWorldTransform::SetAngle(float radians)
{
    SetRotation(radians);
}

void VRWorldTransform::SetPosition(const glm::vec3& value)
{
    position = value;
}

void VRWorldTransform::SetDeviceMatrix(const glm::mat4& value)
{
    deviceMatrix = value;
}

void VRWorldTransform::SetAnchor(const glm::vec3& value)
{
    anchor = value;
}

void VRWorldTransform::SetHead(const glm::vec3& value)
{
    head = value;
}

void VRWorldTransform::AnimatePositionTo(const glm::vec3& target)
{
    // Starts from the current position, so a new target given halfway continues from where the
    // position is now.
    startPosition = position;
    targetPosition = target;
    moving = true;
    elapsedSeconds = 0.0;
}

void VRWorldTransform::AnimateAngleTo(float radians)
{
    startAngle = angle;
    targetAngle = radians;
    turning = true;
    elapsedSeconds = 0.0;
}

void VRWorldTransform::StopAnimation()
{
    moving = false;
    turning = false;
}

void VRWorldTransform::Update(float seconds)
{
    // The clock stops at the end of a transition; starting one resets it.
    elapsedSeconds += seconds;
    const bool done = elapsedSeconds >= k_transitionSeconds;
    if (done)
        elapsedSeconds = k_transitionSeconds;
    const float t = static_cast<float>(elapsedSeconds / k_transitionSeconds);
    if (moving)
    {
        // The last step assigns the target itself, so rounding in the interpolation leaves no
        // remainder.
        position = done ? targetPosition : startPosition + (targetPosition - startPosition) * t;
        if (done)
            moving = false;
    }
    if (turning)
    {
        // Interpolating the direction, not the angle, takes the shorter way round.
        const float s = std::sin(startAngle) + (std::sin(targetAngle) - std::sin(startAngle)) * t;
        const float c = std::cos(startAngle) + (std::cos(targetAngle) - std::cos(startAngle)) * t;
        // From 170 to -170 degrees, the sines cancel halfway while the cosine stays near -0.98,
        // giving about 180 degrees instead of passing through 0. atan2 returns values from -pi to
        // pi, so a target of 270 degrees ends as -90.
        SetRotation(std::atan2(s, c));
        if (done)
            turning = false;
    }
}
} // namespace QX
