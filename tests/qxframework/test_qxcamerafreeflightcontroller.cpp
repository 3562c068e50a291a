// The free-flight controller fed through the event bus, its motion and turns
// checked against numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "numpyvalues.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxcamerafreeflightcontroller.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/keys.h"
#include "qxframework/qxscene/vrworldtransform.h"

using CameraTest::Arg;
using CameraTest::ExpectNear;
using CameraTest::RunNumpy;
using namespace QX;
using namespace QX::BasicEvents;

namespace
{
const glm::vec3 k_start(1.0f, 2.0f, 0.5f);
// The head sits off the vertical axis, so the eye checks depend on the world's angle and not just
// on its position.
const glm::vec3 k_head(0.1f, -0.2f, 1.6f);
const float k_angle = 0.3f;

// The user's place in numpy, from the same inputs.
const char* const k_motion = R"(
import sys
vec = lambda text: np.array([float(x) for x in text.split(',')])
def rot(v, angle, axis):
    axis = axis / np.linalg.norm(axis)
    return (v*np.cos(angle) + np.cross(axis, v)*np.sin(angle)
            + axis*np.dot(axis, v)*(1 - np.cos(angle)))
direction, up, start, head = (vec(a) for a in sys.argv[1:5])
angle, step = float(sys.argv[5]), float(sys.argv[6])
f = direction / np.linalg.norm(direction)
side = np.cross(up, f); side = side / np.linalg.norm(side)
for case in sys.argv[7:]:
    name, amounts = case.split('=')
    fa, sa, ua = (float(x) for x in amounts.split(','))
    position = start + f*step*fa + side*step*sa + up*step*ua
    print(name, *position)
    print(name + '.eye', *(rot(head, angle, np.array([0, 0, 1.0])) + position))
)";

struct Flight : public ::testing::Test
{
    Flight() : controller(&world)
    {
        world.SetPosition(k_start);
        world.SetAngle(k_angle);
        world.SetHead(k_head);
        camera.SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
        camera.SetDirection(direction);
        controller.SetCamera(&camera);
        controller.SetSpeed(2.5f);
        events.Register<OnMouseButtonEvent>(&controller, k_allEventsMask);
        events.Register<OnMouseMoveEvent>(&controller, k_allEventsMask);
        events.Register<OnKeyEvent>(&controller, k_allEventsMask);
        events.Register<OnJoystickMoveEvent>(&controller, k_allEventsMask);
    }
    void Key(int key, int action) { events.Dispatch(OnKeyEvent{key, 0, action}, k_allEventsMask); }
    void Button(int button, int action) { events.Dispatch(OnMouseButtonEvent{button, action}, k_allEventsMask); }
    void Move(float x, float y) { events.Dispatch(OnMouseMoveEvent{x, y, 320, 240}, k_allEventsMask); }
    void Stick(float a0, float a1, float a2, float a3)
    {
        events.Dispatch(OnJoystickMoveEvent{a0, a1, a2, a3}, k_allEventsMask);
    }
    // Puts back the place, heading and view but not held keys, buttons or stick axes, so a test
    // that loops must release or overwrite those itself.
    void Reset()
    {
        world.SetPosition(k_start);
        world.SetAngle(k_angle);
        camera.SetDirection(direction);
    }
    // Angle in the ground plane, between -pi and pi. Differences of two headings are taken without
    // unwrapping, which works here because the fixture's view lies near 0.86 radians and the turns
    // are small.
    static float Heading(const glm::vec3& d) { return std::atan2(d.y, d.x); }

    const glm::vec3 direction = glm::vec3(0.6f, 0.7f, -0.3f);
    const float dt = 0.4f;
    EventManager events;
    VRWorldTransform world;
    Camera camera;
    CameraFreeFlightController controller;
};
} // namespace

