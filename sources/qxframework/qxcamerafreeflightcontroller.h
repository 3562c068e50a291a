#pragma once

#include <glm/vec2.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"

namespace QX
{
class Camera;
class VRWorldTransform;

// Flies a desktop user through the scene with keys, mouse and joystick. It
// moves the VR world transform (the user's place and heading in the world),
// turns the camera's view, and puts the camera at the world transform's eye
// point; turning also turns the world's heading, so the user keeps facing
// where the camera looks. Keys: W/S or up/down forward and back, A/D or
// left/right sideways, Q and E up and down; the right mouse button held turns
// the view. Main thread only.
class ORV_API CameraFreeFlightController : public EventReceiver<BasicEvents::OnMouseButtonEvent>,
                                          public EventReceiver<BasicEvents::OnMouseMoveEvent>,
                                          public EventReceiver<BasicEvents::OnKeyEvent>,
                                          public EventReceiver<BasicEvents::OnJoystickMoveEvent>
{
public:
    // The world transform is not owned; usable once a camera is set.
    explicit CameraFreeFlightController(VRWorldTransform* worldTransform);

    void SetCamera(Camera* camera);
    // World units per second of key travel.
    void SetSpeed(float speed);

    // One frame of key and joystick motion; the stop-rotation flag ends a
    // mouse turn.
    void Update(float seconds, bool stopRotation);
    // Turns the view by (yaw, pitch) radians; a pitch that would carry the
    // view over the up hint is dropped, its yaw still applies.
    void Rotate(const glm::vec2& yawPitch);
    // Puts the camera where the world transform's device says.
    void SyncCameraToWorld();
    // Whether a movement key is held or the joystick moves (not only turns).
    bool IsActive() const;

    // While blocked (the virtual display owns mouse and keyboard) mouse and
    // key events are ignored; the joystick still counts.
    void SetInputBlocked(bool blocked);
    bool IsInputBlocked() const;
    // While locked, Update moves and turns nothing but still places the
    // camera at the eye point.
    void SetMotionLocked(bool locked);
    bool IsMotionLocked() const;
    // Lets go of every held movement key.
    void ReleaseMovementKeys();

    void OnEvent(const BasicEvents::OnMouseButtonEvent& event) override;
    void OnEvent(const BasicEvents::OnMouseMoveEvent& event) override;
    void OnEvent(const BasicEvents::OnKeyEvent& event) override;
    void OnEvent(const BasicEvents::OnJoystickMoveEvent& event) override;

private:
    // Turns the camera only; callers account for the world's heading.
    void TurnView(float yaw, float pitch);

    float m_speed;
    bool m_forward;
    bool m_backward;
    bool m_left;
    bool m_right;
    bool m_up;
    bool m_down;
    bool m_rotating;
    bool m_panning;
    float m_strafeAxis;
    float m_forwardAxis;
    float m_yawAxis;
    float m_pitchAxis;
    float m_rotationSpeed;
    float m_mouseSensitivity;
    float m_lastX;
    float m_lastY;
    Camera* m_camera;
    bool m_motionLocked;
    VRWorldTransform* m_worldTransform;
    bool m_inputBlocked;
};
} // namespace QX
