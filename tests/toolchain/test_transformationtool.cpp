// The transformation tool: point-set registration against numpy's Umeyama
// fit, and the tool driven by the scripted headset in a running engine
// (Xvfb) on a converted project, every moved matrix predicted by numpy from
// the hands' poses.
#include <gtest/gtest.h>

// First: it brings GL through epoxy.
#include "geometryrenderer/gldrawsupport.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "common/matrixtext.h"
#include "common/testsupport.h"
#include "geometryrenderer/geometryrenderer.h"
#include "handsession.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "keyframes/worldstatetrack.h"
#include "meshtoolsession.h"
#include "clientprobe.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/worldstate.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxscene/renderlist.h"
#include "screensaver/screensaver.h"
#include "foundation/meshset/records/meshrecords.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "toolchain/components/transformation/transformationtoolscene.h"
#include "toolchain/components/transformation/pointsetregistration.h"
#include "toolchain/components/transformation/transformationtool.h"
#include "toolchain/components/transformation/transformationtoolmenuhandler.h"

namespace
{
using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;

// Seeded point sets for a case and numpy's Umeyama fit of them. Prints n,
// then the a and b points, the fit (column by column), its rotation and the
// RMS spread ratio.
const char* const kUmeyamaScript = R"PY(
import sys
import numpy as np
from scipy.spatial.transform import Rotation
case, seed, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(seed)
a = rng.uniform(-1.0, 1.0, (n, 3))
R0 = Rotation.random(random_state=seed).as_matrix()
if case == "similarity":
    b = rng.uniform(0.5, 3.0) * a @ R0.T + rng.uniform(-2, 2, 3) + rng.normal(0, 1e-3, (n, 3))
elif case == "translation":
    b = a + rng.uniform(-2, 2, 3)
elif case == "double":
    b = 2.0 * a
elif case == "mirror":
    b = 1.5 * (a * [-1.0, 1.0, 1.0]) @ R0.T + [0.3, -0.2, 0.5]
elif case == "coincidentA":
    a[:] = a[0]
    b = a + rng.uniform(-1, 1, (n, 3))
elif case == "coincidentB":
    b = np.tile([0.1, 0.2, 0.3], (n, 1))
ca, cb = a.mean(0), b.mean(0)
A, B = a - ca, b - cb
U, S, Vt = np.linalg.svd(B.T @ A / n)
D = np.diag([1.0, 1.0, np.sign(np.linalg.det(U @ Vt))])
R = U @ D @ Vt
varA = (A ** 2).sum() / n
s = np.trace(np.diag(S) @ D) / varA if varA > 0 else 0.0
M = np.eye(4)
M[:3, :3] = s * R
M[:3, 3] = cb - s * R @ ca
ratio = np.sqrt((B ** 2).sum() / max((A ** 2).sum(), 1e-300))
print(n)
for v in list(a.ravel()) + list(b.ravel()) + list(M.T.ravel()) + list(R.T.ravel()) + [ratio]:
    print(repr(float(v)))
)PY";

struct Fit
{
    std::vector<PointPair> pairs;
    glm::mat4 expected{1.0f};
    glm::mat3 rotation{1.0f};
    float ratio = 0.0f;
};

Fit NumpyFit(const std::string& kase, int seed, int n)
{
    Fit fit;
    const OrvTest::ProcessResult run =
        OrvTest::RunPython(kUmeyamaScript, {kase, std::to_string(seed), std::to_string(n)});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::istringstream in(run.output);
    int count = 0;
    in >> count;
    std::vector<double> v;
    double x = 0.0;
    while (in >> x)
        v.push_back(x);
    if (count != n || v.size() != static_cast<size_t>(6 * n + 16 + 9 + 1))
    {
        ADD_FAILURE() << "numpy printed " << v.size() << " numbers\n" << run.output;
        return fit;
    }
    for (int i = 0; i < n; ++i)
        fit.pairs.emplace_back(glm::vec3(v[3 * i], v[3 * i + 1], v[3 * i + 2]),
                               glm::vec3(v[3 * n + 3 * i], v[3 * n + 3 * i + 1], v[3 * n + 3 * i + 2]));
    size_t k = 6 * n;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            fit.expected[c][r] = static_cast<float>(v[k++]);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            fit.rotation[c][r] = static_cast<float>(v[k++]);
    fit.ratio = static_cast<float>(v[k]);
    return fit;
}

void ExpectNear(const glm::mat4& got, const glm::mat4& want, float tolerance, const std::string& what)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(got[c][r], want[c][r], tolerance) << what << " [" << c << "][" << r << "]\n"
                                                          << OrvTest::MatrixText(got) << "\n"
                                                          << OrvTest::MatrixText(want);
}

TEST(PointSetRegistration, MatchesNumpysUmeyamaFitAndNeverMirrors)
{
    const struct
    {
        const char* kase;
        int seed;
        int n;
    } cases[] = {
        {"similarity", 1, 4}, {"similarity", 2, 7}, {"similarity", 3, 30}, {"similarity", 4, 99},
        {"translation", 5, 4}, {"double", 6, 5},
    };
    for (const auto& c : cases)
    {
        const Fit fit = NumpyFit(c.kase, c.seed, c.n);
        glm::mat4 got(0.0f);
        ASSERT_TRUE(EstimateSimilarityTransform(fit.pairs, got)) << c.kase << " " << c.seed;
        ExpectNear(got, fit.expected, 1e-4f, std::string(c.kase) + " " + std::to_string(c.seed));
        if (std::string(c.kase) == "translation")
        {
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(glm::length(glm::vec3(got[k])), 1.0f, 1e-5f);
        }
    }
    // A mirror image: the nearest proper rotation (numpy's), the scale the
    // ratio of the spreads.
    const Fit mirror = NumpyFit("mirror", 7, 6);
    glm::mat4 got(0.0f);
    ASSERT_TRUE(EstimateSimilarityTransform(mirror.pairs, got));
    const glm::mat3 linear(got);
    EXPECT_GT(glm::determinant(linear), 0.0f);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(glm::length(linear[c]), mirror.ratio, 1e-4f);
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(linear[c][r] / mirror.ratio, mirror.rotation[c][r], 1e-4f) << c << r;
    }
}

TEST(PointSetRegistration, CoincidentOrMissingPointsAreRefused)
{
    for (const char* kase : {"coincidentA", "coincidentB"})
    {
        const Fit fit = NumpyFit(kase, 8, 5);
        glm::mat4 got(7.0f);
        EXPECT_FALSE(EstimateSimilarityTransform(fit.pairs, got)) << kase;
        EXPECT_EQ(got, glm::mat4(7.0f)) << kase;
    }
    glm::mat4 got(7.0f);
    EXPECT_FALSE(EstimateSimilarityTransform({}, got));
    // Spread just below and above the limit.
    const glm::vec3 p(0.4f, -0.2f, 0.9f);
    EXPECT_FALSE(EstimateSimilarityTransform({{p, p}, {p + glm::vec3(1e-6f, 0, 0), p}}, got));
    EXPECT_TRUE(EstimateSimilarityTransform(
        {{p, p}, {p + glm::vec3(1e-3f, 0, 0), p + glm::vec3(2e-3f, 0, 0)}}, got));
    EXPECT_NEAR(glm::length(glm::vec3(got[0])), 2.0f, 1e-3f);
}
} // namespace

namespace
{
// numpy's prediction of a held project's matrix. The hand matrix is
// T(W(P)) x W's turn x O and the tip W(P - 0.07 O z), W a turn by angle
// about z then the world offset. One hand: the object keeps its pose
// relative to the hand. Two hands: scaled by the change of the distance
// between the hands' positions, turned by half the turn of the line between
// the tips and carried with the tips' midpoint.
const char* const kPredictScript = R"PY(
import json, sys
import numpy as np
from scipy.spatial.transform import Rotation
d = json.loads(sys.argv[1])
M = lambda v: np.array(v, float).reshape(4, 4).T
c, s = np.cos(d["angle"]), np.sin(d["angle"])
Rw = np.array([[c, -s, 0], [s, c, 0], [0, 0, 1.0]])
off = np.array(d["offset"], float)
def hand(h):
    O = M(h["O"])[:3, :3]
    w = Rw @ np.array(h["P"], float) + off
    H = np.eye(4); H[:3, :3] = Rw @ O; H[:3, 3] = w
    tip = Rw @ (np.array(h["P"], float) - 0.07 * O[:, 2]) + off
    return H, w, tip
def T(v):
    m = np.eye(4); m[:3, 3] = v; return m
before = M(d["before"])
if d["mode"] == "rigid":
    H0, _, _ = hand(d["grab"][0]); H1, _, _ = hand(d["now"][0])
    want = H1 @ np.linalg.inv(H0) @ before
else:
    (_, wr0, tr0), (_, wl0, tl0) = hand(d["grab"][0]), hand(d["grab"][1])
    (_, wr1, tr1), (_, wl1, tl1) = hand(d["now"][0]), hand(d["now"][1])
    d0 = np.linalg.norm(wr0 - wl0)
    scale = np.linalg.norm(wr1 - wl1) / d0 if d0 > 1e-6 else 1.0
    v0, v1 = tr0 - tl0, tr1 - tl1
    axis = np.cross(v0, v1)
    angle = np.arctan2(np.linalg.norm(axis), np.dot(v0, v1))
    R = np.eye(4)
    if np.linalg.norm(axis) > 0:
        R[:3, :3] = Rotation.from_rotvec(axis / np.linalg.norm(axis) * angle / 2).as_matrix()
    S = np.diag([scale, scale, scale, 1.0])
    want = T((tr1 + tl1) / 2) @ R @ S @ T(-(tr0 + tl0) / 2) @ before
got = M(d["after"])
tol = 1e-5 * max(1.0, np.abs(want).max())
if np.abs(got - want).max() > tol:
    print("got\n", got, "\nwant\n", want); sys.exit(1)
)PY";

std::string Json(const glm::mat4& m)
{
    return "[" + OrvTest::MatrixText(m) + "]";
}

// A renderer's lists drawn alone (under the world matrix) through the view
// into a black sRGB target with depth, as the scene's target keeps them.
OrvTest::Pixels<uint8_t> DrawAlone(GeometryRenderer& renderer, const GeometryTest::View& view,
                                   const glm::mat4& world = glm::mat4(1.0f))
{
    QX::FrameBuffer target;
    GeometryTest::BlackTarget(target, view.width, view.height, true);
    renderer.Draw(view.Camera(), world);
    glFinish();
    const OrvTest::Pixels<uint8_t> picture = OrvTest::ReadRGBA(0, 0, view.width, view.height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return picture;
}

// A view of size (width, height) from eye to target with a near plane
// close enough for the few centimetres the tool draws.
GeometryTest::View CloseView(const glm::vec3& eye, const glm::vec3& target, float fov, int width, int height)
{
    GeometryTest::View view;
    view.eye = eye;
    view.target = target;
    view.fov = fov;
    view.width = width;
    view.height = height;
    view.nearDistance = 1e-4f;
    view.farDistance = 2.0f;
    return view;
}

// What the renderer's glowing lines and cylinders show over black, from the
// shaders' formulas: sRGB bytes become linear light (power 2.2), the target
// stores sRGB. A line's axis mixes its colour with white by 0.3 of its glow
// to the fourth (the glow a smooth step of 1 - the distance from the axis in
// half widths, its alpha the colour's alpha times the glow); a cylinder's
// axis shows colour x (0.45 + 0.55 f) + 0.2 f^16 at alpha 0.6 + 0.4 f for
// the facing f. looks lists the colours near the axis (glow 0.8 to 1; facing
// 0.5 to 1, as a cone's band is one triangle from its point); brightest is the brightest pixel around a point; off_segments
// counts ink pixels farther than allowed from every projected segment
// (ends, half widths there).
const char* const kGlowPy = R"PY(
def lin(c):
    return (np.asarray(c, float)[:3] / 255.0) ** 2.2
def srgb(x):
    x = np.clip(x, 0.0, 1.0)
    return 255.0 * np.where(x <= 0.0031308, 12.92 * x, 1.055 * x ** (1 / 2.4) - 0.055)
def line_looks(c, alpha=1.0):
    g = np.linspace(0.8, 1.0, 41)[:, None]
    s = g * g * (3 - 2 * g)
    m = 0.3 * s ** 4
    return srgb(alpha * s * (lin(c) * (1 - m) + m))
def cone_looks(c):
    f = np.linspace(0.5, 1.0, 51)[:, None]
    return srgb((0.6 + 0.4 * f) * np.minimum(lin(c) * (0.45 + 0.55 * f) + 0.2 * f ** 16, 1.0))
def brightest(picture, x, y):
    r, c = int(y), int(x)
    patch = picture[r - 1:r + 2, c - 1:c + 2, :3].reshape(-1, 3).astype(float)
    return patch[patch.sum(axis=1).argmax()]
def looks_like(pixel, looks, tolerance=6):
    return np.abs(looks - pixel).max(axis=1).min() <= tolerance
def off_segments(mask, cam, segments):
    rows, cols = np.nonzero(mask)
    centres = np.c_[cols + 0.5, rows + 0.5]
    best = np.full(len(centres), np.inf)
    for a, b, ha, hb in segments:
        x, y, depth = project([a, b], cam)
        p, q = np.array([x[0], y[0]]), np.array([x[1], y[1]])
        allowed = max(ha / depth[0], hb / depth[1]) * focal(cam) + 1.5
        t = np.clip((centres - p) @ (q - p) / max((q - p) @ (q - p), 1e-12), 0, 1)
        best = np.minimum(best, np.linalg.norm(centres - (p + t[:, None] * (q - p)), axis=1) - allowed)
    return int((best > 0).sum())
)PY";

// Opens the project file as the attached project beside the current one.
VoxelProject* AttachProject(Core* core, const std::string& orv)
{
    VoxelProject* other = new VoxelProject(core, true);
    other->Init();
    other->SetIsCurrent(false);
    other->SetIsBound(true);
    core->SetAttachedProject(other);
    other->OpenProjectFile(orv.c_str(), true, true);
    return other;
}

