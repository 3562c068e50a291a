#pragma once

#include <functional>
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "interactiveobject/interactiveobject.h"
#include "qxframework/qxexport.h"

// A grabbable box with a second pose (rotation, position, uniform scale)
// relative to a project, kept by its owner in the transform-changed
// callback that every change of its model matrix runs.
class ORV_API InteractiveCuboidDualTransformation : public InteractiveCuboid
{
public:
    // As the box does, then the callback when one is set.
    void SetModelMatrix(const glm::mat4& matrix) override;
    bool IsScalable() override { return true; }
    bool IsMovable() override { return true; }

    void SetTransformChangedCallback(std::function<void()> callback) { m_onTransformChanged = std::move(callback); }
    // translate(second position) x second rotation x scale(second scale).
    glm::mat4 GetSecondModelMatrix() const;
    // Stores all three; a rotation whose [3][3] is not 1 is reported and
    // kept.
    void SetSecondTransform(const glm::vec3& position, const glm::mat4& rotation, float scale);
    const glm::vec3& GetSecondPosition() const { return m_secondPosition; }
    const glm::mat4& GetSecondRotation() const { return m_secondRotation; }
    float GetSecondScale() const { return m_secondScale; }

private:
    std::function<void()> m_onTransformChanged;
    glm::mat4 m_secondRotation{1.0f};
    glm::vec3 m_secondPosition{0.0f};
    // Set by the first snap; until then the bar has no place in the project.
    float m_secondScale = 0.0f;
};
typedef std::shared_ptr<InteractiveCuboidDualTransformation> InteractiveCuboidDualTransformationPtr;
