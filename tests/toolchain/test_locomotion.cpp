// Moving through the scene with the scripted headset, in a running engine
// (Xvfb) whose frames take chosen times: the stick aims, turns and flies,
// the touchpad swipes, and the trigger drags the world while grab-to-move is
// on. Where the user ends up is checked against numpy, from the poses the
// headset reports.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/constants.hpp>

#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/flipmenu/flipmenu.h"
#include "toolchain/components/locomotion/movementcomponent.h"
#include "toolchain/components/locomotion/swipecontrolcomponent.h"
#include "toolchain/components/locomotion/teleportcomponent.h"
#include "toolchain/handsession.h"
#include "tutorial/tutorial.h"

namespace
{
using namespace HandTest;

// The pointer's ray from the controller's pose (tilt -30 degrees about its
// x axis, the pointer's offset), where it meets the floor, and where the
// user stands after a teleport there: the head above the target, z kept.
const char* const kTeleportScript = R"PY(
import json, sys
import numpy as np
d = json.loads(sys.argv[1])
R = np.array(d["rotation"], float).reshape(4, 4).T[:3, :3]
P = np.array(d["hand"], float)
c, s = np.cos(np.radians(-30)), np.sin(np.radians(-30))
tilt = np.array([[1, 0, 0], [0, c, -s], [0, s, c]])
origin = P + R @ tilt @ np.array([0.0, -0.03804136, 0.07037652])
ray = -(R @ tilt)[:, 2]
ray /= np.linalg.norm(ray)
t = -origin[2] / ray[2]
landing = origin + t * ray
ok = True
if np.linalg.norm(np.array(d["target"]) - landing) > 0.036:
    print("target", d["target"], landing); ok = False
W, H = np.array(d["worldBefore"], float), np.array(d["headBefore"], float)
want = np.array([W[0] + landing[0] - H[0], W[1] + landing[1] - H[1], W[2]])
if np.linalg.norm(np.array(d["worldAfter"]) - want) > 0.036:
    print("world", d["worldAfter"], want); ok = False
sys.exit(0 if ok else 1)
)PY";

class Locomotion : public HandSession
{
protected:
    void SetUp() override
    {
        HandSession::SetUp();
        if (HasFatalFailure())
            return;
        ConfigManager::SetBoolVariable("primaryTeleport", true);
        ConfigManager::SetBoolVariable("primaryFreeFly", true);
        RoomManagerTestAccess::SetWalkingArea(m_core->GetRoom(), glm::vec3(-4.0f, -4.0f, 0.0f),
                                              glm::vec3(4.0f, 4.0f, 0.0f));
        ASSERT_TRUE(m_vr->SetHardwareType(VR_HARDWARE_OCULUS));
        // Aiming forward and down: the ray meets the floor about 2 m ahead.
        Pose(HAND_RIGHT, m_hand, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        Steps(2);
        ASSERT_NE(Swipe(), nullptr);
        ASSERT_TRUE(Swipe()->UsesThumbstick());
    }
    SwipeControlComponent* Swipe() const { return ActiveTool()->GetComponent<SwipeControlComponent>(); }
    TeleportComponent* Teleport() const { return ActiveTool()->GetComponent<TeleportComponent>(); }
    // Grip held and the stick forward for the frames, then both let go.
    void Aim(int frames)
    {
        Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, true);
        Stick(HAND_RIGHT, 0.0f, 1.0f);
        Steps(frames);
        Stick(HAND_RIGHT, 0.0f, 0.0f);
        Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, false);
    }
    std::string Json(const glm::vec3& target, const glm::vec3& worldBefore, const glm::vec3& headBefore) const
    {
        const std::shared_ptr<ScriptedController> hand = m_vr->GetHand(HAND_RIGHT);
        const glm::mat4 rotation = hand->GetOrientation();
        return "{\"rotation\":[" + NumbersText(&rotation[0][0], 16) + "],\"hand\":" + VectorText(hand->GetPosition()) +
               ",\"target\":" + VectorText(target) + ",\"worldBefore\":" + VectorText(worldBefore) +
               ",\"headBefore\":" + VectorText(headBefore) + ",\"worldAfter\":" + VectorText(m_world->GetPosition()) + "}";
    }
    // The colour of the target's cross drawn by the tool's update this frame.
    glm::u8vec4 CrossColour()
    {
        GeometryRenderer* renderer = m_core->GetGeometryRenderer();
        const size_t cylinders = renderer->GetGlowCylinders().size();
        m_tools->Update(0.0f);
        EXPECT_GE(renderer->GetGlowCylinders().size(), cylinders + 4);
        if (renderer->GetGlowCylinders().size() < cylinders + 4)
            return glm::u8vec4(0);
        return renderer->GetVertices()[renderer->GetGlowCylinders()[cylinders]].color;
    }
};

