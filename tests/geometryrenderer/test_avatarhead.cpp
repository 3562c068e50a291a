// Avatar heads: the vertices and lists of every emotion, mouth values and
// the face switch, against the figure's tables mapped through a head pose by
// numpy; the hat alone.
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "geometryrenderer/geometryrenderer.h"
#include "geometrytestsupport.h"
#include "gldrawsupport.h"

namespace
{
// "LISTS R,G,B HEAD(16, column-major) MOUTH FACE EMOTION|hat": the lists of
// DrawRemoteUser (or DrawAvatarHat) built from the tables, compared with the
// renderer's.
const char* const kHeadScript = R"(
F = [(-0.18, -0.12, 0), (-0.18, 0.12, 0), (0.18, 0.12, 0), (0.18, -0.12, 0)]
B = [(-0.12, -0.06, 0.12), (-0.12, 0.06, 0.12), (0.12, 0.06, 0.12), (0.12, -0.06, 0.12)]
Z, ARCH = -0.0072, -0.0144
path = sys.argv[1]
colour = [int(c) for c in sys.argv[2].split(',')]
H = np.array([float(v) for v in sys.argv[3].split(',')]).reshape(4, 4).T
mouth, face, emotion = float(sys.argv[4]), sys.argv[5] == '1', sys.argv[6]
head = [c // 2 for c in colour]
dark = [c // 5 for c in head]
vertices, lists = [], {k: [] for k in ['points', 'lines', 'cylinders', 'spheres', 'tubes', 'planes']}
def add(p, size, c):
    p = H[:3, 3] + p[0] * H[:3, 0] + p[1] * H[:3, 1] + p[2] * H[:3, 2]
    vertices.append(list(p) + [size] + list(c) + [255])
    return len(vertices) - 1
def tube(points, size, colours=None):
    first = len(vertices)
    for i, p in enumerate(points):
        add(p, size, colours[i] if colours else head)
        lists['spheres'].append(first + i)
        if i:
            lists['tubes'] += [first + i - 1, first + i]
def f(x, y):
    return (x, y, Z)
def hat(c):
    tip = f(-1.55 * c, 0.225)
    a = add(tip, 0.0032, head); b = add(f(-c, 0.075), 0.0632, head)
    lists['tubes'] += [a, b]
    for end in [f(-1.5 * c, 0.255), f(-1.5 * c + 0.008, 0.245), f(-1.5 * c - 0.02, 0.245)]:
        tube([tip, end], 0.0032)
if emotion == 'hat':
    hat(0.0)
else:
    emotion = int(emotion)
    tube(F + F[:1], 0.006)
    for i in range(4):
        tube([F[i], B[i]], 0.006, [head, dark])
    tube(B + B[:1], 0.006, [dark] * 5)
    if face:
        lists['planes'] += [add(F[0], 0.006, [255] * 3), add(F[1], 0.006, [255] * 3), add(F[3], 0.006, [255] * 3)]
        eyes = [-0.033, 0.033]
        if emotion == 5:
            for cx in eyes:
                tube([f(cx - 0.012, 0.018), f(cx + 0.012, 0.042)], 0.003)
                tube([f(cx + 0.012, 0.018), f(cx - 0.012, 0.042)], 0.003)
        elif emotion == 4:
            for cx in eyes:
                tube([(cx + 0.0133, 0.0325, ARCH), (cx + 0.0067, 0.04, ARCH), (cx - 0.0067, 0.04, ARCH),
                      (cx - 0.0133, 0.0325, ARCH)], 0.0032)
        else:
            lists['spheres'] += [add(f(cx, 0.03), 0.012, head) for cx in eyes]
        m = min(max(mouth, 0.0), 1.0)
        low = -0.03 - 0.06 * m
        if emotion in (1, 4):
            tube([f(0.048, -0.0225), f(0.024, -0.03), f(-0.024, -0.03), f(-0.048, -0.0225), f(-0.024, low),
                  f(0.024, low), f(0.048, -0.0225)], 0.0032)
            if emotion == 4:
                hat(0.125)
        elif emotion in (2, 3):
            l = 0.05 - 0.005 * m; k = 1.25 * l
            outer, inner = (l, k) if emotion == 2 else (k, l)
            tube([f(-0.0495, outer), f(-0.0165, inner)], 0.0032)
            tube([f(0.0495, outer), f(0.0165, inner)], 0.0032)
            frown = [f(0.048, -0.0375), f(0.024, -0.03), f(-0.024, -0.03), f(-0.048, -0.0375)]
            if m > 0.1:
                frown += [f(-0.048, low), f(0.048, low), f(0.048, -0.0375)]
            tube(frown, 0.0032)
        else:
            tube([f(0.036, -0.03), f(-0.036, -0.03), f(-0.024, low), f(0.024, low), f(0.036, -0.03)], 0.0032)
actual, actual_lists = read(path)
expected = np.array(vertices).reshape(-1, 8)
problems = []
if actual.shape != expected.shape:
    problems.append('%d vertices, expected %d' % (len(actual), len(expected)))
else:
    far = np.abs(actual[:, :3] - expected[:, :3]).max(axis=1)
    if far.max() > 2e-6:
        problems.append('vertex %d at %s, expected %s' % (far.argmax(), actual[far.argmax(), :3],
                                                          expected[far.argmax(), :3]))
    if not np.allclose(actual[:, 3], expected[:, 3], rtol=1e-6, atol=0):
        problems.append('sizes %s, expected %s' % (actual[:, 3], expected[:, 3]))
    if not np.array_equal(actual[:, 4:], expected[:, 4:]):
        bad = np.nonzero(np.any(actual[:, 4:] != expected[:, 4:], axis=1))[0][0]
        problems.append('vertex %d colour %s, expected %s' % (bad, actual[bad, 4:], expected[bad, 4:]))
for name, indices in lists.items():
    if actual_lists.get(name, []) != indices:
        problems.append('%s %s, expected %s' % (name, actual_lists.get(name), indices))
print('; '.join(problems) or '%d vertices as the tables say' % len(expected))
sys.exit(1 if problems else 0)
)";

// Column-major, as glm keeps it.
std::string MatrixArg(const glm::mat4& m)
{
    std::ostringstream out;
    // Nine significant digits are enough to bring any float back unchanged.
    out.precision(9);
    // Columns run in the outer loop, so the translation comes out as numbers 12 to 14 of the 16.
    // The script reshapes the list to 4 x 4 and transposes it to get the same matrix back.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out << (c == 0 && r == 0 ? "" : ",") << m[c][r];
    return out.str();
}

// Compares the renderer's vertex and index lists as text; no picture is read back. The drawing
// fixture is still the base, as it supplies the GL context and the resource archive from which the
// face picture comes.
class AvatarTest : public GeometryTest::DrawTest
{
protected:
    // Writes the renderer's lists to a file and lets the script build the same lists from its
    // tables; any difference gives a non-zero exit code and its description as output. The emotion
    // is "0" to "5" or "hat". With "hat" the script makes no use of mouth and face, but it still
    // converts mouth to a number, so it can't be empty.
    void Expect(const GeometryRenderer& renderer, const std::string& mouth, bool face, const std::string& emotion)
    {
        // Each call overwrites the same file, which works because the script has finished by the
        // time the next lists are written.
        const std::string path = OrvTest::ScratchRoot() + "/head.txt";
        OrvTest::WriteFile(path, GeometryTest::DescribeLists(renderer));
        // The order matters: the first part defines read() and imports numpy as np, and the head
        // script uses both as well as sys. The colour is repeated here as text and has to change
        // together with m_color.
        const OrvTest::ProcessResult checked =
            OrvTest::RunPython(std::string(GeometryTest::kReadLists) + "import sys\n" + kHeadScript,
                               {path, "201,100,51", MatrixArg(m_head), mouth, face ? "1" : "0", emotion});
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
    }

    // Two odd components show how halves are rounded: the script expects 100, 50, 25 for the front
    // and a fifth of that, 20, 10, 5, for the back. Rounding up would give 101 and 26.
    const glm::ivec3 m_color{201, 100, 51};
    // A turn about a slanted axis together with a shift, so that swapped axes, a transposed matrix
    // or a forgotten translation each move the vertices.
    const glm::mat4 m_head = glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, -0.25f, 1.7f)) *
                             glm::rotate(glm::mat4(1.0f), 2.1f, glm::normalize(glm::vec3(0.3f, -1.0f, 0.8f)));
};
} // namespace

