// Tracked-device objects: pose smoothing against scipy's Slerp and a numpy
// lerp, the settings that copy poses, the pointer, and the conversion of
// runtime (y-up) poses into the z-up world.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "qxframework/qxvr/vrcontroller.h"
#include "vrtestsupport.h"

using VRTest::ExpectNear;

namespace
{
class ControllerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { VRTest::MountResources(); }
    void TearDown() override { ConfigManager::ResetVariable("controllerSmoothing"); }
};

// Replays the targets in numpy and scipy: position moves a quarter of the
// way, rotation follows Slerp by a quarter, or a plain lerp of the
// quaternions when they nearly agree; the first update jumps.
const char* const k_smoothingCheck = R"PY(
import sys
import numpy as np
from scipy.spatial.transform import Rotation, Slerp

a = 0.25
rows = np.loadtxt(sys.argv[1], ndmin=2)
pos = None
rot = None
worst = 0.0
for row in rows:
    p = row[0:3]
    target = Rotation.from_matrix(row[3:12].reshape(3, 3, order="F"))
    if pos is None:
        pos, rot = p.copy(), target
    else:
        pos = pos + (p - pos) * a
        q0 = rot.as_quat()
        q1 = target.as_quat()
        if np.dot(q0, q1) < 0:
            q1 = -q1
        if np.dot(q0, q1) > 0.9999999:
            rot = Rotation.from_quat(q0 * (1 - a) + q1 * a)
        else:
            rot = Slerp([0, 1], Rotation.from_quat([q0, q1]))([a])[0]
    got_p = row[12:15]
    got_m = row[15:24].reshape(3, 3, order="F")
    worst = max(worst, np.abs(got_p - pos).max(), np.abs(got_m - rot.as_matrix()).max())
print("largest difference", worst)
sys.exit(0 if worst < 5e-5 else 1)
)PY";
} // namespace

TEST_F(ControllerTest, SmoothingFollowsSlerpAndLerpAndJumpsFirst)
{
    ConfigManager::SetFloatVariable("controllerSmoothing", 4.0f);
    ScriptedController controller("left_controller", 1);
    struct Target
    {
        glm::vec3 position;
        float degrees;
        glm::vec3 axis;
    };
    // Large turns, a turn the long way round (negative dot), and repeats
    // that leave the rotation nearly where it is.
    const Target targets[] = {
        {{1.0f, 2.0f, 3.0f}, 30.0f, {0.0f, 0.0f, 1.0f}},   {{2.0f, 0.5f, 1.0f}, 120.0f, {1.0f, 1.0f, 0.0f}},
        {{-1.0f, 3.0f, 0.5f}, -170.0f, {0.0f, 1.0f, 0.0f}}, {{-1.0f, 3.0f, 0.5f}, 190.0f, {0.0f, 1.0f, 0.0f}},
        {{0.3f, 0.2f, 0.1f}, 45.0f, {1.0f, 0.0f, 0.0f}},    {{0.3f, 0.2f, 0.1f}, 45.0f, {1.0f, 0.0f, 0.0f}},
        {{0.3f, 0.2f, 0.1f}, 45.0f, {1.0f, 0.0f, 0.0f}},    {{5.0f, -4.0f, 2.0f}, 300.0f, {0.2f, -0.5f, 1.0f}},
    };
    std::ostringstream rows;
    rows.precision(9);
    bool first = true;
    for (const Target& target : targets)
    {
        const glm::mat4 rotation =
            glm::rotate(glm::mat4(1.0f), glm::radians(target.degrees), glm::normalize(target.axis));
        controller.SetPosition(target.position);
        controller.SetOrientation(rotation);
        if (first)
        {
            EXPECT_EQ(controller.GetPosition(), target.position);
            first = false;
        }
        const glm::vec3 p = controller.GetPosition();
        const glm::mat4 m = controller.GetOrientation();
        EXPECT_EQ(m[3], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        VRTest::AppendRow(rows, target.position);
        VRTest::AppendRow(rows, rotation, 3);
        VRTest::AppendRow(rows, p);
        VRTest::AppendRow(rows, m, 3);
        rows << '\n';
    }
    VRTest::ExpectPythonAccepts(k_smoothingCheck, rows.str(), "smoothing");
}

TEST_F(ControllerTest, SmoothingOfOneOrLessCopiesThePose)
{
    // 0 is the shipped default; 1 / 0 must not turn poses into NaN.
    for (float smoothing : {1.0f, 0.0f, 0.5f, -3.0f})
    {
        SCOPED_TRACE(smoothing);
        ConfigManager::SetFloatVariable("controllerSmoothing", smoothing);
        ScriptedController controller("right_controller", 2);
        const glm::mat4 first = glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0.0f, 0.0f, 1.0f));
        const glm::mat4 second = glm::rotate(glm::mat4(1.0f), -2.1f, glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f)));
        controller.SetPosition(glm::vec3(1.0f, 2.0f, 3.0f));
        controller.SetOrientation(first);
        controller.SetPosition(glm::vec3(-4.0f, 0.5f, 9.0f));
        controller.SetOrientation(second);
        EXPECT_EQ(controller.GetPosition(), glm::vec3(-4.0f, 0.5f, 9.0f));
        EXPECT_EQ(controller.GetOrientation(), second);
    }
    ConfigManager::ResetVariable("controllerSmoothing");
    EXPECT_EQ(ConfigManager::GetFloatVariable("controllerSmoothing"), 0.0f);
    EXPECT_EQ(QX::VR::IController::SmoothingFactor(), 1.0f);
}

