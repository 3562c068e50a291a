// Confetti bursts without OpenGL: particle positions after several updates
// against numpy, whose offsets come from glibc's rand through ctypes with the
// same seed; which particles are drawn, and when a burst is over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/colorhelpers/colorhelpers.h"
#include "geometryrenderer/confettiburst.h"
#include "geometryrenderer/geometryrenderer.h"

namespace
{
// "SEED OX OY OZ DX DY DZ DT..." -> per update "u K DONE" and per drawn
// particle "p K J X Y Z", float32 arithmetic as the burst does it.
const char* const kBurstScript = R"(
import ctypes, sys
import numpy as np
f = np.float32
libc = ctypes.CDLL('libc.so.6')
seed = int(sys.argv[1])
origin = np.array([float(v) for v in sys.argv[2:5]], dtype=f)
direction = np.array([float(v) for v in sys.argv[5:8]], dtype=np.float64)
direction = (direction / np.linalg.norm(direction)).astype(f)
steps = [f(v) for v in sys.argv[8:]]
libc.srand(seed)
offsets = np.zeros((20, 3), dtype=f)
for j in range(20):
    for axis in range(3):
        r = libc.rand() % 32768
        offsets[j, axis] = f(r) * f(32769.0 / 2**31) - f(0.25)
offsets[19, 2] = f(0.25)
age = f(0)
for k, dt in enumerate(steps):
    age = f(age + f(0.1) * dt)
    t = f(f(0.2) * age)
    s = f(np.power(f(100), f(f(1) - f(2) * age)) + f(10))
    last = None
    for j in range(20):
        v = (offsets[j] + direction) * s
        step = f(f(5) * t)
        p = np.array([origin[0] + step * v[0], origin[1] + step * v[1],
                      origin[2] + step * v[2] - f(735) * t * t], dtype=f)
        if p[2] > f(-0.5):
            print('p %d %d %.9g %.9g %.9g' % (k, j, p[0], p[1], p[2]))
        last = p[2]
    print('u %d %d' % (k, 0 if last > f(-0.5) else 1))
)";

// Holds the script's printout. An update in which no particle is drawn has no entry in particles,
// while done gets one element per update, so a lookup in particles must allow for a missing key.
struct Drawn
{
    std::map<int, std::map<int, glm::vec3>> particles; // update -> particle -> position
    std::vector<bool> done;
};

// Runs the script in a process of its own, so its srand and rand calls leave this process's
// sequence alone. The direction goes over as given and the script divides it by its length: (0, 0,
// 2) becomes (0, 0, 1).
Drawn ExpectedBurst(unsigned seed, const glm::vec3& origin, const glm::vec3& direction, const std::vector<float>& steps)
{
    std::vector<std::string> args = {std::to_string(seed)};
    // std::to_string writes six decimals, enough for the values used here, such as 2.02 or -0.25;
    // a finer value would reach the script rounded.
    for (int i = 0; i < 3; ++i)
        args.push_back(std::to_string(origin[i]));
    for (int i = 0; i < 3; ++i)
        args.push_back(std::to_string(direction[i]));
    for (float dt : steps)
        args.push_back(std::to_string(dt));
    const OrvTest::ProcessResult result = OrvTest::RunPython(kBurstScript, args);
    // ASSERT_EQ needs a function returning void, so a failing script is recorded here and parsing
    // still goes on.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    Drawn drawn;
    for (const std::string& line : OrvTest::SplitLines(result.output))
    {
        std::istringstream in(line);
        std::string kind;
        int k = 0;
        in >> kind >> k;
        if (kind == "p")
        {
            int j = 0;
            glm::vec3 p;
            in >> j >> p.x >> p.y >> p.z;
            drawn.particles[k][j] = p;
        }
        else
        {
            int done = 0;
            in >> done;
            // Appended without looking at k, which works because the script prints its "u" lines
            // in update order.
            drawn.done.push_back(done != 0);
        }
    }
    return drawn;
}
} // namespace

