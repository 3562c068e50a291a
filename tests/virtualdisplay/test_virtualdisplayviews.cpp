// The views of the virtual display without OpenGL: masks, visibility, the
// layout against numpy, panel hit tests against numpy on random rays and the
// order in which the hit test picks its candidates.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "common/testsupport.h"
#include "interactiveobject/interactiveobject.h"
#include "platform/dialogs/dialogs.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
// The lowest finite float, which a missed panel reports as its distance. The panel tests compare
// with it exactly, while the tests of whole displays only ask whether the distance is negative.
constexpr float kMiss = -3.4028235e38f;

// Joins the values with commas for the Python side, which splits them at the same character.
std::string Numbers(const std::vector<float>& values)
{
    std::ostringstream out;
    // Nine significant digits bring any float back unchanged, so numpy reckons with the very
    // numbers the C++ side uses.
    out.precision(9);
    for (size_t i = 0; i < values.size(); ++i)
        out << (i ? "," : "") << values[i];
    return out.str();
}

// Reads numbers separated by white space and stops without complaint at the first token that is
// not one. Callers therefore check the size of the result before they index into it.
std::vector<double> Parse(const std::string& line)
{
    std::istringstream in(line);
    std::vector<double> values;
    double v = 0.0;
    while (in >> v)
        values.push_back(v);
    return values;
}

class Views : public ::testing::Test
{
protected:
    // Radius 1.175, half height 0.4 and half angle 0.5 are repeated as R, H and A in the numpy
    // layout table and in the worked positions below, so they have to change together. No Core is
    // passed, which keeps these tests free of the engine.
    void SetUp() override { m_display.Init(nullptr, 2, 2, glm::vec2(1.175f, 0.4f), 0.5f); }

    // A ray from the user's side straight at a point of the display's plane.
    MenuViewIntersection At(float x, float y, bool menuOpen, bool sidePanels = false, int hand = 0)
    {
        // The ray starts at z = 2 and runs along -z, so a hit on the main screen at z = 0 has
        // distance 2. x and y of the origin are also those of the point it meets there.
        return m_display.GetIntersection(glm::vec3(x, y, 2.0f), glm::vec3(0.0f, 0.0f, -1.0f), hand, menuOpen,
                                         sidePanels);
    }

    // GoogleTest builds a new fixture for each test, so visibility, locks and cursors changed in
    // one test do not reach the next.
    VirtualDisplay m_display;
};

std::shared_ptr<ScriptedController> Controller(uint32_t index)
{
    return std::make_shared<ScriptedController>("hand", index);
}
} // namespace

TEST_F(Views, MasksOfTheViews)
{
    // Indexed by view. Each of the first ten views has one bit of its own, but the bits do not
    // follow the view numbers: view 2 has 256 and view 4 has 8. Views 10 to 13 have none.
    const uint64_t expected[] = {1, 2, 256, 512, 8, 16, 2048, 128, 1024, 32, 0, 0, 0, 0};
    for (int view = 0; view < 14; ++view)
        EXPECT_EQ(VirtualDisplay::GetMask(view), expected[view]) << view;
    // Numbers just outside the range on either side give an empty mask.
    EXPECT_EQ(VirtualDisplay::GetMask(-1), 0u);
    EXPECT_EQ(VirtualDisplay::GetMask(14), 0u);
}

