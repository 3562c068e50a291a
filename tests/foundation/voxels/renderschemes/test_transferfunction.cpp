// The transfer function's table against numpy's linear interpolation of the
// sorted points, the documented examples, edits by index, points that are
// not finite, and one texture however often the table is bound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "foundation/voxels/renderschemes/transferfunction.h"

namespace
{
typedef TransferFunction::ColorPoint ColorPoint;
typedef TransferFunction::OpacityPoint OpacityPoint;

// Entry for position i/255 (row 254 - i).
glm::ivec4 Entry(const TransferFunction& tf, int i)
{
    // The largest i is 254, which reads row 0 at position 254/255, so position 1.0 has no entry of
    // its own. The bytes are widened to int, which makes failures print numbers.
    const unsigned char* row = tf.GetRaster().GetScanLinePtr(254 - i, 0);
    return glm::ivec4(row[0], row[1], row[2], row[3]);
}

// Points and table of one function as text for the numpy check.
std::string Describe(const TransferFunction& tf)
{
    std::string text;
    // A value printed with %.9g takes at most 15 characters, so the longest line, four of them
    // with letter and spaces, fits well within 128.
    char line[128];
    for (const ColorPoint& p : tf.GetColorPoints())
    {
        // Nine significant digits identify a float exactly, so numpy works on the same points as
        // the table did.
        std::snprintf(line, sizeof(line), "c %.9g %.9g %.9g %.9g\n", p.first, p.second.r, p.second.g, p.second.b);
        text += line;
    }
    for (const OpacityPoint& p : tf.GetOpacityPoints())
    {
        std::snprintf(line, sizeof(line), "o %.9g %.9g\n", p.first, p.second);
        text += line;
    }
    const Raster table = tf.GetRaster();
    // Rows go out from the top, position 254/255 first; the script turns them round with [::-1].
    for (int row = 0; row < 255; ++row)
    {
        const unsigned char* e = table.GetScanLinePtr(row, 0);
        std::snprintf(line, sizeof(line), "t %d %d %d %d\n", e[0], e[1], e[2], e[3]);
        text += line;
    }
    // The closing "end" lets blocks be joined in one file: the script splits on it and drops the
    // empty piece after the last.
    return text + "end\n";
}

// An empty list counts as 255 throughout. The sort looks at positions alone and is stable, so two
// points at one position keep their list order. np.interp holds the end values outside the points,
// and the result is truncated as the table's bytes are. A difference of 1 is allowed for rounding;
// beyond that the worst entry of the function is reported.
const char* const kInterp = R"(
import sys
import numpy as np
problems = []
for k, block in enumerate(open(sys.argv[1]).read().split("end\n")[:-1]):
    c, o, t = [], [], []
    for line in block.split("\n"):
        w = line.split()
        if not w:
            continue
        {"c": c, "o": o, "t": t}[w[0]].append([float(x) for x in w[1:]])
    table = np.array(t)[::-1]            # row 254 - i holds position i
    v = np.arange(255, dtype=np.float32) * np.float32(1.0 / 255.0)
    def lookup(points, width):
        if not points:
            return np.full((255, width), 255.0)
        p = np.array(sorted(points, key=lambda q: q[0]))
        return np.stack([np.interp(v, p[:, 0], p[:, 1 + j] * 255.0) for j in range(width)], axis=1)
    want = np.trunc(np.concatenate([lookup(c, 3), lookup(o, 1)], axis=1))
    worst = np.abs(want - table).max()
    if worst > 1:
        i = int(np.argmax(np.abs(want - table).max(axis=1)))
        problems.append("function %d: entry %d is %s, numpy says %s" % (k, i, table[i], want[i]))
print("\n".join(problems) or "ok")
)";
} // namespace

