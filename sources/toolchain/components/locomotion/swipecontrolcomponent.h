#pragma once

#include <cstdint>
#include <memory>

#include <glm/vec2.hpp>

#include "toolchain/toolcomponent.h"

class SwipeControlComponent;
class TeleportComponent;

// A way of moving with the hand's stick or touchpad: teleport aiming, 45
// degree turns and free flight. A component of the same tool, made by its
// SwipeControlComponent.
class ORV_API LocomotionScheme : public ToolComponent
{
public:
    // Swipe directions.
    enum SwipeDirection
    {
        SWIPE_NONE = 0,
        SWIPE_UP = 1,
        SWIPE_DOWN = 2,
        SWIPE_LEFT = 3,
        SWIPE_RIGHT = 4,
    };
    static constexpr float k_maxRamp = 2.0f;

    LocomotionScheme(Tool* tool, SwipeControlComponent* owner);
    ~LocomotionScheme() override;

    // Another component took the stick or touchpad.
    virtual void CancelSwipe() = 0;
    virtual int GetSwipeDirection() const = 0;
    virtual bool UsesThumbstick() const = 0;

    // Seconds of flight, capped at 2: the speed ramps up with it.
    float m_flyRamp = 0.0f;

protected:
    TeleportComponent* GetTeleport() const;
    void CancelTeleport() const;

    SwipeControlComponent* m_owner;
};

// The stick: forward with the grip aims the teleport, sideways turns, and
// forward while pointing up flies.
class ORV_API ThumbstickLocomotion : public LocomotionScheme
{
public:
    using LocomotionScheme::LocomotionScheme;

    // Any button while aiming or flying without the grip cancels both.
    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    void Update(float seconds) override;
    // Cancels the teleport and the pending turns; the stick stays locked
    // until it comes back to the centre.
    void CancelSwipe() override;
    int GetSwipeDirection() const override;
    bool UsesThumbstick() const override { return true; }

    bool m_stickLocked = false;
    bool m_flying = false;
    bool m_turnLeftPending = false;
    bool m_turnRightPending = false;
};

// The touchpad: a gripped press aims the teleport, a short sideways swipe
// turns, and aiming upwards after a short swipe flies while pressed.
class ORV_API TouchpadLocomotion : public LocomotionScheme
{
public:
    using LocomotionScheme::LocomotionScheme;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void Update(float seconds) override;
    void CancelSwipe() override { m_swipeCancelled = true; }
    int GetSwipeDirection() const override;
    bool UsesThumbstick() const override { return false; }

    glm::vec2 m_touchStart = glm::vec2(0.0f);
    glm::vec2 m_touchCurrent = glm::vec2(0.0f);
    float m_touchTime = 0.0f;
    bool m_swipeCancelled = false;
    bool m_flying = false;
    bool m_flyingHand = false;
};

// Picks the locomotion scheme by the controllers' hardware (a stick on
// Oculus and Reverb controllers, a touchpad otherwise) and drives it.
class ORV_API SwipeControlComponent : public ToolComponent
{
public:
    static constexpr float k_turnRadians = 0.7853982f;

    explicit SwipeControlComponent(Tool* tool);
    ~SwipeControlComponent() override;

    // Passed to the active scheme; not consumed without one.
    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    // In a headset: chooses the scheme when the hardware changes, then
    // updates it.
    void Update(float seconds) override;

    // The active scheme reads a thumbstick (not a touchpad); false without
    // one.
    virtual bool UsesThumbstick();
    // Ends the swipe gesture in progress: another component used the stick.
    void CancelSwipe();

    // Turns the user 45 degrees about the head (right: clockwise seen from
    // above); not in demo mode, with turning off for the hand, or while
    // navigation is locked.
    void RotateView(bool right);
    // Moves the user along the pointer, at the arm's reach per second once
    // the ramp has reached 2 seconds.
    void FlyStep(float seconds);
    void DrawFlyLine(float seconds);

    LocomotionScheme* GetActiveScheme() const { return m_activeScheme; }
    const std::shared_ptr<ThumbstickLocomotion>& GetThumbstickScheme() const { return m_thumbstick; }
    const std::shared_ptr<TouchpadLocomotion>& GetTouchpadScheme() const { return m_touchpad; }

    uint8_t m_flag = 0;
    int32_t m_lastHardwareType = 5;

private:
    LocomotionScheme* m_activeScheme = nullptr;
    std::shared_ptr<LocomotionScheme> m_activeSchemeRef;
    std::shared_ptr<ThumbstickLocomotion> m_thumbstick;
    std::shared_ptr<TouchpadLocomotion> m_touchpad;
};