TEST_F(Locomotion, AHeldAimMovesTheHeadAboveTheTargetAShortOneDoesNothing)
{
    const glm::vec3 worldBefore = m_world->GetPosition();
    const glm::vec3 headBefore = m_world->GetHeadInWorld();
    // Held 150 ms: the target is where numpy's ray meets the floor.
    Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, true);
    Stick(HAND_RIGHT, 0.0f, 1.0f);
    Steps(6);
    ASSERT_TRUE(Teleport()->IsAiming());
    ASSERT_TRUE(Teleport()->IsTargetValid());
    const glm::vec3 target = Teleport()->GetTarget();
    EXPECT_NEAR(target.z, 0.0f, 1e-4f);
    Stick(HAND_RIGHT, 0.0f, 0.0f);
    Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, false);
    // The move starts 100 ms after the release and takes 100 ms.
    Steps(4);
    EXPECT_EQ(m_world->GetPosition(), worldBefore);
    Steps(5);
    const OrvTest::ProcessResult result = OrvTest::RunPython(kTeleportScript, {Json(target, worldBefore, headBefore)});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_FALSE(Teleport()->IsAiming());

    // Held for two frames (61 ms): the release cancels.
    const glm::vec3 moved = m_world->GetPosition();
    Aim(2);
    Steps(10);
    EXPECT_EQ(m_world->GetPosition(), moved);
    EXPECT_FALSE(Teleport()->IsAiming());
}

TEST_F(Locomotion, ATargetOffTheAreaAboveTheHorizonOrBeyondTheRayMovesNoOne)
{
    const glm::vec3 start = m_world->GetPosition();
    // Outside the walking area (x or y; z plays no part): drawn dark red.
    RoomManagerTestAccess::SetWalkingArea(m_core->GetRoom(), glm::vec3(-1.0f, -1.0f, 5.0f), glm::vec3(1.0f, 1.0f, 5.0f));
    Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, true);
    Stick(HAND_RIGHT, 0.0f, 1.0f);
    Steps(6);
    EXPECT_FALSE(Teleport()->IsTargetValid());
    EXPECT_EQ(CrossColour(), glm::u8vec4(100, 10, 10, 200));
    const TeleportArc& ray = Teleport()->GetRay();
    EXPECT_EQ(glm::ivec3(ray.color[0], ray.color[1], ray.color[2]), glm::ivec3(100, 10, 10));
    Aim(0);
    Steps(10);
    EXPECT_EQ(m_world->GetPosition(), start);

    // 40 degrees above the horizon: no landing point, and the red fades
    // towards dark green as numpy's rule says.
    RoomManagerTestAccess::SetWalkingArea(m_core->GetRoom(), glm::vec3(-4.0f), glm::vec3(4.0f));
    Pose(HAND_RIGHT, m_hand, Pitched(70.0f));
    Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, true);
    Stick(HAND_RIGHT, 0.0f, 1.0f);
    Steps(6);
    EXPECT_EQ(Teleport()->GetTarget(), glm::vec3(-1000.0f));
    EXPECT_FALSE(Teleport()->IsTargetValid());
    const glm::u8vec4 faded = CrossColour();
    const glm::vec3 direction = -glm::vec3(m_world->RotateToWorld(m_vr->GetHand(HAND_RIGHT)->GetPointerOrientation())[2]);
    const std::string fade = R"PY(