TEST(TransferFunction, TableEqualsNumpyInterpolation)
{
    std::string text;
    // The fixed seed makes each run draw the same functions.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 12; ++round)
    {
        // Positions at least 1/255 apart, in shuffled order, some beyond 0..1.
        std::vector<int> slots(300);
        // Slots run from -20 to 279, so a colour may lie anywhere from -19.7/255, about -0.08, to
        // 279.3/255, about 1.1.
        for (int i = 0; i < 300; ++i)
            slots[i] = i - 20;
        std::shuffle(slots.begin(), slots.end(), random);
        std::vector<ColorPoint> colors;
        std::vector<OpacityPoint> opacities;
        // Between 0 and 8 points, so an empty list can come up too.
        const int nc = static_cast<int>(random() % 9);
        const int no = static_cast<int>(random() % 9);
        // Colours take the first shuffled slots and opacities those from 100 on, so they share
        // none. The offsets 0.3 and 0.6 keep the points between table positions, where an entry
        // has to be interpolated.
        for (int i = 0; i < nc; ++i)
            colors.emplace_back((slots[i] + 0.3f) / 255.0f, glm::vec3(unit(random), unit(random), unit(random)));
        for (int i = 0; i < no; ++i)
            opacities.emplace_back((slots[100 + i] + 0.6f) / 255.0f, unit(random));
        text += Describe(TransferFunction(colors, opacities));
    }
    // The documented examples, and two points at one position.
    text += Describe(TransferFunction({{0.5f, glm::vec3(1, 0, 0)}, {0.5f, glm::vec3(0, 0, 1)}},
                                      {{1.0f, 1.0f}, {0.5f, 0.0f}}));
    const std::string file = OrvTest::MakeScratchDir("tf") + "/tables.txt";
    OrvTest::WriteFile(file, text);
    // The whole output is compared, so a mismatch prints the function's number, its worst entry
    // and numpy's values.
    EXPECT_EQ(OrvTest::RunPython(kInterp, {file}).output, "ok\n");
}

TEST(TransferFunction, DocumentedExamplesAndEdits)
{
    TransferFunction empty;
    empty.Rebuild();
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(Entry(empty, i), glm::ivec4(255)) << i;
    EXPECT_EQ(empty.GetRaster().GetSize(), glm::ivec3(1, 255, 1));

    // A single point counts on both sides of its position, so 0.2 has no effect on the result; the
    // empty opacity list gives 255.
    TransferFunction red({{0.2f, glm::vec3(1, 0, 0)}}, {});
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(Entry(red, i), glm::ivec4(255, 0, 0, 255)) << i;

    // No tolerance here: i/255 scaled by 255 must not land just below i, because truncation would
    // then store i - 1.
    TransferFunction grey({{0.0f, glm::vec3(0.0f)}, {1.0f, glm::vec3(1.0f)}}, {});
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(Entry(grey, i), glm::ivec4(i, i, i, 255)) << i;

    // The points come in descending order and must be sorted first. Entry 127 (0.498) is still
    // held at 0, entry 128 gives (128/255 - 0.5) * 2 * 255 = 1, and entry 254 gives 253.
    TransferFunction ramp({}, {{1.0f, 1.0f}, {0.5f, 0.0f}});
    for (int i = 0; i < 255; ++i)
    {
        const float v = static_cast<float>(i) / 255.0f;
        if (v <= 0.5f)
            EXPECT_EQ(Entry(ramp, i).a, 0) << i;
        else
            EXPECT_NEAR(Entry(ramp, i).a, (v - 0.5f) * 2.0f * 255.0f, 1.0) << i;
    }

    // A raster taken earlier sees every rebuild.
    TransferFunction tf;
    const Raster earlier = tf.GetRaster();
    // The opacity comes first, then the position: the lone point gives 0.25 * 255 = 63.75, cut to
    // 63 in every row.
    tf.AddOpacityPoint(0.25f, 0.0f);
    EXPECT_EQ(earlier.GetScanLinePtr(0, 0)[3], 63);
    // A new colour point goes to position 1.0, after points below it.
    tf.AddColorPoint(glm::vec3(0, 1, 0));
    tf.SetColorPointPosition(0, 0.9f);
    tf.AddColorPoint(glm::vec3(0, 0, 1));
    ASSERT_EQ(tf.GetColorPoints().size(), 2u);
    EXPECT_EQ(tf.GetColorPoints()[1].first, 1.0f);
    // Position 229/255 = 0.898 lies before the green point at 0.9 and stays pure green. Entry 254
    // at 0.996 is 96% of the way to blue at 1.0, about 245.
    EXPECT_EQ(Entry(tf, 229), glm::ivec4(0, 255, 0, 63));
    EXPECT_GT(Entry(tf, 254).b, 240);
    // Indexes out of range change nothing; points stay in their order.
    const std::vector<ColorPoint> before = tf.GetColorPoints();
    // With two colours and one opacity, each of these indexes is outside both lists; 2 is the
    // first one past the colours.
    for (int bad : {2, -1, 1000})
    {
        tf.RemoveColorPoint(bad);
        tf.SetColorPointColor(bad, glm::vec3(1));
        tf.SetColorPointPosition(bad, 0.1f);
        tf.SetOpacityPointOpacity(bad, 1.0f);
        tf.SetOpacityPointPosition(bad, 0.1f);
        tf.RemoveOpacityPoint(bad);
    }
    EXPECT_EQ(tf.GetColorPoints(), before);
    EXPECT_EQ(tf.GetOpacityPoints().size(), 1u);
    tf.SetColorPointColor(1, glm::vec3(1, 0, 0));
    // The recoloured point moves down to index 0 and is alone, so even entry 3, far from its
    // position 1.0, is red.
    tf.RemoveColorPoint(0);
    EXPECT_EQ(tf.GetColorPoints(), (std::vector<ColorPoint>{{1.0f, glm::vec3(1, 0, 0)}}));
    EXPECT_EQ(Entry(tf, 3), glm::ivec4(255, 0, 0, 63));
}