// In the first case the second update (dt 0.5) brings age to 0.05 and t to 0.01. The scale is then
// 100^0.9 + 10, about 73.1, and a particle without offset rises 0.05 * 73.1 - 735 * 0.0001, about
// 3.58. At the last update age is 1.95 and the falling term, about 112, outweighs the rise.
TEST(ConfettiBurst, ParticlesFollowTheirPathsUntilTheBurstIsOver)
{
    struct Case
    {
        unsigned seed;
        glm::vec3 origin;
        glm::vec3 direction;
        std::vector<float> steps;
    };
    const Case cases[] = {
        // Straight up from the floor of the room (an unnormalised direction).
        {7, glm::vec3(-2.0f, 2.02f, 0.0f), glm::vec3(0.0f, 0.0f, 2.0f), {0.0f, 0.5f, 1.0f, 2.0f, 3.0f, 5.0f, 8.0f}},
        // Sideways and down from a raised hand: particles reach the floor and
        // vanish one by one.
        {12345, glm::vec3(0.5f, -1.0f, 1.25f), glm::vec3(1.0f, 0.5f, -0.25f), {0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f}},
    };
    bool sawPartial = false;
    for (const Case& c : cases)
    {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        // Seeded right before the burst is built, so that its random numbers start where the
        // script's 60 (20 particles, 3 axes) start. A rand call in between would shift the
        // offsets.
        std::srand(c.seed);
        ConfettiBurst burst(c.origin, c.direction);
        const Drawn expected = ExpectedBurst(c.seed, c.origin, c.direction, c.steps);
        ASSERT_EQ(expected.done.size(), c.steps.size());
        GeometryRenderer renderer(0);
        for (size_t k = 0; k < c.steps.size(); ++k)
        {
            SCOPED_TRACE("update " + std::to_string(k));
            // The renderer is not cleared between updates, so this update's vertices begin where
            // the previous ones ended.
            const size_t first = renderer.GetVertices().size();
            const bool done = burst.Update(renderer, c.steps[k]);
            EXPECT_EQ(done, expected.done[k]);
            const auto found = expected.particles.find(static_cast<int>(k));
            const std::map<int, glm::vec3> particles =
                found == expected.particles.end() ? std::map<int, glm::vec3>() : found->second;
            // Has to stop the test on a mismatch, because the loop below reads one vertex per
            // expected particle.
            ASSERT_EQ(renderer.GetVertices().size() - first, particles.size());
            sawPartial = sawPartial || (!particles.empty() && particles.size() < 20);
            // The map runs through particle numbers in rising order and fallen particles leave no
            // gap: if 0 and 2 are drawn, they are vertices first and first + 1.
            size_t i = first;
            for (const auto& particle : particles)
            {
                const GeometryRenderer::Vertex& v = renderer.GetVertices()[i++];
                for (int axis = 0; axis < 3; ++axis)
                    EXPECT_NEAR(v.position[axis], particle.second[axis], 2e-4) << "particle " << particle.first;
                EXPECT_EQ(v.size, 0.005f);
                // The colour goes by the particle's number, not by its place among the drawn ones,
                // so it must not change when others vanish.
                const glm::ivec3 color(GetVec3Color(particle.first));
                EXPECT_EQ(v.color, glm::u8vec4(color.r, color.g, color.b, 255)) << "particle " << particle.first;
            }
            // Every update closes its particles as points.
            EXPECT_EQ(renderer.GetPoints().size(), renderer.GetVertices().size());
        }
        EXPECT_TRUE(expected.done.back()) << "the steps should reach the end of the burst";
    }
    EXPECT_TRUE(sawPartial) << "the steps should show particles that fell below the floor";
}

TEST(ConfettiBurst, AFreshBurstDrawsEveryParticleAtItsOrigin)
{
    std::srand(3);
    ConfettiBurst burst(glm::vec3(1.0f, 2.0f, 0.5f), glm::vec3(0.0f, 1.0f, 0.0f));
    GeometryRenderer renderer(0);
    EXPECT_FALSE(burst.Update(renderer, 0.0f));
    ASSERT_EQ(renderer.GetVertices().size(), 20u);
    // At age 0 the offsets are multiplied by 0, so exact equality holds whatever the seed gave.
    for (const GeometryRenderer::Vertex& v : renderer.GetVertices())
        EXPECT_EQ(v.position, glm::vec3(1.0f, 2.0f, 0.5f));
    // Started below the floor, it is over at once and draws nothing.
    ConfettiBurst low(glm::vec3(0.0f, 0.0f, -0.5f), glm::vec3(0.0f, 0.0f, 1.0f));
    GeometryRenderer other(0);
    // The height must be strictly greater than -0.5 for a particle to be drawn, so a start at
    // exactly -0.5 already counts as fallen.
    EXPECT_TRUE(low.Update(other, 0.0f));
    EXPECT_TRUE(other.GetVertices().empty());
}
