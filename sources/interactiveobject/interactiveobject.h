#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

// Something in the VR scene that a hand can hover over, grab, move or scale:
// a transform, a few flags and five callbacks. The hand-held tools find
// objects through an ObjectScene, decide hover and grab, move them and fire
// the callbacks; the objects themselves do nothing on their own. Main thread.
class ORV_API InteractiveObject
{
public:
    InteractiveObject() = default;
    virtual ~InteractiveObject();

    virtual glm::mat4 GetModelMatrix() = 0;
    virtual void SetModelMatrix(const glm::mat4& matrix) = 0;
    virtual bool IsInRange(const glm::vec3& point, float distance) = 0;
    // Two hands grabbing it together scale it.
    virtual bool IsScalable() = 0;
    // The grabbing tool writes the moved matrix back with SetModelMatrix.
    virtual bool IsMovable() = 0;
    virtual void SetOnGrab(std::function<void()> callback);
    // The argument is true for the primary hand.
    virtual void SetOnHoverEnter(std::function<void(bool)> callback);
    virtual void SetOnHoverExit(std::function<void(bool)> callback);
    virtual void SetOnRelease(std::function<void()> callback);
    virtual void SetOnDeselect(std::function<void()> callback);

    // Stores both, then reports (without undoing) a rotation whose [3][3] is
    // not 1.
    void SetTransform(const glm::vec3& position, const glm::mat4& rotation);

    // Upper 3x3: orientation (a point's may carry scale); last column
    // (0, 0, 0, 1).
    glm::mat4 m_rotation = glm::mat4(1.0f);
    glm::vec3 m_position = glm::vec3(0.0f);
    // Disabled objects are never found by ObjectScene::GetClosestObject.
    bool m_enabled = true;
    bool m_isGrabbed = false;
    // Set at a grab; its owner clears it once it has shared the placement.
    bool m_moved = false;
    bool m_hoveredPrimary = false;
    bool m_hoveredSecondary = false;
    // The tools pulse the controller at hover and at grab.
    bool m_hapticFeedback = true;
    // Tie-break of ObjectScene::GetClosestObject: higher wins.
    int32_t m_priority = 0;
    std::function<void()> m_onGrab;
    std::function<void()> m_onRelease;
    std::function<void()> m_onDeselect;
    std::function<void(bool)> m_onHoverEnter;
    std::function<void(bool)> m_onHoverExit;

protected:
    // The check of SetTransform, shared by the matrix setters.
    void CheckRotation() const;
};
typedef std::shared_ptr<InteractiveObject> InteractiveObjectPtr;

// A box that can be grabbed, moved and scaled: its local box spans 0 to size
// from the origin of its model matrix.
class ORV_API InteractiveCuboid : public InteractiveObject
{
public:
    // translate(position) x rotation x scale(s, s, s)
    glm::mat4 GetModelMatrix() override;
    // The mean length of the first three columns becomes the scale; the
    // columns divided by it the rotation; column 3 the position.
    void SetModelMatrix(const glm::mat4& matrix) override;
    // The box's signed distance, minus a 5 cm margin, is at most distance.
    // The enabled flag is not part of it.
    bool IsInRange(const glm::vec3& point, float distance) override;
    bool IsScalable() override { return true; }
    bool IsMovable() override { return true; }

    float GetScale() const { return m_scale; }
    void SetScale(float scale) { m_scale = scale; }
    void SetSize(const glm::vec3& size) { m_size = size; }
    const glm::vec3& GetSize() const { return m_size; }

private:
    glm::vec3 m_size = glm::vec3(0.0f);
    float m_scale = 1.0f;
};

// A sphere of a radius around its position.
class ORV_API InteractivePoint : public InteractiveObject
{
public:
    // translate(position) x rotation
    glm::mat4 GetModelMatrix() override;
    // Columns 0 to 2 become the rotation as they are, column 3 the position.
    void SetModelMatrix(const glm::mat4& matrix) override;
    // Strictly closer than distance + radius, and enabled.
    bool IsInRange(const glm::vec3& point, float distance) override;
    bool IsScalable() override { return false; }
    bool IsMovable() override { return true; }

    void SetRadius(float radius) { m_radius = radius; }
    float GetRadius() const { return m_radius; }

private:
    float m_radius = 0.1f;
};
typedef std::shared_ptr<InteractivePoint> InteractivePointPtr;

// A point that can be hovered and grabbed but not moved.
class ORV_API FixedInteractivePoint : public InteractivePoint
{
public:
    bool IsMovable() override { return false; }
};
