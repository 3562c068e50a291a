#pragma once

#include <utility>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"

class GeometryRenderer;

// A project's placement in the world: its model-to-world matrix, conversions
// of points, rays and lengths between world, frame and model coordinates,
// its bounding box in model space, and the mirror mode in which the project
// sits in a user coordinate frame (an origin and a rotation) in front of the
// user. Main thread only.
class ORV_API ITransformation
{
public:
    // (min, max) in model space.
    typedef std::pair<glm::vec3, glm::vec3> Box;
    // (origin, direction).
    typedef std::pair<glm::vec3, glm::vec3> Ray;

    virtual ~ITransformation();

    virtual Box GetBoundingBox() const = 0;
    virtual void SetBoundingBox(const glm::vec3& boxMin, const glm::vec3& boxMax) = 0;
    // The position in the world; stored relative to the frame origin.
    virtual void SetPosition(const glm::vec3& position) = 0;
    virtual void SetRotation(const glm::mat4& rotation) = 0;
    // A uniform scale.
    virtual void SetScale(float scale) = 0;
    virtual void SetFrameOrigin(const glm::vec3& origin);
    virtual void SetFrameRotation(const glm::mat4& rotation);
    // A per-axis scale applied after the model matrix.
    virtual void SetCorrection(const glm::vec3& correction) = 0;
    virtual glm::vec3 GetCorrection() const = 0;
    virtual glm::vec3 GetPosition() const = 0;
    // The frame rotation times the rotation.
    virtual glm::mat4 GetWorldRotation() const = 0;
    virtual float GetScale() const = 0;
    virtual glm::vec3 GetFrameOrigin() const;
    virtual glm::mat4 GetFrameRotation() const;
    // The box in model space, dashed with dashes 0.1 world units long, into
    // a renderer that carries the corrected transform. Nothing for a box
    // that is a single point or whose diagonal is 100 world units or more.
    virtual void DrawBoundingBox(GeometryRenderer* renderer, const glm::ivec4& color) = 0;
    // T(position) x rotation x S(scale), after the frame rotation and, in
    // mirror mode, T(frame origin): the inverse of SetWorldMatrix there.
    virtual glm::mat4 GetMatrix() const = 0;
    // GetMatrix x S(correction): model to world.
    virtual glm::mat4 GetCorrectedTransform() const = 0;
    // Takes position, rotation and a uniform scale from a world matrix seen
    // from the user coordinate frame.
    virtual void SetWorldMatrix(const glm::mat4& world) = 0;
    virtual void SetRoomMatrix(const glm::mat4& room);
    // Takes position, rotation and a uniform scale (the mean of the column
    // lengths) from the matrix.
    virtual void SetMatrix(const glm::mat4& matrix) = 0;
    virtual glm::mat4 GetInverseMatrix() const = 0;
    virtual glm::mat4 GetInverseCorrectedTransform() const = 0;
    // GetMatrix without the frame origin.
    virtual glm::mat4 GetLocalMatrix() const = 0;
    // Fits the box to one unit and places it: at (0, 0.25, 1.4), or in mirror
    // mode at the table frame origin (0, 0.3, 1.4).
    virtual void Reset() = 0;
    virtual Ray WorldRayToFrame(const Ray& ray) const = 0;
    virtual glm::vec3 WorldToModel(const glm::vec3& point) const = 0;
    virtual glm::vec3 ModelToWorld(const glm::vec3& point) const = 0;
    virtual glm::vec3 WorldToFrame(const glm::vec3& point) const;
    // The model-space length of a world length.
    virtual float GetLengthScale(float length) const = 0;
    // One over the box's largest extent; 0.01 for a box without extent.
    virtual float GetFitScale() const = 0;
    // rotation := rotation x matrix.
    virtual void Rotate(const glm::mat4& matrix) = 0;
    // Resets the placement when the mode changes; true when it changed.
    virtual bool SetMirrorMode(bool on) = 0;
};