import sys
import numpy as np
d = np.array([float(v) for v in sys.argv[1:4]])
got = [int(v) for v in sys.argv[4:7]]
a = np.degrees(np.arccos(d[2] / np.linalg.norm(d)))
k = min(1.0, 1.0 - (a - 20.0) / 70.0)
want = [int(100 * (1 - k)), int(10 + (50 - 10) * k), int(10 * (1 - k))]
print(a, got, want)
sys.exit(0 if a < 90 and all(abs(g - w) <= 1 for g, w in zip(got, want)) else 1)
)PY";
    const OrvTest::ProcessResult result = OrvTest::RunPython(
        fade, {std::to_string(direction.x), std::to_string(direction.y), std::to_string(direction.z),
               std::to_string(faded.r), std::to_string(faded.g), std::to_string(faded.b)});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    Aim(0);
    Steps(10);
    EXPECT_EQ(m_world->GetPosition(), start);

    // Aimed at the floor, then raised until the ray runs out of dashes
    // before the floor: the old target goes with it.
    Pose(HAND_RIGHT, m_hand, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, true);
    Stick(HAND_RIGHT, 0.0f, 1.0f);
    Steps(5);
    ASSERT_TRUE(Teleport()->IsTargetValid());
    Pose(HAND_RIGHT, m_hand, Pitched(29.0f));
    Steps(2);
    EXPECT_EQ(Teleport()->GetTarget(), glm::vec3(-1000.0f));
    EXPECT_FALSE(Teleport()->IsTargetValid());
    Aim(0);
    Steps(10);
    EXPECT_EQ(m_world->GetPosition(), start);
}

TEST_F(Locomotion, TheLandingPointIsTheRaysFloorCrossing)
{
    // Several aims: the ray's landing against numpy's crossing, within one
    // of the ray's advances (0.036).
    const float pitches[] = {0.0f, -20.0f, 15.0f, -45.0f};
    Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, true);
    Stick(HAND_RIGHT, 0.0f, 1.0f);
    for (float pitch : pitches)
    {
        Pose(HAND_RIGHT, m_hand, Pitched(pitch) * glm::angleAxis(0.3f, glm::vec3(0.0f, 1.0f, 0.0f)));
        Steps(2);
        ASSERT_TRUE(Teleport()->IsAiming()) << pitch;
        // No move happens, so world and head stay: only the target is checked.
        const std::string json = Json(Teleport()->GetTarget(), m_world->GetPosition(), m_world->GetHeadInWorld());
        std::string script = kTeleportScript;
        script.replace(script.find("W, H ="), std::string::npos, "sys.exit(0 if ok else 1)\n");
        const OrvTest::ProcessResult result = OrvTest::RunPython(script, {json});
        EXPECT_EQ(result.exitCode, 0) << pitch << "\n" << result.output;
    }
}

// The turn about the head: the head stays where it was and the yaw changes
// by the turn.
const char* const kTurnScript = R"PY(
import json, sys
import numpy as np
d = json.loads(sys.argv[1])
def rz(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[c, -s, 0], [s, c, 0], [0, 0, 1]])
h = np.array(d["headLocal"], float)
W0, a0 = np.array(d["world0"], float), d["angle0"]
a1 = a0 + d["turn"]
H0 = rz(a0) @ h + W0
want = H0 - rz(a1) @ h
ok = abs(np.angle(np.exp(1j * (d["angle1"] - a1)))) < 1e-4 and np.linalg.norm(np.array(d["world1"]) - want) < 1e-4
print(d, want, a1)
sys.exit(0 if ok else 1)
)PY";

