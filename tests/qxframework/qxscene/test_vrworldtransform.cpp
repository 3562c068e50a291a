/*
 * Checks a transform that turns points about z and then moves them by a position, along with the
 * device matrix, head and anchor seen through it. Setters act at once, while the Animate calls
 * give a target that Update approaches over 0.1 seconds, with one clock shared by the move and the
 * turn. The tests drive time themselves by passing frame lengths in seconds, and allow a small
 * tolerance where turning or blending rounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "qxframework/qxscene/vrworldtransform.h"

using QX::VRWorldTransform;

namespace
{
const float k_pi = 3.14159265358979f;

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// glm indexes columns first, so actual[3] is the translation.
void ExpectNear(const glm::mat4& actual, const glm::mat4& expected)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], 1e-5f) << "column " << c << " row " << r;
}
} // namespace

TEST(VRWorldTransform, StartsAtTheOrigin)
{
    VRWorldTransform t;
    EXPECT_EQ(t.GetAngle(), 0.0f);
    EXPECT_EQ(t.GetPosition(), glm::vec3(0.0f));
    EXPECT_EQ(t.GetDeviceMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(t.GetAnchor(), glm::vec3(0.0f));
    EXPECT_EQ(t.GetHeadInWorld(), glm::vec3(0.0f));
    EXPECT_EQ(t.LocalToWorld(glm::vec3(1, 2, 3)), glm::vec3(1, 2, 3));
    t.Update(1.0f); // nothing to animate
    EXPECT_EQ(t.GetPosition(), glm::vec3(0.0f));
}

TEST(VRWorldTransform, TurnThenTranslate)
{
    VRWorldTransform t;
    const glm::vec3 position(2, -3, 0.5f);
    t.SetAngle(k_pi / 2);
    t.SetPosition(position);
    // The turn comes first: (1, 0, 0) becomes (0, 1, 0) and lands at (2, -2, 0.5). Moving first
    // would give (3, 3, 0.5). The inverse has to undo the two in reverse order.
    ExpectNear(t.LocalToWorld(glm::vec3(1, 0, 0)), position + glm::vec3(0, 1, 0));
    ExpectNear(t.WorldToLocal(position + glm::vec3(0, 1, 0)), glm::vec3(1, 0, 0));
    ExpectNear(t.LocalToWorld(glm::vec3(0, 0, 4)), position + glm::vec3(0, 0, 4)); // z is the turning axis

    t.SetAnchor(glm::vec3(0, 2, 0));
    t.SetHead(glm::vec3(1, 1, 1.7f));
    ExpectNear(t.GetAnchorInWorld(), position + glm::vec3(-2, 0, 0));
    ExpectNear(t.GetHeadInWorld(), position + glm::vec3(-1, 1, 1.7f));

    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), k_pi / 2, glm::vec3(0, 0, 1));
    const glm::mat4 device = glm::translate(glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(1, 0, 0)), glm::vec3(0, 1, 2));
    t.SetDeviceMatrix(device);
    EXPECT_EQ(t.GetDeviceMatrix(), device);
    ExpectNear(t.GetRotatedDeviceMatrix(), turn * device);
    ExpectNear(t.RotateToWorld(device), turn * device);
    ExpectNear(t.RotateToLocal(t.RotateToWorld(device)), device);
    // The offset is treated as a local point, turned and moved to position + (0, 1, 0); the
    // device's own translation is turned and added on top.
    const glm::mat4 placed = t.PlaceInWorld(device, glm::vec3(1, 0, 0));
    ExpectNear(glm::vec3(placed[3]), position + glm::vec3(0, 1, 0) + glm::vec3((turn * device)[3]));
    ExpectNear(glm::mat4(glm::mat3(placed)), glm::mat4(glm::mat3(turn * device)));
}

// Positions after each frame of an animated move from (0, 0, 0) to (10, 0, 0).
TEST(VRWorldTransform, MoveTransitions)
{
    struct Case
    {
        const char* name;
        std::vector<float> frames;
        // May be shorter than frames; when it is empty, the final position is checked instead, and
        // exactly.
        std::vector<float> x; // after each frame
        bool ends;
    };
    const std::vector<Case> cases = {
        {"half then past the end", {0.05f, 0.06f, 0.05f}, {5, 10, 10}, true},
        {"one long frame", {0.25f}, {10}, true},
        {"exactly the transition time", {0.1f}, {10}, true},
        // Frames shorter than a millisecond still advance the move.
        {"0.9 ms", {0.0009f}, {0.09f}, false},
        {"2000 frames per second", std::vector<float>(200, 0.0005f), {}, true},
    };
    for (const Case& c : cases)
    {
        VRWorldTransform t;
        t.AnimatePositionTo(glm::vec3(10, 0, 0));
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            t.Update(c.frames[i]);
            if (i < c.x.size())
                ExpectNear(t.GetPosition(), glm::vec3(c.x[i], 0, 0), 1e-4f);
        }
        if (c.x.empty())
        {
            EXPECT_EQ(t.GetPosition(), glm::vec3(10, 0, 0)) << c.name;
        }
        // A position set now stays only once the move has ended.
        t.SetPosition(glm::vec3(1, 2, 3));
        // A frame of no length shows whether the move is still running: a running move writes its
        // blended position over the one just set, an ended one leaves it.
        t.Update(0.0f);
        EXPECT_EQ(t.GetPosition() == glm::vec3(1, 2, 3), c.ends) << c.name;
    }

    // 1000 frames per second: a tenth of the way per ten frames.
    VRWorldTransform t;
    t.AnimatePositionTo(glm::vec3(10, 0, 0));
    for (int i = 0; i < 10; ++i)
        t.Update(0.001f);
    ExpectNear(t.GetPosition(), glm::vec3(1, 0, 0), 1e-4f);
}

TEST(VRWorldTransform, TurnTransitions)
{
    struct Case
    {
        const char* name;
        float start, target;
        std::vector<float> frames;
        std::vector<float> angles; // after each frame
    };
    // The blend runs in a straight line between the two directions, not along the arc, so the
    // angle is half done at half time but out of step elsewhere: a quarter turn at a quarter of
    // the time stands near 18 degrees, not 22.5. The target 3 * pi / 2 is the same direction as
    // -pi / 2, hence the negative angles.
    const std::vector<Case> cases = {
        {"three quarter turn goes the short way", 0, 3 * k_pi / 2, {0.05f, 0.05f}, {-k_pi / 4, -k_pi / 2}},
        {"quarter turn, halfway", 0, k_pi / 2, {0.05f, 0.1f}, {k_pi / 4, k_pi / 2}},
        {"target normalised", k_pi / 4, 2 * k_pi + k_pi / 4 + 0.5f, {0.2f}, {k_pi / 4 + 0.5f}},
        {"across the half turn", 3, -3, {0.05f, 0.05f}, {k_pi, -3}},
    };
    for (const Case& c : cases)
    {
        VRWorldTransform t;
        t.SetAngle(c.start);
        t.AnimateAngleTo(c.target);
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            t.Update(c.frames[i]);
            const float expected = c.angles[i];
            // pi and -pi are the same direction.
            const float difference = std::remainder(t.GetAngle() - expected, 2 * k_pi);
            EXPECT_NEAR(difference, 0.0f, 1e-5f) << c.name << ", frame " << i << ": " << t.GetAngle();
            EXPECT_GE(t.GetAngle(), -k_pi - 1e-6f);
            EXPECT_LE(t.GetAngle(), k_pi + 1e-6f);
            // The matrices follow the angle.
            ExpectNear(t.LocalToWorld(glm::vec3(1, 0, 0)), glm::vec3(std::cos(expected), std::sin(expected), 0));
        }
    }

    // A half turn: the direction passes through the centre, so the angle keeps
    // its start for the first half and is a half turn for the second.
    VRWorldTransform t;
    t.AnimateAngleTo(k_pi);
    // At 0.4 of the way the x component is 1 - 2 * 0.4 = 0.2, still pointing forwards; at 0.6 it
    // is -0.2, which is the half turn.
    t.Update(0.04f);
    EXPECT_NEAR(t.GetAngle(), 0.0f, 1e-5f);
    t.Update(0.02f);
    EXPECT_NEAR(std::fabs(t.GetAngle()), k_pi, 1e-5f);
    t.Update(0.05f);
    EXPECT_NEAR(std::fabs(t.GetAngle()), k_pi, 1e-5f);
}

TEST(VRWorldTransform, SharedClockStopAndOverrides)
{
    // Starting a turn halfway through a move restarts the move's clock.
    VRWorldTransform t;
    t.AnimatePositionTo(glm::vec3(10, 0, 0));
    t.Update(0.05f);
    t.AnimateAngleTo(k_pi / 2);
    t.Update(0.05f);
    // The move keeps its start at 0, so half of the restarted time gives 5 again. Continuing the
    // old clock would give 10, starting anew from 5 would give 7.5.
    ExpectNear(t.GetPosition(), glm::vec3(5, 0, 0), 1e-4f);
    EXPECT_NEAR(t.GetAngle(), k_pi / 4, 1e-5f);
    t.Update(0.05f);
    ExpectNear(t.GetPosition(), glm::vec3(10, 0, 0));
    EXPECT_NEAR(t.GetAngle(), k_pi / 2, 1e-5f);

    // A value set during a transition is overwritten by the next frame.
    VRWorldTransform u;
    u.AnimatePositionTo(glm::vec3(0, 10, 0));
    u.Update(0.02f);
    u.SetPosition(glm::vec3(7, 7, 7));
    u.Update(0.03f);
    // 0.02 + 0.03 is half the time, so y is 5: the value set in between does not become a new
    // start.
    ExpectNear(u.GetPosition(), glm::vec3(0, 5, 0), 1e-4f);

    // StopAnimation leaves both where they are.
    u.AnimateAngleTo(1.0f);
    u.Update(0.05f);
    u.StopAnimation();
    const glm::vec3 position = u.GetPosition();
    const float angle = u.GetAngle();
    // Without the stop this frame would finish both, at y = 10 and an angle of 1.
    u.Update(0.05f);
    EXPECT_EQ(u.GetPosition(), position);
    EXPECT_EQ(u.GetAngle(), angle);
}
