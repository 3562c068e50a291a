// The confetti effect and the scene geometry in a running engine: the ring
// of bursts, the stream from a source placed by the VR world transform, the
// end of bursts, and the frame loop's share (the sync's text sent, the
// renderer cleared after drawing, the bursts advanced).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "common/testsupport.h"
#include "engine/confettimanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "qxframework/qxscene/transformnode.h"
#include "qxframework/qxscene/vrworldtransform.h"

namespace
{
class ConfettiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        driver = EngineTest::StartWithWindow();
        ASSERT_TRUE(driver);
        core = driver->GetApp()->GetCore();
        confetti = core->GetConfettiManager();
        renderer = core->GetGeometryRenderer();
        ASSERT_NE(confetti, nullptr);
        ASSERT_NE(renderer, nullptr);
    }
    void TearDown() override { driver.reset(); }

    std::unique_ptr<ExecutionDriver> driver;
    Core* core = nullptr;
    ConfettiManager* confetti = nullptr;
    GeometryRenderer* renderer = nullptr;
};
} // namespace

TEST_F(ConfettiTest, TheRingShootsTwoBurstsFromEachBorderCell)
{
    // Nothing live: an update draws and changes nothing.
    confetti->Update(0.1f);
    EXPECT_TRUE(renderer->GetVertices().empty());
    EXPECT_TRUE(renderer->GetPoints().empty());

    confetti->ShootConfetti();
    EXPECT_EQ(confetti->GetBurstCount(), 48u);
    // Each burst is drawn at once: 20 particles at its cell.
    ASSERT_EQ(renderer->GetVertices().size(), 960u);
    EXPECT_EQ(renderer->GetPoints().size(), 960u);
    std::ostringstream cells;
    cells.precision(9);
    std::multiset<std::pair<float, float>> seen;
    for (const GeometryRenderer::Vertex& v : renderer->GetVertices())
    {
        EXPECT_EQ(v.position.z, 0.0f);
        seen.insert({v.position.x, v.position.y});
    }
    for (auto it = seen.begin(); it != seen.end(); it = seen.upper_bound(*it))
        cells << it->first << ' ' << it->second << ' ' << seen.count(*it) << '\n';
    const std::string path = OrvTest::ScratchRoot() + "/cells.txt";
    OrvTest::WriteFile(path, cells.str());
    const OrvTest::ProcessResult checked = OrvTest::RunPython(R"(
import sys
import numpy as np
seen = np.loadtxt(sys.argv[1]).reshape(-1, 3)
expected = np.array([[i * 0.6666667 - 2, j * 0.67 - 2] for i in range(7) for j in range(7)
                     if i in (0, 6) or j in (0, 6)], dtype=np.float32)
problems = []
if len(seen) != 24 or np.any(seen[:, 2] != 40):
    problems.append('cells %s' % seen)
else:
    order = np.lexsort((seen[:, 1], seen[:, 0])); seen = seen[order]
    expected = expected[np.lexsort((expected[:, 1], expected[:, 0]))]
    if np.abs(seen[:, :2] - expected).max() > 1e-6:
        problems.append('cells at %s, expected %s' % (seen[:, :2], expected))
print('; '.join(problems) or '24 cells of 40 particles')
sys.exit(1 if problems else 0)
)",
                                                              {path});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;

    // The bursts fly, fall and go; all of the ring together.
    int updates = 0;
    size_t drawn = 0;
    do
    {
        renderer->Clear(false);
        confetti->Update(1.0f);
        drawn = renderer->GetVertices().size();
        ++updates;
    } while (confetti->GetBurstCount() == 48u && updates < 100);
    EXPECT_EQ(confetti->GetBurstCount(), 0u);
    EXPECT_GT(updates, 2);
    EXPECT_EQ(drawn, 0u);
}