TEST_F(AvatarTest, HeadsFollowTheTablesForEveryEmotion)
{
    struct Case
    {
        int emotion;
        float mouth;
        bool face;
    };
    // Six emotions with two mouth values give 12 cases, and the six added below make 18. A mouth
    // of 1.5 lies beyond the range and must draw like 1, with the lower lip at -0.03 - 0.06 =
    // -0.09.
    std::vector<Case> cases;
    for (int emotion = 0; emotion <= 5; ++emotion)
        for (float mouth : {0.0f, 1.5f})
            cases.push_back({emotion, mouth, true});
    // Half open; emotions beyond the list draw as 0; no face whatever the
    // emotion.
    cases.push_back({2, 0.5f, true});
    // Below the 0.1 at which the script closes the frown into an outline: 0.05 leaves an open line
    // of four points, while 0.5 in the case before gives seven.
    cases.push_back({3, 0.05f, true});
    cases.push_back({7, 0.5f, true});
    cases.push_back({-1, 0.0f, true});
    // Emotion 4 would add arched eyes and a hat. Without a face just the box frame remains: 5
    // vertices for the front, 4 edges of 2 and 5 for the back, 18 in all.
    cases.push_back({4, 1.0f, false});
    cases.push_back({5, 0.0f, false});
    for (const Case& c : cases)
    {
        SCOPED_TRACE("emotion " + std::to_string(c.emotion) + " mouth " + std::to_string(c.mouth) +
                     (c.face ? "" : " without face"));
        // A new renderer for each case, since the script numbers its vertices from 0 and expects
        // nothing else in the lists.
        GeometryRenderer renderer(0);
        renderer.DrawRemoteUser(m_color, m_head, c.mouth, c.face, c.emotion);
        std::ostringstream mouth;
        // The script gets the float as it is stored, 0.0500000007 for 0.05f, so its results stay
        // within the narrow position tolerance.
        mouth.precision(9);
        mouth << c.mouth;
        // 7 and -1 both turn into 0 here, so the script is only ever given emotions 0 to 5.
        const int asDrawn = c.emotion >= 0 && c.emotion <= 5 ? c.emotion : 0;
        Expect(renderer, mouth.str(), c.face, std::to_string(asDrawn));
        // After a whole head the mark stands at the end of the vertices, with none left beyond it.
        EXPECT_EQ(renderer.GetVertexMark(), renderer.GetVertices().size());
        if (!c.face)
            continue;
        // Three entries make up the one face plane, at the front corners F[0], F[1] and F[3] of
        // the script. The assertion is fatal because the first entry is read next.
        ASSERT_EQ(renderer.GetPlanes().size(), 3u);
        const GeometryRenderer::Billboard& plane = renderer.GetPlanes()[0];
        // DescribeLists writes only the vertex index of a plane, so its texture and parameters
        // have to be checked here.
        EXPECT_EQ(plane.textureParameters, glm::ivec4(0));
        ASSERT_TRUE(plane.texture);
        // The face picture of the resources.
        EXPECT_EQ(plane.texture->width, 128u);
        EXPECT_EQ(plane.texture->height, 192u);
    }
}

TEST_F(AvatarTest, TheHatAloneIsStraight)
{
    GeometryRenderer renderer(0);
    renderer.DrawAvatarHat(m_color, m_head);
    // For "hat" the script uses a slant of 0, which puts the tip at x = 0; the hat of emotion 4
    // uses 0.125 and has its tip at -1.55 * 0.125 = -0.19375. The hat alone comes to 8 vertices: 2
    // for the cone and 2 for each of three short strokes.
    Expect(renderer, "0", false, "hat");
    EXPECT_TRUE(renderer.GetPlanes().empty());
}