class TransformSession : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        OpenSampleProject("transformtool", m_orv);
        if (HasFatalFailure())
            return;
        m_project = m_core->GetProject();
        ASSERT_NE(m_project, nullptr);
        // A turned and moved world, so that its turn and offset count.
        m_world->SetAngle(0.4f);
        m_world->SetPosition(glm::vec3(0.3f, -0.2f, 0.1f));
        Steps(2);
        for (bool primary : {true, false})
        {
            ASSERT_NE(ActiveTool(primary), nullptr);
            ASSERT_EQ(ActiveTool(primary)->GetName(), "transformTool");
            ASSERT_NE(Tool(primary), nullptr);
        }
    }
    TransformationTool* Tool(bool primary) const { return ActiveTool(primary)->GetComponent<TransformationTool>(); }
    glm::mat4 Local() const { return m_project->GetTransformation()->GetLocalMatrix(); }
    // The hand's pose as the engine reads it.
    std::string HandJson(int hand) const
    {
        const auto controller = m_vr->GetHand(hand);
        return "{\"P\":" + OrvTest::VectorText(controller->GetPosition()) + ",\"O\":" +
               Json(controller->GetOrientation()) + "}";
    }
    std::string Hands(bool both) const
    {
        return "[" + HandJson(HAND_RIGHT) + (both ? "," + HandJson(HAND_LEFT) : std::string()) + "]";
    }
    void Predict(const std::string& mode, const glm::mat4& before, const std::string& grab, const std::string& now)
    {
        Predict(mode, before, Local(), grab, now);
    }
    void Predict(const std::string& mode, const glm::mat4& before, const glm::mat4& after, const std::string& grab,
                 const std::string& now)
    {
        const std::string json = "{\"mode\":\"" + mode + "\",\"angle\":" + std::to_string(m_world->GetAngle()) +
                                 ",\"offset\":" + OrvTest::VectorText(m_world->GetPosition()) +
                                 ",\"before\":" + Json(before) + ",\"after\":" + Json(after) +
                                 ",\"grab\":" + grab + ",\"now\":" + now + "}";
        const OrvTest::ProcessResult result = OrvTest::RunPython(kPredictScript, {json});
        EXPECT_EQ(result.exitCode, 0) << mode << "\n" << result.output;
    }
    void ExpectUnchanged(const glm::mat4& before, const char* what) { ExpectSame(Local(), before, what); }
    static void ExpectSame(const glm::mat4& now, const glm::mat4& before, const char* what)
    {
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_NEAR(now[c][r], before[c][r], 1e-5f * std::max(1.0f, std::fabs(before[c][r])))
                    << what << " [" << c << "][" << r << "]";
    }
    // Both hands facing back, apart by the vector (runtime frame) about a
    // centre.
    void HoldApart(const glm::vec3& halfOffset)
    {
        const glm::vec3 centre(0.05f, 1.15f, -0.25f);
        Pose(HAND_RIGHT, centre + halfOffset, HandTest::FacingBack());
        Pose(HAND_LEFT, centre - halfOffset, HandTest::FacingBack());
        Step(0.0305f);
    }

    BaseProject* m_project = nullptr;
    std::string m_orv;
};

TEST_F(TransformSession, OneHandCarriesTheProjectRigidlyWithoutAJumpAtPressOrRegrab)
{
    const glm::quat facing = glm::angleAxis(0.3f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))) * HandTest::FacingBack();
    Pose(HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f), facing);
    Step(0.0305f);
    glm::mat4 before = Local();
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Step(0.0305f);
    ASSERT_EQ(Tool(true)->m_grabMode, 1);
    ExpectUnchanged(before, "at the press");
    const std::string grab = Hands(false);
    Pose(HAND_RIGHT, glm::vec3(0.3f, 1.25f, -0.1f),
         glm::angleAxis(0.7f, glm::normalize(glm::vec3(0.2f, 1.0f, 0.4f))) * facing);
    Step(0.0305f);
    Predict("rigid", before, grab, Hands(false));
    EXPECT_TRUE(m_project->GetIsTransformationDirty());

    // Let go: it stays; take hold again elsewhere: no jump, then carried on.
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Step(0.0305f);
    EXPECT_EQ(Tool(true)->m_grabMode, 0);
    before = Local();
    Pose(HAND_RIGHT, glm::vec3(0.1f, 1.1f, -0.3f), facing);
    Step(0.0305f);
    ExpectUnchanged(before, "released");
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Step(0.0305f);
    ExpectUnchanged(before, "at the regrab");
    const std::string regrab = Hands(false);
    Pose(HAND_RIGHT, glm::vec3(0.15f, 1.0f, -0.35f), glm::angleAxis(-0.5f, glm::vec3(1.0f, 0.0f, 0.0f)) * facing);
    Step(0.0305f);
    Predict("rigid", before, regrab, Hands(false));
}

TEST_F(TransformSession, TwoHandsScaleAndTurnTheSameAtEveryZoom)
{
    const struct
    {
        float projectScale;
        glm::vec3 halfGrab;
        glm::vec3 halfNow;
        const char* what;
    } cases[] = {
        {0.1f, glm::vec3(0.2f, 0.0f, 0.0f), glm::vec3(0.2f, 0.0f, 0.0f), "still"},
        {1.0f, glm::vec3(0.15f, 0.02f, 0.0f), glm::vec3(0.3f, 0.04f, 0.0f), "twice as far apart"},
        // The hand vector turned 60 degrees about the vertical.
        {0.1f, glm::vec3(0.2f, 0.0f, 0.0f), glm::angleAxis(glm::radians(60.0f), glm::vec3(0, 1, 0)) * glm::vec3(0.2f, 0, 0), "turned, 0.1"},
        {1.0f, glm::vec3(0.2f, 0.0f, 0.0f), glm::angleAxis(glm::radians(60.0f), glm::vec3(0, 1, 0)) * glm::vec3(0.2f, 0, 0), "turned, 1"},
        {10.0f, glm::vec3(0.2f, 0.0f, 0.0f), glm::angleAxis(glm::radians(60.0f), glm::vec3(0, 1, 0)) * glm::vec3(0.2f, 0, 0), "turned, 10"},
        // Turned and pulled apart at once, at a large zoom.
        {10.0f, glm::vec3(0.1f, 0.0f, 0.05f), glm::angleAxis(glm::radians(40.0f), glm::normalize(glm::vec3(0, 1, 1))) * glm::vec3(0.25f, 0, 0.1f), "turned and scaled"},
        // Grabbed at one point: no scale reference, the size stays.
        {1.0f, glm::vec3(0.0f), glm::vec3(0.2f, 0.0f, 0.0f), "coincident"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_project->GetTransformation()->SetScale(c.projectScale);
        HoldApart(c.halfGrab);
        const glm::mat4 before = Local();
        Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
        Step(0.0305f);
        Press(HAND_LEFT, QX::VR::BUTTON_TRIGGER, true);
        Step(0.0305f);
        ASSERT_EQ(Tool(true)->m_grabMode, 1);
        ASSERT_EQ(Tool(false)->m_grabMode, 1);
        ExpectUnchanged(before, "both holding");
        const std::string grab = Hands(true);
        HoldApart(c.halfNow);
        Predict("two", before, grab, Hands(true));
        for (int col = 0; col < 4; ++col)
            for (int r = 0; r < 4; ++r)
                ASSERT_TRUE(std::isfinite(Local()[col][r]));

        // One hand lets go: the other holds on without a jump.
        Press(HAND_LEFT, QX::VR::BUTTON_TRIGGER, false);
        Step(0.0305f);
        const glm::mat4 kept = Local();
        Step(0.0305f);
        ExpectUnchanged(kept, "one hand left");
        Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
        Step(0.0305f);
        EXPECT_EQ(Tool(true)->m_grabMode, 0);
        EXPECT_EQ(Tool(false)->m_grabMode, 0);
    }
}

// A release while key frames are on rewrites the world-state key under the
// cursor with the moved project; with key frames off, or with the cursor on
// no key, the keys stay as they were, and another key never changes.
TEST_F(TransformSession, AReleaseRewritesTheKeyFrameUnderTheCursor)
{
    KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    const std::shared_ptr<WorldStateTrack> track =
        std::dynamic_pointer_cast<WorldStateTrack>(keyFrames->GetKeyFrameTrack(1));
    ASSERT_NE(track, nullptr);
    const auto stored = [&](int32_t time) { return track->Evaluate(time).GetGlobalRecord()->ProjectTransformation; };
    // The keys take the shared state as it is now.
    const glm::mat4 placed = m_core->GetWorldState()->GetGlobalRecord()->ProjectTransformation;
    track->AddKeyFrame(0, 1000, false);
    track->AddKeyFrame(3000, 500, false);
    ExpectSame(stored(0), placed, "the first key");
    ExpectSame(stored(3000), placed, "the second key");
    const struct
    {
        bool active;
        int32_t cursor;
        bool rewritten;
        const char* what;
    } cases[] = {
        {false, 400, false, "key frames off"},
        {true, 8000, false, "the cursor on no key"},
        {true, 400, true, "the cursor on the first key"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        keyFrames->SetAreKeyFramesActive(c.active);
        keyFrames->SetTime(c.cursor, false);
        ASSERT_EQ(keyFrames->GetKeyFrameTime(1).first, c.cursor == 400 ? 0 : -1);
        const glm::mat4 first = stored(0);
        const std::map<int32_t, int32_t> keys = track->GetKeyFrames();
        Pose(HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f), HandTest::FacingBack());
        Step(0.0305f);
        Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
        Step(0.0305f);
        Pose(HAND_RIGHT, glm::vec3(0.25f, 1.3f, -0.15f),
             glm::angleAxis(0.4f, glm::vec3(0.0f, 1.0f, 0.0f)) * HandTest::FacingBack());
        Step(0.0305f);
        Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
        Step(0.0305f);
        const glm::mat4 moved = m_project->GetTransformation()->GetMatrix();
        ASSERT_GT(glm::distance(glm::vec3(moved[3]), glm::vec3(first[3])), 0.01f);
        ExpectSame(stored(0), c.rewritten ? moved : first, "the key under the cursor");
        ExpectSame(stored(3000), placed, "the other key");
        EXPECT_EQ(track->GetKeyFrames(), keys);
    }
    keyFrames->SetAreKeyFramesActive(false);
    track->DeleteAllKeyFrames();
}

// A second project attached to the first: the tip's box chooses what one
// hand holds, the project lock holds both together, and each hand may hold
// its own.
class AttachedSession : public TransformSession
{
protected:
    void SetUp() override
    {
        TransformSession::SetUp();
        if (HasFatalFailure())
            return;
        m_attached = AttachProject(m_core, m_orv);
        ASSERT_TRUE(m_attached->IsOpen()) << m_orv;
        Steps(2);
        // Each box (8.5 x 7 x 5.5 cm) centred on one of two tips.
        Pose(HAND_RIGHT, kInMain, HandTest::FacingBack());
        Pose(HAND_LEFT, kInAttached, HandTest::FacingBack());
        Step(0.0305f);
        Centre(m_project, Tool(true)->GetControllerTip(m_vr->GetHand(HAND_RIGHT)));
        Centre(m_attached, Tool(false)->GetControllerTip(m_vr->GetHand(HAND_LEFT)));
        Pose(HAND_LEFT, kAway, HandTest::FacingBack());
        Step(0.0305f);
    }
    void TearDown() override
    {
        TransformationTool::SetProjectLock(false);
        TransformSession::TearDown();
    }
    static void Centre(BaseProject* project, const glm::vec3& point)
    {
        ITransformation* t = project->GetTransformation();
        t->SetScale(0.005f);
        t->SetRotation(glm::mat4(1.0f));
        const ITransformation::Box box = t->GetBoundingBox();
        t->SetPosition(point - 0.005f * t->GetCorrection() * 0.5f * (box.first + box.second));
    }
    glm::mat4 LocalOf(BaseProject* project) const { return project->GetTransformation()->GetLocalMatrix(); }

    static constexpr glm::vec3 kInMain{0.2f, 1.2f, -0.2f};
    static constexpr glm::vec3 kInAttached{-0.2f, 1.2f, -0.2f};
    static constexpr glm::vec3 kInNeither{0.0f, 1.5f, -0.2f};
    static constexpr glm::vec3 kAway{-0.5f, 0.9f, 0.2f};
    VoxelProject* m_attached = nullptr;
};

TEST_F(AttachedSession, TheTipsBoxChoosesWhatOneHandHolds)
{
    const struct
    {
        glm::vec3 at;
        bool lock;
        bool mainMoves;
        bool attachedMoves;
        int mode;
        const char* what;
    } cases[] = {
        {kInMain, false, true, false, 1, "in the main box"},
        {kInAttached, false, false, true, 2, "in the attached box"},
        {kInNeither, false, true, true, 3, "in neither"},
        {kInAttached, true, true, true, 3, "locked"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TransformationTool::SetProjectLock(c.lock);
        Pose(HAND_RIGHT, c.at, HandTest::FacingBack());
        Step(0.0305f);
        const glm::mat4 main = LocalOf(m_project);
        const glm::mat4 attached = LocalOf(m_attached);
        Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
        Step(0.0305f);
        EXPECT_EQ(Tool(true)->m_grabMode, c.mode);
        const std::string grab = Hands(false);
        Pose(HAND_RIGHT, c.at + glm::vec3(0.05f, 0.03f, -0.04f),
             glm::angleAxis(0.4f, glm::normalize(glm::vec3(0.1f, 1.0f, 0.3f))) * HandTest::FacingBack());
        Step(0.0305f);
        if (c.mainMoves)
            Predict("rigid", main, LocalOf(m_project), grab, Hands(false));
        else
            ExpectSame(LocalOf(m_project), main, "main");
        if (c.attachedMoves)
            Predict("rigid", attached, LocalOf(m_attached), grab, Hands(false));
        else
            ExpectSame(LocalOf(m_attached), attached, "attached");
        Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
        Step(0.0305f);
        // Back where each started for the next case.
        m_project->GetTransformation()->SetMatrix(main);
        m_attached->GetTransformation()->SetMatrix(attached);
    }
}

TEST_F(AttachedSession, EachHandCarriesItsOwnProject)
{
    Pose(HAND_LEFT, kInAttached, HandTest::FacingBack());
    Step(0.0305f);
    const glm::mat4 main = LocalOf(m_project);
    const glm::mat4 attached = LocalOf(m_attached);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Step(0.0305f);
    Press(HAND_LEFT, QX::VR::BUTTON_TRIGGER, true);
    Step(0.0305f);
    ASSERT_EQ(Tool(true)->m_grabMode, 1);
    ASSERT_EQ(Tool(false)->m_grabMode, 2);
    ExpectSame(LocalOf(m_project), main, "main at the grab");
    ExpectSame(LocalOf(m_attached), attached, "attached at the grab");
    const std::string grabRight = "[" + HandJson(HAND_RIGHT) + "]";
    const std::string grabLeft = "[" + HandJson(HAND_LEFT) + "]";
    Pose(HAND_RIGHT, kInMain + glm::vec3(0.04f, 0.0f, 0.05f), glm::angleAxis(0.3f, glm::vec3(0, 0, 1)) * HandTest::FacingBack());
    Pose(HAND_LEFT, kInAttached + glm::vec3(-0.06f, 0.02f, 0.0f), glm::angleAxis(-0.5f, glm::vec3(0, 1, 0)) * HandTest::FacingBack());
    Step(0.0305f);
    Predict("rigid", main, LocalOf(m_project), grabRight, "[" + HandJson(HAND_RIGHT) + "]");
    Predict("rigid", attached, LocalOf(m_attached), grabLeft, "[" + HandJson(HAND_LEFT) + "]");
    EXPECT_TRUE(m_project->GetIsTransformationDirty());
    EXPECT_TRUE(m_attached->GetIsTransformationDirty());
}

// The gizmo at the tip: three axes from the hand's turned frame, each a line
// between -0.02 and +0.02 and two cones from 0.05 in to 0.02, in "AccentSolid"
// from the colour file (1.25 times, within a byte, while holding).
const char* const kGizmoScript = R"PY(
import json, sys
import xml.etree.ElementTree as ET
import numpy as np
d = json.loads(sys.argv[1])
accent = None
for c in ET.parse(sys.argv[2]).getroot().iter("color"):
    if c.get("name") == "AccentSolid":
        accent = [float(x) for x in c.get("value").split(",")][:3]
k = 1.25 if d["held"] else 1.0
colour = [min(255, int(a * k)) for a in accent]
c, s = np.cos(d["angle"]), np.sin(d["angle"])
Rw = np.array([[c, -s, 0], [s, c, 0], [0, 0, 1.0]])
O = np.array(d["O"], float).reshape(4, 4).T[:3, :3]
Wo = Rw @ O
tip = Rw @ (np.array(d["P"], float) - 0.07 * O[:, 2]) + np.array(d["offset"], float)
h = np.sqrt(0.5)
axes = [-h * (Wo[:, 1] + Wo[:, 2]), Wo[:, 0], h * (Wo[:, 1] - Wo[:, 2])]
width = 0.002 if d["held"] else 0.001
lines, cones = [], []
for a in axes:
    lines += [(tip - 0.02 * a, width), (tip + 0.02 * a, width)]
    cones += [(tip - 0.05 * a, 0.0), (tip - 0.02 * a, 0.005), (tip + 0.05 * a, 0.0), (tip + 0.02 * a, 0.005)]
ok = True
for name, want in (("lines", lines), ("cones", cones)):
    got = d[name]
    if len(got) != len(want):
        print(name, len(got), len(want)); ok = False; continue
    for (p, size, rgba), (wp, ws) in zip(got, want):
        if np.abs(np.array(p) - wp).max() > 1e-5 or abs(size - ws) > 1e-7 or list(rgba) != colour + [255]:
            print(name, p, wp, size, ws, rgba, colour); ok = False
sys.exit(0 if ok else 1)
)PY";

// The gizmo drawn: every ink pixel on numpy's projection of its lines and
// cones, the lines' and the cones' axes in the colours the renderer's
// shaders give "AccentSolid" (1.25 times, within a byte, while holding).
const char* const kGizmoPixelScript = R"PY(
import json
import xml.etree.ElementTree as ET
picture = np.load(sys.argv[1])
d = json.loads(sys.argv[2])
cam = camera(sys.argv[3])
for c in ET.parse(sys.argv[4]).getroot().iter("color"):
    if c.get("name") == "AccentSolid":
        accent = [float(x) for x in c.get("value").split(",")][:3]
k = 1.25 if d["held"] else 1.0
colour = [min(255, int(a * k)) for a in accent]
c, s = np.cos(d["angle"]), np.sin(d["angle"])
Rw = np.array([[c, -s, 0], [s, c, 0], [0, 0, 1.0]])
O = np.array(d["O"], float).reshape(4, 4).T[:3, :3]
Wo = Rw @ O
tip = Rw @ (np.array(d["P"], float) - 0.07 * O[:, 2]) + np.array(d["offset"], float)
h = np.sqrt(0.5)
axes = [-h * (Wo[:, 1] + Wo[:, 2]), Wo[:, 0], h * (Wo[:, 1] - Wo[:, 2])]
width = 0.002 if d["held"] else 0.001
segments = []
for a in axes:
    segments.append((tip - 0.02 * a, tip + 0.02 * a, width / 2, width / 2))
    for sign in (-1, 1):
        segments.append((tip + sign * 0.05 * a, tip + sign * 0.02 * a, 0.0, 0.0025))
mask = ink(picture)
problems = []
stray = off_segments(mask, cam, segments)
if stray:
    problems.append("%d ink pixels off the gizmo" % stray)
for i, a in enumerate(axes):
    for sign in (-1, 1):
        for name, at, looks in (("line", 0.01, line_looks(colour)), ("cone", 0.035, cone_looks(colour))):
            (x,), (y,), _ = project([tip + sign * at * a], cam)
            got = brightest(picture, x, y)
            if not looks_like(got, looks):
                problems.append("axis %d %+d %s at (%.1f, %.1f): %s, numpy %s" %
                                (i, sign, name, x, y, got.astype(int), looks[-1].round()))
check(problems, "%d ink pixels, all on the gizmo" % mask.sum())
)PY";