TEST_F(Locomotion, TheStickTurnsAboutTheHeadOncePerPush)
{
    const auto check = [&](const glm::vec3& world0, float angle0, float turn) {
        const std::string json = "{\"headLocal\":" + VectorText(Tracked(m_head)) + ",\"world0\":" + VectorText(world0) +
                                 ",\"angle0\":" + std::to_string(angle0) + ",\"turn\":" + std::to_string(turn) +
                                 ",\"world1\":" + VectorText(m_world->GetPosition()) +
                                 ",\"angle1\":" + std::to_string(m_world->GetAngle()) + "}";
        const OrvTest::ProcessResult result = OrvTest::RunPython(kTurnScript, {json});
        EXPECT_EQ(result.exitCode, 0) << result.output;
    };
    m_world->SetPosition(glm::vec3(1.0f, -2.0f, 0.0f));
    m_world->SetAngle(0.3f);
    // Held right: nothing until it comes back.
    Stick(HAND_RIGHT, 0.9f, 0.0f);
    Steps(8);
    EXPECT_FLOAT_EQ(m_world->GetAngle(), 0.3f);
    Stick(HAND_RIGHT, 0.1f, 0.0f);
    Steps(5);
    check(glm::vec3(1.0f, -2.0f, 0.0f), 0.3f, -glm::quarter_pi<float>());
    // Left, once.
    const glm::vec3 world1 = m_world->GetPosition();
    const float angle1 = m_world->GetAngle();
    Stick(HAND_RIGHT, -0.95f, 0.1f);
    Steps(3);
    Stick(HAND_RIGHT, 0.0f, 0.0f);
    Steps(8);
    check(world1, angle1, glm::quarter_pi<float>());
    // Pushed only to 0.8: no turn.
    const float angle2 = m_world->GetAngle();
    Stick(HAND_RIGHT, 0.8f, 0.0f);
    Steps(3);
    Stick(HAND_RIGHT, 0.0f, 0.0f);
    Steps(5);
    EXPECT_FLOAT_EQ(m_world->GetAngle(), angle2);
}

TEST_F(Locomotion, DemoModeStopsTeleportsAndTurnsButNotFlight)
{
    ConfigManager::SetBoolVariable("demoMode", true);
    const glm::vec3 start = m_world->GetPosition();
    const float angle = m_world->GetAngle();
    Aim(6);
    Steps(10);
    EXPECT_FALSE(Teleport()->IsAiming());
    EXPECT_EQ(m_world->GetPosition(), start);
    Stick(HAND_RIGHT, 0.95f, 0.0f);
    Steps(2);
    Stick(HAND_RIGHT, 0.0f, 0.0f);
    Steps(5);
    EXPECT_EQ(m_world->GetAngle(), angle);
    // Grip held, pointing up, stick forward: flying.
    Pose(HAND_RIGHT, m_hand, Pitched(115.0f));
    Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, true);
    Stick(HAND_RIGHT, 0.0f, 1.0f);
    Steps(4);
    EXPECT_GT(m_world->GetPosition().z, start.z + 1e-3f);
}

// The world's track while flying: per frame, a step of t x L along the
// pointer once the ramp is full, L the distance from head to hand.
const char* const kFlightScript = R"PY(
import json, sys
import numpy as np
d = json.loads(sys.argv[1])
track = np.array(d["track"], float)
t = d["seconds"]
L = np.linalg.norm(np.array(d["head"]) - np.array(d["hand"]))
f = np.array(d["forward"], float)
steps = np.diff(track, axis=0)
speeds = np.linalg.norm(steps, axis=1) / t
ok = np.allclose(speeds, L, rtol=2e-3) and np.allclose(steps / np.linalg.norm(steps, axis=1)[:, None], f, atol=1e-3)
# After a stop the ramp starts again: the first step is t x L x t x 0.5.
first = np.linalg.norm(np.array(d["restart"]) - np.array(d["stopped"]))
ok = ok and abs(first - L * t * t * 0.5) < 0.02 * L * t * t * 0.5
print(speeds, L, first, L * t * t * 0.5)
sys.exit(0 if ok else 1)
)PY";