TEST_F(Flight, KeysMoveTheUserAsNumpySays)
{
    struct Case
    {
        std::string name;
        int key;
        // Signed multiples of one step, pasted as text into the script's argument. Side points
        // along up x forward, to the user's left, which is why A is +1 and D is -1.
        std::string amounts; // forward, side, up
    };
    const std::vector<Case> cases = {
        {"W", KEY_W, "1,0,0"},      {"Up", KEY_UP, "1,0,0"},       {"S", KEY_S, "-1,0,0"},
        {"Down", KEY_DOWN, "-1,0,0"}, {"A", KEY_A, "0,1,0"},       {"Left", KEY_LEFT, "0,1,0"},
        {"D", KEY_D, "0,-1,0"},     {"Right", KEY_RIGHT, "0,-1,0"}, {"Q", KEY_Q, "0,0,1"},
        {"K69", 69, "0,0,1"},       {"E", KEY_E, "0,0,-1"},         {"K70", 70, "0,0,-1"},
        {"R", KEY_R, "0,0,0"},      {"Mouse", KEY_MOUSE_LEFT, "0,0,0"},
    };
    std::vector<std::string> args = {Arg(direction), Arg(camera.GetUp()), Arg(k_start), Arg(k_head),
                                     std::to_string(k_angle), std::to_string(dt * 2.5f)};
    for (const Case& c : cases)
        args.push_back(c.name + "=" + c.amounts);
    // The steps of two keys add without being normalised: forward and side are perpendicular, so W
    // and A together travel about 1.414 units, not 1.
    args.push_back("WA=1,1,0");
    CameraTest::Values numpy = RunNumpy(k_motion, args);

    for (const Case& c : cases)
    {
        Reset();
        Key(c.key, KEY_ACTION_PRESS);
        controller.Update(dt, false);
        ExpectNear(world.GetPosition(), numpy[c.name], 1e-5, c.name);
        ExpectNear(camera.GetPosition(), numpy[c.name + ".eye"], 1e-5, c.name + " eye");
        EXPECT_NEAR(world.GetAngle(), k_angle, 1e-6f) << "moving does not turn";
        // A repeat changes nothing; the release stops the motion.
        Key(c.key, KEY_ACTION_REPEAT);
        Key(c.key, KEY_ACTION_RELEASE);
        const glm::vec3 stopped = world.GetPosition();
        controller.Update(dt, false);
        EXPECT_EQ(world.GetPosition(), stopped) << c.name;
        EXPECT_FALSE(controller.IsActive()) << c.name;
    }

    // Two keys add up; a repeat alone holds nothing.
    Reset();
    // If this repeat counted as a press, S would cancel W and only the sideways step of A would
    // remain.
    Key(KEY_S, KEY_ACTION_REPEAT);
    Key(KEY_W, KEY_ACTION_PRESS);
    Key(KEY_A, KEY_ACTION_PRESS);
    controller.Update(dt, false);
    ExpectNear(world.GetPosition(), numpy["WA"], 1e-5, "W and A");
}

TEST_F(Flight, BlockedInputIgnoresReleasesUntilTheNextPress)
{
    Key(KEY_W, KEY_ACTION_PRESS);
    // Blocking freezes the set of held keys: the release of W and the press of D below both go
    // unseen, and W goes on moving the user once the block is lifted.
    controller.SetInputBlocked(true);
    Key(KEY_W, KEY_ACTION_RELEASE);
    Key(KEY_D, KEY_ACTION_PRESS);
    controller.SetInputBlocked(false);
    EXPECT_TRUE(controller.IsActive());
    const glm::vec3 before = world.GetPosition();
    controller.Update(dt, false);
    const glm::vec3 moved = world.GetPosition() - before;
    EXPECT_NEAR(glm::dot(moved, glm::normalize(direction)), dt * 2.5f, 1e-5f) << "W still held, D never was";
    // The length tells what the projection above cannot: with D also held the forward part would
    // still be 1 but the length about 1.414.
    EXPECT_NEAR(glm::length(moved), dt * 2.5f, 1e-5f);

    // The controller has now taken in two presses of W and will take in one release, yet nothing
    // stays held: keys are flags, not counts.
    Key(KEY_W, KEY_ACTION_PRESS);
    Key(KEY_W, KEY_ACTION_RELEASE);
    EXPECT_FALSE(controller.IsActive());

    // The application lets go of every key when the virtual display takes over.
    Key(KEY_Q, KEY_ACTION_PRESS);
    controller.ReleaseMovementKeys();
    EXPECT_FALSE(controller.IsActive());
}

