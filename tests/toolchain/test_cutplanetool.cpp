// The cut plane tool and its menu: the plane geometry against numpy's
// reference over seeded planes, and the tool driven by the scripted headset
// in a running engine (Xvfb) on a converted 64^3 project of 1 x 1 x 2 um
// voxels, every plane predicted by numpy from the scripted poses, pictures
// read back and checked by numpy and PIL, settings read back from
// config.xml by python's xml.etree.
#include <gtest/gtest.h>

// First: it brings GL through epoxy.
#include "geometryrenderer/gldrawsupport.h"

#include <array>
#include <chrono>
#include <set>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <pugixml.hpp>

#include "common/matrixtext.h"
#include "common/testsupport.h"
#include "common/textreading.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "clientprobe.h"
#include "handsession.h"
#include "keyframes/worldstatetrack.h"
#include "multiplayer/multiplayerclient.h"
#include "keyframes/keyframemanager.h"
#include "projectfileio/project/project.h"
#include "projects/dataslicerenderer.h"
#include "projects/headslabmanager.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "statesync/worldstate.h"
#include "toolchain/components/cutplane/cutplane.h"
#include "toolchain/components/cutplane/cutplanetoolmenuhandler.h"
#include "toolchain/components/cutplane/cutplanetoolscene.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/toolfactory/toolchainclassregistry.h"
#include "vrselector/vrselector.h"

namespace
{
using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;
using QX::VR::BUTTON_TOUCHPAD;
using QX::VR::BUTTON_TRIGGER;

std::string Vec4Text(const glm::vec4& v)
{
    return "[" + OrvTest::NumbersText(&v[0], 4) + "]";
}

std::string PointsText(const std::vector<glm::vec3>& points)
{
    std::string out = "[";
    for (size_t i = 0; i < points.size(); ++i)
        out += (i ? "," : "") + OrvTest::VectorText(points[i]);
    return out + "]";
}

// --- the geometry on its own --------------------------------------------------

// numpy's reference of the tool's geometry: the edges in the tool's order (along
// x, then y, then z; the lower of the other two axes varying fastest), the
// corners sorted by their distance (x the lowest bit of a corner's index,
// ties keeping that order), the outline sorted about its first point. Also
// checks that the ordered outline is convex and winds one way about the
// normal.
const char* const kGeometryScript = R"PY(
import json, sys
from functools import cmp_to_key
import numpy as np
d = json.loads(open(sys.argv[1]).read())
problems = []
def snap(v):
    k = 0
    for i in (1, 2):
        if abs(v[i]) > abs(v[k]):
            k = i
    out = np.zeros(3)
    out[k] = -1.0 if v[k] <= 0 else 1.0
    return out
for c in d["snaps"]:
    want = snap(np.array(c["v"]))
    if not np.array_equal(want, c["got"]):
        problems.append("snap %s: %s, numpy %s" % (c["v"], c["got"], want))
def intersect(plane, lo, hi):
    n, w = plane[:3], plane[3]
    L = hi - lo
    pts = []
    for k in range(3):
        a, b = sorted({0, 1, 2} - {k})
        for e in range(4):
            s = lo.copy()
            if e & 1: s[a] = hi[a]
            if e & 2: s[b] = hi[b]
            along = n[k] * L[k]
            if along == 0:
                continue
            t = -(n @ s + w) / along
            if t != 0 and 0 <= t <= 1:
                p = s.copy(); p[k] += t * L[k]; pts.append(p)
    return pts
def corners(plane, lo, hi):
    n, w = plane[:3], plane[3]
    cs = [np.array([hi[0] if i & 1 else lo[0], hi[1] if i & 2 else lo[1], hi[2] if i & 4 else lo[2]]) for i in range(8)]
    return sorted(cs, key=lambda c: abs(n @ c + w) / np.linalg.norm(n))[:4]
def dedupe(pts):
    out = []
    for p in pts:
        if not out or not np.array_equal(p, out[-1]):
            out.append(p)
    return out
def order(pts, n):
    pts = dedupe(pts)
    if len(pts) < 3:
        return pts
    o = pts[0]
    rest = [p for p in pts[1:] if not np.array_equal(p, o)]
    def cmp(a, b):
        v = n @ np.cross(a - o, b - o)
        return -1 if v < 0 else (1 if v > 0 else 0)
    return dedupe([o] + sorted(rest, key=cmp_to_key(cmp)))
def same(a, b, what, tol):
    a, b = np.array(a, float).reshape(-1, 3), np.array(b, float).reshape(-1, 3)
    if a.shape != b.shape or (a.size and np.abs(a - b).max() > tol):
        problems.append("%s: got %s, numpy %s" % (what, a.round(4).tolist(), b.round(4).tolist()))
        return False
    return True
for i, c in enumerate(d["planes"]):
    plane, lo, hi = (np.array(c[k], float) for k in ("plane", "min", "max"))
    tol = 1e-4 * np.abs(hi - lo).max()
    hits = intersect(plane, lo, hi)
    same(c["hits"], hits, "plane %d hits" % i, tol)
    got_c, want_c = np.array(c["corners"]), np.array(corners(plane, lo, hi))
    if len(got_c) != 4 or sorted(map(tuple, got_c.round(5))) != sorted(map(tuple, want_c.round(5))):
        problems.append("plane %d corners: %s, numpy %s" % (i, got_c.tolist(), want_c.tolist()))
    want_o = order([np.array(p, float) for p in c["hits"]], plane[:3])
    if same(c["outline"], want_o, "plane %d outline" % i, tol) and len(want_o) >= 3:
        o = np.array(want_o)
        turns = [plane[:3] @ np.cross(o[j] - o[j - 1], o[(j + 1) % len(o)] - o[j]) for j in range(len(o))]
        if not (all(t <= 1e-6 for t in turns) or all(t >= -1e-6 for t in turns)):
            problems.append("plane %d: the outline is not convex: %s" % (i, turns))
print("; ".join(problems) or "%d planes, %d snaps" % (len(d["planes"]), len(d["snaps"])))
sys.exit(1 if problems else 0)
)PY";

TEST(CutPlaneGeometry, SnapIntersectCornersAndOutlineMatchNumpy)
{
    // Seeded planes through or past two boxes, one of the project's kind.
    const OrvTest::ProcessResult seeded = OrvTest::RunPython(R"PY(
import numpy as np
rng = np.random.default_rng(172)
for i in range(24):
    n = rng.normal(size=3)
    n /= np.linalg.norm(n)
    lo = -rng.uniform(5, 40, 3) if i % 2 else np.array([-32.0, -32.0, -64.0])
    hi = rng.uniform(5, 40, 3) if i % 2 else np.array([32.0, 32.0, 64.0])
    # Most through the box, some beside it.
    corners = np.array([[hi[0] if k & 1 else lo[0], hi[1] if k & 2 else lo[1], hi[2] if k & 4 else lo[2]] for k in range(8)])
    w = -(n @ rng.uniform(lo, hi)) if i % 5 else -(corners @ n).max() - rng.uniform(1, 20)
    print(" ".join(repr(float(v)) for v in list(n) + [w] + list(lo) + list(hi)))
for i in range(12):
    print(" ".join(repr(float(v)) for v in rng.normal(size=3)))
)PY");
    ASSERT_EQ(seeded.exitCode, 0) << seeded.output;
    std::istringstream in(seeded.output);
    std::string planes, snaps;
    std::vector<glm::vec3> vectors = {{1, 1, 0}, {0, -2, 2}, {0, 0, 0}, {0, 0, -3}, {2, -2, 1}, {-1, 1, 1}, {-0.0f, 0, 0}};
    // Axis planes: the middle of the box, and one face.
    std::vector<std::pair<glm::vec4, std::pair<glm::vec3, glm::vec3>>> cases = {
        {{0, 0, 1, 0}, {{-32, -32, -64}, {32, 32, 64}}},
        {{1, 0, 0, -32}, {{-32, -32, -64}, {32, 32, 64}}},
        {{0, -1, 0, 5}, {{-32, -32, -64}, {32, 32, 64}}},
    };
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream row(line);
        std::vector<float> v;
        for (float x = 0.0f; row >> x;)
            v.push_back(x);
        if (v.size() == 10)
            cases.push_back({{v[0], v[1], v[2], v[3]}, {{v[4], v[5], v[6]}, {v[7], v[8], v[9]}}});
        else if (v.size() == 3)
            vectors.emplace_back(v[0], v[1], v[2]);
    }
    ASSERT_EQ(cases.size(), 27u);
    for (const glm::vec3& v : vectors)
        snaps += std::string(snaps.empty() ? "" : ",") + "{\"v\":" + OrvTest::VectorText(v) +
                 ",\"got\":" + OrvTest::VectorText(SnapToAxis(v)) + "}";
    int missed = 0;
    for (const auto& c : cases)
    {
        const glm::vec3& lo = c.second.first;
        const glm::vec3& hi = c.second.second;
        const std::vector<glm::vec3> hits = IntersectPlaneWithBox(c.first, lo, hi);
        missed += hits.empty() ? 1 : 0;
        planes += std::string(planes.empty() ? "" : ",") + "{\"plane\":" + Vec4Text(c.first) +
                  ",\"min\":" + OrvTest::VectorText(lo) + ",\"max\":" + OrvTest::VectorText(hi) +
                  ",\"hits\":" + PointsText(hits) + ",\"corners\":" + PointsText(GetNearestBoxCorners(c.first, lo, hi)) +
                  ",\"outline\":" + PointsText(OrderOutline(hits, glm::vec3(c.first))) + "}";
    }
    // Some of the seeded planes pass the box by.
    EXPECT_GE(missed, 3);
    // The zero vector and a tie.
    EXPECT_EQ(SnapToAxis(glm::vec3(0.0f)), glm::vec3(-1.0f, 0.0f, 0.0f));
    EXPECT_EQ(SnapToAxis(glm::vec3(0.5f, -0.5f, 0.2f)), glm::vec3(1.0f, 0.0f, 0.0f));
    const std::string input = OrvTest::MakeScratchDir("cutgeometry") + "/geometry.json";
    OrvTest::WriteFile(input, "{\"planes\":[" + planes + "],\"snaps\":[" + snaps + "]}");
    const OrvTest::ProcessResult checked = OrvTest::RunPython(kGeometryScript, {input});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    std::printf("geometry: %s", checked.output.c_str());
}

// --- the tool in a running engine ----------------------------------------------

// numpy's plane of the tool from the hand as the engine reads it (the pose M
// and position P the tool follows), the world's turn and offset, the angle
// offset and the project's placement (position, rotation, uniform scale and
// per-axis correction): the plane (n, -n p) in the project, after it for a
// slab the far plane (-n, n q'), and the patch (centre in the project, its
// three corners in the world) when asked. Prints one number a line.
const char* const kPredictScript = R"PY(
import json, sys
import numpy as np
d = json.loads(sys.argv[1])
M4 = lambda v: np.array(v, float).reshape(4, 4).T
c, s = np.cos(d["angle"]), np.sin(d["angle"])
Rw = np.array([[c, -s, 0], [s, c, 0], [0, 0, 1.0]])
off = np.array(d["offset"], float)
W = lambda p: Rw @ p + off
M = M4(d["M"])
P = np.array(d["P"], float) - 0.07 * M[:3, 2]
a = np.radians(d["offsetDeg"])
Rx = np.eye(4)
Rx[1:3, 1:3] = [[np.cos(a), -np.sin(a)], [np.sin(a), np.cos(a)]]
M = M @ Rx
x, z, t = M[:3, 0], M[:3, 2], M[:3, 3]
rot = M4(d["rot"])[:3, :3]
frame = np.eye(4)
frame[:3, :3] = rot * d["scale"]
frame[:3, 3] = d["pos"]
model = frame @ np.diag(list(d["corr"]) + [1.0])
inv = np.linalg.inv(model)
m = 0.0
if d["patch"]:
    m = d["scale"] * d["fraction"] * d["largest"]
    half = 0.02 + m / 2
    point = W(P + t - half * z + (-half if d["primary"] else half) * x)
else:
    point = W(P)
