/*
 * Checks how points and cuboids take apart a model matrix, decide whether a query point is in
 * range, and keep callbacks and transforms. Exact rules are tested with fixed cases; the cuboid's
 * matrix and distance results are compared with numpy, which gets the same inputs as text through
 * Numbers and prints one line per input. RandomMatrix draws from seeded generators, so a run
 * repeats its samples. The two types differ: a point keeps scale inside its rotation columns and
 * obeys m_enabled, while a cuboid stores one scale apart and ignores m_enabled in its range test.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "common/testsupport.h"
#include "interactiveobject/interactiveobject.h"
#include "platform/dialogs/dialogs.h"

namespace
{
// Nine significant digits are enough for a float to be read back exactly, so numpy works on the
// very values under test. An empty range gives an empty string.
std::string Numbers(const float* values, size_t count)
{
    std::ostringstream out;
    out.precision(9);
    for (size_t i = 0; i < count; ++i)
        out << (i ? "," : "") << values[i];
    return out.str();
}

// A rotation about a random axis, then a scale per column (nearly uniform
// when uniform is set), then a translation; column-major numbers.
glm::mat4 RandomMatrix(std::mt19937& random, bool uniform)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> scale(0.5f, 2.0f);
    glm::vec3 axis(unit(random), unit(random), unit(random));
    // A very short axis is replaced by z, because normalising a zero vector gives no usable
    // direction.
    if (glm::length(axis) < 0.1f)
        axis = glm::vec3(0.0f, 0.0f, 1.0f);
    glm::mat4 m = glm::rotate(glm::mat4(1.0f), unit(random) * 3.0f, glm::normalize(axis));
    const float s = scale(random);
    for (int c = 0; c < 3; ++c)
        m[c] *= uniform ? s : scale(random);
    m[3] = glm::vec4(unit(random) * 2.0f, unit(random) * 2.0f, unit(random) * 2.0f, 1.0f);
    return m;
}
} // namespace

TEST(InteractivePoint, RangeIsStrictlyInsideDistancePlusRadiusAndNeedsEnabled)
{
    struct Case
    {
        glm::vec3 query;
        float distance;
        bool enabled;
        bool expected;
    };
    // The point sits at (1, 2, 3) with radius 0.25; every sum below is exact
    // in binary floating point.
    const Case cases[] = {
        {{1.75f, 2.0f, 3.0f}, 0.5f, true, false},  // exactly distance + radius: out
        {{1.74f, 2.0f, 3.0f}, 0.5f, true, true},
        {{1.0f, 2.0f, 3.0f}, 0.0f, true, true},    // at the centre, no reach
        {{1.0f, 2.0f, 3.25f}, 0.0f, true, false},  // on the radius
        {{1.0f, 2.0f, 3.0f}, 0.5f, false, false},  // disabled
    };
    // The rule is distance to the centre < distance + radius: at x = 1.75 both sides are 0.75 and
    // the answer is no, at 1.74 it is 0.74 < 0.75 and yes. The same holds with no reach at all,
    // where 0.25 < 0.25 fails.
    for (const Case& c : cases)
    {
        InteractivePoint point;
        point.SetRadius(0.25f);
        point.m_position = glm::vec3(1.0f, 2.0f, 3.0f);
        point.m_enabled = c.enabled;
        EXPECT_EQ(point.IsInRange(c.query, c.distance), c.expected)
            << c.query.x << "," << c.query.y << "," << c.query.z << " d " << c.distance;
    }
    FixedInteractivePoint fixed;
    EXPECT_TRUE(fixed.IsInRange(glm::vec3(0.09f, 0.0f, 0.0f), 0.0f)); // default radius 0.1
    EXPECT_FALSE(fixed.IsMovable());
    EXPECT_FALSE(fixed.IsScalable());
    EXPECT_TRUE(InteractivePoint().IsMovable());
}

TEST(InteractivePoint, SetModelMatrixKeepsColumnsAndReadsPosition)
{
    std::mt19937 random(7);
    // The columns get different lengths, which must survive: a point does not split the scale off.
    const glm::mat4 m = RandomMatrix(random, false);
    InteractivePoint point;
    point.SetModelMatrix(m);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(point.m_rotation[c], m[c]);
    EXPECT_EQ(point.m_rotation[3], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(point.m_position, glm::vec3(m[3]));
    EXPECT_EQ(point.GetModelMatrix(), m);
}

TEST(InteractiveObject, CallbackSettersStoreWhatTheToolsFire)
{
    InteractivePoint point;
    std::vector<std::string> fired;
    point.SetOnGrab([&] { fired.push_back("grab"); });
    point.SetOnRelease([&] { fired.push_back("release"); });
    point.SetOnDeselect([&] { fired.push_back("deselect"); });
    point.SetOnHoverEnter([&](bool primary) { fired.push_back(primary ? "enter primary" : "enter secondary"); });
    point.SetOnHoverExit([&](bool primary) { fired.push_back(primary ? "exit primary" : "exit secondary"); });
    // Fired in another order than they were set, and with true for entering and false for leaving,
    // so a mixed-up setter or a lost flag would change the list.
    point.m_onGrab();
    point.m_onHoverEnter(true);
    point.m_onHoverExit(false);
    point.m_onRelease();
    point.m_onDeselect();
    EXPECT_EQ(fired, (std::vector<std::string>{"grab", "enter primary", "exit secondary", "release", "deselect"}));
}

TEST(InteractiveObject, SetTransformStoresABadRotationAndReportsItThroughTheDialogLayer)
{
    Platform::SetDialogProvider(nullptr);
    OrvTest::LogCapture log;
    OrvTest::StdoutCapture out;
    InteractivePoint point;
    glm::mat4 rotation(1.0f);
    // This matrix is not orthonormal, yet it passes: what gets reported below is element [3][3]
    // alone.
    rotation[0][1] = 0.5f;
    point.SetTransform(glm::vec3(1.0f, 2.0f, 3.0f), rotation);
    EXPECT_EQ(log.Text().find("RotationMatrix"), std::string::npos) << "a good rotation is not reported";
    rotation[3][3] = 2.0f;
    point.SetTransform(glm::vec3(4.0f, 5.0f, 6.0f), rotation);
    out.Finish();
    // Reporting does not reject: the bad matrix and the position are stored all the same.
    EXPECT_EQ(point.m_rotation, rotation);
    EXPECT_EQ(point.m_position, glm::vec3(4.0f, 5.0f, 6.0f));
    const std::string text = log.Text();
    // The text names the place of the check inside the header, so moving that check means updating
    // this string.
    EXPECT_NE(text.find("interactiveobject/interactiveobject.h(69)"), std::string::npos) << text;
    EXPECT_NE(text.find("m_rotation[3][3] == 1.0f"), std::string::npos) << text;
    EXPECT_NE(text.find("RotationMatrix[3].w is not equal to 1.0"), std::string::npos) << text;
}

TEST(InteractiveCuboid, SetModelMatrixMatchesNumpyDecomposition)
{
    std::mt19937 random(11);
    std::string matrices;
    std::vector<glm::mat4> inputs;
    for (int i = 0; i < 8; ++i)
    {
        inputs.push_back(RandomMatrix(random, i % 2 == 0));
        matrices += (i ? ";" : "") + Numbers(&inputs.back()[0][0], 16);
    }
    // The scale is the mean of the three column lengths and the rotation is the columns divided by
    // it. Lengths 1, 1.5 and 2 give a scale of 1.5 and rotation columns of length 0.67, 1 and
    // 1.33, so unequal lengths stay in the rotation. numpy reads rows first, hence the .T on the
    // way in and again on printing, which matches glm's column order.
    const OrvTest::ProcessResult numpy = OrvTest::RunPython(R"(
import sys
import numpy as np
for text in sys.argv[1].split(';'):
    M = np.array([float(v) for v in text.split(',')]).reshape(4, 4).T
    scale = np.mean([np.linalg.norm(M[:3, c]) for c in range(3)])
    R = np.eye(4); R[:, :3] = M[:, :3] / scale
    print(scale, *M[:3, 3], *R.T.ravel())
)",
                                                            {matrices});
    ASSERT_EQ(numpy.exitCode, 0) << numpy.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(numpy.output);
    ASSERT_EQ(lines.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        std::istringstream in(lines[i]);
        double scale = 0.0;
        double position[3];
        double rotation[16];
        in >> scale >> position[0] >> position[1] >> position[2];
        for (double& v : rotation)
            in >> v;
        InteractiveCuboid cuboid;
        cuboid.SetModelMatrix(inputs[i]);
        EXPECT_NEAR(cuboid.GetScale(), scale, 1e-5 * scale) << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(cuboid.m_position[k], position[k], 1e-6) << i;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_NEAR(cuboid.m_rotation[c][r], rotation[c * 4 + r], 1e-5) << i << " [" << c << "][" << r << "]";
        // Back again: translate x rotation x scale.
        const glm::mat4 back = cuboid.GetModelMatrix();
        // Only the evenly scaled inputs, those with even i, are compared on the way back.
        if (i % 2 != 0)
            continue;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r)
                EXPECT_NEAR(back[c][r], inputs[i][c][r], 1e-4) << i;
    }
}

// A query is in range when its signed distance to the box, less 0.05, does not exceed the given
// distance. The signed distance is taken after the inverse of the full matrix, so in the cuboid's
// own units: with scale 0.5, a gap of 0.1 in the world counts as 0.2 and needs a distance of 0.15.
TEST(InteractiveCuboid, RangeEqualsNumpySignedDistance)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> side(0.1f, 1.0f);
    struct Sample
    {
        glm::vec3 position;
        glm::mat4 rotation;
        float scale;
        glm::vec3 size;
        glm::vec3 point;
        float distance;
    };
    std::vector<Sample> samples;
    std::string text;
    for (int i = 0; i < 400; ++i)
    {
        Sample s;
        glm::mat4 m = RandomMatrix(random, true);
        s.position = glm::vec3(m[3]);
        // m lends only its translation; the rotation is drawn anew without scale, since the scale
        // travels apart in s.scale.
        s.rotation = glm::rotate(glm::mat4(1.0f), unit(random) * 3.0f,
                                 glm::normalize(glm::vec3(unit(random), unit(random), unit(random)) + 0.01f));
        s.scale = 0.5f + side(random);
        s.size = glm::vec3(side(random), side(random), side(random));
        s.point = s.position + glm::vec3(unit(random), unit(random), unit(random)) * 1.5f;
        s.distance = side(random) * 0.3f;
        samples.push_back(s);
        std::vector<float> row = {s.position.x, s.position.y, s.position.z, s.scale, s.size.x, s.size.y, s.size.z,
                                  s.point.x,    s.point.y,    s.point.z,    s.distance};
        // 11 numbers and then the 16 of the matrix, the layout the script reads as v[0] to v[10]
        // and v[11:27].
        row.insert(row.end(), &s.rotation[0][0], &s.rotation[0][0] + 16);
        text += (i ? ";" : "") + Numbers(row.data(), row.size());
    }
    // The signed distance of the point to the box spanning 0..size in the
    // cuboid's frame; a margin within 1e-4 of the threshold is left out.
    const OrvTest::ProcessResult numpy = OrvTest::RunPython(R"(
import sys
import numpy as np
for text in sys.argv[1].split(';'):
    v = np.array([float(x) for x in text.split(',')], dtype=np.float64)
    pos, scale, size, p, d = v[0:3], v[3], v[4:7], v[7:10], v[10]
    R = v[11:27].reshape(4, 4).T
    M = np.eye(4); M[:3, 3] = pos
    M = M @ R @ np.diag([scale, scale, scale, 1.0])
    h = size / 2
    Th = np.eye(4); Th[:3, 3] = h
    q = np.abs((np.linalg.inv(M @ Th) @ np.append(p, 1.0))[:3]) - h
    e = np.linalg.norm(np.maximum(q, 0)) + min(q.max(), 0)
    margin = d - (e - 0.05)
    print('skip' if abs(margin) < 1e-4 else ('in' if margin >= 0 else 'out'))
)",
                                                            {text});
    ASSERT_EQ(numpy.exitCode, 0) << numpy.output;
    const std::vector<std::string> verdicts = OrvTest::SplitLines(numpy.output);
    ASSERT_EQ(verdicts.size(), samples.size());
    int inside = 0;
    int outside = 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // So close to the threshold, float and double arithmetic may disagree, so neither answer
        // is demanded.
        if (verdicts[i] == "skip")
            continue;
        const Sample& s = samples[i];
        InteractiveCuboid cuboid;
        cuboid.m_position = s.position;
        cuboid.m_rotation = s.rotation;
        cuboid.SetScale(s.scale);
        cuboid.SetSize(s.size);
        // Every third cuboid is disabled and the expected answer is unchanged: unlike
        // InteractivePoint, the cuboid's range test does not look at m_enabled.
        cuboid.m_enabled = i % 3 != 0; // not part of the test
        const bool expected = verdicts[i] == "in";
        (expected ? inside : outside)++;
        EXPECT_EQ(cuboid.IsInRange(s.point, s.distance), expected) << "sample " << i;
    }
    // Both answers occur, so the comparison means something.
    EXPECT_GT(inside, 20);
    EXPECT_GT(outside, 20);
}