TEST_F(TransformSession, TheGizmoSitsAtTheTipInTheAccentColourBrighterWhileHolding)
{
    Pose(HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f),
         glm::angleAxis(0.5f, glm::normalize(glm::vec3(0.3f, 1.0f, -0.2f))) * HandTest::FacingBack());
    Step(0.0305f);
    GeometryRenderer* renderer = m_core->GetGeometryRenderer();
    const auto check = [&](bool held) {
        const size_t lines = renderer->GetGlowLines().size();
        const size_t cones = renderer->GetGlowCylinders().size();
        Tool(true)->DrawMoveGizmo(-1);
        const auto list = [&](const std::vector<int32_t>& indices, size_t from) {
            std::string out = "[";
            for (size_t i = from; i < indices.size(); ++i)
            {
                const GeometryRenderer::Vertex& v = renderer->GetVertices()[indices[i]];
                out += std::string(i > from ? "," : "") + "[" + OrvTest::VectorText(v.position) + "," +
                       OrvTest::NumbersText(&v.size, 1) + ",[" + std::to_string(v.color.r) + "," +
                       std::to_string(v.color.g) + "," + std::to_string(v.color.b) + "," +
                       std::to_string(v.color.a) + "]]";
            }
            return out + "]";
        };
        const auto controller = m_vr->GetHand(HAND_RIGHT);
        const std::string json =
            "{\"held\":" + std::string(held ? "true" : "false") + ",\"angle\":" +
            std::to_string(m_world->GetAngle()) + ",\"offset\":" + OrvTest::VectorText(m_world->GetPosition()) +
            ",\"P\":" + OrvTest::VectorText(controller->GetPosition()) + ",\"O\":" +
            Json(controller->GetOrientation()) + ",\"lines\":" + list(renderer->GetGlowLines(), lines) +
            ",\"cones\":" + list(renderer->GetGlowCylinders(), cones) + "}";
        const OrvTest::ProcessResult result = OrvTest::RunPython(
            kGizmoScript, {json, std::string(ORV_RESOURCES_SOURCE) + "/Menus/_ColorVariables.xml"});
        EXPECT_EQ(result.exitCode, 0) << (held ? "held" : "free") << "\n" << result.output;

        // Drawn alone, seen from 11 cm along the direction that makes the
        // same angle with the three axes.
        renderer->Clear(false);
        Tool(true)->DrawMoveGizmo(-1);
        const glm::mat3 wo(m_world->RotateToWorld(controller->GetOrientation()));
        const glm::vec3 tip = Tool(true)->GetControllerTip(controller);
        const GeometryTest::View view =
            CloseView(tip + 0.11f * glm::normalize(wo[0] - std::sqrt(2.0f) * wo[2]), tip, 60.0f, 1280, 960);
        const OrvTest::Pixels<uint8_t> picture = DrawAlone(*renderer, view);
        renderer->Clear(false);
        const OrvTest::ProcessResult drawn = OrvTest::CheckPixels(
            std::string(GeometryTest::kProjection) + kGlowPy + kGizmoPixelScript, picture,
            {json, view.Arg(), std::string(ORV_RESOURCES_SOURCE) + "/Menus/_ColorVariables.xml"});
        EXPECT_EQ(drawn.exitCode, 0) << (held ? "held" : "free") << "\n" << drawn.output;
        std::printf("gizmo, %s: %s", held ? "held" : "free", drawn.output.c_str());
    };
    check(false);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Step(0.0305f);
    ASSERT_NE(Tool(true)->m_grabMode, 0);
    check(true);
    // In point-set mode the gizmo gives way to the registration marker.
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Step(0.0305f);
    Tool(true)->SetRegistrationMode(1);
    const size_t lines = renderer->GetGlowLines().size();
    Tool(true)->DrawMoveGizmo(-1);
    EXPECT_EQ(renderer->GetGlowLines().size(), lines);
    Tool(true)->SetRegistrationMode(0);
}

// The touchpad reaches teleporting only where the hand's setting allows it
// and no exhibit runs.
TEST_F(TransformSession, TheTouchpadIsKeptFromTeleportingUnlessAllowed)
{
    const auto right = m_vr->GetHand(HAND_RIGHT);
    const auto left = m_vr->GetHand(HAND_LEFT);
    const bool kept[2] = {ConfigManager::GetBoolVariable("primaryTeleport"),
                          ConfigManager::GetBoolVariable("secondaryTeleport")};
    const struct
    {
        bool primary;
        bool teleport;
        bool otherTeleport;
        bool exhibit;
        bool consumed;
    } cases[] = {
        {true, false, true, false, true},  {true, true, false, false, false}, {true, true, true, true, true},
        {false, false, true, false, true}, {false, true, false, false, false}, {false, true, true, true, true},
    };
    for (const auto& c : cases)
    {
        // Each hand reads its own setting, whatever the other one says.
        ConfigManager::SetBoolVariable(c.primary ? "primaryTeleport" : "secondaryTeleport", c.teleport);
        ConfigManager::SetBoolVariable(c.primary ? "secondaryTeleport" : "primaryTeleport", c.otherTeleport);
        m_core->GetScreenSaver()->SetIsExhibitMode(c.exhibit);
        const auto& hand = c.primary ? right : left;
        const auto& other = c.primary ? left : right;
        EXPECT_EQ(Tool(c.primary)->OnButtonPress(hand, other, QX::VR::BUTTON_TOUCHPAD), c.consumed)
            << c.primary << c.teleport << c.exhibit;
        EXPECT_EQ(Tool(c.primary)->m_grabMode, 0);
    }
    m_core->GetScreenSaver()->SetIsExhibitMode(false);
    ConfigManager::SetBoolVariable("primaryTeleport", kept[0]);
    ConfigManager::SetBoolVariable("secondaryTeleport", kept[1]);
}

// numpy's Umeyama fit of the points a onto b (rotation without mirror,
// one scale, shift) as a 4 x 4 matrix; prepended to the scripts that use it.
#define ORV_UMEYAMA_PY                                                                                              \
    "import numpy as np\n"                                                                                         \
    "def umeyama(a, b):\n"                                                                                         \
    "    ca, cb = a.mean(0), b.mean(0)\n"                                                                          \
    "    A, B = a - ca, b - cb\n"                                                                                  \
    "    U, S, Vt = np.linalg.svd(B.T @ A)\n"                                                                      \
    "    D = np.diag([1, 1, np.sign(np.linalg.det(U @ Vt))])\n"                                                    \
    "    R = U @ D @ Vt\n"                                                                                         \
    "    s = np.trace(np.diag(S) @ D) / (A ** 2).sum()\n"                                                          \
    "    M = np.eye(4); M[:3, :3] = s * R; M[:3, 3] = cb - s * R @ ca\n"                                           \
    "    return M\n"

// The reference points: the first points carried by a turn, a scale of 1.3
// and a shift; numpy's Umeyama fit of the world pairs, which the attached
// project's matrix must take on.
const char* const kAlignScript = ORV_UMEYAMA_PY R"PY(
import json, sys
import numpy as np
from scipy.spatial.transform import Rotation
a = np.array(json.loads(sys.argv[1]), float)
R = Rotation.from_rotvec([0.2, -0.3, 0.5]).as_matrix()
b = 1.3 * a @ R.T + [0.05, -0.1, 0.08]
M = umeyama(a, b)
for v in list(b.ravel()) + list(M.T.ravel()):
    print(repr(float(v)))
)PY";

// An action of a hand's tool menu, as its panel sends it (no frame).
void MenuAction(Core* core, bool primary, const char* action, const std::string& argument = "", bool checked = false)
{
    QX::BasicEvents::GUIAction event;
    event.m_action = action;
    event.m_argument = argument;
    event.m_isChecked = checked;
    core->GetEventManager()->Dispatch(event, primary ? 8 : 16);
}

// An element of the tool's menu as its handler built it.
template <class T>
T* MenuElement(Tool& tool, const char* name)
{
    const ToolMenuHandler* handler = tool.GetComponent<ToolMenuHandler>();
    GUIElement* root = handler ? handler->GetMenuRoot() : nullptr;
    return root ? dynamic_cast<T*>(root->FindElement(name)) : nullptr;
}