TEST_F(Views, VisibilityAndHandMenusFollowTheControllers)
{
    // Only views 9 to 13 are switched on, and they stay so through all four cases. Whatever
    // IsViewVisible then answers differently is due to the controllers alone.
    for (int view = 0; view < 14; ++view)
        m_display.SetViewVisible(view, view >= 9);
    // One combination of controllers with what it lets through: view 9 needs both, views 10 and 12
    // the secondary one, views 11 and 13 the primary one.
    struct Case
    {
        bool primary;
        bool secondary;
        bool visible[5]; // views 9 to 13
        bool handMenu;
    };
    const Case cases[] = {
        {false, false, {false, false, false, false, false}, false},
        {false, true, {false, true, false, true, false}, true},
        {true, false, {false, false, true, false, true}, true},
        {true, true, {true, true, true, true, true}, true},
    };
    for (const Case& c : cases)
    {
        // A null pointer stands for a hand without a controller.
        m_display.SetControllers(c.primary ? Controller(1) : nullptr, c.secondary ? Controller(2) : nullptr);
        for (int view = 9; view < 14; ++view)
            EXPECT_EQ(m_display.IsViewVisible(view), c.visible[view - 9])
                << "view " << view << " primary " << c.primary << " secondary " << c.secondary;
        EXPECT_EQ(m_display.HasHandleMenu(), c.handMenu) << c.primary << c.secondary;
    }
    // Views 0, 1, 8, 12 and 13 never make a hand menu; 2 to 7 always do.
    m_display.SetControllers(Controller(1), Controller(2));
    // Both controllers are present at this point, so the missing hand menu below is owed to the
    // choice of views and not to an absent hand.
    for (int view = 0; view < 14; ++view)
        m_display.SetViewVisible(view, false);
    for (int view : {0, 1, 8, 12, 13})
        m_display.SetViewVisible(view, true);
    EXPECT_FALSE(m_display.HasHandleMenu());
    for (int view = 2; view <= 7; ++view)
    {
        // Without any controller, views 2 to 7 must still be visible and count as a hand menu,
        // unlike views 9 to 13.
        m_display.SetControllers(nullptr, nullptr);
        m_display.SetViewVisible(view, true);
        EXPECT_TRUE(m_display.HasHandleMenu()) << view;
        EXPECT_TRUE(m_display.IsViewVisible(view)) << view;
        // Switched off again so that the next view is judged by itself. The views left on from the
        // check above do not count as hand menus.
        m_display.SetViewVisible(view, false);
        EXPECT_FALSE(m_display.IsViewVisible(view)) << view;
    }
}

TEST_F(Views, LayoutMatchesTheTableInNumpy)
{
    // The script builds the matrices from the same measures; layout 1, for example, has y = -0.12
    // - 0.4 - 0.05 = -0.57. Each matrix is transposed before it is flattened, which yields glm's
    // column-major order. Layout 8 is the identity there, which holds only until
    // SetToolListPrimary is called, so this comparison has to come first.
    const OrvTest::ProcessResult numpy = OrvTest::RunPython(R"(
import numpy as np
R, H, A = 1.175, 0.4, 0.5
def T(x, y, z):
    m = np.eye(4); m[:3, 3] = (x, y, z); return m
def rot(angle, axis):
    a = np.asarray(axis, float); a /= np.linalg.norm(a)
    K = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    m = np.eye(4); m[:3, :3] = np.eye(3) + np.sin(angle) * K + (1 - np.cos(angle)) * K @ K; return m
tilt = rot(0.2, (-1, 0, 0))
yaw = lambda t: rot(t, (0, 1, 0))
L = {0: np.eye(4),
     1: T(0, -0.12 - H - 0.05, 0.05) @ tilt,
     2: T(0.6825938 * R, -0.08 - H - 0.03, 0.25) @ yaw(-0.8) @ tilt,
     3: T(-0.6825938 * R, -0.08 - H - 0.03, 0.25) @ yaw(0.8) @ tilt,
     4: T(0.7017544 * R, 0, 0.225) @ yaw(-0.8),
     5: T(-0.7017544 * R, 0, 0.225) @ yaw(0.8),
     9: T(0, -0.15 - H - 0.25, 0.05) @ tilt,
     10: rot(-np.pi / 2, (1, 0, 0)) @ T(0, -0.25, 0.05),
     11: T(0, 0, 2.4) @ np.diag([3.0, 3.0, 3.0, 1.0]),
     12: T(0, 0.05, 0.05)}
L[6], L[7], L[8] = L[4], L[5], np.eye(4)
for i in range(13):
    print(i, *L[i].T.ravel())
)");
    ASSERT_EQ(numpy.exitCode, 0) << numpy.output;
    int count = 0;
    for (const std::string& line : OrvTest::SplitLines(numpy.output))
    {
        const std::vector<double> values = Parse(line);
        // The layout's index followed by 16 matrix elements.
        ASSERT_EQ(values.size(), 17u);
        const int index = static_cast<int>(values[0]);
        const glm::mat4 layout = m_display.GetLayoutMatrix(index);
        // Column c and row r sit at 1 + 4c + r, past the index: the y of the translation, c = 3
        // and r = 1, is values[14].
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_NEAR(layout[c][r], values[1 + c * 4 + r], 2e-6) << "layout " << index;
        ++count;
    }
    // Without the count, a script that printed too few layouts would pass.
    EXPECT_EQ(count, 13);
    // Layout 8 has no place of its own once a side is chosen: it takes over layout 4 for the
    // primary side and layout 5 for the other.
    m_display.SetToolListPrimary(true);
    EXPECT_TRUE(m_display.GetIsToolListPrimary());
    EXPECT_EQ(m_display.GetLayoutMatrix(8), m_display.GetLayoutMatrix(4));
    m_display.SetToolListPrimary(false);
    EXPECT_FALSE(m_display.GetIsToolListPrimary());
    EXPECT_EQ(m_display.GetLayoutMatrix(8), m_display.GetLayoutMatrix(5));
}