TEST_F(Locomotion, FlightReachesTheArmsLengthPerSecondAndTheStickStopsIt)
{
    Pose(HAND_RIGHT, m_hand, Pitched(115.0f));
    Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, true);
    Stick(HAND_RIGHT, 0.0f, 1.0f);
    const float t = 0.0505f;
    Steps(42, t); // past 2 s
    std::string track;
    for (int i = 0; i < 5; ++i)
    {
        Step(t);
        track += (i ? "," : "") + VectorText(m_world->GetPosition());
    }
    const glm::vec3 head = m_world->GetHeadInWorld();
    const glm::vec3 hand = m_world->LocalToWorld(m_vr->GetHand(HAND_RIGHT)->GetPosition());
    const glm::vec3 forward =
        -glm::normalize(glm::vec3(m_world->RotateToWorld(m_vr->GetHand(HAND_RIGHT)->GetPointerOrientation())[2]));
    // Below 0.2 it stops; forward again (grip still held) it starts over.
    Stick(HAND_RIGHT, 0.0f, 0.1f);
    Steps(2, t);
    const glm::vec3 stopped = m_world->GetPosition();
    Steps(3, t);
    EXPECT_EQ(m_world->GetPosition(), stopped);
    Stick(HAND_RIGHT, 0.0f, 1.0f);
    Step(t);
    const std::string json = "{\"track\":[" + track + "],\"seconds\":" + std::to_string(t) + ",\"head\":" +
                             VectorText(head) + ",\"hand\":" + VectorText(hand) + ",\"forward\":" + VectorText(forward) +
                             ",\"stopped\":" + VectorText(stopped) + ",\"restart\":" + VectorText(m_world->GetPosition()) + "}";
    const OrvTest::ProcessResult result = OrvTest::RunPython(kFlightScript, {json});
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

TEST_F(Locomotion, TouchpadSwipesTurnWhenShortQuickAndLevel)
{
    ASSERT_TRUE(m_vr->SetHardwareType(VR_HARDWARE_HTC));
    Steps(1);
    ASSERT_FALSE(Swipe()->UsesThumbstick());
    const struct
    {
        glm::vec2 from;
        glm::vec2 to;
        int frames; // touched, the first at from and the last at to
        float seconds; // each
        float turn; // radians
    } swipes[] = {
        {{-0.3f, 0.0f}, {0.3f, 0.0f}, 4, 0.0505f, -glm::quarter_pi<float>()}, // right
        {{0.3f, 0.1f}, {-0.3f, -0.1f}, 4, 0.0505f, glm::quarter_pi<float>()},  // left, within 30 degrees
        {{-0.3f, 0.0f}, {0.3f, 0.0f}, 7, 0.0505f, 0.0f},                        // 0.35 s: too slow
        {{-0.3f, 0.0f}, {0.3f, 0.0f}, 2, 0.0205f, 0.0f},                        // 0.04 s: too quick
        {{-0.15f, 0.0f}, {0.15f, 0.0f}, 3, 0.0505f, 0.0f},                      // 0.3 long: too short
        {{-0.3f, -0.3f}, {0.3f, 0.3f}, 3, 0.0505f, 0.0f},                       // diagonal
        {{0.0f, -0.4f}, {0.0f, 0.4f}, 3, 0.0505f, 0.0f},                        // up: no turn
    };
    for (const auto& s : swipes)
    {
        const float before = m_world->GetAngle();
        Stick(HAND_RIGHT, s.from.x, s.from.y);
        Touch(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, true);
        for (int i = 0; i < s.frames; ++i)
        {
            const float k = static_cast<float>(i) / static_cast<float>(s.frames - 1);
            const glm::vec2 at = s.from + k * (s.to - s.from);
            Stick(HAND_RIGHT, at.x, at.y);
            Step(s.seconds);
        }
        Touch(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, false);
        Stick(HAND_RIGHT, 0.0f, 0.0f);
        Steps(5);
        const float turned = std::remainder(m_world->GetAngle() - before, glm::two_pi<float>());
        EXPECT_NEAR(turned, s.turn, 1e-4f) << s.from.x << "," << s.from.y << " -> " << s.to.x << "," << s.to.y
                                           << " in " << s.frames;
    }
}