class RegistrationSession : public AttachedSession
{
protected:
    void SetUp() override
    {
        AttachedSession::SetUp();
        if (HasFatalFailure())
            return;
        // As opening a project with an attached one does: the menus offer
        // Projects now.
        m_menus->ReloadProjectDependentMenus(1);
        Step(0.0305f);
    }
    TransformationToolMenuHandler* Menu() const
    {
        return dynamic_cast<TransformationToolMenuHandler*>(ActiveTool(true)->GetComponent<ToolMenuHandler>());
    }
    void Send(const char* action, const std::string& argument = "")
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        event.m_argument = argument;
        Menu()->OnEvent(event);
        Step(0.0305f);
    }
    // The right hand placed so that its tip is at the world point, and its
    // trigger clicked.
    void PlaceAt(const glm::vec3& world)
    {
        const glm::mat4 o = m_vr->GetHand(HAND_RIGHT)->GetOrientation();
        const glm::vec3 tracked = m_world->WorldToLocal(world) + 0.07f * glm::vec3(o[2]);
        Pose(HAND_RIGHT, HandTest::RuntimeFromTracked(tracked), HandTest::FacingBack());
        Step(0.0305f);
        ASSERT_LT(glm::distance(Tool(true)->GetControllerTip(m_vr->GetHand(HAND_RIGHT)), world), 1e-5f);
        Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
        Step(0.0305f);
        Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
        Step(0.0305f);
    }
    TransformationToolMenuHandler* MenuOf(bool primary) const
    {
        return dynamic_cast<TransformationToolMenuHandler*>(ActiveTool(primary)->GetComponent<ToolMenuHandler>());
    }
    void Dispatch(bool primary, const char* action, const std::string& argument = "", bool checked = false)
    {
        MenuAction(m_core, primary, action, argument, checked);
    }
    template <class T>
    T* Element(bool primary, const char* name) const
    {
        return MenuElement<T>(*ActiveTool(primary), name);
    }
    GUIRadioButton* Radio(bool primary) const { return Element<GUIRadioButton>(primary, "point_set_radio_button"); }
    std::vector<std::string> Items(bool primary) const
    {
        std::vector<std::string> items;
        if (GUIRadioButton* radio = Radio(primary))
            for (int i = 0; i < radio->GetCount(); ++i)
                items.push_back(radio->GetItemLabel(i)->m_text);
        return items;
    }
    bool Ticked(bool primary, const char* box) const
    {
        const GUICheckBox* check = Element<GUICheckBox>(primary, box);
        EXPECT_NE(check, nullptr) << box;
        return check && check->IsChecked();
    }
    static bool Pending()
    {
        return TransformationToolMenuHandler::s_resetModePending[0] || TransformationToolMenuHandler::s_resetModePending[1] ||
               TransformationToolMenuHandler::s_resetRadioPending[0] || TransformationToolMenuHandler::s_resetRadioPending[1];
    }
    const std::vector<glm::vec3> m_first{{0.22f, -0.35f, 1.12f}, {0.3f, -0.3f, 1.2f}, {0.18f, -0.25f, 1.3f},
                                         {0.26f, -0.4f, 1.25f}, {0.2f, -0.32f, 1.05f}};
};

// The menu as it is built: the modes there are projects for, the tool's
// mode chosen, the check boxes from the shared lock and surfaces-only
// values.
TEST_F(RegistrationSession, TheMenuOffersTheModesThereAreProjectsFor)
{
    const struct
    {
        int projects;
        int mode;
        bool lock;
        bool surfacesOnly;
        std::vector<std::string> items;
        int selected;
    } cases[] = {
        {2, 2, true, true, {"None", "Surfaces", "Projects"}, 2},
        {2, 1, false, true, {"None", "Surfaces", "Projects"}, 1},
        {1, 1, true, false, {"None", "Surfaces"}, 1},
        {1, 2, false, false, {"None", "Surfaces"}, 0},
        {0, 0, true, false, {"None"}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.projects) + " projects, mode " + std::to_string(c.mode));
        if (c.projects < 2 && m_attached)
        {
            m_core->SetAttachedProject(nullptr);
            m_attached = nullptr;
            Step(0.0305f);
        }
        if (c.projects < 1 && m_core->GetProject())
        {
            m_core->CloseProjects();
            m_project = nullptr;
            Step(0.0305f);
        }
        Tool(true)->m_registrationMode = c.mode;
        TransformationTool::SetProjectLock(c.lock);
        TransformationTool::s_surfacesOnly = c.surfacesOnly;
        m_menus->SetTool(true, "transformTool");
        ASSERT_NE(Radio(true), nullptr);
        EXPECT_EQ(Items(true), c.items);
        EXPECT_EQ(Radio(true)->GetSelectedIndex(), c.selected);
        EXPECT_EQ(Ticked(true, "project_checkbox"), c.lock);
        EXPECT_EQ(Ticked(true, "transform_surfaces_only_checkbox"), c.surfacesOnly);
    }
    Tool(true)->m_registrationMode = 0;
    TransformationTool::s_surfacesOnly = false;
}

// Entering a mode in one hand takes point-set mode from the other hand's
// tool and sets its radio back to None at that hand's next menu update;
// None takes nothing. The lock ticked in one menu shows in the other's.
TEST_F(RegistrationSession, AModeInOneHandEndsTheOthersAndTheLockShowsInBothMenus)
{
    const struct
    {
        bool primary;
        const char* mode;
        int mine;
        int others;
    } steps[] = {
        {false, "2", 2, 0},
        {true, "1", 1, 0},
        {false, "2", 2, 0},
        {true, "0", 0, 2},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(std::string(step.primary ? "right " : "left ") + step.mode);
        // The other menu shows its mode, as its own click left it.
        Radio(!step.primary)->SetSelectedIndex(Tool(!step.primary)->GetRegistrationMode());
        const int before = Tool(!step.primary)->GetRegistrationMode();
        Dispatch(step.primary, "enable_point_set", step.mode);
        EXPECT_EQ(Tool(step.primary)->GetRegistrationMode(), step.mine);
        // Not before the other hand's update.
        EXPECT_EQ(Tool(!step.primary)->GetRegistrationMode(), before);
        EXPECT_EQ(TransformationToolMenuHandler::s_resetModePending[step.primary ? 1 : 0], step.mine > 0);
        EXPECT_EQ(TransformationToolMenuHandler::s_resetRadioPending[step.primary ? 1 : 0], step.mine > 0);
        Step(0.0305f);
        EXPECT_EQ(Tool(!step.primary)->GetRegistrationMode(), step.others);
        EXPECT_EQ(Radio(!step.primary)->GetSelectedIndex(), step.others);
        EXPECT_FALSE(Pending());
    }
    Dispatch(false, "enable_point_set", "0");
    Step(0.0305f);

    // The lock: the other hand's box follows at its update, this hand's
    // flag stays clear (its box is the one clicked).
    for (bool primary : {true, false})
        for (bool on : {true, false})
        {
            SCOPED_TRACE(std::string(primary ? "right " : "left ") + (on ? "on" : "off"));
            Element<GUICheckBox>(primary, "project_checkbox")->SetChecked(on);
            Dispatch(primary, "projectLock", "", on);
            EXPECT_EQ(TransformationTool::GetProjectLock(), on);
            EXPECT_EQ(TransformationTool::GetMenuRefresh(), std::make_pair(!primary, primary));
            EXPECT_EQ(Ticked(!primary, "project_checkbox"), !on);
            Step(0.0305f);
            EXPECT_EQ(Ticked(!primary, "project_checkbox"), on);
            EXPECT_EQ(TransformationTool::GetMenuRefresh(), std::make_pair(false, false));
        }
    // Only the flagged hand refreshes; the other flag waits for its hand.
    TransformationTool::SetProjectLock(true);
    TransformationTool::SetMenuRefresh(true, false);
    Step(0.0305f);
    EXPECT_TRUE(Ticked(true, "project_checkbox"));
    EXPECT_FALSE(Ticked(false, "project_checkbox"));
    TransformationTool::SetProjectLock(false);
}

// The clear and reset prompts: their texts, Cancel keeps everything, the
// second option clears the points or, in Projects mode, puts both projects
// back where the room places them, shared with the session's state.
TEST_F(RegistrationSession, TheClearAndResetPromptsAndTheirOptions)
{
    Pose(HAND_RIGHT, kInMain, HandTest::FacingBack());
    Step(0.0305f);
    Dispatch(true, "enable_point_set", "2");
    Step(0.0305f);
    PlaceAt(m_first[0]);
    PlaceAt(m_first[1]);
    PlaceAt(m_first[2]);
    ASSERT_EQ(TransformationTool::s_pointPairs.size(), 2u);
    ASSERT_TRUE(TransformationTool::IsSecondPointPending());
    const auto label = [&] {
        GUIElement* root = m_menus->GetPromptRoot();
        GUILabel* text = root ? dynamic_cast<GUILabel*>(root->FindElement("promptLabel")) : nullptr;
        return text ? text->m_text : std::string("<no label>");
    };
    for (const char* option : {"promptOption1", "promptOption2"})
    {
        SCOPED_TRACE(option);
        Dispatch(true, "clear_point_set");
        Step(0.0305f);
        EXPECT_EQ(PromptTitle(), "Delete point set?");
        EXPECT_EQ(label(), "Registration points will be lost.");
        Answer(option);
        const bool cleared = std::string(option) == "promptOption2";
        EXPECT_EQ(TransformationTool::s_pointPairs.size(), cleared ? 1u : 2u);
        EXPECT_EQ(TransformationTool::IsSecondPointPending(), !cleared);
        EXPECT_EQ(Tool(true)->GetRegistrationMode(), 2);
    }

    // Where the room puts each project.
    glm::mat4 room[2];
    BaseProject* projects[2] = {m_project, m_attached};
    const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, -0.1f, 0.2f)) *
                            glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0.0f, 0.0f, 1.0f)) *
                            glm::scale(glm::mat4(1.0f), glm::vec3(0.004f));
    for (int i = 0; i < 2; ++i)
    {
        projects[i]->ResetPositionInRoom();
        room[i] = projects[i]->GetTransformation()->GetMatrix();
        projects[i]->GetTransformation()->SetMatrix(moved);
    }
    Step(0.0305f);
    Radio(true)->SetSelectedIndex(2);
    for (const char* option : {"promptOption1", "promptOption2"})
    {
        SCOPED_TRACE(option);
        Dispatch(true, "reset_transformation");
        Step(0.0305f);
        EXPECT_EQ(PromptTitle(), "Reset mesh transformation?");
        EXPECT_EQ(label(), "Mesh transformations will be reset to their defaults.");
        Answer(option);
        const bool reset = std::string(option) == "promptOption2";
        const StateSync::WorldState::GlobalRecord* shared = m_core->GetWorldState()->GetGlobalRecord();
        const glm::mat4 sharedMatrices[2] = {shared->ProjectTransformation, shared->AttachedProjectTransformation};
        for (int i = 0; i < 2; ++i)
        {
            ExpectSame(projects[i]->GetTransformation()->GetMatrix(), reset ? room[i] : moved, i ? "attached" : "main");
            // Marked moved: the session's state has it.
            if (reset)
                ExpectSame(sharedMatrices[i], room[i], i ? "attached, shared" : "main, shared");
        }
        EXPECT_EQ(Tool(true)->GetRegistrationMode(), reset ? 0 : 2);
        EXPECT_EQ(Radio(true)->GetSelectedIndex(), reset ? 0 : 2);
    }
}

// The project-dependent menus reloaded: point-set mode ends in both hands,
// the points and the pending flags go.
TEST_F(RegistrationSession, ReloadingTheProjectMenusEndsPointSetMode)
{
    Pose(HAND_RIGHT, kInMain, HandTest::FacingBack());
    Step(0.0305f);
    Dispatch(true, "enable_point_set", "1");
    Step(0.0305f);
    PlaceAt(m_first[0]);
    Tool(false)->SetRegistrationMode(2);
    Radio(false)->SetSelectedIndex(2);
    // As a choice in the right hand leaves them for the left one.
    TransformationToolMenuHandler::s_resetModePending[1] = true;
    TransformationToolMenuHandler::s_resetRadioPending[1] = true;
    ASSERT_TRUE(TransformationTool::IsSecondPointPending());
    m_menus->ReloadProjectDependentMenus(1);
    EXPECT_FALSE(Pending());
    for (bool primary : {true, false})
    {
        EXPECT_EQ(Tool(primary)->GetRegistrationMode(), 0) << primary;
        EXPECT_EQ(ActiveTool(primary)->GetComponent<RadialMenuComponent>()->GetLabel(3), "Transform Surfaces Only");
        EXPECT_EQ(Radio(primary)->GetSelectedIndex(), 0) << primary;
    }
    EXPECT_EQ(TransformationTool::s_pointPairs.size(), 1u);
    EXPECT_FALSE(TransformationTool::IsSecondPointPending());
}

// The marker drawn: a disk where numpy projects the sphere of diameter
// 0.0035 at the tip, its middle lit as the sphere shader lights a sphere of
// that colour facing the eye (sun along (1, 0, 1) at 0.7, sky along z at
// 0.3, a highlight of 0.25 sun to the power 32).
const char* const kMarkerPixelScript = R"PY(
import json
picture = np.load(sys.argv[1]).astype(float)
d = json.loads(sys.argv[2])
cam = camera(sys.argv[3])
base = (np.array([float(v) for v in sys.argv[4].split(",")]) / 255.0) ** 2.2
c, s = np.cos(d["angle"]), np.sin(d["angle"])
Rw = np.array([[c, -s, 0], [s, c, 0], [0, 0, 1.0]])
O = np.array(d["O"], float).reshape(4, 4).T[:3, :3]
tip = Rw @ (np.array(d["P"], float) - 0.07 * O[:, 2]) + np.array(d["offset"], float)
(x,), (y,), (depth,) = project([tip], cam)
mask = picture[:, :, :3].max(axis=2) > 3
ys, xs = np.nonzero(mask)
problems = []
want = focal(cam) * np.tan(np.arcsin(0.00175 / depth))
got = np.sqrt(mask.sum() / np.pi)
if abs(got - want) > 0.04 * want:
    problems.append("radius %.2f px, numpy %.2f" % (got, want))
if len(xs) == 0 or abs(xs.mean() + 0.5 - x) > 1 or abs(ys.mean() + 0.5 - y) > 1:
    problems.append("not centred on the tip")
