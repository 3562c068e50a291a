// The studio's placements against numpy: each case's inputs go to a numpy
// script that computes the expected numbers from the same descriptions with
// its own rotation (Rodrigues) and linear algebra.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "common/testsupport.h"
#include "studio/studiogeometry.h"

namespace
{
// One case: its kind, the numbers numpy gets and the numbers we computed.
struct Case
{
    // Picks the branch of the script that recomputes the case, so it must equal one of the names
    // the script tests for. A new kind needs its own branch there.
    std::string kind;
    // A flat list that the script slices by position, so the order of pushes must match the
    // indices in its branch. For "arc", 0 to 2 are the base, 3 to 18 the matrix, 19 the angle, 20
    // the radius and 21 the height.
    std::vector<float> in;
    // Compared number by number with the script's line, so it must have the same length and order
    // as that branch's output.
    std::vector<float> out;
};

// Appends rather than assigns, so successive calls build up a case's list in the order the script
// reads it.
void Put(std::vector<float>& v, const glm::vec3& p)
{
    v.insert(v.end(), {p.x, p.y, p.z});
}

// glm indexes as m[column][row], so the 16 numbers leave column by column. The script's mat()
// fills rows first and then transposes to restore the matrix: m[3][0] is the 13th number and lands
// in row 0, column 3.
void Put(std::vector<float>& v, const glm::mat4& m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            v.push_back(m[c][r]);
}

// Run once for all cases. It reads the file named by its first argument, one case per line as a
// kind followed by its numbers, and prints one line of results for each in the same order. That
// order is the only link between a result and its case.
constexpr const char* kOracle = R"PY(
import sys
import numpy as np

def rot(axis, deg):
    k = np.asarray(axis, float); k = k / np.linalg.norm(k); t = np.radians(deg)
    K = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    return np.eye(3) + np.sin(t) * K + (1 - np.cos(t)) * K @ K

def unit(v):
    v = np.asarray(v, float); return v / np.linalg.norm(v)

def mat(values):  # column-major 4x4
    return np.asarray(values, float).reshape(4, 4).T

for line in open(sys.argv[1]):
    words = line.split()
    kind, x = words[0], [float(w) for w in words[1:]]
    if kind == 'arc':
        base, m, a, r, h = np.array(x[0:3]), mat(x[3:19]), x[19], x[20], x[21]
        c0, c1, c2 = m[:3, 0], m[:3, 1], m[:3, 2]
        out = base + r * rot(c2, a) @ c0 - 0.6 * c1 + h * c2
    elif kind == 'frame':
        d, r = np.array(x[0:3]), np.array(x[3:6])
        out = np.concatenate([unit(r), unit(d), unit(np.cross(r, d))])
    elif kind == 'follow':
        D, d, dt = np.array(x[0:3]), np.array(x[3:6]), x[6]
        if not D.any():
            out = d
        elif np.degrees(np.arccos(np.clip(D[:2] @ d[:2], -1, 1))) > 60:
            out = unit(D + (d - D) * dt)
        else:
            out = D
    elif kind == 'offset':
        O, H, d = np.array(x[0:3]), np.array(x[3:6]), np.array(x[6:9])
        out = [max(0.0, (O - H)[:2] @ d[:2]), O[2] - H[2]]
    elif kind == 'slot':
        pos, m, radius, a = np.array(x[0:3]), mat(x[3:19]), x[19], x[20]
        C = pos + m[:3, 3] + 0.1 * m[:3, 2] - 0.6 * m[:3, 1]
        p = C + radius * rot(m[:3, 2], a) @ m[:3, 0]
        R = m.copy(); R[:, 2] = -R[:, 2]
        T = np.eye(4); T[:3, :3] = rot([0, 0, 1], a - 90)
        out = np.concatenate([p, (R @ T).T.ravel()])
    elif kind == 'drag':
        C, s, e = np.array(x[0:3]), np.array(x[3:6]), np.array(x[6:9])
        u, v = unit((s - C)[:2]), unit((e - C)[:2])
        out = [np.degrees(np.arcsin(np.cross(u, v)))]
    elif kind == 'camera':
        p, f = np.array(x[0:3]), np.array(x[3:6])
        z = unit(f - p); left = unit([-z[1], z[0], 0]); up = unit(np.cross(z, left))
        out = np.concatenate([left, [0], up, [0], z, [0], p, [1]])
    elif kind == 'keep':
        t, p, q, f = (np.array(x[i:i + 3]) for i in (0, 3, 6, 9))
        def view(pos):
            z = unit(f - pos); r = unit([z[1], -z[0], 0]); return np.column_stack([r, z, unit(np.cross(z, r))])
        d = t - p
        out = q + np.linalg.norm(d) * unit(view(q) @ np.linalg.solve(view(p), d))
    elif kind == 'limit':
        out = [x[0] * 0.005 * 0.998656153678894 - 1.855345368385315]
    elif kind == 'panel':
        c, v, s = np.array(x[0:3]), np.array(x[3:6]), x[6]
        d = unit(v - c); right = unit([-d[1], d[0], 0]) * 2 / 3
        up = unit(np.array([0, 0, 1.0]) - d[2] * d) * s * 0.5
        out = np.concatenate([c - up - right, c + right - up, c + up - right])
    print(' '.join('%.7g' % v for v in np.ravel(out)))
)PY";