TEST(VirtualDisplayPanel, RandomRaysMatchNumpy)
{
    // The fixed seed repeats the same rays in every run, so a ray number in a failure message can
    // be looked up again.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> size(0.05f, 0.8f);
    // The panel's pose and half extents, with the ray's origin and unit direction in world space.
    struct Ray
    {
        glm::mat4 world;
        glm::vec2 half;
        glm::vec3 origin;
        glm::vec3 direction;
    };
    std::vector<Ray> rays;
    std::string text;
    for (int i = 0; i < 300; ++i)
    {
        Ray ray;
        glm::vec3 axis(unit(random), unit(random), unit(random));
        // Adding 0.01 keeps an axis of three zeros from reaching normalize, which would divide by
        // its length of zero.
        ray.world = glm::translate(glm::mat4(1.0f), glm::vec3(unit(random), unit(random), unit(random))) *
                    glm::rotate(glm::mat4(1.0f), unit(random) * 3.0f, glm::normalize(axis + 0.01f));
        ray.half = glm::vec2(size(random), size(random));
        // Aimed at a point of the panel's plane in or around the rectangle,
        // from its front or (one in four) from behind, or along its plane.
        const glm::vec3 target =
            glm::vec3(ray.world * glm::vec4(unit(random) * 1.4f * ray.half.x, unit(random) * 1.4f * ray.half.y, 0, 1));
        // The panel faces along its local +z axis, the third column of its matrix.
        const glm::vec3 front = glm::normalize(glm::vec3(ray.world[2]));
        const float side = i % 4 == 3 ? -1.0f : 1.0f;
        const glm::vec3 offset(unit(random) * 0.5f, unit(random) * 0.5f, unit(random) * 0.5f);
        // The offset makes the ray slant. It is at most about 0.87 long, less than the 1.5 along
        // the normal, so the origin stays on the side chosen for it.
        ray.origin = target + side * (1.5f * front) + offset;
        ray.direction = glm::normalize(target - ray.origin);
        // These rays replace the ones made above. They start left of the panel in its own plane
        // and run along its local x axis, so they never cross the plane at a single point.
        if (i % 10 == 9)
        {
            // Along the plane.
            ray.origin = glm::vec3(ray.world * glm::vec4(-2.0f, 0.0f, 0.0f, 1.0f));
            ray.direction = glm::normalize(glm::vec3(ray.world[0]));
        }
        rays.push_back(ray);
        // Sixteen matrix elements in column order, then two half extents, three origin and three
        // direction values make 24 numbers. The script slices them at 16, 18 and 21, so the order
        // here and the slices there must agree.
        std::vector<float> row(&ray.world[0][0], &ray.world[0][0] + 16);
        row.insert(row.end(), {ray.half.x, ray.half.y, ray.origin.x, ray.origin.y, ray.origin.z, ray.direction.x,
                               ray.direction.y, ray.direction.z});
        // Rays are parted by semicolons and go to Python as a single argument.
        text += (i ? ";" : "") + Numbers(row);
    }
    // Where the ray meets the panel's plane and whether that lies in the
    // rectangle (a margin of 1e-4 around the edges is left out).
    const OrvTest::ProcessResult numpy = OrvTest::RunPython(R"(
import sys
import numpy as np
for text in sys.argv[1].split(';'):
    v = np.array([float(x) for x in text.split(',')])
    M = v[:16].reshape(4, 4).T; w, h = v[16:18]; o = v[18:21]; d = v[21:24]
    n = -M[:3, 2] / np.linalg.norm(M[:3, 2])
    s = n @ d
    if s <= 1e-6:
        print('miss'); continue
    t = n @ (M[:3, 3] - o) / s
    q = np.linalg.solve(M, np.append(o + t * d, 1.0))
    if abs(abs(q[0]) - w) < 1e-4 or abs(abs(q[1]) - h) < 1e-4:
        print('skip'); continue
    if abs(q[0]) > w or abs(q[1]) > h:
        print('miss'); continue
    print('hit', t, q[0] / w, q[1] / h)
)",
                                                            {text});
    ASSERT_EQ(numpy.exitCode, 0) << numpy.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(numpy.output);
    // Answers are matched to rays by position alone, so the loop needs exactly one line for each
    // ray.
    ASSERT_EQ(lines.size(), rays.size());
    int hits = 0;
    int misses = 0;
    for (size_t i = 0; i < rays.size(); ++i)
    {
        const Ray& ray = rays[i];
        const MenuViewIntersection r = VirtualDisplay::IntersectPanel(ray.world, ray.half, ray.origin, ray.direction);
        // So close to an edge, float and double arithmetic may rightly disagree about hit or miss.
        if (lines[i] == "skip")
            continue;
        if (lines[i] == "miss")
        {
            ++misses;
            EXPECT_EQ(r.distance, kMiss) << "ray " << i;
            continue;
        }
        ++hits;
        // Drops the leading "hit " and leaves the distance and the two normalised coordinates,
        // which run from -1 to 1 across the panel.
        const std::vector<double> expected = Parse(lines[i].substr(4));
        ASSERT_EQ(expected.size(), 3u);
        EXPECT_NEAR(r.distance, expected[0], 1e-4) << "ray " << i;
        EXPECT_NEAR(r.normalizedPosition.x, expected[1], 1e-4) << "ray " << i;
        EXPECT_NEAR(r.normalizedPosition.y, expected[2], 1e-4) << "ray " << i;
    }
    // Guards against a run that compares next to nothing. About 210 rays come from the front and
    // roughly half of their targets lie inside, since (1 / 1.4)² is 0.51, so some 107 hits are to
    // be expected and both limits leave ample room.
    EXPECT_GT(hits, 50);
    EXPECT_GT(misses, 50);
}