// While locked, replacing both lists does nothing (a drag is under way);
// the single edits still change the points and the table.
TEST(TransferFunction, LockedItKeepsItsListsButTakesEdits)
{
    TransferFunction tf({{0.0f, glm::vec3(1, 0, 0)}}, {{0.0f, 0.5f}});
    tf.SetLocked(true);
    EXPECT_TRUE(tf.IsLocked());
    tf.SetPoints({}, {});
    tf.SetPoints({{0.5f, glm::vec3(0, 1, 0)}}, {{1.0f, 1.0f}, {0.0f, 0.0f}});
    EXPECT_EQ(tf.GetColorPoints(), (std::vector<ColorPoint>{{0.0f, glm::vec3(1, 0, 0)}}));
    EXPECT_EQ(tf.GetOpacityPoints(), (std::vector<OpacityPoint>{{0.0f, 0.5f}}));
    // 0.5 * 255 = 127.5 is truncated to 127.
    EXPECT_EQ(Entry(tf, 10), glm::ivec4(255, 0, 0, 127));
    tf.SetOpacityPointOpacity(0, 1.0f);
    tf.AddColorPoint(glm::vec3(0, 0, 1));
    // The opacity edit shows as 255. The new blue point went to 1.0, so position 0 keeps the red
    // of its own point.
    EXPECT_EQ(Entry(tf, 0), glm::ivec4(255, 0, 0, 255));
    EXPECT_EQ(tf.GetColorPoints().size(), 2u);
    // A copy is not locked; unlocked, the lists are replaced again.
    TransferFunction copy(tf);
    EXPECT_FALSE(copy.IsLocked());
    tf.SetLocked(false);
    // The same empty lists that were ignored under the lock now clear both, and the table returns
    // to 255 throughout.
    tf.SetPoints({}, {});
    EXPECT_TRUE(tf.GetColorPoints().empty());
    EXPECT_EQ(Entry(tf, 10), glm::ivec4(255));
}