TEST_F(Flight, RightButtonTurnsAsNumpyRotates)
{
    // Yaw turns about the up axis first, and the pitch axis is then taken from the turned
    // direction, so the pitch must come second. Positive yaw turns clockwise seen from above,
    // hence the minus sign.
    const char* script = R"(
import sys
vec = lambda text: np.array([float(x) for x in text.split(',')])
def rot(v, angle, axis):
    axis = axis / np.linalg.norm(axis)
    return (v*np.cos(angle) + np.cross(axis, v)*np.sin(angle)
            + axis*np.dot(axis, v)*(1 - np.cos(angle)))
d0, up = vec(sys.argv[1]), vec(sys.argv[2])
d0 = d0 / np.linalg.norm(d0)
yaw, pitch = float(sys.argv[3]), float(sys.argv[4])
d1 = rot(d0, -yaw, up)
d2 = rot(d1, pitch, np.cross(up, d1))
print('turned', *(d2 / np.linalg.norm(d2)))
print('yawOnly', *(d1 / np.linalg.norm(d1)))
print('heading', np.arctan2(d2[1], d2[0]) - np.arctan2(d0[1], d0[0]))
)";
    // A cursor travel of (60, -25) pixels at 0.002 radians per pixel.
    CameraTest::Values numpy = RunNumpy(script, {Arg(direction), Arg(camera.GetUp()), "0.12", "-0.05"});

    // A move without the button only records where the cursor is.
    Move(100.0f, 100.0f);
    // The turn is measured from the recorded (100, 100), so the move to (160, 75) yields yaw 60 *
    // 0.002 = 0.12 and pitch -25 * 0.002 = -0.05.
    Button(KEY_MOUSE_RIGHT, KEY_ACTION_PRESS);
    EXPECT_FALSE(controller.IsActive()) << "turning is not moving";
    Move(160.0f, 75.0f);
    ExpectNear(camera.GetDirection(), numpy["turned"], 1e-5, "mouse turn");
    // The world's heading follows the camera's, once.
    EXPECT_NEAR(world.GetAngle() - k_angle, numpy["heading"][0], 1e-5);

    // Released: moves turn nothing.
    Button(KEY_MOUSE_RIGHT, KEY_ACTION_RELEASE);
    const glm::vec3 kept = camera.GetDirection();
    Move(300.0f, 10.0f);
    EXPECT_EQ(camera.GetDirection(), kept);

    // Rotate itself, the same turn from the start.
    Reset();
    controller.Rotate(glm::vec2(0.12f, -0.05f));
    ExpectNear(camera.GetDirection(), numpy["turned"], 1e-5, "Rotate");
}

TEST_F(Flight, MiddleButtonStopHoldsAndBlockedButtonsEndATurn)
{
    Move(0.0f, 0.0f);
    Button(KEY_MOUSE_MIDDLE, KEY_ACTION_PRESS);
    Button(KEY_MOUSE_RIGHT, KEY_ACTION_PRESS);
    Move(50.0f, 0.0f);
    EXPECT_EQ(camera.GetDirection(), glm::normalize(direction)) << "the middle button held keeps the right one off";

    Button(KEY_MOUSE_MIDDLE, KEY_ACTION_RELEASE);
    Button(KEY_MOUSE_RIGHT, KEY_ACTION_PRESS);
    Move(100.0f, 0.0f);
    EXPECT_NE(camera.GetDirection(), glm::normalize(direction));

    // A button event while blocked ends the turn; so does the frame's stop flag.
    controller.SetInputBlocked(true);
    // The left button turns nothing by itself, but its event is enough: the right button's turn is
    // over although no release of it arrived.
    Button(KEY_MOUSE_LEFT, KEY_ACTION_PRESS);
    controller.SetInputBlocked(false);
    glm::vec3 kept = camera.GetDirection();
    Move(150.0f, 0.0f);
    EXPECT_EQ(camera.GetDirection(), kept);

    Button(KEY_MOUSE_RIGHT, KEY_ACTION_PRESS);
    controller.Update(dt, true);
    kept = camera.GetDirection();
    Move(200.0f, 0.0f);
    EXPECT_EQ(camera.GetDirection(), kept);
}

TEST_F(Flight, JoystickDeadZoneAndTurns)
{
    struct Case
    {
        // Axis 1 drives along the view; axis 0 moves the user too, but not along it; axis 2 is the
        // yaw used below.
        float axes[4];
        bool active;
        float forward; // travel along the view per unit of step
    };
    // The dead zone includes its edge: 0.1 is ignored and 0.11 counts. Beyond it the whole
    // deflection is used, so 0.11 travels 0.11 units in a step, not 0.01.
    const Case cases[] = {
        {{0.0f, 0.1f, 0.0f, 0.0f}, false, 0.0f},
        {{0.0f, -0.1f, 0.1f, -0.1f}, false, 0.0f},
        {{0.0f, 0.11f, 0.0f, 0.0f}, true, 0.11f},
        {{0.0f, -0.5f, 0.0f, 0.0f}, true, -0.5f},
        {{0.11f, 0.0f, 0.0f, 0.0f}, true, 0.0f},
        {{0.0f, 0.0f, 0.5f, 0.0f}, false, 0.0f}, // turning is not moving
        {{0.0f, 0.0f, 0.0f, 0.7f}, false, 0.0f},
    };
    for (const Case& c : cases)
    {
        Reset();
        Stick(c.axes[0], c.axes[1], c.axes[2], c.axes[3]);
        EXPECT_EQ(controller.IsActive(), c.active) << c.axes[0] << " " << c.axes[1];
        const glm::vec3 f = camera.GetDirection();
        controller.Update(dt, false);
        EXPECT_NEAR(glm::dot(world.GetPosition() - k_start, f), c.forward * dt * 2.5f, 1e-5f)
            << c.axes[0] << " " << c.axes[1];
    }
    Stick(0.0f, 0.0f, 0.0f, 0.0f);

    // A yaw deflection of 0.5 at one radian per second: the view turns by
    // 0.5 * dt and the world's heading with it, once.
    Reset();
    controller.SetInputBlocked(true); // the joystick still counts
    Stick(0.0f, 0.0f, 0.5f, 0.0f);
    controller.Update(dt, false);
    const float turned = Heading(camera.GetDirection()) - Heading(direction);
    // A positive deflection turns clockwise: 0.5 * 0.4 gives a heading change of -0.2 radians,
    // from about 0.86 to 0.66.
    EXPECT_NEAR(turned, -0.5f * dt, 1e-5f);
    EXPECT_NEAR(world.GetAngle() - k_angle, turned, 1e-5f);
}