TEST(VirtualDisplayPanel, EdgesCountAlongThePlaneAndFromBehindMiss)
{
    // The panel stands at z = -1 and faces +z, towards origins at z = 0.
    const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -1.0f));
    const glm::vec2 half(0.5f, 0.25f);
    const glm::vec3 forward(0.0f, 0.0f, -1.0f);
    struct Case
    {
        glm::vec3 origin;
        glm::vec3 direction;
        bool hit;
        glm::vec2 normalised;
    };
    // The edges and corners belong to the panel. 0.5000001 is two float steps beyond the half
    // width of 0.5 and must already miss, so the edge test has no room for a tolerance.
    const Case cases[] = {
        {{0.5f, 0.0f, 0.0f}, forward, true, {1.0f, 0.0f}},
        {{-0.5f, -0.25f, 0.0f}, forward, true, {-1.0f, -1.0f}},
        {{0.0f, 0.25f, 0.0f}, forward, true, {0.0f, 1.0f}},
        {{0.5f, 0.25f, 0.0f}, forward, true, {1.0f, 1.0f}},
        {{0.5000001f, 0.0f, 0.0f}, forward, false, {}},
        {{0.0f, 0.0f, -2.0f}, -forward, false, {}},                       // from behind
        {{-2.0f, 0.0f, -1.0f}, glm::vec3(1.0f, 0.0f, 0.0f), false, {}},   // in the plane
        {{0.0f, 0.0f, 0.0f}, glm::vec3(0.0f, 1.0f, 0.0f), false, {}},     // parallel to it
    };
    for (const Case& c : cases)
    {
        const MenuViewIntersection r = VirtualDisplay::IntersectPanel(world, half, c.origin, c.direction);
        if (!c.hit)
        {
            EXPECT_EQ(r.distance, kMiss) << c.origin.x << "," << c.origin.y;
            continue;
        }
        // All the hits start at z = 0, one unit before the panel, wherever they land on it.
        EXPECT_FLOAT_EQ(r.distance, 1.0f);
        EXPECT_FLOAT_EQ(r.normalizedPosition.x, c.normalised.x);
        EXPECT_FLOAT_EQ(r.normalizedPosition.y, c.normalised.y);
    }
}