TEST(TransferFunction, PointsThatAreNotFiniteAreLeftOut)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    OrvTest::LogCapture log;
    // In each list one point has a position that is not finite, one a value that is not, and one
    // is kept. A single bad component, here green, drops the whole colour point.
    TransferFunction tf({{nan, glm::vec3(1)}, {0.5f, glm::vec3(0, inf, 0)}, {0.25f, glm::vec3(0, 0, 1)}},
                        {{0.1f, nan}, {-inf, 1.0f}, {0.3f, 0.5f}});
    EXPECT_EQ(tf.GetColorPoints(), (std::vector<ColorPoint>{{0.25f, glm::vec3(0, 0, 1)}}));
    EXPECT_EQ(tf.GetOpacityPoints(), (std::vector<OpacityPoint>{{0.3f, 0.5f}}));
    EXPECT_EQ(Entry(tf, 100), glm::ivec4(0, 0, 255, 127));
    EXPECT_NE(log.Text().find("2 colour point(s) with numbers that are not finite left out"), std::string::npos);
    // When its only point is dropped, a list behaves as an empty one.
    tf.SetPoints({{0.0f, glm::vec3(nan)}}, {});
    EXPECT_TRUE(tf.GetColorPoints().empty());
    EXPECT_EQ(Entry(tf, 0), glm::ivec4(255));

    // Finite but huge values saturate (255 times them overflows a float).
    tf.SetPoints({{0.0f, glm::vec3(3e38f, -3e38f, 0.5f)}, {1.0f, glm::vec3(3e38f, 1.0f, 0.5f)}},
                 {{0.0f, -3e38f}, {1.0f, 3e38f}});
    // Alpha runs from -3e38 to 3e38 and changes sign at 0.5, between entries 127 and 128. Green is
    // still hugely negative at entry 254, so it stays 0, and blue is 127.5 cut to 127.
    for (int i = 0; i < 255; ++i)
    {
        const glm::ivec4 e = Entry(tf, i);
        ASSERT_EQ(glm::ivec3(e), glm::ivec3(255, 0, 127)) << i;
        ASSERT_EQ(e.a, i < 128 ? 0 : 255) << i;
    }
}

TEST(TransferFunction, BindingKeepsOneTexture)
{
    OrvTest::SharedGLContext();
    TransferFunction tf({{0.0f, glm::vec3(1, 0, 0)}, {1.0f, glm::vec3(0, 0, 1)}}, {{0.0f, 0.0f}, {1.0f, 1.0f}});
    // Blending starts switched off, so finding it enabled below shows that Bind did it.
    glDisable(GL_BLEND);
    tf.Bind();
    const unsigned int name = tf.GetTextureName();
    ASSERT_NE(name, 0u);
    for (int i = 0; i < 99; ++i)
        tf.Bind();
    EXPECT_EQ(tf.GetTextureName(), name);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint source = 0;
    GLint destination = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    glGetIntegerv(GL_BLEND_DST_RGB, &destination);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // Bind has to leave unit 0 active although it puts the table on another unit.
    EXPECT_EQ(active, GL_TEXTURE0);
    // The table is on unit 5, rows as in the raster.
    glActiveTexture(GL_TEXTURE5);
    // This query answers for the active unit only, hence the switch to unit 5 before it.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<unsigned int>(bound), name);
    const OrvTest::Pixels<uint8_t> read = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    // Unit 0 is made active again, as Bind left it.
    glActiveTexture(GL_TEXTURE0);
    ASSERT_EQ(read.height, 255);
    const Raster table = tf.GetRaster();
    // Comparing as strings checks length and contents together: 255 entries of four bytes, 1020 in
    // all.
    EXPECT_EQ(std::string(read.data.begin(), read.data.end()),
              std::string(reinterpret_cast<const char*>(table.GetData()), table.GetDataSize()));
    // A copy binds into a texture of its own.
    TransferFunction copy(tf);
    copy.Bind();
    EXPECT_NE(copy.GetTextureName(), name);
    EXPECT_EQ(tf.GetTextureName(), name);
}
