#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "interactiveobject/interactiveobject.h"
#include "qxframework/qxexport.h"

// A grabbable point with a second pose relative to a project (the first,
// world pose is where it is in the room), so that it can follow the
// project. Each change of its model matrix runs the transform-changed
// callback, which keeps the second pose up to date; a label object always
// has one before it can be moved.
class ORV_API InteractivePointDualTransformation : public InteractivePoint
{
public:
    explicit InteractivePointDualTransformation(int32_t id) : m_id(id) {}

    // As the point does, then the callback; without one it throws
    // std::bad_function_call.
    void SetModelMatrix(const glm::mat4& matrix) override;
    bool IsScalable() override { return false; }
    bool IsMovable() override { return true; }

    // Stores both; a rotation whose [3][3] is not 1 is reported and kept.
    void SetSecondTransform(const glm::vec3& position, const glm::mat4& rotation);
    const glm::vec3& GetSecondPosition() const { return m_secondPosition; }
    const glm::mat4& GetSecondRotation() const { return m_secondRotation; }
    void SetTransformChangedCallback(std::function<void()> callback) { m_onTransformChanged = std::move(callback); }

    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }

private:
    std::function<void()> m_onTransformChanged;
    glm::mat4 m_secondRotation{1.0f};
    glm::vec3 m_secondPosition{0.0f};
    int32_t m_id;
};
typedef std::shared_ptr<InteractivePointDualTransformation> InteractivePointDualTransformationPtr;