// The blocks share one display and build on each other. A view that takes rays ahead of others is
// hidden again before the next block, and the podium stays hidden from its own block onwards.
TEST_F(Views, CandidatesInOrderToolListPromptPodiumWristSidePanels)
{
    // The display's frame is the world's here: the main screen spans x
    // within R sin A = 0.5633 at z = 0; the podium lies below it.
    EXPECT_EQ(At(0.0f, 0.0f, true).view, 0);
    EXPECT_GT(At(0.0f, 0.0f, true).distance, 0.0f);
    EXPECT_LT(At(0.0f, 0.0f, false).distance, 0.0f) << "the main screen is hit only with the menu open";

    // The podium (shown from the start) answers at once where it is hit.
    const float podiumY = m_display.GetLayoutMatrix(9)[3].y;
    // The podium is view 6 but stands at layout 9, y = -0.15 - 0.4 - 0.25 = -0.8, so view and
    // layout numbers are not interchangeable. It answers even with the menu closed.
    EXPECT_EQ(At(0.0f, podiumY, false).view, 6);
    m_display.SetViewVisible(6, false);
    EXPECT_NE(At(0.0f, podiumY, false).view, 6);

    // The tool list with the menu open takes every ray, hit or miss.
    m_display.SetViewVisible(8, true);
    // The primary side moves the tool list to layout 4, at x = 0.7017544 * 1.175 = 0.82. The ray
    // through the middle therefore misses it, yet the record still names view 8, with a negative
    // distance.
    m_display.SetToolListPrimary(true);
    const MenuViewIntersection list = At(0.0f, 0.0f, true, false, 1);
    EXPECT_EQ(list.view, 8);
    EXPECT_EQ(list.id, 1);
    EXPECT_LT(list.distance, 0.0f);
    // With the menu closed and nothing locked the tool list is not consulted.
    EXPECT_EQ(At(0.0f, 0.0f, false).view, 9);
    // A locked side menu brings the tool list back.
    m_display.SetViewLocked(3, true);
    // The locked view is 3, but the answer is the tool list's, because any ray goes to the tool
    // list first once it is consulted.
    EXPECT_EQ(At(0.0f, 0.0f, false).view, 8);
    m_display.SetViewLocked(3, false);
    m_display.SetViewVisible(8, false);
    EXPECT_EQ(At(0.0f, 0.0f, true).view, 0) << "closing the tool list restores the order";

    // The prompt with forced focus takes every ray, hit or miss.
    m_display.SetViewVisible(7, true);
    const MenuViewIntersection prompt = At(0.0f, 0.0f, true);
    EXPECT_EQ(prompt.view, 7);
    EXPECT_GT(prompt.distance, 0.0f) << "the prompt stands 5 cm before the main screen";
    // Far outside every panel, and still the prompt's record comes back, so a view number alone
    // does not mean a hit.
    const MenuViewIntersection missed = At(5.0f, 5.0f, true);
    EXPECT_EQ(missed.view, 7);
    EXPECT_LT(missed.distance, 0.0f);
    // From here the prompt answers only the rays that meet it. The one at y = -0.3 passes below it
    // and goes on to the main screen, which reaches down to -0.4.
    m_display.SetForcePromptFocus(false);
    EXPECT_EQ(At(0.0f, 0.0f, true).view, 7);
    EXPECT_EQ(At(0.0f, -0.3f, true).view, 0) << "below the prompt without focus the main screen answers";
    m_display.SetViewVisible(7, false);

    // Side panels: a ray at the right tool menu's centre.
    const glm::mat4 right = m_display.GetLayoutMatrix(4);
    // The side menu is turned by 0.8 radians, so the ray is laid along its normal from one unit in
    // front. It would cross the main screen's plane at x = 1.06, beyond the edge at 0.5633, so the
    // main screen cannot answer in its place.
    const glm::vec3 centre(right[3]);
    const glm::vec3 normal = glm::normalize(glm::vec3(right[2]));
    const glm::vec3 origin = centre + normal;
    auto AtRight = [&](bool menuOpen, bool sidePanels) {
        return m_display.GetIntersection(origin, -normal, 0, menuOpen, sidePanels);
    };
    EXPECT_EQ(AtRight(true, false).view, 4);
    EXPECT_NE(AtRight(false, false).view, 4) << "closed menu, nothing locked";
    EXPECT_EQ(AtRight(false, true).view, 4) << "side panels with the toolbar shown";
    // The lock alone makes the view a candidate while the menu is closed and the side panels are
    // off.
    m_display.SetViewLocked(4, true);
    EXPECT_EQ(AtRight(false, false).view, 4) << "locked";
    m_display.SetViewLocked(4, false);
    m_display.SetViewVisible(4, false);
    EXPECT_NE(AtRight(true, false).view, 4) << "hidden";
    // Nothing hit: the last candidate's record comes back, with the hand.
    const MenuViewIntersection none = m_display.GetIntersection(glm::vec3(0.0f, 0.0f, 2.0f),
                                                                glm::vec3(0.0f, 0.0f, 1.0f), 1, true, false);
    // The ray points away from all the panels. The view and hand in the record are filled in all
    // the same, so callers have to look at the sign of the distance before they use them.
    EXPECT_LT(none.distance, 0.0f);
    EXPECT_EQ(none.id, 1);
    EXPECT_EQ(none.view, 5);
}

