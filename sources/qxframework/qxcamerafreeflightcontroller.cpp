/*
 * Mouse-button, key and joystick events leave flags and axis values behind, which Update reads
 * once per frame to move the world transform and turn the camera. Mouse moves take another path:
 * they turn the view at once through Rotate. Both paths measure the camera's heading before and
 * after the turn and add the difference to the world transform's angle. The world transform holds
 * the user's position, and the camera's position is copied from its head point, so a position set
 * on the camera directly lasts until the next Update.
 */
#include "qxframework/qxcamerafreeflightcontroller.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "qxframework/qxcamera.h"
#include "qxframework/qxgui/keys.h"
#include "qxframework/qxscene/vrworldtransform.h"

namespace QX
{
namespace
{
constexpr float k_joystickDeadZone = 0.1f;

// The heading of a direction in the world's x-y plane; none for a vertical
// (or zero) direction.
bool Heading(const glm::vec3& direction, float& heading)
{
    if (direction.x == 0.0f && direction.y == 0.0f)
        return false;
    // The result lies between -pi and pi, so the difference of two headings can be off by a full
    // turn: from 3.1 to -3.1 gives -6.2, the same orientation as about 0.083.
    heading = std::atan2(direction.y, direction.x);
    return true;
}

float DeadZone(float value)
{
    // The value is not rescaled: 0.1 gives 0, while 0.11 passes as 0.11, so motion starts with a
    // small step.
    return std::fabs(value) > k_joystickDeadZone ? value : 0.0f;
}

// Right-handed turn of v about a unit axis.
glm::vec3 Turn(const glm::vec3& v, float radians, const glm::vec3& axis)
{
    // The fourth component 0 makes v a direction, so the matrix can rotate but not shift it.
    return glm::vec3(glm::rotate(glm::mat4(1.0f), radians, axis) * glm::vec4(v, 0.0f));
}

float Held(bool key)
{
    return key ? 1.0f : 0.0f;
}
} // namespace

CameraFreeFlightController::CameraFreeFlightController(VRWorldTransform* worldTransform)
    : m_speed(1.0f), m_forward(false), m_backward(false), m_left(false), m_right(false), m_up(false), m_down(false),
      m_rotating(false), m_panning(false), m_strafeAxis(0.0f), m_forwardAxis(0.0f), m_yawAxis(0.0f),
      m_pitchAxis(0.0f), m_rotationSpeed(1.0f), m_mouseSensitivity(0.002f), m_lastX(0.0f), m_lastY(0.0f),
      m_camera(nullptr), m_motionLocked(false), m_worldTransform(worldTransform), m_inputBlocked(false)
{
}

void CameraFreeFlightController::SetCamera(Camera* camera)
{
    m_camera = camera;
}

void CameraFreeFlightController::SetSpeed(float speed)
{
    m_speed = speed;
}

void CameraFreeFlightController::SetInputBlocked(bool blocked)
{
    m_inputBlocked = blocked;
}

bool CameraFreeFlightController::IsInputBlocked() const
{
    return m_inputBlocked;
}

void CameraFreeFlightController::SetMotionLocked(bool locked)
{
    m_motionLocked = locked;
}

bool CameraFreeFlightController::IsMotionLocked() const
{
    return m_motionLocked;
}

// Blocking input does not clear these flags, and key releases are ignored while it is blocked. A
// key held at that moment would go on moving the user unless it is let go here.
void CameraFreeFlightController::ReleaseMovementKeys()
{
    m_forward = m_backward = m_left = m_right = m_up = m_down = false;
}

bool CameraFreeFlightController::IsActive() const
{
    return m_forward || m_backward || m_left || m_right || m_up || m_down || m_strafeAxis != 0.0f ||
           m_forwardAxis != 0.0f;
}

void CameraFreeFlightController::OnEvent(const BasicEvents::OnMouseButtonEvent& event)
{
    // A turn in progress ends at the first button event that arrives while blocked. The mouse move
    // handler tests the flag itself, because no button event need come in between.
    if (m_inputBlocked)
    {
        m_rotating = false;
        return;
    }
    const bool pressed = event.m_action == KEY_ACTION_PRESS;
    const bool released = event.m_action == KEY_ACTION_RELEASE;
    if (event.m_button == KEY_MOUSE_RIGHT)
    {
        // The middle button held keeps a right press from starting a turn.
        if (pressed)
            m_rotating = !m_panning;
        else if (released)
            m_rotating = false;
    }
    else if (event.m_button == KEY_MOUSE_MIDDLE)
    {
        if (pressed)
        {
            // The middle button also ends a running turn. Letting go of it does not resume the
            // turn; the right button has to be pressed again.
            m_rotating = false;
            m_panning = true;
        }
        else if (released)
        {
            m_panning = false;
        }
    }
}

void CameraFreeFlightController::OnEvent(const BasicEvents::OnMouseMoveEvent& event)
{
    if (m_rotating && m_camera && !m_inputBlocked)
        Rotate(glm::vec2((event.m_x - m_lastX) * m_mouseSensitivity, (event.m_y - m_lastY) * m_mouseSensitivity));
    // Always kept, so a turn starts without a jump.
    m_lastX = event.m_x;
    // Kept per event in the event's own units; with the default sensitivity of 0.002, a move of
    // 100 units turns the view by 0.2 radians.
    m_lastY = event.m_y;
}

void CameraFreeFlightController::OnEvent(const BasicEvents::OnKeyEvent& event)
{
    // Repeats change nothing: a key is held from its press to its release.
    if (m_inputBlocked || (event.m_action != KEY_ACTION_PRESS && event.m_action != KEY_ACTION_RELEASE))
        return;
    const bool held = event.m_action == KEY_ACTION_PRESS;
    switch (event.m_key)
    {
        // Both keys of a pair write the same flag, so the latest press or release of either one
        // decides.
        case KEY_W:
        case KEY_UP:
            m_forward = held;
            break;
        case KEY_S:
        case KEY_DOWN:
            m_backward = held;
            break;
        case KEY_A:
        case KEY_LEFT:
            m_left = held;
            break;
        case KEY_D:
        case KEY_RIGHT:
            m_right = held;
            break;
        case KEY_Q:
        case KEY_ASCEND:
            m_up = held;
            break;
        case KEY_E:
        case KEY_DESCEND:
            m_down = held;
            break;
        default:
            break;
    }
}

void CameraFreeFlightController::OnEvent(const BasicEvents::OnJoystickMoveEvent& event)
{
    // Positive sideways motion means left in Update, hence the minus sign: a positive axis 0 moves
    // right. Likewise a positive pitch tips the view away from up, so a positive axis 3 looks up.
    m_strafeAxis = -DeadZone(event.m_axis0);
    m_forwardAxis = DeadZone(event.m_axis1);
    m_yawAxis = DeadZone(event.m_axis2);
    m_pitchAxis = -DeadZone(event.m_axis3);
}

void CameraFreeFlightController::TurnView(float yaw, float pitch)
{
    // A zero up vector cannot be normalized to a turning axis, so the view stays as it is. Callers
    // must have checked the camera pointer.
    const glm::vec3 up = m_camera->GetUp();
    if (glm::dot(up, up) == 0.0f)
        return;
    const glm::vec3 d0 = m_camera->GetDirection();
    const glm::vec3 d1 = Turn(d0, -yaw, glm::normalize(up));
    glm::vec3 turned = d1;
    // Zero when the view lies along up; there is no side axis to pitch about then, and the yawed
    // direction is used.
    const glm::vec3 axis = glm::cross(up, d1);
    if (glm::dot(axis, axis) > 0.0f)
    {
        // With the view 10 degrees from up, a pitch of 20 degrees towards it ends on the far side.
        // The cross product then points the other way, the dot product below is negative, and d2
        // is dropped.
        const glm::vec3 d2 = Turn(d1, pitch, glm::normalize(axis));
        // Past the up hint the side axis flips: keep the yaw alone.
        if (glm::dot(glm::cross(up, d2), axis) > 0.0f)
            turned = d2;
    }
    m_camera->SetDirection(turned);
}

void CameraFreeFlightController::Rotate(const glm::vec2& yawPitch)
{
    if (!m_camera)
        return;
    float before = 0.0f;
    // A vertical view has no heading. If either end of the turn is vertical, the world's angle is
    // left alone.
    const bool hadHeading = Heading(m_camera->GetDirection(), before);
    TurnView(yawPitch.x, yawPitch.y);
    float after = 0.0f;
    if (hadHeading && Heading(m_camera->GetDirection(), after))
        m_worldTransform->SetAngle(m_worldTransform->GetAngle() + (after - before));
}

void CameraFreeFlightController::Update(float seconds, bool stopRotation)
{
    // Done before the camera test, so a mouse turn ends even when no camera is set.
    if (stopRotation)
        m_rotating = false;
    if (!m_camera)
        return;
    float before = 0.0f;
    const bool hadHeading = Heading(m_camera->GetDirection(), before);

    if (!m_motionLocked)
    {
        // Read before this frame's joystick turn, so the step follows the view the frame began
        // with.
        const glm::vec3 forward = m_camera->GetDirection();
        const glm::vec3 up = m_camera->GetUp();
        // Points left of the view. It stays zero when looking straight along up, where sideways
        // input then moves nothing.
        glm::vec3 side = glm::cross(up, forward);
        if (glm::dot(side, side) > 0.0f)
            side = glm::normalize(side);
        const float step = seconds * m_speed;
        // Opposite keys cancel, and key and joystick add up: W with the axis at 1 gives 2. The
        // directions are summed without normalizing, so W and A together go faster than W alone.
        const float forwardAmount = Held(m_forward) - Held(m_backward) + m_forwardAxis;
        const float sideAmount = Held(m_left) - Held(m_right) + m_strafeAxis;
        const float upAmount = Held(m_up) - Held(m_down);
        m_worldTransform->SetPosition(m_worldTransform->GetPosition() + forward * step * forwardAmount +
                                      side * step * sideAmount + up * step * upAmount);

        // The world's heading follows this turn once, below, with the rest
        // of the frame's heading change.
        const float yaw = m_rotationSpeed * m_yawAxis * seconds;
        // With a rotation speed of 1, an axis value of 1 turns one radian per second, or 0.02
        // radians in a 0.02 second frame.
        const float pitch = m_rotationSpeed * m_pitchAxis * seconds;
        if (yaw != 0.0f || pitch != 0.0f)
            TurnView(yaw, pitch);
    }

    // Comes after the world transform has moved, so the camera shows this frame's position and not
    // the last one's. It also runs while motion is locked.
    m_camera->SetPosition(m_worldTransform->GetHeadInWorld());
    float after = 0.0f;
    if (hadHeading && Heading(m_camera->GetDirection(), after))
        m_worldTransform->SetAngle(m_worldTransform->GetAngle() + (after - before));
}

void CameraFreeFlightController::SyncCameraToWorld()
{
    if (!m_camera)
        return;
    // Column 1 of the matrix is the device's up axis and column 2 its backward axis, as a view
    // looks along negative z; hence the minus sign for the direction.
    const glm::mat4 device = m_worldTransform->GetRotatedDeviceMatrix();
    m_camera->SetPosition(m_worldTransform->GetHeadInWorld());
    m_camera->SetUp(glm::vec3(device[1]));
    m_camera->SetDirection(-glm::vec3(device[2]));
    m_camera->UpdateViewMatrix();
}
} // namespace QX