normal = -(Rw @ M[:3, :3])[:, 1]
n = (np.linalg.inv(frame)[:3, :3] @ normal) * d["corr"]
n /= np.linalg.norm(n)
if d["snap"]:
    k = 0
    for i in (1, 2):
        if abs(n[i]) > abs(n[k]):
            k = i
    v = np.zeros(3)
    v[k] = -1.0 if n[k] <= 0 else 1.0
    n = v
p = (inv @ np.r_[point, 1])[:3]
out = list(n) + [-n @ p]
if d["slab"] >= 0:
    q = (inv @ np.r_[point + normal * (d["scale"] * d["slab"]), 1])[:3]
    out += list(-n) + [n @ q]
if d["patch"]:
    if d["snap"]:
        k = int(np.argmax(np.abs(n)))
        R = np.eye(3)
        if k == 2:
            R = np.array([[1, 0, 0], [0, 0, -1], [0, 1, 0.0]])
        elif k == 0:
            R = np.array([[0, -1, 0], [1, 0, 0], [0, 0, 1.0]])
        Q = inv[:3, :3] @ rot @ R
    else:
        Q = inv[:3, :3] @ Rw @ M[:3, :3]
    out += list(p)
    for dd in ([-0.5, 0, 0.5], [0.5, 0, 0.5], [-0.5, 0, -0.5]):
        out += list((model @ np.r_[p + m * Q @ dd, 1])[:3])
    out += [m]
for v in out:
    print(repr(float(v)))
)PY";

// A converted 64^3 stack of 1 x 1 x 2 um voxels: a gentle ramp and a
// bright box in each x half; "cube.npy" beside it holds the stack (z, y, x).
const std::string& CubeProject()
{
    static std::string orv;
    if (!orv.empty())
        return orv;
    const std::string folder = OrvTest::MakeScratchDir("cutcube");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"PY(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:64, 0:64, 0:64]
v = (10 + (x + y + 2 * z) // 4).astype(np.uint8)
v[20:44, 8:30, 6:26] = 200   # low x
v[12:50, 36:58, 38:60] = 255 # high x
v[30:34, 40:44, 10:14] = 120 # a small block inside the low box's reach
tifffile.imwrite(sys.argv[1], v)
np.save(sys.argv[2], v)
)PY",
                                                           {folder + "/cube.tif", folder + "/cube.npy"});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    const std::string host = OrvTest::ShellQuote(ORV_HOST_PATH);
    const std::string out = folder + "/out/cube.orv";
    const OrvTest::ProcessResult converted = OrvTest::RunCommand(host + " convert " + OrvTest::ShellQuote(folder + "/cube.tif") +
                                                                 " -o " + OrvTest::ShellQuote(out) + " 2>&1");
    EXPECT_EQ(converted.exitCode, 0) << converted.output;
    const OrvTest::ProcessResult sized =
        OrvTest::RunCommand(host + " voxel-size " + OrvTest::ShellQuote(out) + " 1,1,2 um 2>&1");
    EXPECT_EQ(sized.exitCode, 0) << sized.output;
    if (made.exitCode == 0 && converted.exitCode == 0 && sized.exitCode == 0)
        orv = out;
    return orv;
}

std::string CubeVolume()
{
    return std::filesystem::path(CubeProject()).parent_path().parent_path().string() + "/cube.npy";
}

// The settings as config.xml holds them, read by python.
std::string ConfigValues(const std::vector<std::string>& names)
{
    const std::string config = QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
    std::vector<std::string> args = {config};
    args.insert(args.end(), names.begin(), names.end());
    const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
v = {e.get('name'): e.get('value') for e in root.iter() if e.get('name')}
print(' '.join(str(v.get(n)) for n in sys.argv[2:]))
)",
                                                          args);
    return run.output;
}

// A renderer's lists drawn alone through the view into a black sRGB target
// with depth, as the scene's target keeps them.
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

GeometryTest::View CloseView(const glm::vec3& eye, const glm::vec3& target, float fov, int width, int height)
{
    GeometryTest::View view;
    view.eye = eye;
    view.target = target;
    view.fov = fov;
    view.width = width;
    view.height = height;
    view.nearDistance = 1e-3f;
    view.farDistance = 5.0f;
    return view;
}

OrvTest::Pixels<uint8_t> ReadTexture(const std::shared_ptr<QX::Texture>& texture)
{
    texture->Bind(0);
    OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    texture->Unbind();
    return pixels;
}

const char* const kSettingKeys[] = {"useSlabClippingR", "useSlabClippingL", "showPatchR", "showPatchL",
                                    "showAllPlanes",    "snapToAxis",       "forceIsotropicity"};

class CutSession : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_FALSE(CubeProject().empty());
        ASSERT_NO_FATAL_FAILURE(OpenInRuntimeRoom(CubeProject(), 2));
        m_project = m_core->GetCurrentProject();
        ASSERT_NE(m_project, nullptr);
        ITransformation* t = m_project->GetTransformation();
        t->SetScale(kScale);
        t->SetRotation(glm::mat4(1.0f));
        t->SetPosition(glm::vec3(0.2f, 0.2f, 1.2f));
        // A turned and moved world, so that its turn and offset count.
        m_world->SetAngle(0.4f);
        m_world->SetPosition(glm::vec3(0.3f, -0.2f, 0.1f));
        UseCutTool(true);
        Steps(2);
        ASSERT_EQ(ActiveTool()->GetName(), "CutplaneTool");
        ASSERT_NE(Cut(), nullptr);
    }
    void TearDown() override
    {
        for (const char* key : kSettingKeys)
            ConfigManager::SetBoolVariable(key, false);
        for (const char* key : {"slabWidthR", "slabWidthL"})
            ConfigManager::SetFloatVariable(key, 10.0f);
        for (const char* key : {"slicePatchSizeR", "slicePatchSizeL"})
            ConfigManager::SetFloatVariable(key, 0.25f);
        ConfigManager::SetFloatVariable("cutplaneAngleOffset", 0.0f);
        if (m_core && m_core->GetKeyFrameManager())
        {
            m_core->GetKeyFrameManager()->SetIsCapturingPreview(false);
            if (m_core->GetKeyFrameManager()->GetIsCapturing())
                m_core->GetKeyFrameManager()->SetIsCapturing(false);
        }
        HandTest::HandSession::TearDown();
    }
    void UseCutTool(bool primary)
    {
        m_menus->SetTool(primary, "CutplaneTool");
        Steps(1);
    }
    CutPlane* Cut(bool primary = true) const { return ActiveTool(primary)->GetComponent<CutPlane>(); }
    CutPlaneToolScene* Scene(bool primary = true) const
    {
        return ActiveTool(primary)->GetComponent<CutPlaneToolScene>();
    }
    CutPlaneToolMenuHandler* Menu(bool primary = true) const
    {
        return ActiveTool(primary)->GetComponent<CutPlaneToolMenuHandler>();
    }
    RadialMenuComponent* Radial(bool primary = true) const
    {
        return ActiveTool(primary)->GetComponent<RadialMenuComponent>();
    }
    void Trigger(int hand, bool down)
    {
        Touch(hand, BUTTON_TRIGGER, down);
        Press(hand, BUTTON_TRIGGER, down);
        Step(0.0305f);
    }
    std::vector<glm::vec4> Planes() const { return m_project->GetOctree()->GetCutPlaneList(); }
    std::vector<glm::vec4> SharedPlanes() const
    {
        const StateSync::WorldState::GlobalRecord* r = m_core->GetWorldState()->GetGlobalRecord();
        return std::vector<glm::vec4>(r->Cutplanes, r->Cutplanes + 10);
    }
    // The pose and position the tool follows (the pointer's unless the
    // device is the Oculus one).
    void HandFrame(int hand, bool raw, glm::mat4& pose, glm::vec3& position) const
    {
        const auto controller = m_vr->GetHand(hand);
        pose = raw ? controller->GetOrientation() : controller->GetPointerOrientation();
        position = raw ? controller->GetPosition() : controller->GetPointerOrigin();
    }
    // numpy's numbers for the hand as it is now.
    std::vector<float> Predict(int hand, bool raw, bool snap, float slab, bool patch = false, float fraction = 0.25f)
    {
        glm::mat4 pose;
        glm::vec3 position;
        HandFrame(hand, raw, pose, position);
        const ITransformation* t = m_project->GetTransformation();
        const ITransformation::Box box = t->GetBoundingBox();
        const glm::vec3 extent = box.second - box.first;
        const std::string json =
            "{\"angle\":" + std::to_string(m_world->GetAngle()) + ",\"offset\":" +
            OrvTest::VectorText(m_world->GetPosition()) + ",\"M\":[" + OrvTest::MatrixText(pose) +
            "],\"P\":" + OrvTest::VectorText(position) + ",\"offsetDeg\":" +
            std::to_string(ConfigManager::GetFloatVariable("cutplaneAngleOffset")) + ",\"snap\":" +
            (snap ? "true" : "false") + ",\"pos\":" + OrvTest::VectorText(t->GetPosition()) + ",\"rot\":[" +
            OrvTest::MatrixText(t->GetWorldRotation()) + "],\"scale\":" + std::to_string(t->GetScale()) +
            ",\"corr\":" + OrvTest::VectorText(t->GetCorrection()) + ",\"slab\":" + std::to_string(slab) +
            ",\"patch\":" + (patch ? "true" : "false") + ",\"fraction\":" + std::to_string(fraction) +
            ",\"largest\":" + std::to_string(std::max(extent.x, std::max(extent.y, extent.z))) +
            ",\"primary\":" + (hand == HAND_RIGHT ? "true" : "false") + "}";
        return HandTest::PythonNumbers(kPredictScript, {json});
    }
    static void ExpectPlane(const glm::vec4& got, const float* want, const std::string& what)
    {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], want[k], 1e-5f) << what << " n[" << k << "]";
        // The offset is a length in the project (tens of um): relative.
        EXPECT_NEAR(got.w, want[3], 1e-5f * std::max(1.0f, std::fabs(want[3]))) << what << " w";
    }
    // Puts the project so that the project point sits at the world point.
    void PlaceProject(const glm::vec3& projectPoint, const glm::vec3& world)
    {
        ITransformation* t = m_project->GetTransformation();
        t->SetPosition(world - glm::mat3(t->GetWorldRotation()) * (t->GetScale() * t->GetCorrection() * projectPoint));
    }
    // The frames the volume needs to show every block.
    void Settle()
    {
        for (int i = 0; i < 200 && (m_project->IsBusy() || !m_project->GetOctree()->CanKeyFramingProceed()); ++i)
        {
            Step(0.0305f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(m_project->IsBusy());
    }

    // The cuts a key of the world-state track holds.
    static std::vector<glm::vec4> KeyCuts(const std::shared_ptr<ITrack>& track, int32_t time)
    {
        const std::shared_ptr<WorldStateTrack> states = std::dynamic_pointer_cast<WorldStateTrack>(track);
        if (!states)
            return {};
        const StateSync::WorldState state = states->Evaluate(time);
        const StateSync::WorldState::GlobalRecord* r = state.GetGlobalRecord();
        return std::vector<glm::vec4>(r->Cutplanes, r->Cutplanes + 10);
    }

    static constexpr float kScale = 0.004f;
    VoxelProject* m_project = nullptr;
};

// Every frame of a hold writes numpy's plane into the current slot, and the
// shared cut list holds it; the release keeps it.
TEST_F(CutSession, HoldingTheTriggerWritesTheSlotsPlaneEveryFrame)
{
    const glm::quat tilted = glm::angleAxis(0.5f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))) * HandTest::FacingBack();
    const struct
    {
        bool raw;
        float offset;
        bool snap;
        bool isotropic;
        float turn;
        const char* what;
    } cases[] = {
        {false, 0.0f, false, false, 0.0f, "pointer"},
        {true, 0.0f, false, false, 0.0f, "raw, Oculus"},
        {false, 25.0f, false, false, 0.0f, "angle offset 25"},
        {false, -40.0f, true, false, 0.0f, "snapped, offset -40"},
        {false, 10.0f, false, true, 0.7f, "isotropic voxels, turned project"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(m_vr->SetHardwareType(c.raw ? VR_HARDWARE_OCULUS : VR_HARDWARE_OTHER));
        ConfigManager::SetFloatVariable("cutplaneAngleOffset", c.offset);
        ConfigManager::SetBoolVariable("forceIsotropicity", c.isotropic);
        // The menu hands the setting to the tool at each refresh.
        ConfigManager::SetBoolVariable("snapToAxis", c.snap);
        Cut()->SetSnapToAxis(c.snap);
        m_project->GetTransformation()->SetRotation(glm::rotate(glm::mat4(1.0f), c.turn, glm::vec3(0.2f, 0.3f, 1.0f)));
        Pose(HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f), tilted);
        Step(0.0305f);
        const int slot = m_project->GetOctree()->GetCutplaneIndex();
        Trigger(HAND_RIGHT, true);
        ASSERT_TRUE(Cut()->IsTriggerHeld());
        for (int frame = 0; frame < 3; ++frame)
        {
            const std::vector<float> want = Predict(HAND_RIGHT, c.raw, c.snap, -1.0f);
            ASSERT_EQ(want.size(), 4u);
            ExpectPlane(Planes()[slot], want.data(), "frame " + std::to_string(frame));
            EXPECT_EQ(SharedPlanes()[slot], Planes()[slot]);
            if (c.isotropic)
            {
                EXPECT_NE(m_project->GetTransformation()->GetCorrection(), glm::vec3(1.0f));
            }
            Pose(HAND_RIGHT, glm::vec3(0.2f + 0.03f * frame, 1.2f, -0.2f - 0.02f * frame),
                 glm::angleAxis(0.3f * (frame + 1), glm::normalize(glm::vec3(1.0f, 0.2f, 0.4f))) * tilted);
            Step(0.0305f);
        }
        const glm::vec4 kept = Planes()[slot];
        Trigger(HAND_RIGHT, false);
        EXPECT_TRUE(Cut()->WasReleased());
        Pose(HAND_RIGHT, glm::vec3(0.0f, 1.3f, -0.3f), HandTest::FacingBack());
        Step(0.0305f);
        EXPECT_EQ(Planes()[slot], kept) << "released";
        EXPECT_EQ(m_project->GetOctree()->GetCutPlaneCount(), slot + 1);
    }
}