// Grab to move: the world against the hand's tracked motion, turned by the
// yaw at the grab.
const char* const kDragScript = R"PY(
import json, sys
import numpy as np
d = json.loads(sys.argv[1])
a = d["yaw"]
R = np.array([[np.cos(a), -np.sin(a), 0], [np.sin(a), np.cos(a), 0], [0, 0, 1]])
want = np.array(d["world0"]) + R @ (np.array(d["grab"]) - np.array(d["now"]))
print(d["world"], want)
sys.exit(0 if np.linalg.norm(np.array(d["world"]) - want) < 1e-4 else 1)
)PY";

TEST_F(Locomotion, TheTriggerDragsTheWorldAndTheDragPassesToTheOtherHand)
{
    m_core->GetFlipMenu()->ToggleGrabMove();
    ASSERT_TRUE(m_core->GetFlipMenu()->GetIsGrabMoveEnabled());
    Pose(HAND_RIGHT, m_hand, FacingBack());
    m_world->SetAngle(0.5f);
    m_world->SetPosition(glm::vec3(0.3f, 0.2f, 0.0f));
    Steps(1);
    const auto check = [&](const glm::vec3& world0, const glm::vec3& grab, const glm::vec3& now) {
        const std::string json = "{\"yaw\":0.5,\"world0\":" + VectorText(world0) + ",\"grab\":" + VectorText(grab) +
                                 ",\"now\":" + VectorText(now) + ",\"world\":" + VectorText(m_world->GetPosition()) + "}";
        const OrvTest::ProcessResult result = OrvTest::RunPython(kDragScript, {json});
        EXPECT_EQ(result.exitCode, 0) << result.output;
    };
    const glm::vec3 left(-0.3f, 1.0f, -0.2f);
    // The left hand holds its trigger first; the right one takes the drag.
    Press(HAND_LEFT, QX::VR::BUTTON_TRIGGER, true);
    Steps(1);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Steps(1);
    ASSERT_TRUE(MovementComponent::IsDragging());
    ASSERT_TRUE(MovementComponent::GetDraggingHand());
    const glm::vec3 world0 = m_world->GetPosition();
    const glm::vec3 grab = m_vr->GetHand(HAND_RIGHT)->GetPosition();
    Pose(HAND_RIGHT, m_hand + glm::vec3(0.2f, -0.1f, 0.15f), FacingBack());
    Steps(2);
    check(world0, grab, m_vr->GetHand(HAND_RIGHT)->GetPosition());

    // The right hand lets go: the left one, still holding, drags on from
    // where it is.
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Steps(1);
    ASSERT_TRUE(MovementComponent::IsDragging());
    EXPECT_FALSE(MovementComponent::GetDraggingHand());
    const glm::vec3 world1 = m_world->GetPosition();
    const glm::vec3 grabLeft = m_vr->GetHand(HAND_LEFT)->GetPosition();
    Pose(HAND_RIGHT, m_hand, FacingBack());
    ASSERT_TRUE(m_vr->SetHandPose(HAND_LEFT, left + glm::vec3(-0.1f, 0.05f, 0.3f), FacingBack()));
    Steps(2);
    check(world1, grabLeft, m_vr->GetHand(HAND_LEFT)->GetPosition());

    // Both let go: the world stays; the switch off, the trigger drags nothing.
    Press(HAND_LEFT, QX::VR::BUTTON_TRIGGER, false);
    Steps(1);
    EXPECT_FALSE(MovementComponent::IsDragging());
    const glm::vec3 still = m_world->GetPosition();
    ASSERT_TRUE(m_vr->SetHandPose(HAND_LEFT, left, FacingBack()));
    Steps(2);
    EXPECT_EQ(m_world->GetPosition(), still);
    m_core->GetFlipMenu()->ToggleGrabMove();
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Steps(1);
    Pose(HAND_RIGHT, m_hand + glm::vec3(0.3f, 0.0f, 0.0f), FacingBack());
    Steps(2);
    EXPECT_EQ(m_world->GetPosition(), still);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Steps(1);
}
} // namespace