// Complements the follow frame, whose third column points straight up. Here that column leans, so
// code that used the world's up instead of the frame's own would give other numbers.
glm::mat4 FixedFrame()
{
    // A handle turned 30 degrees about z and tipped 10 about its x.
    glm::mat4 m = glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3(0, 0, 1));
    // glm::rotate multiplies on the right, so the tip is about the x axis already turned by 30
    // degrees. Column 0 stays at (0.866, 0.5, 0), while column 2 becomes about (0.087, -0.150,
    // 0.985).
    return glm::rotate(m, glm::radians(10.0f), glm::vec3(1, 0, 0));
}

// Each block pushes the inputs, calls the studio function with those same values and stores what
// it returns. Nothing is checked here; the comparison waits until the script has run over the
// whole list.
std::vector<Case> Cases()
{
    std::vector<Case> cases;
    const auto add = [&](const std::string& kind, std::vector<float> in, std::vector<float> out) {
        cases.push_back({kind, std::move(in), std::move(out)});
    };
    const glm::vec3 view = glm::normalize(glm::vec3(0.6f, 0.8f, 0.0f));
    // The view turned a quarter clockwise as seen from above: (0.6, 0.8, 0) gives (0.8, -0.6, 0).
    const glm::vec3 right = glm::normalize(glm::vec3(view.y, -view.x, 0.0f));
    // Comes from the code under test but serves the "arc" and "slot" cases as a plain input. The
    // "frame" case checks the matrix itself.
    const glm::mat4 follow = Studio::PodiumFrame(view, right);
    const glm::vec3 base(1.0f, 2.0f, 1.3f);
    // Every button row and a label lift, in the follow and the fixed frame.
    for (const glm::mat4& frame : {follow, FixedFrame()})
        for (const glm::vec3& arc : {glm::vec3(60, 0.6f, 0), glm::vec3(125, 0.7f, 0), glm::vec3(90, 0.5f, 0.15f),
                                     glm::vec3(50, 0.5f, 0.05f)})
        {
            // Each arc vector holds angle, radius and height. For 60, 0.6 and 0 in the follow
            // frame, right turned by 60 degrees is (0.920, 0.393, 0). Scaled by 0.6 and moved back
            // 0.6 along the view, it puts the point at about (1.192, 1.756, 1.3).
            std::vector<float> in;
            Put(in, base);
            Put(in, frame);
            in.insert(in.end(), {arc.x, arc.y, arc.z});
            std::vector<float> out;
            Put(out, Studio::ArcPoint(base, frame, arc.x, arc.y, arc.z));
            add("arc", in, out);
        }
    {
        std::vector<float> in, out;
        Put(in, view);
        Put(in, right);
        const glm::mat4 m = Studio::PodiumFrame(view, right);
        // Only the three axes are compared, nine numbers as the script prints them. The fourth
        // column is left out.
        for (int c = 0; c < 3; ++c)
            Put(out, glm::vec3(m[c]));
        add("frame", in, out);
    }
    // Unset, within 60 degrees, beyond 60 (a turn by dt of the way).
    const glm::vec3 north(0, 1, 0);
    // Measures clockwise from +y, so 0 is north and 90 is +x. The argument is therefore also the
    // angle to north, which is what the 60 degree limit is tested against.
    const auto heading = [](float degrees) {
        return glm::vec3(std::sin(glm::radians(degrees)), std::cos(glm::radians(degrees)), 0.0f);
    };
    // Each entry is the current direction, then the wanted heading in degrees and dt. 59 and 61
    // lie on either side of the limit because rounding could decide a case at exactly 60. At 61
    // with dt 0.5 the result is the bisector, 30.5 degrees.
    for (const auto& step : std::vector<std::pair<glm::vec3, std::pair<float, float>>>{
             {glm::vec3(0.0f), {40.0f, 0.016f}},
             {north, {59.0f, 0.5f}},
             {north, {61.0f, 0.5f}},
             {north, {170.0f, 0.016f}}})
    {
        std::vector<float> in, out;
        Put(in, step.first);
        Put(in, heading(step.second.first));
        in.push_back(step.second.second);
        Put(out, Studio::FollowDirection(step.first, heading(step.second.first), step.second.second));
        add("follow", in, out);
    }
    // A handle in front, and one behind the user (distance 0).
    const glm::vec3 head(0.5f, 0.5f, 1.7f);
    // The first handle lies (0.5, 1.0) from the head, which is 0.5 * 0.6 + 1.0 * 0.8 = 1.1 along
    // the view, and 0.5 below it. The second comes to -1.1 and is clamped to 0, but its height of
    // -0.3 is kept.
    for (const glm::vec3& handle : {glm::vec3(1.0f, 1.5f, 1.2f), glm::vec3(0.0f, -0.5f, 1.4f)})
    {
        std::vector<float> in, out;
        Put(in, handle);
        Put(in, head);
        Put(in, view);
        const glm::vec2 offset = Studio::PodiumOffsetFromHandle(handle, head, view);
        out = {offset.x, offset.y};
        add("offset", in, out);
    }
    // Slots of the arc beside the podium.
    const glm::vec3 anchor(0.2f, 1.0f, 1.1f);
    // The slot's own turn is the angle minus 90, so these cover positive, zero and negative turns.
    // At 90 the expected rotation is just the frame with its third column negated.
    for (float angle : {130.0f, 110.0f, 90.0f, 37.5f})
        for (const glm::mat4& frame : {follow, FixedFrame()})
        {
            std::vector<float> in, out;
            Put(in, anchor);
            Put(in, frame);
            in.insert(in.end(), {0.6f, angle});
            // The centre gets no output of its own. The script derives it from the anchor and the
            // frame, so a wrong centre shows up as a wrong slot position.
            const glm::vec3 centre = Studio::ImageArcCentre(anchor, frame);
            Put(out, Studio::ImageArcSlotPosition(centre, frame, 0.6f, angle));
            Put(out, Studio::ImageArcSlotRotation(frame, angle));
            add("slot", in, out);
        }
    const glm::vec3 centre(0.0f, 0.4f, 1.2f);
    // The heights differ but must not count, as the angle is taken in the horizontal plane. The
    // first drag goes from (0.6, 0) to (0.59, 0.1) around the centre, about +9.6 degrees; the
    // second turns the other way, about -21.5.
    for (const auto& drag : std::vector<std::pair<glm::vec3, glm::vec3>>{
             {glm::vec3(0.6f, 0.4f, 1.0f), glm::vec3(0.59f, 0.5f, 1.3f)},
             {glm::vec3(-0.3f, 0.9f, 1.0f), glm::vec3(-0.1f, 1.0f, 1.1f)}})
    {
        std::vector<float> in;
        Put(in, centre);
        Put(in, drag.first);
        Put(in, drag.second);
        add("drag", in, {Studio::ImageArcDragDelta(centre, drag.first, drag.second)});
    }
    // The expected columns are left, up, viewing direction and position. Left comes from the
    // horizontal part of the viewing direction, so neither camera may look straight up or down.
    for (const auto& pair : std::vector<std::pair<glm::vec3, glm::vec3>>{
             {glm::vec3(0, -2, 1.5f), glm::vec3(0, 0, 2)}, {glm::vec3(1.5f, 0.3f, 0.2f), glm::vec3(-0.4f, 0.2f, 1.9f)}})
    {
        std::vector<float> in, out;
        Put(in, pair.first);
        Put(in, pair.second);
        Put(out, Studio::StudioCameraFrame(pair.first, pair.second));
        add("camera", in, out);
    }
    {
        // The result must lie as far from the new camera as the target was from the old one, here
        // |(0.3, 3, 0)| = 3.015, and in the same direction relative to the view.
        const glm::vec3 target(0.3f, 1.0f, 1.5f), from(0, -2, 1.5f), to(1.2f, -1.5f, 1.9f), focus(0, 0, 2);
        std::vector<float> in, out;
        for (const glm::vec3& v : {target, from, to, focus})
            Put(in, v);
        Put(out, Studio::KeepInCameraView(target, from, to, focus));
        add("keep", in, out);
    }
    // Below, near and above the length where the limit changes sign: about -1.855, 0 and 3.138.
    for (float length : {0.0f, 371.57f, 1000.0f})
        add("limit", {length}, {Studio::TeleprompterScrollLimit(length)});
    for (float scale : {1.0f, 2.525f})
    {
        const glm::vec3 panel(0.0f, 1.0f, 1.5f), pivot(0.3f, -0.2f, 1.7f);
        std::vector<float> in, out;
        Put(in, panel);
        Put(in, pivot);
        in.push_back(scale);
        // The corner order matters: the first is shared by both edges, the second lies across the
        // width from it and the third across the height.
        for (const glm::vec3& corner : Studio::TeleprompterPanelCorners(panel, pivot, scale))
            Put(out, corner);
        add("panel", in, out);
    }
    return cases;
}