// An axis cut through the centre: the maximum-intensity picture shows
// numpy's maximum over the kept half only.
TEST_F(CutSession, AnAxisCutThroughTheCentreKeepsNumpysHalf)
{
    RenderSchemes::Render* render = m_project->GetRenderSchemes()->GetCurrentRender();
    ASSERT_NE(render, nullptr);
    render->EnableOption("MAXPROJECTION", true, true);
    ConfigManager::SetBoolVariable("snapToAxis", true);
    Cut()->SetSnapToAxis(true);
    // The controller rolled a quarter turn: its plane stands across x.
    Pose(HAND_RIGHT, glm::vec3(0.1f, 1.2f, -0.25f), glm::angleAxis(1.5707963f, glm::vec3(0.0f, 0.0f, 1.0f)));
    Trigger(HAND_RIGHT, true);
    PlaceProject(glm::vec3(0.0f), Cut()->GetPoint());
    Step(0.0305f);
    const glm::vec4 plane = Planes()[0];
    ASSERT_NEAR(std::fabs(plane.x), 1.0f, 1e-6f) << Vec4Text(plane);
    ASSERT_NEAR(plane.w, 0.0f, 1e-3f);
    const std::vector<float> want = Predict(HAND_RIGHT, false, true, -1.0f);
    ASSERT_EQ(want.size(), 4u);
    ExpectPlane(plane, want.data(), "the centre cut");
    Trigger(HAND_RIGHT, false);
    ASSERT_NO_FATAL_FAILURE(Settle());

    // Orthographic along the project's z, half a voxel a pixel.
    constexpr int kWidth = 128;
    constexpr int kHeight = 128;
    const ITransformation& placement = *m_project->GetTransformation();
    const glm::mat4 m = placement.GetCorrectedTransform();
    const glm::vec3 centre = placement.ModelToWorld(glm::vec3(0.0f));
    QX::Camera camera;
    camera.SetUp(glm::normalize(glm::vec3(m[1])));
    camera.SetPosition(centre + 3.0f * glm::normalize(glm::vec3(m[2])));
    camera.SetTarget(centre);
    camera.SetNearFar(0.1f, 10.0f);
    camera.SetPixelsPerRadian(200.0f);
    camera.UpdateProjection();
    const float unit = glm::length(glm::vec3(m[0])) * 0.5f;
    camera.SetProjectionMatrix(glm::ortho(-0.5f * kWidth * unit, 0.5f * kWidth * unit, -0.5f * kHeight * unit,
                                          0.5f * kHeight * unit, 0.1f, 10.0f));
    QX::FrameBuffer frame;
    frame.Create(kWidth, kHeight, true, false, true, false);
    OrvTest::Pixels<uint8_t> pixels;
    bool complete = false;
    // The picture is the monitor's: the headset's eyes draw the volume
    // through targets of their own. The cut stays with the project.
    ASSERT_TRUE(m_core->GetVRSelector()->TrySetState(0));
    // The volume's own frame, for this camera, until its blocks are in.
    for (int round = 0; round < 2000 && !complete; ++round)
    {
        m_project->Update(0.016f);
        TaskManager::GetInstance()->Update();
        frame.Bind();
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepth(1.0);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        m_project->OnNonUIRender(frame.GetDepthTexture()->name, false, &camera);
        frame.BindForRead();
        pixels = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
        complete = round > 3 && !m_project->IsBusy() && m_project->GetOctree()->CanKeyFramingProceed();
        if (!complete)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(m_project->GetOctree()->GetCutPlaneCount(), 1);
    ASSERT_TRUE(complete) << "the volume did not finish loading";
    EXPECT_TRUE(render->IsOptionEnabled("CUT_PLANE"));
    const OrvTest::ProcessResult check = OrvTest::CheckPixels(R"PY(
import sys
import numpy as np
img = np.load(sys.argv[1]).astype(np.float64)[..., :3].max(axis=2)
vol = np.load(sys.argv[2]).astype(np.float64)
inv = np.array([float(x) for x in sys.argv[3].split(",")]).reshape(4, 4).T
plane = np.array([float(x) for x in sys.argv[4].split(",")])
h, w = img.shape
ys, xs = np.mgrid[0:h, 0:w]
ndc = np.stack([(xs + 0.5) / w * 2 - 1, 1 - (ys + 0.5) / h * 2, np.zeros_like(xs, float), np.ones_like(xs, float)], -1)
p = ndc @ inv.T
p = p[..., :3] / p[..., 3:]
# Voxels of 1 x 1 x 2 um about the centre.
i = np.floor(p[..., 0] + 32).astype(int)
j = np.floor(p[..., 1] + 32).astype(int)
inside = (i >= 0) & (i < 64) & (j >= 0) & (j < 64)
def seen(volume):
    mip = volume.max(axis=0)
    out = np.zeros((h, w))
    out[inside] = mip[j[inside], i[inside]]
    return out
x = np.arange(64) + 0.5 - 32
kept = vol.copy()
kept[:, :, plane[0] * x + plane[3] < 0] = 0
def corr(a, b):
    return np.corrcoef(a.ravel(), b.ravel())[0, 1]
c_kept, c_all = corr(img, seen(kept)), corr(img, seen(vol))
print('plane %s: correlation with the kept half %.3f, with the whole %.3f' % (plane, c_kept, c_all))
sys.exit(0 if c_kept >= 0.95 and c_kept > c_all + 0.05 else 1)
)PY",
                                                              pixels,
                                                              {CubeVolume(),
                                                               OrvTest::MatrixText(glm::inverse(
                                                                   camera.GetProjectionMatrix() * camera.GetViewMatrix() * m)),
                                                               OrvTest::NumbersText(&plane[0], 4)});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    std::printf("%s", check.output.c_str());
}

// The radial menu: the next cut, the wrap after slot 9, the reset that
// shares ten empty planes, and the toggles with their settings, icons and
// labels, per hand.
TEST_F(CutSession, TheRadialMenuLocksWrapsResetsAndToggles)
{
    RadialMenuComponent* radial = Radial();
    ASSERT_NE(radial, nullptr);
    const char* labels[] = {"Next Cutplane", "Show Raw Data Patch", "Reset Cuts", "Use Slab Clipping"};
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(radial->GetLabel(d), labels[d]) << d;
    CutPlane* cut = Cut();
    for (const auto* icon : {&cut->m_lockCutIcon, &cut->m_resetCutIcon, &cut->m_slabOnIcon, &cut->m_slabOffIcon,
                             &cut->m_patchOnIcon, &cut->m_patchOffIcon, &cut->m_bladesTexture})
        ASSERT_NE(*icon, nullptr);
    EXPECT_EQ(cut->m_lockCutIcon->width, 64u);
    // The icon a section shows.
    const auto shown = [&](int direction) -> std::shared_ptr<QX::Texture> {
        GUIElement* section = radial->GetGUIRoot()->FindElement(RadialDirectionName(direction));
        if (!section || section->GetChildren().empty())
            return nullptr;
        const std::shared_ptr<QX::Material> material = section->GetChildren()[0]->GetRenderProxy().GetMaterial();
        return material && !material->GetTextures().empty() ? material->GetTextures()[0] : nullptr;
    };
    EXPECT_EQ(shown(0), cut->m_lockCutIcon);
    EXPECT_EQ(shown(3), cut->m_slabOnIcon);

    // A cut, then "Next Cutplane" chosen on the touchpad: the cut stays, the
    // next hold writes slot 1.
    Pose(HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f), HandTest::FacingBack());
    Trigger(HAND_RIGHT, true);
    Trigger(HAND_RIGHT, false);
    const glm::vec4 first = Planes()[0];
    ASSERT_NE(first, glm::vec4(0.0f));
    const size_t pulses = m_vr->GetHand(HAND_RIGHT)->GetVibrations().size();
    ConfigManager::SetBoolVariable("primaryRadialMenuTouchpadMode", true);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
    Press(HAND_RIGHT, BUTTON_TOUCHPAD, true);
    Steps(1);
    ASSERT_TRUE(m_display->IsViewVisible(11)) << "the radial menu opens";
    Stick(HAND_RIGHT, 0.0f, 0.95f);
    Steps(2);
    ASSERT_EQ(radial->GetCurrentDirection(), 0);
    Press(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    Steps(1);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    Stick(HAND_RIGHT, 0.0f, 0.0f);
    Steps(1);
    EXPECT_EQ(m_project->GetOctree()->GetCutplaneIndex(), 1);
    const auto& vibrations = m_vr->GetHand(HAND_RIGHT)->GetVibrations();
    ASSERT_GT(vibrations.size(), pulses);
    EXPECT_EQ(vibrations.back(), std::make_pair(2.0f, 0));
    Pose(HAND_RIGHT, glm::vec3(0.25f, 1.2f, -0.2f), glm::angleAxis(0.6f, glm::vec3(1.0f, 0.0f, 0.0f)));
    Trigger(HAND_RIGHT, true);
    Trigger(HAND_RIGHT, false);
    EXPECT_EQ(Planes()[0], first);
    EXPECT_NE(Planes()[1], glm::vec4(0.0f));
    EXPECT_NE(Planes()[1], first);

    // Locking on up to slot 9 wraps to slot 0, which the next hold rewrites.
    for (int slot = 1; slot < 10; ++slot)
        HandTest::RadialAccess::Run(radial, 0);
    EXPECT_EQ(m_project->GetOctree()->GetCutplaneIndex(), 0);
    Pose(HAND_RIGHT, glm::vec3(0.2f, 1.25f, -0.15f), glm::angleAxis(-0.5f, glm::vec3(0.0f, 1.0f, 0.0f)));
    Trigger(HAND_RIGHT, true);
    Trigger(HAND_RIGHT, false);
    EXPECT_NE(Planes()[0], first) << "slot 0 rewritten";

    // Reset: nothing left, ten empty planes shared, a pulse.
    const size_t before = m_vr->GetHand(HAND_RIGHT)->GetVibrations().size();
    HandTest::RadialAccess::Run(radial, 2);
    EXPECT_EQ(m_project->GetOctree()->GetCutPlaneCount(), 0);
    EXPECT_EQ(Planes(), std::vector<glm::vec4>(10, glm::vec4(0.0f)));
    EXPECT_EQ(SharedPlanes(), std::vector<glm::vec4>(10, glm::vec4(0.0f)));
    EXPECT_EQ(m_project->GetOctree()->GetCutplaneIndex(), 0);
    ASSERT_EQ(m_vr->GetHand(HAND_RIGHT)->GetVibrations().size(), before + 1);
    EXPECT_EQ(m_vr->GetHand(HAND_RIGHT)->GetVibrations().back(), std::make_pair(2.0f, 0));

    // The toggles, each hand its own keys.
    UseCutTool(false);
    RadialMenuComponent* left = Radial(false);
    ASSERT_NE(left, nullptr);
    Steps(1);
    const struct
    {
        RadialMenuComponent* menu;
        int direction;
        const char* on;
        const char* off;
        const char* key;
    } toggles[] = {
        {radial, 3, "Use Plane Cuts", "Use Slab Clipping", "useSlabClippingR"},
        {radial, 1, "Hide Raw Data Patch", "Show Raw Data Patch", "showPatchR"},
        {left, 3, "Use Plane Cuts", "Use Slab Clipping", "useSlabClippingL"},
        {left, 1, "Hide Raw Data Patch", "Show Raw Data Patch", "showPatchL"},
    };
    const std::vector<std::string> keys = {"useSlabClippingR", "showPatchR", "useSlabClippingL", "showPatchL"};
    // Each turns its own key on, and only that one.
    std::string wanted = "False False False False\n";
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& t = toggles[i];
        HandTest::RadialAccess::Run(t.menu, t.direction);
        EXPECT_EQ(t.menu->GetLabel(t.direction), t.on) << t.key;
        wanted.replace(wanted.find("False"), 5, "True");
        EXPECT_EQ(ConfigValues(keys), wanted) << t.key;
    }
    EXPECT_EQ(ConfigValues(keys), "True True True True\n");
    EXPECT_EQ(shown(3), cut->m_slabOffIcon);
    EXPECT_EQ(shown(1), cut->m_patchOffIcon);
    for (const auto& t : toggles)
    {
        HandTest::RadialAccess::Run(t.menu, t.direction);
        EXPECT_EQ(t.menu->GetLabel(t.direction), t.off) << t.key;
    }
    EXPECT_EQ(ConfigValues(keys), "False False False False\n");
    EXPECT_EQ(shown(3), cut->m_slabOnIcon);
    EXPECT_EQ(shown(1), cut->m_patchOnIcon);
}