// The tutorial in the headset: the current step's hint hangs a metre before
// the head (the pivot less the head frame's z column, as numpy takes it from
// the runtime's head pose and the room's turn and place), its label reads like PIL's drawing of the same text, and a
// press of the teleport (grip and stick) ends the step that waits for it.
TEST_F(Locomotion, TheTutorialsHintFacesTheHeadAndATeleportEndsItsStep)
{
    Tutorial* tutorial = Tutorial::GetInstance();
    ASSERT_FALSE(tutorial->GetSteps().empty()) << "the shipped Tutorial.xml";
    m_world->SetAngle(0.4f);
    m_world->SetPosition(glm::vec3(0.5f, -1.0f, 0.2f));
    const glm::quat turned = glm::angleAxis(0.3f, glm::normalize(glm::vec3(0.2f, 1.0f, 0.1f)));
    ASSERT_TRUE(m_vr->SetHeadPose(m_head, turned));
    tutorial->Start();
    // Timed steps pass in long frames, up to the one a teleport ends.
    const auto waiting = [tutorial] {
        return tutorial->GetSteps()[static_cast<size_t>(tutorial->GetCurrentStep())].endEvent == "TeleportPress";
    };
    for (int i = 0; i < 20 && tutorial->IsActive() && !waiting(); ++i)
        Step(2.0f);
    ASSERT_TRUE(tutorial->IsActive());
    ASSERT_TRUE(waiting());
    const int step = tutorial->GetCurrentStep();
    const std::string text = tutorial->GetSteps()[static_cast<size_t>(step)].text;
    EXPECT_TRUE(tutorial->GetVar("NoObjectMover"));

    // The hint among the billboards of an update (the frame's drawing
    // empties them).
    Step(0.0305f);
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    tutorial->Update(0.0f);
    const GeometryRenderer::Billboard* hint = nullptr;
    for (const GeometryRenderer::Billboard& billboard : geometry->GetBillboards())
        if (billboard.textureParameters == glm::ivec4(900, 300, 450, 150))
            hint = &billboard;
    ASSERT_NE(hint, nullptr);
    const GeometryRenderer::Vertex& vertex = geometry->GetVertices()[static_cast<size_t>(hint->vertexIndex)];
    EXPECT_EQ(vertex.size, 0.0012f);
    EXPECT_EQ(vertex.color, glm::u8vec4(255, 255, 255, 255));
    // The runtime's pose, as the script set it.
    const glm::vec3 head = m_head;
    const glm::vec3 at = vertex.position;
    const glm::vec3 position = m_world->GetPosition();
    const std::string placed = OrvTest::RunPython(R"PY(
import json, sys
import numpy as np
d = json.loads(sys.argv[1])
x, y, z, w = d["q"]
R = np.array([[1 - 2*(y*y + z*z), 2*(x*y - z*w), 2*(x*z + y*w)],
              [2*(x*y + z*w), 1 - 2*(x*x + z*z), 2*(y*z - x*w)],
              [2*(x*z - y*w), 2*(y*z + x*w), 1 - 2*(x*x + y*y)]])
a = d["angle"]
Rz = np.array([[np.cos(a), -np.sin(a), 0], [np.sin(a), np.cos(a), 0], [0, 0, 1]])
# The runtime's y-up frame in the tracked space's z-up one.
M = np.array([[1, 0, 0], [0, 0, -1], [0, 1, 0]])
want = Rz @ (M @ np.array(d["head"])) + np.array(d["position"]) - Rz @ (M @ R[:, 2])
print("ok" if np.abs(want - np.array(d["at"])).max() < 1e-4 else "want %s got %s" % (want, d["at"]))
)PY",
                                                  {"{\"q\":[" + std::to_string(turned.x) + "," + std::to_string(turned.y) +
                                                   "," + std::to_string(turned.z) + "," + std::to_string(turned.w) +
                                                   "],\"angle\":0.4,\"head\":[" + NumbersText(&head.x, 3) +
                                                   "],\"position\":[" + NumbersText(&position.x, 3) + "],\"at\":[" +
                                                   NumbersText(&at.x, 3) + "]}"})
                                   .output;
    EXPECT_EQ(placed, "ok\n");

    // The label: white ink on grey, centred, shaped as PIL draws the text
    // with the same typeface.
    std::vector<uint8_t> texels(900 * 300 * 4);
    hint->texture->Bind(7);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    hint->texture->Unbind();
    const std::string folder = OrvTest::MakeScratchDir("tutorialhint");
    OrvTest::WriteFile(folder + "/hint.rgba", std::string(texels.begin(), texels.end()));
    const std::string shape = OrvTest::RunPython(R"PY(
import sys
import numpy as np
from PIL import Image, ImageDraw, ImageFont
rgba = np.fromfile(sys.argv[1], np.uint8).reshape(300, 900, 4)
ink = rgba[:, :, 0] > 200
ys, xs = np.nonzero(ink)
if len(xs) < 50:
    print("no ink"); sys.exit()
ours = (xs.max() - xs.min() + 1) / (ys.max() - ys.min() + 1)
centre = ((xs.max() + xs.min()) / 2 / 900, (ys.max() + ys.min()) / 2 / 300)
font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 100)
left, top, right, bottom = ImageDraw.Draw(Image.new("L", (1, 1))).textbbox((0, 0), sys.argv[2], font=font)
pil = (right - left) / (bottom - top)
ground = np.median(rgba[ink == False][:, 0])
print("ok" if abs(ours / pil - 1) < 0.15 and abs(centre[0] - 0.5) < 0.05 and abs(centre[1] - 0.5) < 0.1
      and 60 < ground < 140 else "ours %.2f pil %.2f centre %.2f %.2f ground %d" % (ours, pil, centre[0], centre[1], ground))
)PY",
                                                 {folder + "/hint.rgba", text})
                                  .output;
    EXPECT_EQ(shape, "ok\n");

    // The teleport's press ends this step, its release the next.
    Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, true);
    Stick(HAND_RIGHT, 0.0f, 1.0f);
    Steps(3);
    ASSERT_TRUE(Teleport()->IsAiming());
    EXPECT_EQ(tutorial->GetCurrentStep(), step + 1);
    Stick(HAND_RIGHT, 0.0f, 0.0f);
    Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, false);
    Steps(3);
    EXPECT_EQ(tutorial->GetSteps()[static_cast<size_t>(step + 1)].endEvent, "TeleportUnpress");
    EXPECT_EQ(tutorial->GetCurrentStep(), step + 2);
    tutorial->OnEvent(tutorial->GetSteps()[static_cast<size_t>(step + 2)].endEvent);
    for (int i = 0; i < 10 && tutorial->IsActive(); ++i)
        Step(2.0f);
    EXPECT_FALSE(tutorial->IsActive());
}