TEST_F(Flight, PitchOverTheUpAxisIsDroppedWhileTheYawApplies)
{
    // Looking steeply up; a pitch of -0.3 would pass the zenith.
    const glm::vec3 steep(0.0f, std::cos(1.4f), std::sin(1.4f));
    camera.SetDirection(steep);
    controller.Rotate(glm::vec2(0.2f, -0.3f));
    // Just the yaw of 0.2 is expected. The start lies 1.4 radians above the horizon and the zenith
    // at about 1.571, so 1.4 + 0.3 = 1.7 would overshoot, and that half of the turn is dropped
    // whole, not clamped.
    const glm::vec3 expected = glm::vec3(glm::rotate(glm::mat4(1.0f), -0.2f, glm::vec3(0, 0, 1)) * glm::vec4(steep, 0));
    const glm::vec3 d = camera.GetDirection();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(d[i], expected[i], 1e-5f);

    // A pitch that stays below the zenith applies.
    camera.SetDirection(steep);
    controller.Rotate(glm::vec2(0.0f, -0.1f));
    // For a unit vector the arcsine of z is the elevation: 1.4 + 0.1 = 1.5, still under the
    // zenith.
    EXPECT_NEAR(std::asin(camera.GetDirection().z), 1.5f, 1e-5f);
}

TEST_F(Flight, LookingAlongTheUpAxisLeavesTheWorldHeading)
{
    camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    // The view has no x or y part, so it has no heading in the ground plane from which a change
    // could be measured. The camera's up is y here, so the yaw still turns the view.
    camera.SetDirection(glm::vec3(0.0f, 0.0f, -1.0f));
    controller.Rotate(glm::vec2(0.2f, 0.0f));
    EXPECT_NE(camera.GetDirection(), glm::vec3(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(world.GetAngle(), k_angle);
}

TEST_F(Flight, MotionLockedStillPlacesTheCamera)
{
    controller.SetMotionLocked(true);
    Key(KEY_W, KEY_ACTION_PRESS);
    Stick(0.5f, 0.5f, 0.5f, 0.5f);
    controller.Update(dt, false);
    EXPECT_EQ(world.GetPosition(), k_start);
    EXPECT_EQ(camera.GetDirection(), glm::normalize(direction));
    EXPECT_EQ(world.GetAngle(), k_angle);
    EXPECT_EQ(camera.GetPosition(), world.GetHeadInWorld());
}

TEST_F(Flight, SyncPutsTheCameraOnTheDevice)
{
    // The world's turn is applied outside the device's tilt. Up is the second column of the
    // product and the view the negated third, as an OpenGL camera looks down its own -z; b has to
    // equal the tilt given to SetDeviceMatrix.
    const char* script = R"(
import sys
a = float(sys.argv[1])
turn = np.array([[np.cos(a), -np.sin(a), 0, 0], [np.sin(a), np.cos(a), 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])
b = 0.4
tilt = np.array([[1, 0, 0, 0], [0, np.cos(b), -np.sin(b), 0], [0, np.sin(b), np.cos(b), 0], [0, 0, 0, 1]])
m = turn @ tilt
print('up', *m[:3, 1])
print('direction', *(-m[:3, 2]))
)";
    CameraTest::Values numpy = RunNumpy(script, {std::to_string(k_angle)});
    world.SetDeviceMatrix(glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(1.0f, 0.0f, 0.0f)));
    controller.SyncCameraToWorld();
    ExpectNear(camera.GetUp(), numpy["up"], 1e-5, "up");
    ExpectNear(camera.GetDirection(), numpy["direction"], 1e-5, "direction");
    EXPECT_EQ(camera.GetPosition(), world.GetHeadInWorld());
    // glm matrices are stored by columns, so index 3 is the translation; it must follow the new
    // position without a call to Update.
    EXPECT_EQ(glm::vec3(camera.GetCameraTransform()[3]), world.GetHeadInWorld()) << "view rebuilt";
}