eye = vec(sys.argv[3])[0:3]
n = (eye - tip) / np.linalg.norm(eye - tip)
sun = np.array([1.0, 0.0, 1.0]) / np.sqrt(2.0)
ambient = 0.65 + 0.35 * n[2]
diffuse = max(n @ sun, 0.0)
half = (sun + n) / np.linalg.norm(sun + n)
rgb = base * (0.3 * ambient + 0.7 * diffuse) + 0.25 * 0.7 * max(n @ half, 0.0) ** 32
lin = np.clip(rgb, 0, 1)
expected = 255 * np.where(lin <= 0.0031308, 12.92 * lin, 1.055 * lin ** (1 / 2.4) - 0.055)
middle = picture[int(y) - 1:int(y) + 2, int(x) - 1:int(x) + 2, :3].reshape(-1, 3).mean(axis=0)
if np.abs(middle - expected).max() > 6:
    problems.append("middle %s, numpy %s" % (middle.round(1), expected.round(1)))
check(problems, "radius %.2f px (numpy %.2f), middle %s (numpy %s)" % (got, want, middle.round(1), expected.round(1)))
)PY";

TEST_F(RegistrationSession, FourPairsAlignTheAttachedProjectAsNumpyFitsThemAndThreeAreRefused)
{
    Pose(HAND_RIGHT, kInMain, HandTest::FacingBack());
    Step(0.0305f);
    std::string json = "[";
    for (size_t i = 0; i < 4; ++i)
        json += (i ? "," : "") + OrvTest::VectorText(m_first[i]);
    const std::vector<float> numbers = HandTest::PythonNumbers(kAlignScript, {json + "]"});
    ASSERT_EQ(numbers.size(), 12u + 16u);
    glm::mat4 fit(1.0f);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            fit[c][r] = numbers[12 + 4 * c + r];

    Send("enable_point_set", "2");
    ASSERT_EQ(Tool(true)->GetRegistrationMode(), 2);
    const glm::mat4 before = m_attached->GetTransformation()->GetMatrix();
    const glm::mat4 mainBefore = m_project->GetTransformation()->GetMatrix();
    // The marker at the tip: red while the next point is a pair's first,
    // blue while it is the second; drawn alone and seen from 5 cm, where
    // numpy puts it.
    const auto marker = [&](const char* colour) {
        GeometryRenderer* renderer = m_core->GetGeometryRenderer();
        renderer->Clear(false);
        QX::Camera camera;
        QX::RenderList list;
        ActiveTool(true)->GetComponent<TransformationToolScene>()->Draw(list, camera);
        EXPECT_EQ(renderer->GetSpheres().size(), 1u);
        const auto controller = m_vr->GetHand(HAND_RIGHT);
        const glm::vec3 tip = Tool(true)->GetControllerTip(controller);
        const GeometryTest::View view =
            CloseView(tip + 0.05f * glm::normalize(glm::vec3(-1.0f, -0.6f, 0.4f)), tip, 30.0f, 640, 480);
        const OrvTest::Pixels<uint8_t> picture = DrawAlone(*renderer, view);
        renderer->Clear(false);
        const std::string json = "{\"angle\":" + std::to_string(m_world->GetAngle()) +
                                 ",\"offset\":" + OrvTest::VectorText(m_world->GetPosition()) +
                                 ",\"P\":" + OrvTest::VectorText(controller->GetPosition()) +
                                 ",\"O\":" + Json(controller->GetOrientation()) + "}";
        const OrvTest::ProcessResult drawn = OrvTest::CheckPixels(
            std::string(GeometryTest::kProjection) + kMarkerPixelScript, picture, {json, view.Arg(), colour});
        EXPECT_EQ(drawn.exitCode, 0) << colour << "\n" << drawn.output;
        std::printf("marker %s: %s", colour, drawn.output.c_str());
    };
    marker("255,0,0");
    const auto pair = [&](size_t i) {
        PlaceAt(m_first[i]);
        marker("0,0,255");
        EXPECT_TRUE(TransformationTool::IsSecondPointPending());
        PlaceAt(glm::vec3(numbers[3 * i], numbers[3 * i + 1], numbers[3 * i + 2]));
        EXPECT_FALSE(TransformationTool::IsSecondPointPending());
    };
    for (size_t i = 0; i < 3; ++i)
        pair(i);
    // Three pairs: refused with a pulse, the points kept.
    const size_t pulses = m_vr->GetHand(HAND_RIGHT)->GetVibrations().size();
    Send("confirm_point_set");
    ASSERT_EQ(m_vr->GetHand(HAND_RIGHT)->GetVibrations().size(), pulses + 1);
    EXPECT_FLOAT_EQ(m_vr->GetHand(HAND_RIGHT)->GetVibrations().back().first, 2.0f);
    EXPECT_EQ(Tool(true)->GetRegistrationMode(), 2);
    ExpectSame(m_attached->GetTransformation()->GetMatrix(), before, "after three pairs");
    pair(3);
    Send("confirm_point_set");
    EXPECT_EQ(Tool(true)->GetRegistrationMode(), 0);
    const glm::mat4 want = fit * before;
    const glm::mat4 got = m_attached->GetTransformation()->GetMatrix();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(got[c][r], want[c][r], 1e-4f * std::max(1.0f, std::fabs(want[c][r]))) << c << r;
    EXPECT_GT(glm::determinant(glm::mat3(got)), 0.0f);
    ExpectSame(m_project->GetTransformation()->GetMatrix(), mainBefore, "the main project");
}

TEST_F(RegistrationSession, CoincidentPairsAreRefusedAndProjectsModeEndsWithTheAttachedProject)
{
    Pose(HAND_RIGHT, kInMain, HandTest::FacingBack());
    Step(0.0305f);
    Send("enable_point_set", "2");
    // Four pairs, every first point at one place: no scale to read.
    for (int i = 0; i < 4; ++i)
    {
        PlaceAt(m_first[0]);
        PlaceAt(m_first[i + 1]);
    }
    const glm::mat4 before = m_attached->GetTransformation()->GetMatrix();
    const size_t pulses = m_vr->GetHand(HAND_RIGHT)->GetVibrations().size();
    Send("confirm_point_set");
    EXPECT_EQ(m_vr->GetHand(HAND_RIGHT)->GetVibrations().size(), pulses + 1);
    const glm::mat4 after = m_attached->GetTransformation()->GetMatrix();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            ASSERT_TRUE(std::isfinite(after[c][r]));
    ExpectSame(after, before, "refused");
    // A menu argument that is no mode changes nothing.
    Send("enable_point_set", "7");
    EXPECT_EQ(Tool(true)->GetRegistrationMode(), 2);
    Send("enable_point_set", "x");
    EXPECT_EQ(Tool(true)->GetRegistrationMode(), 2);
    // The attached project goes: Projects mode ends, its points with it.
    m_core->SetAttachedProject(nullptr);
    m_attached = nullptr;
    Step(0.0305f);
    EXPECT_EQ(Tool(true)->GetRegistrationMode(), 0);
    EXPECT_FALSE(TransformationTool::IsSecondPointPending());
    EXPECT_FALSE(TransformationTool::HasEnoughPoints());
}

// In a session: the host's mirror mode switches the pointer on once, the
// pointer and the own gizmo take the user's colour and other users' gizmos
// theirs, and Rotate Data only asks the session.
TEST_F(TransformSession, ASessionsMirrorModeAndColours)
{
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    StateSync::WorldState::GlobalRecord* shared = m_core->GetWorldState()->GetGlobalRecord();
    ASSERT_NE(shared, nullptr);
    RadialMenuComponent* radial = ActiveTool(true)->GetComponent<RadialMenuComponent>();
    TransformationTool* tool = Tool(true);
    MultiplayerClientProbe::Enter(*client, MultiplayerClient::Connected, 1, false);
    shared->IsMirrorModeEnabled = true;
    Step(0.0305f);
    EXPECT_TRUE(tool->m_laserPointerOn);
    EXPECT_EQ(radial->GetLabel(1), "Turn Off Pointer");
    // Turned off by the user while mirror mode stays: it stays off.
    HandTest::RadialAccess::Run(radial, 1);
    Step(0.0305f);
    EXPECT_FALSE(tool->m_laserPointerOn);
    // Off and on again at the host: on again.
    shared->IsMirrorModeEnabled = false;
    Step(0.0305f);
    EXPECT_FALSE(tool->m_laserPointerOn);
    shared->IsMirrorModeEnabled = true;
    Step(0.0305f);
    EXPECT_TRUE(tool->m_laserPointerOn);

    const uint32_t own = static_cast<uint32_t>(ConfigManager::GetIntVariable("avatarColorARGB"));
    const glm::ivec4 ownColour(static_cast<int>((own >> 16) & 255u), static_cast<int>((own >> 8) & 255u),
                               static_cast<int>(own & 255u), 255);
    shared->UserColors[5] = 0xFF10C080u;
    GeometryRenderer* renderer = m_core->GetGeometryRenderer();
    const auto lastLineColour = [&](const std::function<void()>& draw) {
        const size_t lines = renderer->GetGlowLines().size();
        draw();
        EXPECT_GT(renderer->GetGlowLines().size(), lines);
        return glm::ivec4(renderer->GetVertices()[renderer->GetGlowLines().back()].color);
    };
    EXPECT_EQ(lastLineColour([&] { tool->DrawLaserPointer(); }), ownColour);
    EXPECT_EQ(lastLineColour([&] { tool->DrawMoveGizmo(5); }), glm::ivec4(0x10, 0xC0, 0x80, 255));
    // No slot yet: the user's own colour.
    EXPECT_EQ(lastLineColour([&] { tool->DrawMoveGizmo(-1); }), ownColour);

    const bool spin = m_project->GetRotateZ();
    HandTest::RadialAccess::Run(radial, 0);
    EXPECT_EQ(m_project->GetRotateZ(), spin);
    shared->IsMirrorModeEnabled = false;
    MultiplayerClientProbe::Enter(*client, MultiplayerClient::Disconnected, -1, false);
    Step(0.0305f);
}

// A project's box drawn: its edge from the low corner along x, seen from
// 2 mm inside the box, is a glowing line 0.005 model units wide in the
// given colour and alpha (bytes), and nothing else shows.
const char* const kBoxPixelScript = R"PY(
import json
picture = np.load(sys.argv[1])
d = json.loads(sys.argv[2])
cam = camera(sys.argv[3])
colour = [float(v) for v in sys.argv[4].split(",")]
C = np.array(d["C"], float).reshape(4, 4).T
lo, hi = np.array(d["lo"], float), np.array(d["hi"], float)
a = (C @ np.r_[lo, 1.0])[:3]
b = (C @ np.r_[hi[0], lo[1], lo[2], 1.0])[:3]
half = 0.5 * 0.005 * np.cbrt(abs(np.linalg.det(C[:3, :3])))
mask = ink(picture)
problems = []
stray = off_segments(mask, cam, [(a, b, half, half)])
if stray:
    problems.append("%d ink pixels off the edge" % stray)
along = (b - a) / np.linalg.norm(b - a)
middle = (a + b) / 2
looks = line_looks(colour, colour[3] / 255.0)
for u in (-0.0008, 0.0, 0.0008):
    (x,), (y,), _ = project([middle + u * along], cam)
    got = brightest(picture, x, y)
    if not looks_like(got, looks):
        problems.append("at %+.4f (%.1f, %.1f): %s, numpy %s" % (u, x, y, got.astype(int), looks[-1].round()))
check(problems, "%d ink pixels, all on the edge" % mask.sum())
)PY";