TEST_F(Views, HitTestsWriteTheCursorSlots)
{
    // The right edge of the main screen, 0.5633, where the normalised x is 1. A height of 0.2 is
    // half of the half height 0.4, hence 0.5.
    const float edge = 1.175f * std::sin(0.5f);
    const MenuViewIntersection hit = At(edge, 0.2f, true, false, 1);
    ASSERT_EQ(hit.view, 0);
    EXPECT_NEAR(hit.normalizedPosition.x, 1.0f, 1e-6f);
    EXPECT_NEAR(hit.normalizedPosition.y, 0.5f, 1e-6f);
    // Cursors are kept for each view and hand: the hit by hand 1 shows its cursor and leaves that
    // of hand 0 hidden.
    EXPECT_FALSE(m_display.IsCursorHidden(0, 1));
    EXPECT_TRUE(m_display.IsCursorHidden(0, 0));
    EXPECT_EQ(m_display.GetCursorPosition(0, 1), hit.normalizedPosition);
    At(3.0f, 0.2f, true, false, 1);
    EXPECT_TRUE(m_display.IsCursorHidden(0, 1)) << "a miss hides the cursor";
    // A hit brings the cursor back first; after the miss HideCursor would have nothing left to
    // hide.
    At(0.0f, 0.0f, true, false, 1);
    m_display.HideCursor(1);
    for (int view = 0; view < 14; ++view)
        EXPECT_TRUE(m_display.IsCursorHidden(view, 1));
}