// The slab: numpy's two planes from the hand; the dial turned by the thumb
// (scripted touchpad axes) narrows it by one step per detent turning up and
// widens it turning down, across 24 and 0 too, and never past the menu's
// range; the held slab follows each step.
TEST_F(CutSession, ASlabFollowsTheHandAndTheDialStepsItsWidth)
{
    // The range and the step from the stack: 64 x 64 x 64 voxels of 1 x 1 x 2.
    const std::vector<float> range = HandTest::PythonNumbers(R"PY(
import numpy as np
dims, voxel = np.array([64, 64, 64]) * [1.0, 1.0, 2.0], [1.0, 1.0, 2.0]
low, high = min(voxel), 0.2 * np.linalg.norm(dims)
print(low, high, (high - low) / 100)
)PY",
                                                             {});
    ASSERT_EQ(range.size(), 3u);
    const float low = range[0], high = range[1], step = range[2];
    EXPECT_NEAR(Cut()->GetSlabWidthStep(), step, 1e-5f);
    ConfigManager::SetBoolVariable("useSlabClippingR", true);
    ConfigManager::SetFloatVariable("slabWidthR", 12.0f);
    Pose(HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f),
         glm::angleAxis(0.4f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))) * HandTest::FacingBack());
    Step(0.0305f);
    Trigger(HAND_RIGHT, true);
    const auto expectSlab = [&](const std::string& what) {
        const std::vector<float> want =
            Predict(HAND_RIGHT, false, false, ConfigManager::GetFloatVariable("slabWidthR"));
        ASSERT_EQ(want.size(), 8u);
        ExpectPlane(Planes()[0], want.data(), what + ", near plane");
        ExpectPlane(Planes()[1], want.data() + 4, what + ", far plane");
        EXPECT_EQ(m_project->GetOctree()->GetCutPlaneCount(), 2) << what;
        EXPECT_EQ(m_project->GetOctree()->GetCutplaneIndex(), 0) << what;
    };
    expectSlab("held");
    Pose(HAND_RIGHT, glm::vec3(0.22f, 1.25f, -0.18f), glm::angleAxis(-0.3f, glm::vec3(1.0f, 0.0f, 0.0f)));
    Step(0.0305f);
    expectSlab("moved");

    // The thumb on the pad: down first (0 to 24 and on), then up past 24 to
    // 0 and on, near both ends of the range.
    CutPlaneToolScene* scene = Scene();
    float angle = 1.0f;
    const auto thumb = [&](float a) { Stick(HAND_RIGHT, 0.8f * std::cos(a), 0.8f * std::sin(a)); };
    thumb(angle);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
    Step(0.0305f);
    ASSERT_TRUE(scene->m_dial.touching);
    int changes = 0;
    bool wrappedDown = false, wrappedUp = false;
    const struct
    {
        float direction;
        int frames;
        float start;
    } phases[] = {{-1.0f, 24, high - 0.5f * step}, {1.0f, 40, 12.0f}, {1.0f, 12, low + 0.5f * step}};
    for (const auto& phase : phases)
    {
        ConfigManager::SetFloatVariable("slabWidthR", phase.start);
        for (int i = 0; i < phase.frames; ++i)
        {
            const float before = ConfigManager::GetFloatVariable("slabWidthR");
            angle += phase.direction * 0.12f;
            thumb(angle);
            Step(0.0305f);
            const int now = scene->GetCurrentDetent(), was = scene->GetPreviousDetent();
            float wanted = before;
            if (was == 24 && now == 0)
                wanted = before - step, wrappedUp = true;
            else if (was == 0 && now == 24)
                wanted = before + step, wrappedDown = true;
            else if (now > was)
                wanted = before - step;
            else if (now < was)
                wanted = before + step;
            wanted = std::min(std::max(wanted, low), high);
            changes += now != was ? 1 : 0;
            EXPECT_NEAR(ConfigManager::GetFloatVariable("slabWidthR"), wanted, 1e-4f)
                << "detent " << was << " to " << now << ", frame " << i;
        }
    }
    EXPECT_TRUE(wrappedDown) << "0 to 24 never seen";
    EXPECT_TRUE(wrappedUp) << "24 to 0 never seen";
    EXPECT_GE(changes, 8);
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("slabWidthR"), low);
    EXPECT_EQ(ConfigValues({"slabWidthR"}).substr(0, 4), "1.00");
    // The held slab took the last width.
    expectSlab("after the dial");
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    Step(0.0305f);
    EXPECT_FALSE(scene->m_dial.touching);
    Trigger(HAND_RIGHT, false);

    // With slab clipping on, a press of the touchpad still opens the radial
    // menu; with it off, the dial stays still under the thumb.
    ConfigManager::SetBoolVariable("primaryRadialMenuTouchpadMode", true);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
    Press(HAND_RIGHT, BUTTON_TOUCHPAD, true);
    Step(0.0305f);
    EXPECT_TRUE(m_display->IsViewVisible(11));
    Press(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    Steps(2);
    ConfigManager::SetBoolVariable("useSlabClippingR", false);
    ConfigManager::SetFloatVariable("slabWidthR", 12.0f);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
    Step(0.0305f);
    EXPECT_FALSE(scene->m_dial.touching);
    for (int i = 0; i < 20; ++i)
    {
        angle += 0.12f;
        thumb(angle);
        Step(0.0305f);
    }
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("slabWidthR"), 12.0f);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    Step(0.0305f);
}

// Snapped, the label names the plane and the slice under it, within the
// box's ends, and reads as PIL draws the text.
TEST_F(CutSession, TheSliceLabelNamesTheSnappedSliceAndReadsAsPilDrawsIt)
{
    ConfigManager::SetBoolVariable("snapToAxis", true);
    Cut()->SetSnapToAxis(true);
    const glm::quat across = glm::angleAxis(1.5707963f, glm::vec3(0.0f, 0.0f, 1.0f));
    const glm::quat level(1.0f, 0.0f, 0.0f, 0.0f);
    // Project points in um about the centre: z voxels are 2 um.
    const struct
    {
        glm::quat orientation;
        glm::vec3 at;
        const char* text;
    } cases[] = {
        {level, glm::vec3(3.0f, -4.0f, (37.2f - 32.0f) * 2.0f), "XY Slice 37"},
        {level, glm::vec3(0.0f, 0.0f, 100.0f), "XY Slice 64"},
        {level, glm::vec3(0.0f, 0.0f, -100.0f), "XY Slice 0"},
        {across, glm::vec3(10.3f - 32.0f, 5.0f, 7.0f), "YZ Slice 10"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        Pose(HAND_RIGHT, glm::vec3(0.15f, 1.2f, -0.25f), c.orientation);
        Trigger(HAND_RIGHT, true);
        PlaceProject(c.at, Cut()->GetPoint());
        Step(0.0305f);
        EXPECT_EQ(Cut()->SliceText(), c.text);
        Trigger(HAND_RIGHT, false);
    }

    // The label of the first case as drawn: the frame's billboard in the
    // world's renderer, its texture read as PIL reads the text.
    Pose(HAND_RIGHT, glm::vec3(0.15f, 1.2f, -0.25f), level);
    Trigger(HAND_RIGHT, true);
    PlaceProject(cases[0].at, Cut()->GetPoint());
    Step(0.0305f);
    GeometryRenderer* renderer = m_core->GetGeometryRenderer();
    renderer->Clear(false);
    Cut()->Update(0.0f);
    ASSERT_FALSE(renderer->GetBillboards().empty());
    const GeometryRenderer::Billboard& label = renderer->GetBillboards().back();
    ASSERT_NE(label.texture, nullptr);
    const OrvTest::Pixels<uint8_t> pixels = ReadTexture(label.texture);
    renderer->Clear(false);
    EXPECT_EQ(label.textureParameters.x, pixels.width);
    EXPECT_EQ(label.textureParameters.y, pixels.height);
    const OrvTest::ProcessResult read = OrvTest::CheckPixels(std::string(OrvTest::kTextReading) + R"PY(
import sys
_truetype = ImageFont.truetype
ImageFont.truetype = lambda path, size: _truetype(path, size, layout_engine=ImageFont.Layout.BASIC)
picture = np.load(sys.argv[1])
if sys.argv[3] == "1":
    picture = picture[::-1]
problems = []
summary = reading(picture[:, :, :3].max(axis=2).astype(float), sys.argv[2], 20, [sys.argv[4]], problems)
print("; ".join(problems) or summary)
sys.exit(1 if problems else 0)
)PY",
                                                             pixels,
                                                             {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                                              label.texture->bottomRowFirst ? "1" : "0", cases[0].text});
    EXPECT_EQ(read.exitCode, 0) << read.output;
    std::printf("slice label: %s", read.output.c_str());
    Trigger(HAND_RIGHT, false);
}

// numpy's blades: A beside the tip, B and C 15 cm on along the plane turned
// by the angle offset, all through the world transform; every ink pixel lies
// on the parallelogram B, C, C + A - B, A (1.5 pixels either side) and its
// inside is inked.
const char* const kBladesScript = R"PY(
import json
d = json.loads(sys.argv[2])
M4 = lambda v: np.array(v, float).reshape(4, 4).T
c, s = np.cos(d["angle"]), np.sin(d["angle"])
Rw = np.array([[c, -s, 0], [s, c, 0], [0, 0, 1.0]])
W = lambda p: Rw @ p + np.array(d["offset"])
M, P = M4(d["M"]), np.array(d["P"])
side = -0.15 if d["primary"] else 0.15
A = P + M[:3, 3] - 0.07 * M[:3, 2] + side * M[:3, 0]
a = np.radians(d["offsetDeg"])
R = np.array([[1, 0, 0], [0, np.cos(a), -np.sin(a)], [0, np.sin(a), np.cos(a)]])
B = A + (M @ np.r_[R @ [0, 0, -0.15], 1])[:3]
C = A + (M @ np.r_[R @ [-side, 0, -0.15], 1])[:3]
quad = [W(B), W(C), W(C) + W(A) - W(B), W(A)]
picture = np.load(sys.argv[1])
cam = camera(sys.argv[3])
x, y, _ = project(quad, cam)
poly = np.c_[x, y]
H, Wd = picture.shape[:2]
rows, cols = np.mgrid[0:H, 0:Wd]
pts = np.c_[cols.ravel() + 0.5, rows.ravel() + 0.5]
area = np.cross(poly[1] - poly[0], poly[2] - poly[1])
inside = np.full(len(pts), np.inf)
for i in range(4):
    e = poly[(i + 1) % 4] - poly[i]
    dist = np.cross(e, pts - poly[i]) / np.linalg.norm(e) * np.sign(area)
    inside = np.minimum(inside, dist)