TEST_F(ControllerTest, PointerLeavesTiltedAndOffset)
{
    ScriptedController controller("left_controller", 1);
    // At the origin, unrotated.
    ExpectNear(controller.GetPointerOrigin(),
               glm::vec3(0.0f, -0.03804136f * 0.8660254f + 0.07037652f * 0.5f,
                         0.03804136f * 0.5f + 0.07037652f * 0.8660254f),
               1e-7f);
    ExpectNear(controller.GetPointerOrigin(), glm::vec3(0.0f, 0.0022435f, 0.0799685f), 1e-6f);
    EXPECT_EQ(controller.GetPointerOrientation()[3], glm::vec4(0.0f));
    EXPECT_NEAR(controller.GetPointerOrientation()[1][1], 0.8660254f, 1e-7f);
    EXPECT_NEAR(controller.GetPointerOrientation()[1][2], -0.5f, 1e-7f);

    // Turned a quarter about z and moved: (x, y, z) -> (-y, x, z), then the
    // position is added.
    ConfigManager::SetFloatVariable("controllerSmoothing", 1.0f);
    controller.SetPosition(glm::vec3(1.0f, 2.0f, 3.0f));
    controller.SetOrientation(glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0.0f, 0.0f, 1.0f)));
    ExpectNear(controller.GetPointerOrigin(), glm::vec3(1.0f - 0.0022435f, 2.0f, 3.0799685f), 1e-6f);
    EXPECT_EQ(controller.GetPointerOrientation()[3], glm::vec4(0.0f));
}

TEST_F(ControllerTest, RuntimePosesLandZUp)
{
    const glm::mat4& c = QX::VR::k_runtimeToWorld;
    EXPECT_EQ(c[0], glm::vec4(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(c[1], glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
    EXPECT_EQ(c[2], glm::vec4(0.0f, -1.0f, 0.0f, 0.0f));
    EXPECT_EQ(c[3], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));

    // A runtime head 1.6 m up and half a metre ahead (runtime -z), looking
    // ahead: in the world it stands 1.6 m up (z) and ahead along +y, its
    // up axis along z and its view (runtime -z) along +y.
    const glm::mat4 runtime = glm::translate(glm::mat4(1.0f), glm::vec3(0.2f, 1.6f, -0.5f));
    const glm::mat4 world = QX::VR::RuntimePoseToWorld(runtime);
    ExpectNear(glm::vec3(world[3]), glm::vec3(0.2f, 0.5f, 1.6f), 1e-6f);
    ExpectNear(glm::vec3(world[1]), glm::vec3(0.0f, 0.0f, 1.0f), 1e-6f);
    ExpectNear(-glm::vec3(world[2]), glm::vec3(0.0f, 1.0f, 0.0f), 1e-6f);
}