TEST(StudioGeometry, PlacementsMatchNumpy)
{
    const std::vector<Case> cases = Cases();
    std::ostringstream text;
    // Nine significant digits bring any float back exactly, so the script starts from the same
    // values as the C++ code.
    text.precision(9);
    for (const Case& c : cases)
    {
        text << c.kind;
        for (float v : c.in)
            text << ' ' << v;
        text << '\n';
    }
    const std::string path = OrvTest::MakeScratchDir("geometry") + "/cases.txt";
    OrvTest::WriteFile(path, text.str());
    const OrvTest::ProcessResult result = OrvTest::RunPython(kOracle, {path});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(result.output);
    // Must hold before lines[i] is paired with cases[i] below.
    ASSERT_EQ(lines.size(), cases.size()) << result.output;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const std::vector<std::string> words = OrvTest::Words(lines[i]);
        ASSERT_EQ(words.size(), cases[i].out.size()) << cases[i].kind << " " << i;
        // The tolerance is absolute and covers float rounding as well as the script's seven
        // printed digits.
        for (size_t k = 0; k < words.size(); ++k)
            EXPECT_NEAR(cases[i].out[k], std::stof(words[k]), 2e-5f) << cases[i].kind << " case " << i << " value " << k;
    }
}

// Values the descriptions name.
TEST(StudioGeometry, NamedValues)
{
    EXPECT_NEAR(Studio::TeleprompterScrollLimit(371.57f), 0.0f, 1e-4f);
    EXPECT_NEAR(Studio::TeleprompterScrollLimit(0.0f), -1.8553f, 1e-4f);
    // A handle behind the user: distance 0, its height kept.
    const glm::vec2 behind = Studio::PodiumOffsetFromHandle(glm::vec3(0, -1, 1.2f), glm::vec3(0, 0, 1.7f),
                                                            glm::vec3(0, 1, 0));
    // The handle is 1 behind along the view, and the clamp yields exactly 0, so no tolerance is
    // needed.
    EXPECT_EQ(behind.x, 0.0f);
    EXPECT_NEAR(behind.y, -0.5f, 1e-6f);
    // Within 60 degrees the desk stays put; beyond, it moves but not all the way.
    const glm::vec3 north(0, 1, 0);
    const glm::vec3 east(1, 0, 0);
    // The wanted direction is about 38.7 degrees away. With dt at 1 a blend would reach it fully,
    // so getting north back shows that the limit held.
    EXPECT_EQ(Studio::FollowDirection(north, glm::normalize(glm::vec3(0.8f, 1, 0)), 1.0f), north);
    // 90 degrees away: a tenth of the way gives (0.1, 0.9), normalized to about (0.110, 0.994).
    const glm::vec3 turned = Studio::FollowDirection(north, east, 0.1f);
    EXPECT_GT(turned.x, 0.0f);
    EXPECT_LT(turned.x, 0.2f);
    // A text 1000 pixels high with a descent of 20: a target of 1010, a
    // panel 2.525 high.
    EXPECT_EQ(static_cast<int>(Studio::TeleprompterFullTextHeight(1000.0f, 20.0f)), 1010);
    // 2.525 / 1010 is 0.0025 of panel height per pixel.
    EXPECT_NEAR(Studio::TeleprompterPanelHeight(Studio::TeleprompterFullTextHeight(1000.0f, 20.0f)), 2.525f, 1e-6f);
    // A panel 1 high by default, 2.525 in single-script mode; 4/3 wide.
    for (float scale : {1.0f, 2.525f})
    {
        // Panel and pivot share one height, so the panel stands upright.
        const auto corners = Studio::TeleprompterPanelCorners(glm::vec3(0, 1, 1.5f), glm::vec3(0, 0, 1.5f), scale);
        EXPECT_NEAR(glm::distance(corners[0], corners[2]), scale, 1e-5f);
        EXPECT_NEAR(glm::distance(corners[0], corners[1]), 4.0f / 3.0f, 1e-5f);
    }
}
} // namespace