mask = ink(picture).ravel()
problems = []
stray = int((mask & (inside < -1.5)).sum())
if stray:
    problems.append("%d ink pixels off the blades" % stray)
core = inside > 2.0
covered = mask[core].mean() if core.any() else 0.0
if core.sum() < 2000 or covered < 0.9:
    problems.append("%d pixels inside, %.2f of them inked" % (core.sum(), covered))
check(problems, "%d ink pixels, all on the blades; %.3f of the inside inked" % (mask.sum(), covered))
)PY";

// numpy's outline of a plane on the box and its dashes: the crossings in
// the tool's edge order, sorted about the first, each edge walked from its
// start in dashes and gaps of the same length.
const char* const kOutlineScript = R"PY(
import json, sys
from functools import cmp_to_key
import numpy as np
d = json.loads(sys.argv[1])
plane, lo, hi = (np.array(d[k], float) for k in ("plane", "min", "max"))
n, w = plane[:3], plane[3]
L = hi - lo
pts = []
for k in range(3):
    a, b = sorted({0, 1, 2} - {k})
    for e in range(4):
        s = lo.copy()
        if e & 1: s[a] = hi[a]
        if e & 2: s[b] = hi[b]
        if n[k] * L[k] == 0:
            continue
        t = -(n @ s + w) / (n[k] * L[k])
        if t != 0 and 0 <= t <= 1:
            p = s.copy(); p[k] += t * L[k]; pts.append(p)
o = pts[0]
rest = [p for p in pts[1:] if not np.allclose(p, o)]
cmp = lambda p, q: (lambda v: -1 if v < 0 else (1 if v > 0 else 0))(n @ np.cross(p - o, q - o))
pts = [o] + sorted(rest, key=cmp_to_key(cmp))
want = []
for j in range(len(pts)):
    f, g = pts[j], pts[(j + 1) % len(pts)]
    length = np.linalg.norm(g - f)
    u = (g - f) / length
    a = 0.0
    while True:
        end = min(a + d["dash"], length)
        want.append([f + a * u, f + end * u])
        a = end + d["dash"]
        if not a < length:
            break
got = np.array(d["got"], float).reshape(-1, 2, 3)
want = np.array(want)
if got.shape != want.shape or np.abs(got - want).max() > 1e-3:
    print("got %d dashes, numpy %d: %s / %s" % (len(got), len(want), got[:3].round(3).tolist(), want[:3].round(3).tolist()))
    sys.exit(1)
print("%d crossings, %d dashes as numpy has them" % (len(pts), len(want)))
)PY";

// What the glowing lines show over black, from the shaders' formulas (as
// the transformation tool's drawing tests have them): sRGB bytes as linear
// light, the axis mixing the colour with white by 0.3 of the glow to the
// fourth.
const char* const kDashPixelScript = R"PY(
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
picture = np.load(sys.argv[1])
cam = camera(sys.argv[2])
colour = vec(sys.argv[4])
problems = []
(x,), (y,), _ = project([vec(sys.argv[3])], cam)
r, c = int(y), int(x)
if sys.argv[5] == "gap":
    if ink(picture)[r - 3:r + 4, c - 3:c + 4].any():
        problems.append("ink in the gap")
else:
    patch = picture[r - 2:r + 3, c - 2:c + 3, :3].reshape(-1, 3).astype(float)
    best = np.abs(line_looks(colour, colour[3] / 255.0)[None, :, :] - patch[:, None, :]).max(axis=2).min()
    if best > 8:
        problems.append("no pixel near the dash looks like it: %s" % patch[patch.sum(axis=1).argmax()])
check(problems, "%s as numpy draws it" % sys.argv[5])
)PY";

TEST_F(CutSession, BladesAndOutlinesAreDrawnWhereNumpyPutsThem)
{
    const glm::quat tilted = glm::angleAxis(0.5f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))) * HandTest::FacingBack();
    Pose(HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f), tilted);
    Step(0.0305f);
    // The blades of this hand with an angle offset of 20 degrees, drawn
    // alone and seen from 35 cm before their middle.
    GeometryRenderer* renderer = m_core->GetGeometryRenderer();
    glm::mat4 pose;
    glm::vec3 position;
    HandFrame(HAND_RIGHT, false, pose, position);
    ConfigManager::SetFloatVariable("cutplaneAngleOffset", 20.0f);
    renderer->Clear(false);
    Cut()->DrawBlades(20.0f, pose, position, true, -1);
    // One entry a vertex; three make the blades.
    ASSERT_EQ(renderer->GetAlphaPlanes().size(), 3u);
    ASSERT_EQ(renderer->GetVertices().size(), 3u);
    EXPECT_EQ(renderer->GetAlphaPlanes()[0].texture, Cut()->m_bladesTexture);
    const glm::vec3 b = renderer->GetVertices()[0].position, c = renderer->GetVertices()[1].position,
                    a = renderer->GetVertices()[2].position;
    const glm::vec3 middle = 0.5f * (b + (c + a - b));
    const glm::vec3 facing = glm::normalize(glm::cross(c - b, a - b));
    for (const glm::vec3& eye : {middle + 0.35f * facing, middle - 0.35f * facing})
    {
        const GeometryTest::View view = CloseView(eye, middle, 60.0f, 640, 480);
        const OrvTest::Pixels<uint8_t> picture = DrawAlone(*renderer, view);
        const std::string json = "{\"angle\":" + std::to_string(m_world->GetAngle()) + ",\"offset\":" +
                                 OrvTest::VectorText(m_world->GetPosition()) + ",\"M\":[" +
                                 OrvTest::MatrixText(pose) + "],\"P\":" + OrvTest::VectorText(position) +
                                 ",\"offsetDeg\":20,\"primary\":true}";
        const OrvTest::ProcessResult drawn = OrvTest::CheckPixels(
            std::string(GeometryTest::kProjection) + kBladesScript, picture, {json, view.Arg()});
        EXPECT_EQ(drawn.exitCode, 0) << drawn.output;
        std::printf("blades: %s", drawn.output.c_str());
    }
    renderer->Clear(false);
    // While a video is captured the own blades go and other users' stay;
    // a preview takes them all.
    KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    keyFrames->SetIsCapturingPreview(true);
    Cut()->DrawBlades(0.0f, pose, position, true, -1);
    Cut()->DrawBlades(0.0f, pose, position, true, 3);
    EXPECT_TRUE(renderer->GetAlphaPlanes().empty());
    keyFrames->SetIsCapturingPreview(false);
    keyFrames->SetIsCapturing(true);
    Cut()->DrawBlades(0.0f, pose, position, true, -1);
    EXPECT_TRUE(renderer->GetAlphaPlanes().empty());
    Cut()->DrawBlades(0.0f, pose, position, false, 3);
    EXPECT_EQ(renderer->GetAlphaPlanes().size(), 3u);
    keyFrames->SetIsCapturing(false);
    renderer->Clear(false);
    ConfigManager::SetFloatVariable("cutplaneAngleOffset", 0.0f);

    // Ten cuts through the box, each locked.
    RadialMenuComponent* radial = Radial();
    for (int i = 0; i < 10; ++i)
    {
        Pose(HAND_RIGHT, glm::vec3(0.2f + 0.01f * (i % 3), 1.2f, -0.2f),
             glm::angleAxis(0.35f * i, glm::normalize(glm::vec3(0.4f, 1.0f, 0.3f * (i % 4)))) * tilted);
        Trigger(HAND_RIGHT, true);
        Trigger(HAND_RIGHT, false);
        HandTest::RadialAccess::Run(radial, 0);
    }
    ASSERT_EQ(m_project->GetOctree()->GetCutPlaneCount(), 10);
    // The dashes of this frame: the front renderer's lines of the outline's
    // width, as (from, to) pairs with their colours.
    struct Dash
    {
        glm::vec3 from, to;
        glm::ivec4 colour;
    };
    const auto dashes = [&]() {
        std::vector<Dash> out;
        GeometryRenderer* front = m_project->GetGrFront();
        const std::vector<int32_t>& lines = front->GetGlowLines();
        for (size_t i = 0; i + 1 < lines.size(); i += 2)
        {
            const GeometryRenderer::Vertex& u = front->GetVertices()[lines[i]];
            const GeometryRenderer::Vertex& v = front->GetVertices()[lines[i + 1]];
            if (u.size == 0.003f)
                out.push_back({u.position, v.position, glm::ivec4(u.color)});
        }
        return out;
    };
    const CutPlaneManager* colours = m_project->GetCutPlaneManager();
    const ITransformation* t = m_project->GetTransformation();
    const ITransformation::Box box = t->GetBoundingBox();
    m_project->GetOctree()->SelectCutplaneIndex(1);
    Step(0.0305f);
    const std::vector<Dash> one = dashes();
    ASSERT_FALSE(one.empty());
    std::string got;
    for (const Dash& d : one)
    {
        EXPECT_EQ(d.colour, glm::ivec4(colours->GetColor(1)));
        got += (got.empty() ? "" : ",") + OrvTest::VectorText(d.from) + "," + OrvTest::VectorText(d.to);
    }
    const std::string json = "{\"plane\":" + Vec4Text(Planes()[1]) + ",\"min\":" + OrvTest::VectorText(box.first) +
                             ",\"max\":" + OrvTest::VectorText(box.second) + ",\"dash\":" +
                             std::to_string(0.05f / t->GetScale()) + ",\"got\":[" + got + "]}";
    const OrvTest::ProcessResult outline = OrvTest::RunPython(kOutlineScript, {json});
    EXPECT_EQ(outline.exitCode, 0) << outline.output;
    std::printf("outline: %s", outline.output.c_str());
    // A dash and the gap after it, seen from 2 mm.
    const glm::mat4 model = t->GetCorrectedTransform();
    const glm::vec3 n = glm::normalize(glm::mat3(model) * glm::vec3(Planes()[1]));
    for (const char* what : {"dash", "gap"})
    {
        const glm::vec3 from = one[0].from, to = one[0].to;
        const glm::vec3 at = std::string(what) == "dash" ? 0.5f * (from + to) : to + 0.5f * (to - from);
        const glm::vec3 world(model * glm::vec4(at, 1.0f));
        const GeometryTest::View view = CloseView(world + 0.002f * n, world, 60.0f, 640, 480);
        const OrvTest::Pixels<uint8_t> picture = DrawAlone(*m_project->GetGrFront(), view, model);
        const glm::vec4 colour = colours->GetColor(1);
        const OrvTest::ProcessResult drawn = OrvTest::CheckPixels(
            std::string(GeometryTest::kProjection) + kDashPixelScript, picture,
            {view.Arg(), GeometryTest::Arg(world), OrvTest::NumbersText(&colour[0], 4), what});
        EXPECT_EQ(drawn.exitCode, 0) << what << ": " << drawn.output;
    }

    // All ten, each in its own colour; none while a video or its preview is
    // captured.
    ConfigManager::SetBoolVariable("showAllPlanes", true);
    Cut()->SetShowAllPlanes(true);
    Step(0.0305f);
    std::set<std::array<int, 4>> seen;
    for (const Dash& d : dashes())
        seen.insert({d.colour.r, d.colour.g, d.colour.b, d.colour.a});
    std::set<std::array<int, 4>> wanted;
    for (int i = 0; i < 10; ++i)
    {
        const glm::ivec4 c(colours->GetColor(i));
        wanted.insert({c.r, c.g, c.b, c.a});
    }
    EXPECT_EQ(seen, wanted);
    EXPECT_EQ(wanted.size(), 10u);
    keyFrames->SetIsCapturingPreview(true);
    Step(0.0305f);
    EXPECT_TRUE(dashes().empty());
    keyFrames->SetIsCapturingPreview(false);
    Step(0.0305f);
    EXPECT_FALSE(dashes().empty());
}

