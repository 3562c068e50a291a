#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

namespace QX
{
// Places the tracked space of the VR device (headset and controllers) in the
// world: a turn about the world's z axis, then a translation. Moves and turns
// may be animated; the frame loop advances them with Update. Main thread only.
class ORV_API VRWorldTransform
{
public:
    // Length of an animated move or turn, in seconds.
    static constexpr double k_transitionSeconds = 0.1;

    VRWorldTransform();

    float GetAngle() const;
    glm::vec3 GetPosition() const;
    glm::mat4 GetDeviceMatrix() const;
    glm::vec3 GetAnchor() const;
    // rotation x device matrix
    glm::mat4 GetRotatedDeviceMatrix() const;

    glm::vec3 LocalToWorld(const glm::vec3& point) const;
    glm::vec3 WorldToLocal(const glm::vec3& point) const;
    glm::vec3 GetAnchorInWorld() const;
    glm::vec3 GetHeadInWorld() const;
    glm::mat4 RotateToWorld(const glm::mat4& matrix) const;
    glm::mat4 RotateToLocal(const glm::mat4& matrix) const;
    // The matrix turned into the world and moved to the world position of a
    // tracked-space point.
    glm::mat4 PlaceInWorld(const glm::mat4& matrix, const glm::vec3& point) const;

    void SetAngle(float radians);
    void SetPosition(const glm::vec3& value);
    void SetDeviceMatrix(const glm::mat4& value);
    void SetAnchor(const glm::vec3& value);
    void SetHead(const glm::vec3& value);

    // Both transitions share one clock: starting one restarts the other.
    void AnimatePositionTo(const glm::vec3& target);
    // Turns the shorter way; the angle ends normalised to -pi..pi.
    void AnimateAngleTo(float radians);
    void StopAnimation();
    // Advances the transitions by the frame time.
    void Update(float seconds);

private:
    void SetRotation(float radians);

    glm::mat4 rotation;
    glm::mat4 inverseRotation;
    float angle;
    glm::vec3 position;
    glm::mat4 deviceMatrix;
    glm::vec3 anchor;
    glm::vec3 head;
    bool moving;
    glm::vec3 targetPosition;
    glm::vec3 startPosition;
    bool turning;
    float targetAngle;
    float startAngle;
    // Time since the last transition started. Seconds as a floating-point
    // sum, so that even very short frames advance a transition.
    double elapsedSeconds;
};
} // namespace QX