TEST_F(ConfettiTest, ASourceStreamsBurstsAlongItsForwardDirection)
{
    QX::VRWorldTransform* world = core->GetVRWorldTransform();
    world->SetAngle(0.5f);
    world->SetPosition(glm::vec3(1.0f, 2.0f, 0.25f));
    auto source = std::make_shared<QX::TransformNode>();
    // Turned so that its -Z axis points along tracked-space +x and up.
    source->localMatrix = glm::mat4(glm::vec4(0.0f, 1.0f, 0.0f, 0.0f), glm::vec4(0.6f, 0.0f, -0.8f, 0.0f),
                                    glm::vec4(-0.8f, 0.0f, -0.6f, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    source->localPosition = glm::vec3(0.3f, -0.2f, 1.1f);
    confetti->SetSource(source);
    EXPECT_EQ(confetti->GetSource(), source);

    std::srand(99);
    renderer->Clear(false);
    confetti->Update(0.5f);
    EXPECT_EQ(confetti->GetBurstCount(), 1u);
    // Drawn at its origin when launched, then advanced by the frame time.
    ASSERT_EQ(renderer->GetPoints().size(), 40u);
    std::ostringstream positions;
    positions.precision(9);
    for (const GeometryRenderer::Vertex& v : renderer->GetVertices())
        positions << v.position.x << ' ' << v.position.y << ' ' << v.position.z << '\n';
    const std::string path = OrvTest::ScratchRoot() + "/stream.txt";
    OrvTest::WriteFile(path, positions.str());
    const OrvTest::ProcessResult checked = OrvTest::RunPython(R"(
import ctypes, sys
import numpy as np
f = np.float32
seen = np.loadtxt(sys.argv[1])
a = 0.5
R = np.array([[np.cos(a), -np.sin(a), 0], [np.sin(a), np.cos(a), 0], [0, 0, 1]])
origin = R @ np.array([0.3, -0.2, 1.1]) + np.array([1.0, 2.0, 0.25])
forward = -(R @ np.array([-0.8, 0.0, -0.6]))
libc = ctypes.CDLL('libc.so.6'); libc.srand(99)
offsets = np.array([[f(libc.rand() % 32768) * f(32769 / 2**31) - f(0.25) for _ in range(3)] for _ in range(20)])
offsets[19, 2] = 0.25
age = 0.1 * 0.5; t = 0.2 * age; s = 100 ** (1 - 2 * age) + 10
moved = origin + 5 * t * (offsets + forward) * s - np.array([0, 0, 735 * t * t])
problems = []
if np.abs(seen[:20] - origin).max() > 1e-5:
    problems.append('launched at %s, expected %s' % (seen[0], origin))
if np.abs(seen[20:] - moved).max() > 1e-4:
    problems.append('particles at %s, expected %s' % (seen[20:23], moved[:3]))
print('; '.join(problems) or 'from %s along %s' % (origin, forward))
sys.exit(1 if problems else 0)
)",
                                                              {path});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;

    // One more burst every frame while the source is set; none after.
    confetti->Update(0.01f);
    EXPECT_EQ(confetti->GetBurstCount(), 2u);
    confetti->SetSource(nullptr);
    confetti->Update(0.01f);
    EXPECT_EQ(confetti->GetBurstCount(), 2u);
    // Nor once its owner has dropped the node: the manager keeps none alive.
    confetti->SetSource(source);
    source.reset();
    EXPECT_EQ(confetti->GetSource(), nullptr);
    const size_t launched = confetti->GetLaunchCount();
    confetti->Update(0.01f);
    EXPECT_EQ(confetti->GetLaunchCount(), launched);
}

TEST_F(ConfettiTest, TheFrameLoopSendsDrawsAndClearsTheSceneGeometry)
{
    UserGeometrySync* sync = core->GetUserGeometrySync();
    // A first frame takes up the time since start-up, which on a busy
    // machine is long enough for bursts to fall to the floor; so may the
    // first frame's drawing, which the second frame takes as its time step:
    // the clock is set back to 50 ms after the first frame began.
    driver->BringForeground();
    const double firstFrame = glfwGetTime();
    driver->Update();
    renderer->AddVertex(glm::vec3(0.0f), 0.01f, glm::ivec4(255));
    renderer->AddVertex(glm::vec3(1.0f), 0.01f, glm::ivec4(255));
    sync->AddLineStrip();
    renderer->EndLineStrip();
    confetti->ShootConfetti();
    ASSERT_FALSE(sync->GetText().empty());

    driver->BringForeground();
    glfwSetTime(firstFrame + 0.05);
    driver->Update();
    // The text went out with the frame; drawing emptied the frame's geometry.
    EXPECT_EQ(sync->GetText(), "");
    EXPECT_TRUE(renderer->GetVertices().empty());
    EXPECT_TRUE(renderer->GetGlowLines().empty());
    EXPECT_EQ(renderer->GetVertexMark(), 0u);
    // The bursts live on and are drawn again by the next frame's update.
    EXPECT_EQ(confetti->GetBurstCount(), 48u);
}