// The patch's picture against numpy's slice of the stack under it: each
// pixel (x, y across the patch) the brightest voxel along its line through
// the patch's thin slab, the stack indexed by 1 x 1 x 2 um voxels about the
// centre.
const char* const kPatchScript = R"PY(
import sys
import numpy as np
pix = np.load(sys.argv[1]).astype(float) / 255.0
vol = np.load(sys.argv[2]).astype(float)
inv = np.array([float(v) for v in sys.argv[3].split(",")]).reshape(4, 4).T
c0, c1, c2 = (np.array([float(v) for v in a.split(",")]) for a in sys.argv[4:7])
normal = np.array([float(v) for v in sys.argv[7].split(",")])
origin = (c1 + c2) / 2
fx, fy = (c1 - c0) / 2, (c2 - c0) / 2
h, w = pix.shape[:2]
cols, rows = np.meshgrid(np.arange(w), np.arange(h))
# The read-back's first row is the top: clip y = 1.
x = (cols + 0.5) / w * 2 - 1
y = ((h - 1 - rows) + 0.5) / h * 2 - 1
expected = np.zeros((h, w))
seen_inside = np.zeros((h, w), bool)
for depth in np.linspace(-1, 1, 21):
    world = origin + x[..., None] * fx + y[..., None] * fy + depth * normal
    p = world @ inv[:3, :3].T + inv[:3, 3]
    i = np.floor(p[..., 0] + 32).astype(int)
    j = np.floor(p[..., 1] + 32).astype(int)
    k = np.floor(p[..., 2] / 2 + 32).astype(int)
    inside = (i >= 0) & (i < 64) & (j >= 0) & (j < 64) & (k >= 0) & (k < 64)
    seen_inside |= inside
    value = np.zeros((h, w))
    value[inside] = vol[k[inside], j[inside], i[inside]]
    expected = np.maximum(expected, value)
best = None
for name, channel in (("alpha", pix[..., 3]), ("brightest colour", pix[..., :3].max(axis=2))):
    if channel[seen_inside].std() == 0:
        continue
    corr = np.corrcoef(channel[seen_inside], expected[seen_inside])[0, 1]
    if best is None or corr > best[1]:
        best = (name, corr)
print("%d pixels in the stack; %s correlates %.3f with numpy's slice" % (seen_inside.sum(), best[0] if best else "nothing", best[1] if best else 0.0))
sys.exit(0 if best and best[1] >= 0.9 and seen_inside.sum() > 10000 else 1)
)PY";

// The raw data patch beside the hand: numpy's centre, corners and slice;
// snapped in a turned project it lies in the project's axis plane. The
// orthogonal patches take numpy's centre and size instead.
TEST_F(CutSession, TheRawDataPatchShowsNumpysSliceAndOrthogonalPatchesItsPlace)
{
    ConfigManager::SetBoolVariable("showPatchR", true);
    const glm::quat tilted = glm::angleAxis(0.35f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f)));
    Pose(HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f), tilted);
    Trigger(HAND_RIGHT, true);
    // The patch's middle on the low box's corner.
    PlaceProject(glm::vec3(-12.0f, -4.0f, 2.0f), Cut()->GetPoint());
    ASSERT_NO_FATAL_FAILURE(Settle());
    const std::shared_ptr<DataSliceRenderer> slices = m_project->GetDataSliceRenderer();
    const auto redraw = [&]() {
        slices->ClearSlices();
        Cut()->Update(0.0f);
    };
    redraw();
    ASSERT_EQ(slices->GetVertices().size(), 3u);
    ASSERT_EQ(slices->GetBatches().size(), 3u);
    EXPECT_EQ(slices->GetBatches()[0].texture, Scene()->GetPatchFrameBuffer().GetColorTexture());
    std::vector<float> want = Predict(HAND_RIGHT, false, false, -1.0f, true, 0.25f);
    ASSERT_EQ(want.size(), 17u);
    ExpectPlane(Planes()[0], want.data(), "the patch's plane");
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(Cut()->GetPoint()[k], glm::vec3(m_project->GetTransformation()->GetCorrectedTransform() *
                                                    glm::vec4(want[4], want[5], want[6], 1.0f))[k],
                    1e-5f);
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(slices->GetVertices()[v].position[k], want[7 + 3 * v + k], 1e-5f) << "corner " << v;
    // The picture behind it.
    QX::FrameBuffer& patch = Scene()->GetPatchFrameBuffer();
    patch.BindForRead();
    const OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadRGBA(0, 0, 512, 512);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const auto text = [](const glm::vec3& v) { return OrvTest::NumbersText(&v[0], 3); };
    const glm::vec3 normal = -Cut()->GetNormal() * (0.01f * want[16]);
    const OrvTest::ProcessResult drawn = OrvTest::CheckPixels(
        kPatchScript, pixels,
        {CubeVolume(), OrvTest::MatrixText(m_project->GetTransformation()->GetInverseCorrectedTransform()),
         text(slices->GetVertices()[0].position), text(slices->GetVertices()[1].position),
         text(slices->GetVertices()[2].position), text(normal)});
    EXPECT_EQ(drawn.exitCode, 0) << drawn.output;
    std::printf("patch: %s", drawn.output.c_str());

    // Snapped in a turned project: the patch lies across the snapped axis
    // of the project, wherever the hand turns.
    ConfigManager::SetBoolVariable("snapToAxis", true);
    Cut()->SetSnapToAxis(true);
    m_project->GetTransformation()->SetRotation(glm::rotate(glm::mat4(1.0f), 0.6f, glm::vec3(0.0f, 0.3f, 1.0f)));
    Step(0.0305f);
    redraw();
    ASSERT_EQ(slices->GetVertices().size(), 3u);
    want = Predict(HAND_RIGHT, false, true, -1.0f, true, 0.25f);
    ASSERT_EQ(want.size(), 17u);
    const glm::vec3 axis = glm::abs(glm::vec3(Planes()[0]));
    const int snapped = axis.x == 1.0f ? 0 : (axis.y == 1.0f ? 1 : 2);
    ASSERT_EQ(axis[snapped], 1.0f) << Vec4Text(Planes()[0]);
    const glm::mat4 inverse = m_project->GetTransformation()->GetInverseCorrectedTransform();
    for (int v = 0; v < 3; ++v)
    {
        const glm::vec3 corner(inverse * glm::vec4(slices->GetVertices()[v].position, 1.0f));
        EXPECT_NEAR(corner[snapped], want[4 + snapped], 1e-3f) << "corner " << v << " off the axis plane";
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(slices->GetVertices()[v].position[k], want[7 + 3 * v + k], 1e-5f) << "corner " << v;
    }
    Trigger(HAND_RIGHT, false);
    ConfigManager::SetBoolVariable("snapToAxis", false);
    Cut()->SetSnapToAxis(false);
    m_project->GetTransformation()->SetRotation(glm::mat4(1.0f));

    // Orthogonal patches: three slices through numpy's centre, of its size.
    m_project->GetOctree()->EnableOrthogonalPatches(true);
    Trigger(HAND_RIGHT, true);
    slices->ClearSlices();
    m_project->GetOctree()->RenderOrthogonalPatches();
    ASSERT_EQ(slices->GetVertices().size(), 9u);
    want = Predict(HAND_RIGHT, false, false, -1.0f, true, 0.25f);
    ASSERT_EQ(want.size(), 17u);
    const glm::vec3 centre(m_project->GetTransformation()->GetCorrectedTransform() *
                           glm::vec4(want[4], want[5], want[6], 1.0f));
    for (int k = 0; k < 3; ++k)
    {
        const glm::vec3 a = slices->GetVertices()[3 * k].position, b = slices->GetVertices()[3 * k + 1].position,
                        c = slices->GetVertices()[3 * k + 2].position;
        EXPECT_LT(glm::distance(0.5f * (b + c), centre), 1e-5f) << "patch " << k;
        EXPECT_NEAR(glm::distance(a, b), want[16], 1e-5f) << "patch " << k;
        EXPECT_NEAR(glm::distance(a, c), want[16], 1e-5f) << "patch " << k;
    }
    Trigger(HAND_RIGHT, false);
    m_project->GetOctree()->EnableOrthogonalPatches(false);
}

// A second copy of the stack attached to the first and bound to it: every
// cut, slab, next slot and reset of the hand reaches it too, its planes
// numpy's for its own placement (never snapped).
TEST_F(CutSession, ABoundProjectTakesTheCutsToo)
{
    VoxelProject* attached = new VoxelProject(m_core, true);
    attached->Init();
    attached->SetIsCurrent(false);
    attached->SetIsBound(true);
    m_core->SetAttachedProject(attached);
    attached->OpenProjectFile(CubeProject().c_str(), true, true);
    ASSERT_TRUE(attached->IsOpen());
    ITransformation* t = attached->GetTransformation();
    t->SetScale(0.006f);
    t->SetRotation(glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0.0f, 0.0f, 1.0f)));
    t->SetPosition(glm::vec3(0.35f, 0.1f, 1.15f));
    Steps(2);
    ASSERT_TRUE(m_core->HasBoundProject());
    ConfigManager::SetBoolVariable("snapToAxis", true);
    Cut()->SetSnapToAxis(true);
    Pose(HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f),
         glm::angleAxis(0.4f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))) * HandTest::FacingBack());
    Trigger(HAND_RIGHT, true);
    // numpy's plane with the attached project's placement, unsnapped.
    VoxelProject* main = m_project;
    m_project = attached;
    const std::vector<float> want = Predict(HAND_RIGHT, false, false, -1.0f);
    m_project = main;
    ASSERT_EQ(want.size(), 4u);
    ExpectPlane(attached->GetOctree()->GetCutPlaneList()[0], want.data(), "attached");
    EXPECT_EQ(glm::abs(glm::vec3(Planes()[0])).x + glm::abs(glm::vec3(Planes()[0])).y +
                  glm::abs(glm::vec3(Planes()[0])).z,
              1.0f)
        << "the main project's is snapped";
    Trigger(HAND_RIGHT, false);
    HandTest::RadialAccess::Run(Radial(), 0);
    EXPECT_EQ(attached->GetOctree()->GetCutplaneIndex(), 1);
    HandTest::RadialAccess::Run(Radial(), 2);
    EXPECT_EQ(attached->GetOctree()->GetCutPlaneCount(), 0);
    EXPECT_EQ(m_project->GetOctree()->GetCutPlaneCount(), 0);
    // A slab: the same two planes in both.
    ConfigManager::SetBoolVariable("useSlabClippingR", true);
    Trigger(HAND_RIGHT, true);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(attached->GetOctree()->GetCutPlaneList()[static_cast<size_t>(i)], Planes()[static_cast<size_t>(i)]);
    EXPECT_EQ(attached->GetOctree()->GetCutPlaneCount(), 2);
    Trigger(HAND_RIGHT, false);
}

// A hold while key frames are on rewrites the world-state key under the
// time cursor with the cut; with key frames off, or the cursor on no key,
// the keys keep what they had. A release the display kept from the tool
// ends the hold all the same.
TEST_F(CutSession, AHoldRewritesTheKeyFrameUnderTheCursor)
{
    KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    const std::shared_ptr<ITrack> track = keyFrames->GetKeyFrameTrack(1);
    ASSERT_NE(track, nullptr);
    track->AddKeyFrame(0, 1000, false);
    track->AddKeyFrame(3000, 500, false);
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
    int turn = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        keyFrames->SetAreKeyFramesActive(c.active);
        keyFrames->SetTime(c.cursor, false);
        const std::vector<glm::vec4> before = KeyCuts(track, 0);
        const std::vector<glm::vec4> other = KeyCuts(track, 3000);
        Pose(HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f),
             glm::angleAxis(0.5f * ++turn, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))) * HandTest::FacingBack());
        Trigger(HAND_RIGHT, true);
        Trigger(HAND_RIGHT, false);
        ASSERT_NE(Planes()[0], before[0]);
        EXPECT_EQ(KeyCuts(track, 0), c.rewritten ? Planes() : before);
        EXPECT_EQ(KeyCuts(track, 3000), other);
    }
    keyFrames->SetAreKeyFramesActive(false);
    track->DeleteAllKeyFrames();

    // The trigger's release never arrived: the next frame sees it up.
    const auto controller = m_vr->GetHand(HAND_RIGHT);
    ASSERT_EQ(controller->GetButton(BUTTON_TRIGGER) & QX::VR::k_buttonPressed, 0);
    EXPECT_TRUE(Cut()->OnButtonPress(controller, nullptr, BUTTON_TRIGGER));
    EXPECT_TRUE(Cut()->IsTriggerHeld());
    Step(0.0305f);
    EXPECT_FALSE(Cut()->IsTriggerHeld());
    EXPECT_TRUE(Cut()->WasReleased());
    // Other buttons are not the tool's.
    EXPECT_FALSE(Cut()->OnButtonPress(controller, nullptr, QX::VR::BUTTON_GRIP));
    EXPECT_FALSE(Cut()->OnButtonUnpress(controller, nullptr, QX::VR::BUTTON_GRIP));
}