TEST_F(Views, AControllerOfNeitherHandIsReportedAndMissesForHandZero)
{
    auto primary = Controller(1);
    auto stranger = Controller(3);
    // The secondary hand stays empty, so the stranger matches neither of the two.
    m_display.SetControllers(primary, nullptr);
    primary->SetPosition(glm::vec3(0.0f, 0.0f, 2.0f));
    // Both controllers share one place, so the different results below do not come from where they
    // are.
    stranger->SetPosition(glm::vec3(0.0f, 0.0f, 2.0f));
    Platform::SetDialogProvider(nullptr);
    // Both captures have to be in place before the hit test, which writes its report while it
    // runs.
    OrvTest::LogCapture log;
    OrvTest::StdoutCapture out;
    const MenuViewIntersection r = m_display.GetIntersection(stranger, true);
    out.Finish();
    EXPECT_NE(log.Text().find("[VirtualDisplay] Uknown controller"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("virtualdisplay/virtualdisplay.cpp"), std::string::npos);
    // The record falls back to hand 0, so the id cannot tell an unknown controller from the
    // primary one; the negative distance marks the miss.
    EXPECT_EQ(r.id, 0);
    EXPECT_LT(r.distance, 0.0f);
    for (int view = 0; view < 14; ++view)
        for (int hand = 0; hand < 2; ++hand)
            EXPECT_TRUE(m_display.IsCursorHidden(view, hand)) << "no cursor state is written";
    // The known controller's pointer (tilted 30 degrees down from its -z)
    // reaches the screen: turn the controller so the pointer looks along -z.
    const glm::mat4 untilt = glm::rotate(glm::mat4(1.0f), 0.5235988f, glm::vec3(1.0f, 0.0f, 0.0f));
    primary->SetOrientation(untilt);
    const MenuViewIntersection own = m_display.GetIntersection(primary, true);
    EXPECT_EQ(own.view, 0);
    EXPECT_EQ(own.id, 0);
    EXPECT_GT(own.distance, 0.0f);
}

TEST(VirtualDisplayHandle, DraggingFiresTheHandlesCallbacksOnceAndWorksWithoutAHandle)
{
    // Neither Init nor SetHandleObject has been called, so dragging has to cope with a null
    // handle.
    VirtualDisplay bare;
    bare.SetEnabled(false);
    EXPECT_FALSE(bare.GetEnabled()) << "without a handle only the flag is stored";
    bare.SetIsHandleObjectDragged(true);
    bare.SetIsHandleObjectDragged(false);
    EXPECT_EQ(bare.GetHandleObject(), nullptr);

    VirtualDisplay display;
    auto handle = std::make_shared<InteractivePoint>();
    std::vector<std::string> fired;
    handle->SetOnGrab([&] { fired.push_back("grab"); });
    handle->SetOnRelease([&] { fired.push_back("release"); });
    display.SetHandleObject(handle);
    EXPECT_FLOAT_EQ(handle->GetRadius(), 0.1f);
    EXPECT_FALSE(handle->m_enabled) << "disabled until the display is placed";
    // The second call with the same value must not fire again, as the callbacks belong to the
    // change of state and not to the call.
    display.SetIsHandleObjectDragged(true);
    display.SetIsHandleObjectDragged(true);
    EXPECT_TRUE(handle->m_isGrabbed);
    display.SetIsHandleObjectDragged(false);
    display.SetIsHandleObjectDragged(false);
    EXPECT_FALSE(handle->m_isGrabbed);
    EXPECT_EQ(fired, (std::vector<std::string>{"grab", "release"}));
    // With a handle present, the display's flag is passed on to it.
    display.SetEnabled(true);
    EXPECT_TRUE(handle->m_enabled);
    display.SetEnabled(false);
    EXPECT_FALSE(handle->m_enabled);
}

TEST(VirtualDisplayHandle, ResetFollowsTheLocationLock)
{
    VirtualDisplay display;
    display.Init(nullptr, 2, 2, glm::vec2(1.175f, 0.4f), 0.5f);
    EXPECT_TRUE(display.IsResetPending()) << "pending after Init";
    display.SetHandleObject(std::make_shared<InteractivePoint>());
    // The handle takes its position from the translation column, here (1, 2, 3).
    display.SetHandleObjectTransform(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f)));
    EXPECT_FALSE(display.IsResetPending()) << "a placement from outside replaces the pending one";
    EXPECT_EQ(display.GetHandleObject()->m_position, glm::vec3(1.0f, 2.0f, 3.0f));
    display.SetIsLocationLocked(true);
    display.ResetPosition();
    EXPECT_FALSE(display.IsResetPending());
    // The second argument overrides the lock; the plain call above left nothing pending.
    display.ResetPosition(false, true);
    EXPECT_TRUE(display.IsResetPending()) << "forced";
    display.SetIsLocationLocked(false);
    // Placing the display clears the forced reset, so the pending state checked next can only come
    // from the unlocked call.
    display.SetHandleObjectTransform(glm::mat4(1.0f));
    display.ResetPosition();
    EXPECT_TRUE(display.IsResetPending());
    // Showing the podium again re-places the display.
    display.SetHandleObjectTransform(glm::mat4(1.0f));
    // The podium is visible from Init on, so this call changes nothing. Only the step from hidden
    // to shown asks for a new placement.
    display.SetViewVisible(6, true);
    EXPECT_FALSE(display.IsResetPending()) << "already shown";
    display.SetViewVisible(6, false);
    display.SetViewVisible(6, true);
    EXPECT_TRUE(display.IsResetPending());
}
