#pragma once

#include "projects/itransformation.h"

// The placement of a project: a translation stored relative to the user
// coordinate frame's origin, a rotation and a uniform scale, followed by a
// per-axis correction. A non-uniform matrix handed in is averaged into one
// uniform scale.
class ORV_API UserCoordinateFrameTransformation : public ITransformation
{
public:
    // Where Reset puts the frame origin in mirror mode.
    static const glm::vec3 k_tableFrameOrigin;
    // Where Reset puts the box centre outside mirror mode.
    static const glm::vec3 k_defaultPlacement;
    // The fit scale of a box without extent.
    static constexpr float k_fallbackScale = 0.01f;
    // Boxes whose diagonal reaches this many world units are not drawn.
    static constexpr float k_drawingLimit = 100.0f;

    UserCoordinateFrameTransformation();

    Box GetBoundingBox() const override;
    void SetBoundingBox(const glm::vec3& boxMin, const glm::vec3& boxMax) override;
    void SetPosition(const glm::vec3& position) override;
    void SetRotation(const glm::mat4& rotation) override;
    void SetScale(float scale) override;
    void SetFrameOrigin(const glm::vec3& origin) override;
    void SetFrameRotation(const glm::mat4& rotation) override;
    void SetCorrection(const glm::vec3& correction) override;
    glm::vec3 GetCorrection() const override;
    glm::vec3 GetPosition() const override;
    glm::mat4 GetWorldRotation() const override;
    float GetScale() const override;
    glm::vec3 GetFrameOrigin() const override;
    glm::mat4 GetFrameRotation() const override;
    void DrawBoundingBox(GeometryRenderer* renderer, const glm::ivec4& color) override;
    glm::mat4 GetMatrix() const override;
    glm::mat4 GetCorrectedTransform() const override;
    void SetWorldMatrix(const glm::mat4& world) override;
    void SetMatrix(const glm::mat4& matrix) override;
    glm::mat4 GetInverseMatrix() const override;
    glm::mat4 GetInverseCorrectedTransform() const override;
    glm::mat4 GetLocalMatrix() const override;
    void Reset() override;
    Ray WorldRayToFrame(const Ray& ray) const override;
    glm::vec3 WorldToModel(const glm::vec3& point) const override;
    glm::vec3 ModelToWorld(const glm::vec3& point) const override;
    glm::vec3 WorldToFrame(const glm::vec3& point) const override;
    float GetLengthScale(float length) const override;
    float GetFitScale() const override;
    void Rotate(const glm::mat4& matrix) override;
    bool SetMirrorMode(bool on) override;

private:
    // Position, rotation and uniform scale from a matrix.
    void Decompose(const glm::mat4& matrix);
    // inverse(T(frame origin) x frame rotation).
    glm::mat4 GetWorldToFrame() const;

    glm::vec3 m_boxMin;
    glm::vec3 m_boxMax;
    glm::vec3 m_correction;
    glm::vec3 m_position;
    glm::mat4 m_rotation;
    glm::vec3 m_scale;
    glm::vec3 m_frameOrigin;
    glm::mat4 m_frameRotation;
    bool m_mirrorMode;
};