// The held project's box takes the held colour, any other box the plain
// one, as they are drawn; without boxes the controller shows the grab.
TEST_F(AttachedSession, TheBoxesShowWhatIsHeld)
{
    const auto drawn = [&](BaseProject* project, const glm::ivec4& colour, const char* what) {
        ITransformation* t = project->GetTransformation();
        const glm::mat4 c = t->GetCorrectedTransform();
        const ITransformation::Box box = t->GetBoundingBox();
        const glm::vec3 middle(c * glm::vec4(0.5f * (box.first.x + box.second.x), box.first.y, box.first.z, 1.0f));
        const glm::vec3 inward = glm::normalize(glm::mat3(c) * glm::vec3(0.0f, 1.0f, 1.0f));
        const GeometryTest::View view = CloseView(middle + 0.002f * inward, middle, 60.0f, 1280, 960);
        const OrvTest::Pixels<uint8_t> picture = DrawAlone(*project->GetGrFront(), view, c);
        const std::string json = "{\"C\":" + Json(c) + ",\"lo\":" + OrvTest::VectorText(box.first) +
                                 ",\"hi\":" + OrvTest::VectorText(box.second) + "}";
        const OrvTest::ProcessResult result = OrvTest::CheckPixels(
            std::string(GeometryTest::kProjection) + kGlowPy + kBoxPixelScript, picture,
            {json, view.Arg(),
             std::to_string(colour.r) + "," + std::to_string(colour.g) + "," + std::to_string(colour.b) + "," +
                 std::to_string(colour.a)});
        EXPECT_EQ(result.exitCode, 0) << what << "\n" << result.output;
        std::printf("box of the %s: %s", what, result.output.c_str());
    };
    const glm::ivec4 held(222, 180, 87, 255);
    const glm::ivec4 plain(76, 157, 189, 100);
    ConfigManager::SetBoolVariable("showBoundingBox", true);
    const struct
    {
        glm::vec3 at;
        glm::ivec4 main;
        glm::ivec4 attached;
        const char* what;
    } cases[] = {
        {kInMain, held, plain, "the main project"},
        {kInAttached, plain, held, "the attached project"},
        {kInNeither, plain, plain, "both together"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Pose(HAND_RIGHT, c.at, HandTest::FacingBack());
        Step(0.0305f);
        Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
        Step(0.0305f);
        EXPECT_TRUE(m_project->GetBoundingBoxEnabled());
        EXPECT_TRUE(m_attached->GetBoundingBoxEnabled());
        EXPECT_EQ(m_project->GetBoundingBoxColor(), c.main);
        EXPECT_EQ(m_attached->GetBoundingBoxColor(), c.attached);
        // The projects draw their boxes before the tools' update: the next
        // frame shows the colours.
        Step(0.0305f);
        drawn(m_project, c.main, "main project");
        drawn(m_attached, c.attached, "attached project");
        Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
        Step(0.0305f);
        EXPECT_EQ(m_project->GetBoundingBoxColor(), plain);
        EXPECT_EQ(m_attached->GetBoundingBoxColor(), plain);
    }
    // Aligning projects: no boxes in the way.
    Tool(true)->SetRegistrationMode(2);
    Step(0.0305f);
    EXPECT_FALSE(m_project->GetBoundingBoxEnabled());
    EXPECT_FALSE(m_attached->GetBoundingBoxEnabled());
    Tool(true)->SetRegistrationMode(0);

    ConfigManager::SetBoolVariable("showBoundingBox", false);
    DefaultToolScene* scene = ActiveTool(true)->GetComponent<TransformationToolScene>();
    Pose(HAND_RIGHT, kInMain, HandTest::FacingBack());
    Step(0.0305f);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Step(0.0305f);
    EXPECT_TRUE(scene->IsHighlighted());
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Step(0.0305f);
    EXPECT_FALSE(scene->IsHighlighted());
    ConfigManager::SetBoolVariable("showBoundingBox", true);
}

TEST_F(RegistrationSession, PointsStopAt99PairsAndTheOneNearestInOrderIsMarkedAndDragged)
{
    Pose(HAND_RIGHT, kInMain, HandTest::FacingBack());
    Step(0.0305f);
    Send("enable_point_set", "1");
    const auto right = m_vr->GetHand(HAND_RIGHT);
    const auto left = m_vr->GetHand(HAND_LEFT);
    for (int i = 0; i < 201; ++i)
        EXPECT_TRUE(Tool(true)->OnButtonPress(right, left, QX::VR::BUTTON_TRIGGER));
    ASSERT_EQ(TransformationTool::s_pointPairs.size(), 100u);
    EXPECT_NE(TransformationTool::s_pointPairs[98].second, glm::vec3(0.0f));
    EXPECT_EQ(TransformationTool::s_pointPairs[99].first, glm::vec3(0.0f));
    EXPECT_FALSE(TransformationTool::IsSecondPointPending());

    // Two points 1 cm apart, the tip within reach of both: the pair's first
    // is marked (a red cross), the second stays a blue sphere, and each has
    // its number.
    const ITransformation* t = m_project->GetTransformation();
    const glm::vec3 a = Tool(true)->GetControllerTip(right);
    const glm::vec3 b = a + glm::vec3(0.01f, 0.0f, 0.0f);
    TransformationTool::s_pointPairs = {{t->WorldToModel(a), t->WorldToModel(b)}, {glm::vec3(0.0f), glm::vec3(0.0f)}};
    Pose(HAND_RIGHT, HandTest::RuntimeFromTracked(right->GetPosition()) + glm::vec3(0.004f, 0.003f, 0.0f),
         HandTest::FacingBack());
    Step(0.0305f);
    EXPECT_TRUE(Tool(true)->m_pointNearTip);
    GeometryRenderer* core = m_core->GetGeometryRenderer();
    GeometryRenderer* front = m_project->GetGrFront();
    const size_t lines = core->GetGlowLines().size();
    const size_t spheres = front->GetSpheres().size();
    const size_t labels = front->GetBillboards().size();
    Tool(true)->DrawRegistrationPoints();
    ASSERT_EQ(core->GetGlowLines().size(), lines + 6);
    const GeometryRenderer::Vertex& cross = core->GetVertices()[core->GetGlowLines()[lines]];
    EXPECT_EQ(glm::ivec4(cross.color), glm::ivec4(255, 0, 0, 255));
    EXPECT_LT(glm::distance(cross.position, a + glm::vec3(0.01f, 0.0f, 0.0f)), 1e-4f);
    ASSERT_EQ(front->GetSpheres().size(), spheres + 1);
    const GeometryRenderer::Vertex& sphere = front->GetVertices()[front->GetSpheres().back()];
    EXPECT_EQ(glm::ivec4(sphere.color), glm::ivec4(0, 0, 255, 255));
    EXPECT_LT(glm::distance(sphere.position, t->WorldToModel(b)), 1e-3f);
    EXPECT_EQ(front->GetBillboards().size(), labels + 2);

    // Trigger held (touched and pressed): no new point, the first one
    // follows the tip frame by frame, the second stays.
    Touch(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Step(0.0305f);
    for (int i = 0; i < 3; ++i)
    {
        Pose(HAND_RIGHT, HandTest::RuntimeFromTracked(right->GetPosition()) + glm::vec3(0.0f, 0.0f, 0.006f),
             HandTest::FacingBack());
        Step(0.0305f);
        ASSERT_EQ(TransformationTool::s_pointPairs.size(), 2u);
        EXPECT_LT(glm::distance(t->ModelToWorld(TransformationTool::s_pointPairs[0].first),
                                Tool(true)->GetControllerTip(right)),
                  1e-4f)
            << i;
        EXPECT_LT(glm::distance(t->ModelToWorld(TransformationTool::s_pointPairs[0].second), b), 1e-4f) << i;
    }
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Touch(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Step(0.0305f);
}

// The carry of a mesh set (or mesh) seen in the world: numpy moves its
// world matrix with the hand ("rigid") or both hands ("two") from the grab
// to now.
void PredictWorld(const char* mode, const QX::VRWorldTransform* world, const glm::mat4& before,
                  const glm::mat4& after, const std::string& grab, const std::string& now, const std::string& what)
{
    const std::string json = "{\"mode\":\"" + std::string(mode) + "\",\"angle\":" + std::to_string(world->GetAngle()) +
                             ",\"offset\":" + OrvTest::VectorText(world->GetPosition()) + ",\"before\":" +
                             Json(before) + ",\"after\":" + Json(after) + ",\"grab\":" + grab + ",\"now\":" + now + "}";
    const OrvTest::ProcessResult result = OrvTest::RunPython(kPredictScript, {json});
    EXPECT_EQ(result.exitCode, 0) << what << "\n" << result.output;
}

void PredictRigid(const QX::VRWorldTransform* world, const glm::mat4& before, const glm::mat4& after,
                  const std::string& grab, const std::string& now, const std::string& what)
{
    PredictWorld("rigid", world, before, after, grab, now, what);
}

// Two projects with numpy's two closed cubes each (left.obj at x = -4 and
// right.obj at x = +4, 3 wide): the main one from the mesh tools' session
// and a copy of it attached beside it, both in surfaces-only mode once the
// radial entry is chosen.
class SurfacesSession : public MeshToolTest::MeshToolSession
{
protected:
    void SetUp() override
    {
        MeshToolTest::MeshToolSession::SetUp();
        if (HasFatalFailure())
            return;
        for (bool primary : {true, false})
            ASSERT_EQ(ActiveTool(primary)->GetName(), "transformTool");
        const std::filesystem::path from = std::filesystem::path(m_orv).parent_path();
        const std::filesystem::path to = from.parent_path() / "copy";
        std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(to))
            if (entry.path().filename() == "LOCK")
                std::filesystem::remove(entry.path());
        const std::string orv = (to / std::filesystem::path(m_orv).filename()).string();
        m_attached = AttachProject(m_core, orv);
        ASSERT_TRUE(m_attached->IsOpen()) << orv;
        StepsWhile([&] { return Of(m_attached).GetMeshes().size() != 2; });
        ASSERT_EQ(Of(m_attached).GetMeshes().size(), 2u);
        ITransformation* t = m_attached->GetTransformation();
        t->SetScale(0.02f);
        t->SetRotation(glm::rotate(glm::mat4(1.0f), -0.4f, glm::vec3(0.0f, 0.0f, 1.0f)));
        t->SetPosition(glm::vec3(-0.3f, 0.5f, 1.2f));
        Steps(2);
    }
    TransformationTool* Logic(bool primary = true) const
    {
        return ActiveTool(primary)->GetComponent<TransformationTool>();
    }
    RadialMenuComponent* Radial() const { return ActiveTool(true)->GetComponent<RadialMenuComponent>(); }
    static MeshSet& Of(VoxelProject* project) { return *project->GetMeshSetPtr(); }
    // Where a mesh's own point is in the world.
    static glm::mat4 WorldOf(VoxelProject* project, const std::shared_ptr<SurfaceMesh>& mesh)
    {
        const MeshSet& set = Of(project);
        return project->GetTransformation()->GetCorrectedTransform() * set.GetTransform() * mesh->GetTransform() *
               set.GetProjectMatrix();
    }
    glm::vec3 WorldPoint(VoxelProject* project, const char* mesh, const glm::vec3& point) const
    {
        return glm::vec3(WorldOf(project, Of(project).GetMeshByName(mesh)) * glm::vec4(point, 1.0f));
    }
    // The right hand, facing back, with its tip at the world point.
    void TipAt(const glm::vec3& world, int hand = HAND_RIGHT)
    {
        const QX::VRWorldTransform* w = m_core->GetVRWorldTransform();
        Pose(hand, glm::vec3(0.0f, 1.0f, 0.0f), HandTest::FacingBack());
        Step(0.0305f);
        const glm::mat4 o = m_vr->GetHand(hand)->GetOrientation();
        const glm::vec3 tracked = w->WorldToLocal(world) + 0.07f * glm::vec3(o[2]);
        Pose(hand, HandTest::RuntimeFromTracked(tracked), HandTest::FacingBack());
        Step(0.0305f);
        ASSERT_LT(glm::distance(Logic()->GetControllerTip(m_vr->GetHand(hand)), world), 1e-5f);
    }
    std::string HandJson(int hand) const
    {
        const auto controller = m_vr->GetHand(hand);
        return "{\"P\":" + OrvTest::VectorText(controller->GetPosition()) + ",\"O\":" +
               Json(controller->GetOrientation()) + "}";
    }
    std::string RightHand() const { return "[" + HandJson(HAND_RIGHT) + "]"; }
    std::string BothHands() const { return "[" + HandJson(HAND_RIGHT) + "," + HandJson(HAND_LEFT) + "]"; }
    void SurfacesOnly()
    {
        HandTest::RadialAccess::Run(Radial(), 3);
        Step(0.0305f);
        ASSERT_TRUE(m_project->GetMoveMeshOnly());
        ASSERT_TRUE(m_attached->GetMoveMeshOnly());
    }
    static void ExpectSame(const glm::mat4& now, const glm::mat4& before, const std::string& what)
    {
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_NEAR(now[c][r], before[c][r], 1e-5f * std::max(1.0f, std::fabs(before[c][r])))
                    << what << " [" << c << "][" << r << "]";
    }

    // The main project's stored transform of a mesh (a sentinel of 7s when
    // none is stored).
    glm::mat4 StoredTransform(const std::string& mesh) const
    {
        return ProjectIO::DBGetItemMat4(m_project->GetProjectFile().GetDBAccessor(), "meshTransform::" + mesh,
                                        glm::mat4(7.0f));
    }

    VoxelProject* m_attached = nullptr;
};

TEST_F(SurfacesSession, PickMeshSetTakesTheSetWhoseClosedMeshHoldsOrNearlyTouchesTheTip)
{
    const struct
    {
        bool attached;
        const char* mesh;
        glm::vec3 point;
        bool hit;
        const char* what;
    } cases[] = {
        {false, "left.obj", glm::vec3(-4.0f, 0.0f, 0.0f), true, "inside the main left cube"},
        {false, "right.obj", glm::vec3(4.4f, -0.6f, 0.9f), true, "inside off centre"},
        {false, "left.obj", glm::vec3(-4.0f, 0.0f, 1.53f), true, "0.03 above a face"},
        {false, "left.obj", glm::vec3(-4.0f, 0.0f, 1.6f), false, "0.1 above a face"},
        // The ray from here crosses the right cube twice: outside.
        {false, "left.obj", glm::vec3(0.0f, 0.0f, 0.0f), false, "between the cubes"},
        {true, "right.obj", glm::vec3(4.0f, 0.0f, 0.0f), true, "inside the attached right cube"},
        {true, "left.obj", glm::vec3(-4.0f, 2.0f, 0.0f), false, "beside the attached left cube"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TransformationTool::s_mainHeld = false;
        TransformationTool::s_attachedHeld = false;
        Logic()->m_grabMode = 0;
        TipAt(WorldPoint(c.attached ? m_attached : m_project, c.mesh, c.point));
        // The other project's meshes are elsewhere.
        EXPECT_FALSE(Logic()->PickMeshSet(!c.attached, m_vr->GetHand(HAND_RIGHT)));
        EXPECT_EQ(Logic()->PickMeshSet(c.attached, m_vr->GetHand(HAND_RIGHT)), c.hit);
        EXPECT_EQ(Logic()->m_grabMode, c.hit ? (c.attached ? 2 : 1) : 0);
        EXPECT_EQ(TransformationTool::s_mainHeld, c.hit && !c.attached);
        EXPECT_EQ(TransformationTool::s_attachedHeld, c.hit && c.attached);
    }
    Logic()->m_grabMode = 0;
    TransformationTool::s_mainHeld = false;
    TransformationTool::s_attachedHeld = false;
}

TEST_F(SurfacesSession, SurfacesOnlyCarriesThePickedMeshSetAndASelectedMeshAlone)
{
    SurfacesOnly();
    EXPECT_EQ(Radial()->GetLabel(3), "Transform All Objects");
    EXPECT_TRUE(TransformationTool::GetSurfacesOnly());
    const glm::mat4 mainVolume = m_project->GetTransformation()->GetMatrix();
    const glm::mat4 attachedVolume = m_attached->GetTransformation()->GetMatrix();
    const struct
    {
        VoxelProject* at;
        const char* mesh;
        glm::vec3 point;
        bool select;
        int mode;
        bool mainMoves;
        bool attachedMoves;
        const char* what;
    } cases[] = {
        {m_project, "left.obj", glm::vec3(-4.0f, 0.5f, 0.0f), false, 1, true, false, "in a main mesh"},
        {m_attached, "right.obj", glm::vec3(4.0f, 0.0f, -0.5f), false, 2, false, true, "in an attached mesh"},
        {m_project, "left.obj", glm::vec3(-4.0f, 0.0f, 6.0f), false, 3, true, true, "in none"},
        {m_project, "left.obj", glm::vec3(-4.0f, 0.0f, 6.0f), true, 1, false, false, "a selected mesh"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::shared_ptr<SurfaceMesh> selected = Of(m_project).GetMeshByName("left.obj");
        m_project->GetMeshManager()->SetSelectedMesh(c.select ? selected : nullptr);
        TipAt(WorldPoint(c.at, c.mesh, c.point));
        const glm::mat4 mainSet = Of(m_project).GetTransform();
        const glm::mat4 attachedSet = Of(m_attached).GetTransform();
        const glm::mat4 mainWorld = WorldOf(m_project, selected);
        const glm::mat4 attachedWorld = WorldOf(m_attached, Of(m_attached).GetMeshByName("left.obj"));
        const glm::mat4 otherMesh = Of(m_project).GetMeshByName("right.obj")->GetTransform();
        const glm::mat4 stored = StoredTransform("left.obj");
        Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
        Step(0.0305f);
        ASSERT_EQ(Logic()->m_grabMode, c.mode);
        ExpectSame(WorldOf(m_project, selected), mainWorld, "main at the press");
        const std::string grab = RightHand();
        Pose(HAND_RIGHT, HandTest::RuntimeFromTracked(m_vr->GetHand(HAND_RIGHT)->GetPosition()) +
                             glm::vec3(0.04f, -0.03f, 0.05f),
             glm::angleAxis(0.5f, glm::normalize(glm::vec3(0.2f, 1.0f, -0.3f))) * HandTest::FacingBack());
        Step(0.0305f);
        if (c.mainMoves)
            PredictRigid(m_core->GetVRWorldTransform(), mainWorld, WorldOf(m_project, selected), grab, RightHand(),
                         "main set");
        else if (!c.select)
            ExpectSame(Of(m_project).GetTransform(), mainSet, "main set");
        if (c.attachedMoves)
            PredictRigid(m_core->GetVRWorldTransform(), attachedWorld,
                         WorldOf(m_attached, Of(m_attached).GetMeshByName("left.obj")), grab, RightHand(),
                         "attached set");
        else
            ExpectSame(Of(m_attached).GetTransform(), attachedSet, "attached set");
        if (c.select)
        {
            // The selected mesh alone: its own transform moves, the set and
            // the other mesh stay.
            PredictRigid(m_core->GetVRWorldTransform(), mainWorld, WorldOf(m_project, selected), grab, RightHand(),
                         "selected mesh");
            ExpectSame(Of(m_project).GetTransform(), mainSet, "main set under a selected mesh");
            ExpectSame(Of(m_project).GetMeshByName("right.obj")->GetTransform(), otherMesh, "the other mesh");
            // Nothing of the carry is stored while the hand holds it.
            ExpectSame(StoredTransform("left.obj"), stored, "stored while held");
        }
        // The volumes never move in surfaces-only mode.
        ExpectSame(m_project->GetTransformation()->GetMatrix(), mainVolume, "main volume");
        ExpectSame(m_attached->GetTransformation()->GetMatrix(), attachedVolume, "attached volume");
        Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
        Step(0.0305f);
        EXPECT_EQ(Logic()->m_grabMode, 0);
        // The release stores where the selected mesh was let go.
        if (c.select)
            ExpectSame(StoredTransform("left.obj"), selected->GetTransform(), "stored at the release");
        Of(m_project).SetTransform(mainSet);
        Of(m_attached).SetTransform(attachedSet);
        selected->SetTransform(glm::mat4(1.0f));
    }
    m_project->GetMeshManager()->SetSelectedMesh(nullptr);
    // Turned off again: the entry offers it once more.
    HandTest::RadialAccess::Run(Radial(), 3);
    EXPECT_FALSE(m_project->GetMoveMeshOnly());
    EXPECT_EQ(Radial()->GetLabel(3), "Transform Surfaces Only");
}

// The menu's surfaces-only box moves both projects' surfaces, and both
// hands' boxes and radial entries follow; its Reset in Surfaces mode, once
// the prompt is answered, puts every set and mesh back.
TEST_F(SurfacesSession, TheMenuSwitchesSurfacesOnlyAndResetsTheSurfaces)
{
    m_menus->ReloadProjectDependentMenus(1);
    Step(0.0305f);
    const auto ticked = [&](bool primary) {
        const GUICheckBox* box = MenuElement<GUICheckBox>(*ActiveTool(primary), "transform_surfaces_only_checkbox");
        EXPECT_NE(box, nullptr);
        return box && box->IsChecked();
    };
    for (bool on : {true, false})
    {
        SCOPED_TRACE(on ? "on" : "off");
        MenuAction(m_core, false, "transform_surfaces_only");
        EXPECT_EQ(m_project->GetMoveMeshOnly(), on);
        EXPECT_EQ(m_attached->GetMoveMeshOnly(), on);
        EXPECT_EQ(TransformationTool::GetSurfacesOnly(), on);
        EXPECT_EQ(TransformationTool::GetMenuRefresh(), std::make_pair(true, true));
        Step(0.0305f);
        for (bool primary : {true, false})
        {
            EXPECT_EQ(ticked(primary), on) << primary;
            EXPECT_EQ(ActiveTool(primary)->GetComponent<RadialMenuComponent>()->GetLabel(3),
                      on ? "Transform All Objects" : "Transform Surfaces Only")
                << primary;
        }
        EXPECT_EQ(TransformationTool::GetMenuRefresh(), std::make_pair(false, false));
    }

    const glm::mat4 moved = glm::translate(glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0, 1, 0)), glm::vec3(1, 2, 3));
    for (VoxelProject* project : {m_project, m_attached})
    {
        Of(project).SetTransform(moved);
        for (const auto& mesh : Of(project).GetMeshes())
            mesh->SetTransform(glm::inverse(moved));
    }
    MenuAction(m_core, true, "enable_point_set", "1");
    Step(0.0305f);
    MenuAction(m_core, true, "reset_transformation");
    Step(0.0305f);
    EXPECT_EQ(PromptTitle(), "Reset mesh transformation?");
    Answer("promptOption2");
    for (VoxelProject* project : {m_project, m_attached})
    {
        EXPECT_EQ(Of(project).GetTransform(), glm::mat4(1.0f));
        for (const auto& mesh : Of(project).GetMeshes())
            EXPECT_EQ(mesh->GetTransform(), glm::mat4(1.0f)) << mesh->GetName();
    }
    EXPECT_EQ(Logic()->GetRegistrationMode(), 0);
    EXPECT_EQ(MenuElement<GUIRadioButton>(*ActiveTool(true), "point_set_radio_button")->GetSelectedIndex(), 0);
}

// Both hands holding the picked mesh set, in a turned and moved world: no
// change at the grab; the hands twice as far apart and the line between
// them turned by 40 degrees scale the set by 2 about the point between them
// and turn it by half that, as numpy predicts; the volumes and the other
// project's set stay. Then one hand lets go without a jump.
TEST_F(SurfacesSession, TwoHandsScaleAndTurnTheMeshSet)
{
    m_world->SetAngle(0.4f);
    m_world->SetPosition(glm::vec3(0.3f, -0.2f, 0.1f));
    Step(0.0305f);
    SurfacesOnly();
    const std::shared_ptr<SurfaceMesh> left = Of(m_project).GetMeshByName("left.obj");
    TipAt(WorldPoint(m_project, "left.obj", glm::vec3(-4.8f, 0.3f, 0.0f)), HAND_RIGHT);
    TipAt(WorldPoint(m_project, "left.obj", glm::vec3(-3.2f, -0.3f, 0.2f)), HAND_LEFT);
    const glm::mat4 before = WorldOf(m_project, left);
    const glm::mat4 attachedSet = Of(m_attached).GetTransform();
    const glm::mat4 mainVolume = m_project->GetTransformation()->GetMatrix();
    const glm::mat4 attachedVolume = m_attached->GetTransformation()->GetMatrix();
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Step(0.0305f);
    Press(HAND_LEFT, QX::VR::BUTTON_TRIGGER, true);
    Step(0.0305f);
    ASSERT_EQ(Logic(true)->m_grabMode, 1);
    ASSERT_EQ(Logic(false)->m_grabMode, 1);
    ExpectSame(WorldOf(m_project, left), before, "at the grab");
    const std::string grab = BothHands();
    const glm::vec3 right = HandTest::RuntimeFromTracked(m_vr->GetHand(HAND_RIGHT)->GetPosition());
    const glm::vec3 other = HandTest::RuntimeFromTracked(m_vr->GetHand(HAND_LEFT)->GetPosition());
    const glm::vec3 centre = 0.5f * (right + other);
    const glm::vec3 half = glm::angleAxis(glm::radians(40.0f), glm::vec3(0.0f, 1.0f, 0.0f)) * (right - other);
    Pose(HAND_RIGHT, centre + half, HandTest::FacingBack());
    Pose(HAND_LEFT, centre - half, HandTest::FacingBack());
    Step(0.0305f);
    const glm::mat4 after = WorldOf(m_project, left);
    PredictWorld("two", m_core->GetVRWorldTransform(), before, after, grab, BothHands(), "the main set");
    EXPECT_NEAR(glm::length(glm::vec3(after[0])) / glm::length(glm::vec3(before[0])), 2.0f, 1e-4f);
    ExpectSame(Of(m_attached).GetTransform(), attachedSet, "the attached set");
    ExpectSame(m_project->GetTransformation()->GetMatrix(), mainVolume, "the main volume");
    ExpectSame(m_attached->GetTransformation()->GetMatrix(), attachedVolume, "the attached volume");

    Press(HAND_LEFT, QX::VR::BUTTON_TRIGGER, false);
    Step(0.0305f);
    const glm::mat4 kept = WorldOf(m_project, left);
    Step(0.0305f);
    ExpectSame(WorldOf(m_project, left), kept, "one hand left");
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Step(0.0305f);
    EXPECT_EQ(Logic(true)->m_grabMode, 0);
}

// A colour of the colour file (byte values), truncated to whole bytes.
const char* const kAccentScript = R"PY(
import sys
import xml.etree.ElementTree as ET
for c in ET.parse(sys.argv[1]).getroot().iter("color"):
    if c.get("name") == sys.argv[2]:
        print(" ".join(str(int(float(x))) for x in c.get("value").split(",")[:3]))
)PY";

// The pointer drawn: a glowing line 0.002 wide from 0.05 to 0.25 along the
// pointer's -z from its origin, in the "Accent" colour, opaque.
const char* const kLaserPixelScript = R"PY(
import json
import xml.etree.ElementTree as ET
picture = np.load(sys.argv[1])
d = json.loads(sys.argv[2])
cam = camera(sys.argv[3])
for c in ET.parse(sys.argv[4]).getroot().iter("color"):
    if c.get("name") == "Accent":
        accent = [int(float(x)) for x in c.get("value").split(",")][:3]
c, s = np.cos(d["angle"]), np.sin(d["angle"])
Rw = np.array([[c, -s, 0], [s, c, 0], [0, 0, 1.0]])
origin = Rw @ np.array(d["origin"], float) + np.array(d["offset"], float)
ray = -Rw @ np.array(d["orientation"], float).reshape(4, 4).T[:3, 2]
a, b = origin + 0.05 * ray, origin + 0.25 * ray
mask = ink(picture)
problems = []
stray = off_segments(mask, cam, [(a, b, 0.001, 0.001)])
if stray:
    problems.append("%d ink pixels off the ray" % stray)
for t in (0.1, 0.15, 0.2):
    (x,), (y,), _ = project([origin + t * ray], cam)
    got = brightest(picture, x, y)
    if not looks_like(got, line_looks(accent)):
        problems.append("at %.2f (%.1f, %.1f): %s, numpy %s" % (t, x, y, got.astype(int), line_looks(accent)[-1].round()))
for t in (0.03, 0.27):
    (x,), (y,), _ = project([origin + t * ray], cam)
    if mask[int(y) - 2:int(y) + 3, int(x) - 2:int(x) + 3].any():
        problems.append("ink at %.2f along the ray" % t)
check(problems, "%d ink pixels, all on the ray" % mask.sum())
)PY";