// Another user's hand holding the cut plane tool: the blades drawn at it,
// turned by that user's shared angle offset; numpy places them from the
// shared hand matrix through the pointer's tilt (-30 degrees about x) and
// offset (0, -0.0380, 0.0704).
TEST_F(CutSession, AnotherUsersBladesFollowTheirHandAndAngle)
{
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    MultiplayerClientProbe::Enter(*client, MultiplayerClient::Connected, 1, false);
    MultiplayerClientProbe::SetClientSlots(*client, (1u << 1) | (1u << 3));
    StateSync::WorldState* world = m_core->GetWorldState();
    StateSync::WorldState::GlobalRecord* shared = world->GetGlobalRecord();
    glm::mat4 hand = glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(0.2f, 0.4f, 1.0f)));
    hand[3] = glm::vec4(0.4f, 0.6f, 1.1f, 1.0f);
    shared->HandleTransforms[1][3] = hand;
    shared->HeadTransform[3] = glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, 3.0f, 1.6f));
    shared->HardwareType[3] = 4;
    shared->CutplaneAngleOffset[3] = 30.0f;
    std::vector<std::string> names(4);
    names[3] = "CutplaneTool";
    ASSERT_TRUE(world->SetSlot(StateSync::WorldState::PrimaryToolNames, names));
    GeometryRenderer* renderer = m_core->GetGeometryRenderer();
    renderer->Clear(false);
    QX::Camera camera;
    m_tools->Draw(camera);
    ASSERT_EQ(renderer->GetAlphaPlanes().size(), 3u);
    std::vector<float> got;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            got.push_back(renderer->GetVertices()[static_cast<size_t>(i)].position[k]);
    renderer->Clear(false);
    // Mirror mode seats the hand with its user's head at the conference
    // table: the hand's offset from the head, turned to the seat.
    shared->IsMirrorModeEnabled = true;
    shared->FurnitureSettingID = 1;
    shared->ChairCount = 10;
    m_core->GetRoom()->Update(0.0f);
    m_tools->Draw(camera);
    ASSERT_EQ(renderer->GetAlphaPlanes().size(), 3u);
    std::vector<float> seated;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            seated.push_back(renderer->GetVertices()[static_cast<size_t>(i)].position[k]);
    renderer->Clear(false);
    shared->IsMirrorModeEnabled = false;
    MultiplayerClientProbe::Enter(*client, MultiplayerClient::Disconnected, -1, false);
    MultiplayerClientProbe::SetClientSlots(*client, 0);
    const std::string blades = R"PY(
import sys
import types
import numpy as np
H = np.array([float(v) for v in sys.argv[1].split(",")]).reshape(4, 4).T
if len(sys.argv) > 4:
    # The room's formulas from the room layout oracle, without its command.
    rl = types.SimpleNamespace()
    exec(open(sys.argv[4] + "/roomlayout.py").read().rsplit("\nmain()", 1)[0], rl.__dict__)
    head = np.array([float(v) for v in sys.argv[5].split(",")]).reshape(4, 4).T
    seat = rl.seat_of(3, 1)
    p = rl.position(seat, rl.placements(1, 10), 10)
    moved = H.copy()
    moved[:3, 3] -= head[:3, 3]
    T = np.eye(4)
    T[:3, 3] = p
    H = T @ rl.rz(rl.yaw(seat, p)) @ moved
angle, off = float(sys.argv[2]), np.array([float(v) for v in sys.argv[3].split(",")])
c, s = np.cos(angle), np.sin(angle)
Rw = np.array([[c, -s, 0], [s, c, 0], [0, 0, 1.0]])
O = Rw.T @ H[:3, :3]
P = Rw.T @ (H[:3, 3] - off)
t = np.radians(-30)
tilt = np.array([[1, 0, 0], [0, np.cos(t), -np.sin(t)], [0, np.sin(t), np.cos(t)]])
M = O @ tilt
P = P + M @ [0.0, -0.03804136, 0.07037652]
side = -0.15
A = P - 0.07 * M[:, 2] + side * M[:, 0]
a = np.radians(30)
R = np.array([[1, 0, 0], [0, np.cos(a), -np.sin(a)], [0, np.sin(a), np.cos(a)]])
B = A + M @ (R @ [0, 0, -0.15])
C = A + M @ (R @ [-side, 0, -0.15])
for p in (B, C, A):
    for v in Rw @ p + off:
        print(repr(float(v)))
)PY";
    const std::vector<std::string> args = {OrvTest::MatrixText(hand), std::to_string(m_world->GetAngle()),
                                           OrvTest::NumbersText(&m_world->GetPosition()[0], 3)};
    const std::vector<float> want = HandTest::PythonNumbers(blades, args);
    ASSERT_EQ(want.size(), 9u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4f) << "corner " << i / 3 << " axis " << i % 3;
    std::vector<std::string> seatedArgs = args;
    seatedArgs.push_back(std::string(ORV_TEST_SOURCE_DIR) + "/../multiplayer");
    seatedArgs.push_back(OrvTest::MatrixText(shared->HeadTransform[3]));
    const std::vector<float> wantSeated = HandTest::PythonNumbers(blades, seatedArgs);
    ASSERT_EQ(wantSeated.size(), 9u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(seated[i], wantSeated[i], 1e-4f) << "seated corner " << i / 3 << " axis " << i % 3;
}

// A tool file that leaves out the tool's sister components: the cut still
// follows the hand, each missing one is named once in the log, and what
// needs it is left out.
TEST_F(CutSession, AMissingSisterComponentIsNamedOnceAndLeftOut)
{
    Tool tool(m_core, "BareCutplaneTool");
    CutPlane* cut = dynamic_cast<CutPlane*>(ToolchainClassRegistry::Create(&tool, "CutPlane"));
    ASSERT_NE(cut, nullptr);
    tool.SetController(m_vr->GetHand(HAND_RIGHT));
    tool.SetPrimary(true);
    // The hand's own tool is none: only this one cuts.
    m_menus->SetTool(true, "None");
    OrvTest::LogCapture log;
    cut->ReadParameters(pugi::xml_node());
    Pose(HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f), HandTest::FacingBack());
    Trigger(HAND_RIGHT, true);
    ASSERT_EQ(Planes()[0], glm::vec4(0.0f));
    ASSERT_TRUE(cut->OnButtonPress(m_vr->GetHand(HAND_RIGHT), nullptr, BUTTON_TRIGGER));
    for (int i = 0; i < 3; ++i)
        cut->Update(0.0305f);
    const std::vector<float> want = Predict(HAND_RIGHT, false, false, -1.0f);
    ASSERT_EQ(want.size(), 4u);
    ExpectPlane(Planes()[0], want.data(), "without sisters");
    cut->ToggleSlabClipping();
    EXPECT_TRUE(ConfigManager::GetBoolVariable("useSlabClippingR"));
    cut->ToggleSlabClipping();
    cut->ResetCuts();
    EXPECT_EQ(m_project->GetOctree()->GetCutPlaneCount(), 0);
    Trigger(HAND_RIGHT, false);
    const std::string text = log.Text();
    for (const char* what : {"has no radial menu", "has no CutPlaneToolScene", "has no CutPlaneToolMenuHandler"})
    {
        const size_t first = text.find(what);
        EXPECT_NE(first, std::string::npos) << what << "\n" << text;
        EXPECT_EQ(text.find(what, first + 1), std::string::npos) << what << " more than once\n" << text;
    }
}

QX::BasicEvents::GUIAction Action(const std::string& name, const std::string& argument = "", bool checked = false,
                                  float value = 0.0f)
{
    QX::BasicEvents::GUIAction action;
    action.m_action = name;
    action.m_argument = argument;
    action.m_isChecked = checked;
    action.m_value = value;
    action.m_isOngoing = false;
    return action;
}

std::string LabelText(GUIElement* element)
{
    const GUILabel* label = dynamic_cast<GUILabel*>(element);
    return label ? label->m_text : std::string("<none>");
}

bool Checked(GUIElement* element)
{
    const GUICheckBox* box = dynamic_cast<GUICheckBox*>(element);
    return box && box->IsChecked();
}

// The right hand holds the cut plane tool with its menu open on its panel
// (view 4); the left hand, with the transformation tool, clicks it.
class CutMenuSession : public CutSession
{
protected:
    void SetUp() override
    {
        CutSession::SetUp();
        if (HasFatalFailure())
            return;
        m_world->SetAngle(0.0f);
        m_world->SetPosition(glm::vec3(0.0f));
        m_menus->SetIsMenuOpen(true, true);
        m_display->SetViewVisible(kRightMenuView, true);
        Steps(2);
        ASSERT_NE(Menu(), nullptr);
        ASSERT_NE(Menu()->GetMenuRoot(), nullptr);
        ASSERT_EQ(ActiveTool(false)->GetName(), "transformTool");
    }
    GUIElement* El(const std::string& name) const { return Menu()->GetMenuRoot()->FindElement(name); }
    void Click(const std::string& name)
    {
        MenuTest::ControllerPointer hand(m_driver.get(), m_vr, HAND_LEFT, glm::vec3(-0.2f, 1.2f, -0.2f));
        ASSERT_TRUE(hand.Click(kRightMenuView, name)) << name;
        Steps(1);
    }
    // An action as the right hand's menu sends it.
    void Send(const QX::BasicEvents::GUIAction& action) { m_core->GetEventManager()->Dispatch(action, 8); }
    std::pair<bool, bool> Flags() const { return m_project->GetCutPlaneManager()->GetAreMenusDirty(); }
    void SetFlags(bool first, bool second)
    {
        m_project->GetCutPlaneManager()->SetAreMenusDirty(static_cast<uint16_t>((first ? 1 : 0) | (second ? 256 : 0)));
    }
    // A cut from the hand at this pose, kept; the next slot becomes current.
    // The hand faces away from the panels, whose buttons would take its
    // trigger first.
    void MakeCut(int i)
    {
        Pose(HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f),
             glm::angleAxis(0.4f * (i + 1), glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))) * HandTest::FacingBack());
        Trigger(HAND_RIGHT, true);
        Trigger(HAND_RIGHT, false);
        HandTest::RadialAccess::Run(Radial(), 0);
    }

    static constexpr int kRightMenuView = 4;
};