TEST_F(TransformSession, TheRadialMenuTurnsTheDataTogglesThePointerAndWarnsWithoutMeshes)
{
    TransformationTool* tool = Tool(true);
    for (const auto* icon : {&tool->m_teleportIcon, &tool->m_resetMeshIcon, &tool->m_laserPointerIcon,
                             &tool->m_surfacesOnlyOnIcon, &tool->m_surfacesOnlyOffIcon, &tool->m_rotateDataIcon})
    {
        ASSERT_NE(*icon, nullptr);
        EXPECT_EQ((*icon)->width, 64u);
    }
    RadialMenuComponent* radial = ActiveTool(true)->GetComponent<RadialMenuComponent>();
    ASSERT_NE(radial, nullptr);
    const char* labels[] = {"Rotate Data", "Turn On Pointer", "Reset Surfaces", "Transform Surfaces Only"};
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(radial->GetLabel(d), labels[d]) << d;

    // Alone, the spin flips at once, and back.
    ASSERT_EQ(m_core->GetMultiplayerClient()->GetState(), MultiplayerClient::Disconnected);
    const bool spin = m_project->GetRotateZ();
    HandTest::RadialAccess::Run(radial, 0);
    EXPECT_EQ(m_project->GetRotateZ(), !spin);
    HandTest::RadialAccess::Run(radial, 0);
    EXPECT_EQ(m_project->GetRotateZ(), spin);

    // The pointer: a 0.2 ray in the accent colour while on.
    HandTest::RadialAccess::Run(radial, 1);
    EXPECT_TRUE(tool->m_laserPointerOn);
    EXPECT_EQ(radial->GetLabel(1), "Turn Off Pointer");
    GeometryRenderer* renderer = m_core->GetGeometryRenderer();
    const size_t lines = renderer->GetGlowLines().size();
    tool->DrawLaserPointer();
    ASSERT_EQ(renderer->GetGlowLines().size(), lines + 2);
    const GeometryRenderer::Vertex& from = renderer->GetVertices()[renderer->GetGlowLines()[lines]];
    const GeometryRenderer::Vertex& to = renderer->GetVertices()[renderer->GetGlowLines()[lines + 1]];
    EXPECT_NEAR(glm::distance(from.position, to.position), 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(from.size, 0.002f);
    const std::vector<float> accent = HandTest::PythonNumbers(
        kAccentScript, {std::string(ORV_RESOURCES_SOURCE) + "/Menus/_ColorVariables.xml", "Accent"});
    ASSERT_EQ(accent.size(), 3u);
    EXPECT_EQ(glm::ivec4(from.color), glm::ivec4(accent[0], accent[1], accent[2], 255));
    {
        // Drawn alone, seen from 20 cm beside its middle.
        const auto controller = m_vr->GetHand(HAND_RIGHT);
        const glm::vec3 origin = m_world->LocalToWorld(controller->GetPointerOrigin());
        const glm::vec3 ray = -glm::normalize(glm::vec3(m_world->RotateToWorld(controller->GetPointerOrientation())[2]));
        const glm::vec3 middle = origin + 0.15f * ray;
        const glm::vec3 side = glm::normalize(glm::cross(ray, glm::vec3(0.0f, 0.0f, 1.0f)));
        const GeometryTest::View view = CloseView(middle + 0.2f * side, middle, 60.0f, 1280, 960);
        renderer->Clear(false);
        tool->DrawLaserPointer();
        const OrvTest::Pixels<uint8_t> picture = DrawAlone(*renderer, view);
        renderer->Clear(false);
        const std::string json = "{\"angle\":" + std::to_string(m_world->GetAngle()) +
                                 ",\"offset\":" + OrvTest::VectorText(m_world->GetPosition()) +
                                 ",\"origin\":" + OrvTest::VectorText(controller->GetPointerOrigin()) +
                                 ",\"orientation\":" + Json(controller->GetPointerOrientation()) + "}";
        const OrvTest::ProcessResult drawn =
            OrvTest::CheckPixels(std::string(GeometryTest::kProjection) + kGlowPy + kLaserPixelScript, picture,
                                 {json, view.Arg(), std::string(ORV_RESOURCES_SOURCE) + "/Menus/_ColorVariables.xml"});
        EXPECT_EQ(drawn.exitCode, 0) << drawn.output;
        std::printf("pointer: %s", drawn.output.c_str());
    }
    HandTest::RadialAccess::Run(radial, 1);
    EXPECT_FALSE(tool->m_laserPointerOn);
    EXPECT_EQ(radial->GetLabel(1), "Turn On Pointer");

    // No meshes: surfaces-only stays off with a word.
    HandTest::RadialAccess::Run(radial, 3);
    EXPECT_FALSE(m_project->GetMoveMeshOnly());
    EXPECT_EQ(radial->GetLabel(3), "Transform Surfaces Only");
    const GUILabel* hud = dynamic_cast<GUILabel*>(m_core->GetHUD()->GetRoot()->FindElement("HudText"));
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->m_text, "Project doesn't contain Meshes");
}