TEST_F(CutMenuSession, TheSettingsTabShowsAndStoresTheHandsSettings)
{
    // Settings first; the tabs swap.
    EXPECT_EQ(Menu()->GetCurrentTab(), 0);
    EXPECT_EQ(LabelText(El("SettingsLabel")), "<b>Settings</b>");
    EXPECT_EQ(LabelText(El("CutsLabel")), "Cuts");
    EXPECT_TRUE(El("settingsTabContent")->m_visible);
    EXPECT_FALSE(El("cutsTabContent")->m_visible);
    Click("cutsTab");
    EXPECT_EQ(Menu()->GetCurrentTab(), 1);
    EXPECT_EQ(LabelText(El("SettingsLabel")), "Settings");
    EXPECT_EQ(LabelText(El("CutsLabel")), "<b>Cuts</b>");
    EXPECT_FALSE(El("settingsTabContent")->m_visible);
    EXPECT_TRUE(El("cutsTabContent")->m_visible);
    EXPECT_EQ(El("cutsTab")->GetRenderProxy().GetColor(),
              MenuTest::StoredColour(GUILoader::GetInstance()->GetColorVariable("Background")));

    // A stored width ten times the limit comes back clamped when the tab is
    // built; the slider takes the project's range.
    const std::vector<float> range = HandTest::PythonNumbers(
        "import numpy as np\nprint(1.0, 0.2 * np.linalg.norm([64.0, 64.0, 128.0]))", {});
    ASSERT_EQ(range.size(), 2u);
    ConfigManager::SetFloatVariable("slabWidthR", 10.0f * range[1]);
    Click("settingsTab");
    ASSERT_EQ(Menu()->GetCurrentTab(), 0);
    const std::vector<float> stored = HandTest::PythonNumbers(
        R"(
import sys
import xml.etree.ElementTree as ET
v = {e.get('name'): e.get('value') for e in ET.parse(sys.argv[1]).getroot().iter() if e.get('name')}
print(v['slabWidthR'])
)",
        {QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string()});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NEAR(stored[0], range[1], 1e-4f);
    GUISlider* slider = dynamic_cast<GUISlider*>(El("slab_width_slider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_FLOAT_EQ(slider->GetMin(), range[0]);
    EXPECT_NEAR(slider->GetMax(), range[1], 1e-4f);
    EXPECT_NEAR(slider->GetValue(), range[1], 1e-4f);
    // The unit with the micro sign in UTF-8, drawn as PIL draws "um".
    const std::string width = LabelText(El("slab_width_value"));
    ASSERT_GE(width.size(), 3u);
    EXPECT_EQ(OrvTest::HexDump(width.substr(width.size() - 3)), OrvTest::HexDump("\xC2\xB5m"));
    TextEngine* text = TextEngine::GetInstance();
    const int style = text->GetFontStyleIndex("Large");
    const glm::ivec2 size = text->GetTextSize(width, glm::ivec4(255), style);
    const std::shared_ptr<QX::Texture> label = m_core->GetLabelTextureFactory()->RenderLabel(
        width, glm::vec4(255.0f), glm::vec4(0.0f), style, size + glm::ivec2(16, 8), true);
    const OrvTest::Pixels<uint8_t> pixels = ReadTexture(label);
    const OrvTest::ProcessResult read = OrvTest::CheckPixels(std::string(OrvTest::kTextReading) + R"PY(
import sys
_truetype = ImageFont.truetype
ImageFont.truetype = lambda path, size: _truetype(path, size, layout_engine=ImageFont.Layout.BASIC)
picture = np.load(sys.argv[1])[::-1]
problems = []
text = sys.argv[3]
summary = reading(picture[:, :, :3].max(axis=2).astype(float), sys.argv[2], 32, [text], problems)
# The same text with the replacement character would read otherwise.
if not text.endswith("\u00b5m"):
    problems.append("the label ends in %r" % text[-2:])
print("; ".join(problems) or summary)
sys.exit(1 if problems else 0)
)PY",
                                                             pixels,
                                                             {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", width});
    EXPECT_EQ(read.exitCode, 0) << read.output;
    std::printf("slab width label %s: %s", width.c_str(), read.output.c_str());

    // The check boxes, clicked: the hand's keys, the head slab of this hand.
    const struct
    {
        const char* box;
        const char* key;
    } boxes[] = {
        {"slab_clipping_checkbox", "useSlabClippingR"},
        {"show_patch_checkbox", "showPatchR"},
        {"snap_to_axis_checkbox", "snapToAxis"},
        {"cutSWC", "cutSWC"},
    };
    for (const auto& b : boxes)
    {
        SCOPED_TRACE(b.box);
        Click(b.box);
        EXPECT_TRUE(Checked(El(b.box)));
        EXPECT_EQ(ConfigValues({b.key}), "True\n");
    }
    EXPECT_EQ(ConfigValues({"useSlabClippingL", "showPatchL"}), "False False\n");
    EXPECT_EQ(Radial()->GetLabel(3), "Use Plane Cuts");
    EXPECT_TRUE(Cut()->GetSnapToAxis());
    const bool cutMesh = ConfigManager::GetBoolVariable("cutMesh");
    Click("check_cutMesh");
    EXPECT_EQ(ConfigManager::GetBoolVariable("cutMesh"), !cutMesh);
    Click("check_cutMesh");
    EXPECT_EQ(ConfigManager::GetBoolVariable("cutMesh"), cutMesh);
    Click("orthogonal_patch_checkbox");
    EXPECT_TRUE(m_project->GetOctree()->GetIsOrthogonalPatchesEnabled());
    Click("orthogonal_patch_checkbox");
    EXPECT_FALSE(m_project->GetOctree()->GetIsOrthogonalPatchesEnabled());
    Click("head_slab_checkbox");
    HeadSlabManager* slab = m_project->GetSlabManager();
    EXPECT_TRUE(slab->GetEnabled());
    EXPECT_TRUE(slab->GetUseRightHand());
    Step(0.0305f);
    EXPECT_TRUE(Checked(El("head_slab_checkbox")));
    // The other hand's head slab is not this hand's.
    slab->SetUseRightHand(false);
    Step(0.0305f);
    EXPECT_FALSE(Checked(El("head_slab_checkbox")));
    slab->SetEnabled(false);
    ConfigManager::SetBoolVariable("cutSWC", false);

    // The angle offset: whole degrees, stored and shown; only the other
    // hand's menu is flagged, the rest kept.
    SetFlags(false, false);
    Send(Action("cutplane_angle_offset", "", false, 12.6f));
    EXPECT_EQ(Flags(), std::make_pair(false, true));
    EXPECT_EQ(ConfigValues({"cutplaneAngleOffset"}).substr(0, 5), "13.00");
    EXPECT_EQ(LabelText(El("cutplane_angle_offset_value")), "13");
    SetFlags(true, false);
    Send(Action("cutplane_angle_offset", "", false, -7.4f));
    EXPECT_EQ(Flags(), std::make_pair(true, true));
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("cutplaneAngleOffset"), -7.0f);
    // Actions with the common tail replace both flags by the other hand's.
    SetFlags(true, false);
    Send(Action("snap_to_axis", "", false));
    EXPECT_EQ(Flags(), std::make_pair(false, true));
    // This hand's update takes its own flag and leaves the other's.
    SetFlags(true, true);
    Step(0.0305f);
    EXPECT_EQ(Flags(), std::make_pair(false, true));
    EXPECT_FALSE(Cut()->GetSnapToAxis());
    Send(Action("cut_patch_size", "", false, 0.4f));
    EXPECT_EQ(LabelText(El("patch_size_value")), "0.400");
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("slicePatchSizeR"), 0.4f);
}

TEST_F(CutMenuSession, TheCutsTabListsTheSlotsSelectsAndDeletesKeepingColours)
{
    Click("cutsTab");
    GUIScrollWindow* list = dynamic_cast<GUIScrollWindow*>(El("cut_list_container"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->GetChildren().empty());
    EXPECT_FLOAT_EQ(list->GetInternalLength(), 900.0f);
    const CutPlaneManager* colours = m_project->GetCutPlaneManager();
    const std::vector<glm::vec4> original(colours->GetColors().begin(), colours->GetColors().begin() + 4);
    for (int i = 0; i < 4; ++i)
        MakeCut(i);
    ASSERT_EQ(m_project->GetOctree()->GetCutPlaneCount(), 4);
    ASSERT_EQ(m_project->GetOctree()->GetCutplaneIndex(), 4);
    Step(0.0305f);
    // One item per slot, 90 points a slot, in the slot's colour.
    const auto expectItems = [&](int count, int current, const std::string& what) {
        ASSERT_EQ(list->GetChildren().size(), static_cast<size_t>(count)) << what;
        EXPECT_FLOAT_EQ(list->GetInternalLength(), 900.0f) << what;
        for (int i = 0; i < count; ++i)
        {
            GUIElement* item = list->GetChildren()[static_cast<size_t>(i)].get();
            float top = -1.0f;
            for (const GUIConstraint& c : item->GetConstraints())
                if (c.kind == GUI_CONSTRAINT_TOP && c.unit == GUI_UNIT_PT)
                    top = c.value;
            EXPECT_FLOAT_EQ(top, 90.0f * i) << what << " item " << i;
            GUIElement* root = item->FindElement("item_root_" + std::to_string(i));
            ASSERT_NE(root, nullptr) << what << " item " << i;
            EXPECT_EQ(LabelText(item->FindElement("item_name")), "<b>#" + std::to_string(i) + "</b>");
            EXPECT_EQ(item->FindElement("item_color")->GetRenderProxy().GetColor(),
                      MenuTest::StoredColour(colours->GetColor(i) / 255.0f))
                << what << " item " << i;
            const glm::vec4 marked = MenuTest::StoredColour(GUILoader::GetInstance()->GetColorVariable("Background"));
            EXPECT_EQ(root->GetRenderProxy().GetColor() == marked, i == current) << what << " item " << i;
        }
    };
    // "Next Cutplane" moved on to slot 4, which holds no cut.
    expectItems(4, -1, "four cuts");
    // Choosing slot 1: the next hold rewrites it.
    Click("item_root_1");
    EXPECT_EQ(m_project->GetOctree()->GetCutplaneIndex(), 1);
    expectItems(4, 1, "slot 1 chosen");
    const std::vector<glm::vec4> before = Planes();
    Pose(HAND_RIGHT, glm::vec3(0.21f, 1.19f, -0.2f),
         glm::angleAxis(-0.8f, glm::vec3(1.0f, 0.0f, 0.0f)) * HandTest::FacingBack());
    Trigger(HAND_RIGHT, true);
    Trigger(HAND_RIGHT, false);
    EXPECT_NE(Planes()[1], before[1]);
    for (int i : {0, 2, 3})
        EXPECT_EQ(Planes()[static_cast<size_t>(i)], before[static_cast<size_t>(i)]) << i;
    // Slot numbers that are no slot change nothing.
    const std::vector<glm::vec4> planes = Planes();
    for (const char* argument : {"x", "12", "-1", "", "3x"})
        for (const char* action : {"select_cut", "delete_cut_item"})
        {
            Send(Action(action, argument));
            EXPECT_EQ(Planes(), planes) << action << " \"" << argument << "\"";
            EXPECT_EQ(m_project->GetOctree()->GetCutplaneIndex(), 1) << action << " \"" << argument << "\"";
        }
    // Deleting slot 2 of four: the cuts after it move up with their colours;
    // the current slot was another, so the next free slot is current.
    Send(Action("delete_cut_item", "2"));
    ASSERT_EQ(m_project->GetOctree()->GetCutPlaneCount(), 3);
    EXPECT_EQ(Planes()[0], planes[0]);
    EXPECT_EQ(Planes()[1], planes[1]);
    EXPECT_EQ(Planes()[2], planes[3]);
    EXPECT_EQ(Planes()[3], glm::vec4(0.0f));
    EXPECT_EQ(SharedPlanes(), Planes());
    EXPECT_EQ(colours->GetColor(0), original[0]);
    EXPECT_EQ(colours->GetColor(1), original[1]);
    EXPECT_EQ(colours->GetColor(2), original[3]);
    EXPECT_EQ(colours->GetColor(9), original[2]);
    EXPECT_EQ(m_project->GetOctree()->GetCutplaneIndex(), 3);
    expectItems(3, 3, "slot 2 deleted");
    // Deleting the current slot makes slot 0 current (the new items laid
    // out by a frame first).
    Step(0.0305f);
    Click("item_root_1");
    ASSERT_EQ(m_project->GetOctree()->GetCutplaneIndex(), 1);
    Send(Action("delete_cut_item", "1"));
    EXPECT_EQ(m_project->GetOctree()->GetCutPlaneCount(), 2);
    EXPECT_EQ(m_project->GetOctree()->GetCutplaneIndex(), 0);
    EXPECT_EQ(Planes()[1], planes[3]);
    Step(0.0305f);
    expectItems(2, 0, "the current slot deleted");
    // "Outline all cuts".
    Click("show_all_checkbox");
    EXPECT_TRUE(Cut()->GetShowAllPlanes());
    EXPECT_EQ(ConfigValues({"showAllPlanes"}), "True\n");
}
} // namespace