TEST_F(SurfacesSession, ResetSurfacesAndAWristSelection)
{
    const glm::mat4 moved = glm::translate(glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0, 1, 0)), glm::vec3(1, 2, 3));
    for (VoxelProject* project : {m_project, m_attached})
    {
        Of(project).SetTransform(moved);
        for (const auto& mesh : Of(project).GetMeshes())
            mesh->SetTransform(glm::inverse(moved));
    }
    HandTest::RadialAccess::Run(Radial(), 2);
    for (VoxelProject* project : {m_project, m_attached})
    {
        EXPECT_EQ(Of(project).GetTransform(), glm::mat4(1.0f));
        for (const auto& mesh : Of(project).GetMeshes())
            EXPECT_EQ(mesh->GetTransform(), glm::mat4(1.0f)) << mesh->GetName();
    }
    Step(0.0305f);
    EXPECT_EQ(StoreItem("meshTransform::left.obj"), "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");

    // The wrist menu chose another project: the grab ends and the entry
    // offers surfaces-only again.
    SurfacesOnly();
    ASSERT_EQ(Radial()->GetLabel(3), "Transform All Objects");
    // The wrist menu's own events (mask 32) reach the tool's menu.
    QX::BasicEvents::GUIAction event;
    event.m_action = "wrist_selection_action";
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Step(0.0305f);
    ASSERT_NE(Logic()->m_grabMode, 0);
    event.m_argument = "x1";
    m_core->GetEventManager()->Dispatch(event, 32);
    EXPECT_NE(Logic()->m_grabMode, 0);
    event.m_argument = "1";
    m_core->GetEventManager()->Dispatch(event, 32);
    EXPECT_EQ(Logic()->m_grabMode, 0);
    EXPECT_EQ(Radial()->GetLabel(3), "Transform Surfaces Only");
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Step(0.0305f);
}

// numpy's Umeyama fit of the first points (taken back into the mesh set's
// coordinates) onto the second ones: printed column by column.
const char* const kSurfaceFitScript = ORV_UMEYAMA_PY R"PY(
import json, sys
import numpy as np
d = json.loads(sys.argv[1])
M = np.array(d["set"], float).reshape(4, 4).T
a = np.array(d["a"], float); b = np.array(d["b"], float)
a = (np.linalg.inv(M) @ np.c_[a, np.ones(len(a))].T).T[:, :3]
F = umeyama(a, b)
print(" ".join(repr(float(v)) for v in F.T.ravel()))
)PY";

// The box of numpy's left cube's corners moved by inverse(K) M L K: the
// low corner, then the high one.
const char* const kBakeScript = R"PY(
import json, sys
import numpy as np
d = json.loads(sys.argv[1])
m = lambda k: np.array(d[k], float).reshape(4, 4).T
K, M, L = m("K"), m("M"), m("L")
cx = -4.0
corners = np.array([[cx + (1.5 if i & 1 else -1.5), 1.5 if i & 2 else -1.5, 1.5 if i & 4 else -1.5, 1.0] for i in range(8)])
A = np.linalg.inv(K) @ M @ L @ K
moved = (A @ corners.T).T[:, :3]
print(" ".join(repr(float(v)) for v in list(moved.min(0)) + list(moved.max(0))))
)PY";

// The stored geometry records of a mesh before and after a bake (read
// with struct and lz4): positions are A p, normals the direction of A n as
// signed bytes (127 long, truncated), everything else of each vertex, the
// triangles and their order unchanged, the record's box that of the
// positions.
const char* const kBakedMeshScript = R"PY(
import json, sys
import numpy as np
sys.path.insert(0, sys.argv[1])
from meshrecords import parse_geometry
d = json.loads(sys.argv[2])
m = lambda k: np.array(d[k], float).reshape(4, 4).T
A = np.linalg.inv(m("K")) @ m("M") @ m("L") @ m("K")
before = parse_geometry(open(sys.argv[3], "rb").read())
after = parse_geometry(open(sys.argv[4], "rb").read())
problems = []
stride = 4 * before["floatsPerVertex"]
v0 = np.frombuffer(before["vertices"], np.uint8).reshape(-1, stride)
v1 = np.frombuffer(after["vertices"], np.uint8).reshape(-1, stride)
if after["floatsPerVertex"] != before["floatsPerVertex"] or v1.shape != v0.shape:
    sys.exit("layout changed: %s, %s" % (v0.shape, v1.shape))
p0 = v0[:, :12].copy().view("<f4").astype(float)
p1 = v1[:, :12].copy().view("<f4").astype(float)
want = (A @ np.c_[p0, np.ones(len(p0))].T).T[:, :3]
if np.abs(p1 - want).max() > 1e-4:
    problems.append("positions off by %.2e" % np.abs(p1 - want).max())
n0 = v0[:, 12:15].copy().view("i1").astype(float)
n1 = v1[:, 12:15].copy().view("i1").astype(float)
turned = n0 @ A[:3, :3].T
turned = np.trunc(np.clip(turned / np.linalg.norm(turned, axis=1, keepdims=True) * 127, -127, 127))
if np.abs(n1 - turned).max() > 1:
    problems.append("normals off by %d" % np.abs(n1 - turned).max())
if not np.array_equal(v0[:, 15:], v1[:, 15:]):
    problems.append("the rest of the vertices changed")
if after["indices"] != before["indices"] or after["indexSize"] != before["indexSize"]:
    problems.append("the triangles changed")
bounds = np.array(after["bounds"])
if np.abs(bounds - np.r_[want.min(0), want.max(0)]).max() > 1e-4:
    problems.append("box %s, numpy %s" % (bounds, np.r_[want.min(0), want.max(0)]))
if np.abs(p1 - p0).max() < 0.1:
    problems.append("nothing moved")
print("; ".join(problems) or "%d vertices baked, moved up to %.2f" % (len(p1), np.abs(p1 - p0).max()))
sys.exit(1 if problems else 0)
)PY";

TEST_F(SurfacesSession, SurfacesRegistrationAlignsTheMeshSetAndSavingBakesTheAlignment)
{
    auto* menu = dynamic_cast<TransformationToolMenuHandler*>(ActiveTool(true)->GetComponent<ToolMenuHandler>());
    ASSERT_NE(menu, nullptr);
    const auto send = [&](const char* action, const std::string& argument) {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        event.m_argument = argument;
        menu->OnEvent(event);
        Step(0.0305f);
    };
    const auto click = [&](const glm::vec3& world) {
        TipAt(world);
        Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
        Step(0.0305f);
        Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
        Step(0.0305f);
    };
    const glm::mat4 start = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, -0.25f, 0.2f));
    Of(m_project).SetTransform(start);
    send("enable_point_set", "1");
    ASSERT_EQ(Logic()->GetRegistrationMode(), 1);
    // Pairs in project coordinates: surface points and, turned, scaled and
    // moved, their places in the volume.
    const ITransformation* t = m_project->GetTransformation();
    const std::vector<glm::vec3> a{{-4.0f, 1.5f, 0.5f}, {-5.5f, -1.0f, 1.0f}, {4.0f, 0.5f, -1.5f}, {5.5f, 1.0f, 0.2f}};
    // Far enough apart (over 0.015 in the world) that no click lands on an
    // earlier point, which would drag it instead.
    const glm::mat4 map = glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, -2.5f, 2.0f)) *
                          glm::rotate(glm::mat4(1.0f), 0.25f, glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f))) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(0.8f));
    std::string as = "[", bs = "[";
    for (size_t i = 0; i < a.size(); ++i)
    {
        const glm::vec3 b(map * glm::vec4(a[i], 1.0f));
        click(t->ModelToWorld(a[i]));
        click(t->ModelToWorld(b));
        as += (i ? "," : "") + OrvTest::VectorText(TransformationTool::s_pointPairs[i].first);
        bs += (i ? "," : "") + OrvTest::VectorText(TransformationTool::s_pointPairs[i].second);
    }
    ASSERT_EQ(TransformationTool::s_pointPairs.size(), 5u);
    const std::vector<float> fit =
        HandTest::PythonNumbers(kSurfaceFitScript, {"{\"set\":" + Json(start) + ",\"a\":" + as + "],\"b\":" + bs + "]}"});
    ASSERT_EQ(fit.size(), 16u);
    send("confirm_point_set", "");
    EXPECT_EQ(Logic()->GetRegistrationMode(), 0);
    const std::vector<float> got = Mat(Of(m_project).GetTransform());
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], fit[i], 1e-4f * std::max(1.0f, std::fabs(fit[i]))) << i;

    // One mesh moved on its own besides: saving bakes set and mesh into the
    // stored vertices, and the meshes stay where they were seen.
    const std::shared_ptr<SurfaceMesh> left = Of(m_project).GetMeshByName("left.obj");
    const glm::mat4 own = glm::translate(glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0, 0, 1)), glm::vec3(0.3f, 0, 0));
    left->SetTransform(own);
    Of(m_project).SaveMeshTransform(own, "left.obj");
    const std::string bake = "{\"K\":" + Json(Of(m_project).GetProjectMatrix()) +
                             ",\"M\":" + Json(Of(m_project).GetTransform()) + ",\"L\":" + Json(own) + "}";
    const std::vector<float> box = HandTest::PythonNumbers(kBakeScript, {bake});
    ASSERT_EQ(box.size(), 6u);
    // The stored mesh as it is before the save.
    ProjectIO::Project file = m_project->GetProjectFile();
    boost::filesystem::path geometry, texture;
    std::string why;
    ASSERT_TRUE(MeshRecords::MeshFilePaths(file.GetDBAccessor(), file.GetPathToMeshes(), "left.obj", geometry,
                                           texture, &why))
        << why;
    const std::string stored = OrvTest::MakeScratchDir("savedmesh") + "/before.orvmesh";
    ASSERT_TRUE(std::filesystem::exists(geometry.string())) << geometry.string();
    std::filesystem::copy_file(geometry.string(), stored);
    const glm::vec3 shown = left->GetColor();
    send("save_surface_alignment", "");
    EXPECT_EQ(Of(m_project).GetTransform(), glm::mat4(1.0f));
    EXPECT_EQ(left->GetTransform(), glm::mat4(1.0f));
    glm::vec3 low, high;
    left->GetBoundingBox(low, high);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(low[k], box[k], 1e-4f) << k;
        EXPECT_NEAR(high[k], box[3 + k], 1e-4f) << k;
    }
    Steps(2);
    const std::vector<float> storedBox = HandTest::PythonNumbers("import sys\nprint(sys.argv[1])\n",
                                                                 {StoreItem("meshBoundingBoxes::left.obj")});
    ASSERT_EQ(storedBox.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(storedBox[i], box[i], 1e-4f) << i;
    // The stored vertices and normals are numpy's A v of the ones before,
    // the rest of each vertex and the triangles as they were.
    const OrvTest::ProcessResult baked = OrvTest::RunPython(
        kBakedMeshScript, {ORV_MESH_RECORDS, bake, stored, geometry.string()});
    EXPECT_EQ(baked.exitCode, 0) << baked.output;
    std::printf("baked: %s", baked.output.c_str());
    // The colour the mesh is shown in, in the stored colours' 0 to 255
    // units; the move is in the vertices now: neither the mesh's nor the
    // set's stored transform may apply it again when the project opens.
    const std::vector<float> colour =
        HandTest::PythonNumbers("import sys\nprint(sys.argv[1])\n", {StoreItem("meshColors::left.obj")});
    ASSERT_EQ(colour.size(), 3u);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_FLOAT_EQ(colour[k], shown[k]) << k;
        EXPECT_TRUE(shown[k] > 1.0f && shown[k] <= 255.0f) << shown[k];
    }
    const std::string transform = StoreItem("meshTransform::left.obj");
    EXPECT_TRUE(transform == "missing" || transform == "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1") << transform;
    EXPECT_EQ(StoreItem("meshTransform"), "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
}
} // namespace
