// Onion series and point traces in a real Core on the shared context:
// records python writes into a three-frame project are drawn, at the frame
// the project shows, where numpy projects them: the onion point, the faint
// segment from the frame before, dimmed points of series without a point
// there, trails and number billboards when their variables are on, the trace
// strips and their marker; a one-frame project draws trace points only; the
// grab handles sit where the object scene finds them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include "common/glfixture.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "projects/itransformation.h"
#include "projects/projecttestsupport.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "taskmanager/taskmanager.h"

using namespace ProjectTest;

namespace
{
// Python's records, in voxels from the centre of a 4^3 volume (voxel size
// 1), in front of the volume as the camera sees it: three onion series and
// two traces.
const char* const k_records = R"PY(
def series(color, points):
    out = struct.pack('<3i', *color) + struct.pack('<i', len(points))
    for f in sorted(points):
        out += struct.pack('<i3f', f, *points[f])
    return out
def trace(name, points):
    out = struct.pack('<i', len(name)) + name.encode() + struct.pack('<i', len(points))
    for f in sorted(points):
        out += struct.pack('<I3f', f, *points[f])
    return out
db.put(key('multiTracking::1'), series((240, 0, 15), {0: (-1.5, -1.0, 2.5), 1: (-0.5, -1.0, 2.5)}))
db.put(key('multiTracking::2'), series((0, 240, 15), {0: (1.5, -1.0, 2.5), 2: (1.5, 0.0, 2.5)}))
db.put(key('multiTracking::3'), series((0, 0, 255), {2: (0.5, -1.6, 2.5)}))
db.put(key('tracking::Yellow'), trace('Yellow', {0: (-1.5, 1.2, 2.5), 2: (1.5, 1.2, 2.5)}))
db.put(key('tracking::Violet'), trace('Violet', {1: (-1.0, 0.4, 2.5)}))
)PY";

// argv[2]: the matrix; argv[3]: per place "x,y,z,expect": r, g, b or y
// (that colour dominates there), dr, dg, db (that colour, dim: under 40 % of
// full, tinted grey), w (white), 0 (dark), f (lit, fainter than 60), L (lit
// at all).
const char* const k_check = R"PY(
import sys
import numpy as np
img = np.load(sys.argv[1]).astype(np.int32)[..., :3]
mvp = np.array([float(x) for x in sys.argv[2].split(',')]).reshape(4, 4).T
h, w = img.shape[:2]
problems = []
def pixel(x, y, z):
    c = mvp @ np.array([x, y, z, 1.0])
    return int((c[0] / c[3] * 0.5 + 0.5) * w), int((1 - (c[1] / c[3] * 0.5 + 0.5)) * h)
for item in sys.argv[3].split(';'):
    x, y, z, want = item.split(',')
    i, j = pixel(float(x), float(y), float(z))
    patch = img[max(0, j - 2):j + 3, max(0, i - 2):i + 3].reshape(-1, 3)
    best = patch[patch.sum(axis=1).argmax()]
    where = '%s at (%s, %s) -> pixel (%d, %d): %s' % (want, x, y, i, j, best.tolist())
    dim = want.startswith('d')
    key = want[1:] if dim else want
    if key in ('r', 'g', 'b', 'y'):
        chans = {'r': [0], 'g': [1], 'b': [2], 'y': [0, 1]}[key]
        others = [k for k in range(3) if k not in chans]
        level = min(best[k] for k in chans)
        rest = max(best[k] for k in others)
        if dim:
            # A dim glow is grey with a tint of its colour.
            if level < 10 or level > 110 or level < rest + 3:
                problems.append('not dim: ' + where)
        elif level < 150 or rest > level // 2 + 4:
            problems.append(where)
    elif key == 'w':
        if best.min() < 150:
            problems.append(where)
    elif key == '0':
        if best.max() > 12:
            problems.append(where)
    elif key == 'f':
        if best.max() == 0 or best.max() > 60:
            problems.append(where)
    elif key == 'L':
        if best.max() < 20:
            problems.append(where)
print('\n'.join(problems) or 'ok')
sys.exit(1 if problems else 0)
)PY";

// Lit pixels in a window around a place, or with a fifth value 1 the white
// ones, 2 the sum of their brightest channels: argv[3] "x,y,z,half[,mode]".
const char* const k_count = R"PY(
import sys
import numpy as np
img = np.load(sys.argv[1]).astype(np.int32)[..., :3]
mvp = np.array([float(x) for x in sys.argv[2].split(',')]).reshape(4, 4).T
h, w = img.shape[:2]
values = [float(v) for v in sys.argv[3].split(',')]
x, y, z, half = values[:4]
mode = int(values[4]) if len(values) > 4 else 0
c = mvp @ np.array([x, y, z, 1.0])
i, j = int((c[0] / c[3] * 0.5 + 0.5) * w), int((1 - (c[1] / c[3] * 0.5 + 0.5)) * h)
k = int(half)
part = img[max(0, j - k):j + k + 1, max(0, i - k):i + k + 1]
print(int([(part.max(axis=2) > 40).sum(), (part.min(axis=2) > 150).sum(), part.max(axis=2).sum()][mode]))
)PY";

std::string Numbers(const float* values, size_t count)
{
    std::ostringstream text;
    text.precision(9);
    for (size_t i = 0; i < count; ++i)
        text << (i ? "," : "") << values[i];
    return text.str();
}

class TrackScene : public EngineProjectTest
{
protected:
    void SetUp() override
    {
        EngineProjectTest::SetUp();
        m_radius = ConfigManager::GetFloatVariable("radiusMultiplier");
        ConfigManager::SetFloatVariable("radiusMultiplier", 1.0f);
        ConfigManager::SetBoolVariable("showOnionTrails", false);
        ConfigManager::SetBoolVariable("showOnionSeriesNumbers", false);
    }
    void TearDown() override
    {
        ConfigManager::SetFloatVariable("radiusMultiplier", m_radius);
        m_core->SetProject(nullptr);
        EngineProjectTest::TearDown();
    }

    // A project of 4^3 voxels per frame whose store python filled.
    TestVoxelProject* Open(int frames)
    {
        const std::string path = WriteSmallProjectFile("tracks", 1, frames);
        {
            ProjectIO::Project file = ProjectIO::OpenProject(path);
            EXPECT_EQ(OnStore(file, k_records), "ok");
            file.Close();
        }
        auto* project = new TestVoxelProject(m_core.get(), false);
        project->Init();
        project->SetIsCurrent(true);
        m_core->SetProject(project);
        project->OpenProjectFile(path.c_str(), false, true);
        project->LoadFirstFrame();
        // A small model in the room: the room sizes of the thin trails and
        // labels span pixels.
        ITransformation* placement = project->GetTransformation();
        placement->SetScale(placement->GetScale() / 80.0f);
        m_camera = ModelCamera(*project->GetTransformation(), 0.02f);
        const glm::mat4 mvp = m_camera.GetProjectionMatrix() * m_camera.GetViewMatrix() *
                              project->GetTransformation()->GetCorrectedTransform();
        m_matrix = Numbers(glm::value_ptr(mvp), 16);
        return project;
    }

    void Step(TestVoxelProject* project, int frame)
    {
        project->LoadFrame(frame, false);
        for (int i = 0; i < 500 && project->IsBusy(); ++i)
        {
            project->Update(0.0f);
            TaskManager::GetInstance()->Update();
        }
        ASSERT_EQ(project->GetCurrentFrameId(), frame);
    }

    OrvTest::Pixels<uint8_t> Draw(TestVoxelProject* project)
    {
        OrvTest::Pixels<uint8_t> pixels;
        for (int i = 0; i < 3; ++i)
            pixels = DrawProjectFrame(project, m_camera);
        return pixels;
    }

    void Expect(TestVoxelProject* project, const std::string& what, const std::string& places)
    {
        const OrvTest::ProcessResult r = OrvTest::CheckPixels(k_check, Draw(project), {m_matrix, places});
        EXPECT_EQ(r.exitCode, 0) << what << ": " << r.output;
    }

    int Lit(const OrvTest::Pixels<uint8_t>& pixels, const std::string& place)
    {
        return std::stoi(OrvTest::CheckPixels(k_count, pixels, {m_matrix, place}).output);
    }

    QX::Camera m_camera;
    std::string m_matrix;
    float m_radius = 1.0f;
};
} // namespace

TEST_F(TrackScene, FrameOneShowsOnionPointsSegmentsDimmedSeriesAndTheTraceMarker)
{
    TestVoxelProject* project = Open(3);
    ASSERT_TRUE(project->IsOpen());
    OnionTrackingManager* onion = project->GetOnionTrackingManager();
    ASSERT_EQ(onion->GetSeries().size(), 3u);
    Step(project, 1);
    // Red at frame 1 bright with the faint segment from frame 0; green has
    // no point at 1 (dimmed at frame 0's); blue's only point lies after 1
    // (dimmed). The yellow trace's strip, its marker between its points
    // (alpha 120), the violet trace's large marker on its point.
    Expect(project, "frame 1",
           "-0.5,-1,2.5,r;-1.2,-1,2.5,f;1.5,-1,2.5,dg;0.5,-1.6,2.5,db;1.5,0,2.5,0;-1.5,1.2,2.5,y;1.5,1.2,2.5,y;-1,0.4,2.5,L;"
           "0,-0.4,2.5,0");
    // Handles sit where each series' point of frame 1 is found.
    const std::shared_ptr<ObjectScene> scene = onion->GetObjectScene();
    EXPECT_EQ(scene->GetClosestObject(glm::vec3(-0.5f, -1.0f, 2.5f), 0.01f), onion->GetSeries().at(1).m_grabHandle);
    EXPECT_EQ(scene->GetClosestObject(glm::vec3(1.5f, -1.0f, 2.5f), 0.01f), onion->GetSeries().at(2).m_grabHandle);
    EXPECT_EQ(scene->GetClosestObject(glm::vec3(0.5f, -1.6f, 2.5f), 0.01f), onion->GetSeries().at(3).m_grabHandle);
    EXPECT_FALSE(scene->GetClosestObject(glm::vec3(-1.5f, -1.0f, 2.5f), 0.01f));

    // The yellow marker: between its points at frame 1 (small, on the
    // strip), large on its first point at frame 0.
    const OrvTest::Pixels<uint8_t> at1 = Draw(project);
    EXPECT_GT(Lit(at1, "0,1.2,2.5,4,2"), Lit(at1, "0.75,1.2,2.5,4,2"));
    EXPECT_LE(Lit(at1, "-1.5,1.2,2.5,20"), Lit(at1, "1.5,1.2,2.5,20") + 20);
    Step(project, 0);
    const OrvTest::Pixels<uint8_t> at0 = Draw(project);
    EXPECT_GT(Lit(at0, "-1.5,1.2,2.5,20"), 2 * Lit(at0, "1.5,1.2,2.5,20"));

    // Frame 2: red's trail from frame 1 back to frame 0 only with the
    // variable on.
    Step(project, 2);
    Expect(project, "frame 2, no trails", "-1,-1,2.5,0;1.5,0,2.5,g;-0.5,-1,2.5,dr");
    ConfigManager::SetBoolVariable("showOnionTrails", true);
    Expect(project, "frame 2, trails", "-1,-1,2.5,L;1.5,0,2.5,g");
    ConfigManager::SetBoolVariable("showOnionTrails", false);
    // The number's billboard covers its series' point (the label's quad,
    // whatever the fonts give its text).
    const int unlabelled = Lit(Draw(project), "0.5,-1.6,2.5,6");
    ASSERT_GT(unlabelled, 10);
    ConfigManager::SetBoolVariable("showOnionSeriesNumbers", true);
    const int labelled = Lit(Draw(project), "0.5,-1.6,2.5,6");
    EXPECT_GT(std::abs(labelled - unlabelled), unlabelled / 2) << unlabelled << " " << labelled;
    ConfigManager::SetBoolVariable("showOnionSeriesNumbers", false);

    // Hidden points: nothing drawn and no handle found.
    onion->SetShowPoints(false);
    project->GetPointTraceManager()->SetShowPoints(false);
    Expect(project, "hidden", "1.5,0,2.5,0;-1.5,1.2,2.5,0");
    EXPECT_FALSE(scene->GetClosestObject(glm::vec3(1.5f, 0.0f, 2.5f), 0.01f));
}

TEST_F(TrackScene, OneFrameProjectDrawsTracePointsOnly)
{
    TestVoxelProject* project = Open(1);
    ASSERT_TRUE(project->IsOpen());
    ASSERT_EQ(project->GetFrameCount(), 1);
    // The yellow points, nothing between them.
    const OrvTest::Pixels<uint8_t> pixels = Draw(project);
    const OrvTest::ProcessResult r =
        OrvTest::CheckPixels(k_check, pixels, {m_matrix, "-1.5,1.2,2.5,y;1.5,1.2,2.5,y;0,1.2,2.5,0"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // No marker: yellow's point at frame 0 as large as its other point.
    EXPECT_LE(Lit(pixels, "-1.5,1.2,2.5,20"), Lit(pixels, "1.5,1.2,2.5,20") + 20);
}

// What a user sees: `orvane render --view front` of a three-frame project
// whose store python gave two traces. Every pixel the traces change lies
// near numpy's projection of their strips, and the middle of each segment
// shows its trace's colour.
TEST(TrackRender, TraceStripsShowWhereNumpyProjectsThem)
{
    const std::string path = WriteSmallProjectFile("trackrender", 1, 3);
    const auto orvane = [&](const std::string& png) {
        return OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " render " + OrvTest::ShellQuote(path) +
                                   " -o " + OrvTest::ShellQuote(png) +
                                   " --size 320x240 --view front --frames 8 2>&1 </dev/null");
    };
    ASSERT_EQ(OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " --version 2>&1").exitCode, 0);
    const OrvTest::ProcessResult settings = OrvTest::RunPython(R"(
import os, re
path = os.path.join(os.environ['XDG_DATA_HOME'], 'Orvane', 'config.xml')
text = open(path).read()
text, a = re.subn(r'(<int name="skyboxID" value=")[^"]*', r'\g<1>-1', text)
text, b = re.subn(r'(<float name="radiusMultiplier" value=")[^"]*', r'\g<1>10', text)
assert a == 1 and b == 1, path
open(path, 'w').write(text)
)");
    ASSERT_EQ(settings.exitCode, 0) << settings.output;
    const std::string dir = OrvTest::MakeScratchDir("trackrender-shots");
    const OrvTest::ProcessResult plain = orvane(dir + "/plain.png");
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    {
        ProjectIO::Project file = ProjectIO::OpenProject(path);
        ASSERT_EQ(OnStore(file, R"PY(
def trace(name, points):
    out = struct.pack('<i', len(name)) + name.encode() + struct.pack('<i', len(points))
    for f in sorted(points):
        out += struct.pack('<I3f', f, *points[f])
    return out
db.put(key('tracking::Red'), trace('Red', {0: (-1.5, 0, -1.2), 1: (0, 0, 0.3), 2: (1.5, 0, 1.2)}))
db.put(key('tracking::Blue'), trace('Blue', {0: (-1.5, 0, 1.4), 2: (1.2, 0, -1.4)}))
)PY"),
                  "ok");
        file.Close();
    }
    const OrvTest::ProcessResult shot = orvane(dir + "/traces.png");
    ASSERT_EQ(shot.exitCode, 0) << shot.output;
    // The front camera as --view front places it for a cube of n voxels
    // fitted to one unit: 5.5 from the centre, looking along +y with +z up,
    // the view holding the cube with 5 % to spare.
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"PY(
import sys
import numpy as np
from PIL import Image
plain = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(np.int32)
shot = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(np.int32)
n = 4
h, w = plain.shape[:2]
distance, depth = 5.5, 0.5
focal = (distance - depth) / (max(0.5, 0.5 / (w / h)) * 1.05)
def project(p):
    x, y, z = np.asarray(p, float) / n
    d = distance + y
    return np.array([w / 2 + x * focal / d * h / 2, h / 2 - z * focal / d * h / 2])
strips = {'r': [(-1.5, 0, -1.2), (0, 0, 0.3), (1.5, 0, 1.2)], 'b': [(-1.5, 0, 1.4), (1.2, 0, -1.4)]}
segments = [(project(s[i]), project(s[i + 1]), c) for c, s in strips.items() for i in range(len(s) - 1)]
changed = np.abs(shot - plain).max(axis=2) > 40
rows, cols = np.nonzero(changed)
pixels = np.stack([cols + 0.5, rows + 0.5], axis=1)
def distance_to(a, b, q):
    ab = b - a
    t = np.clip(((q - a) @ ab) / (ab @ ab), 0, 1)
    return np.linalg.norm(q - (a + t[:, None] * ab), axis=1)
problems = []
if len(pixels) < 100:
    problems.append('only %d changed pixels' % len(pixels))
else:
    nearest = np.min([distance_to(a, b, pixels) for a, b, _ in segments], axis=0)
    far = int((nearest > 9).sum())
    if far:
        problems.append('%d changed pixels far from every strip' % far)
for a, b, c in segments:
    mid = (a + b) / 2
    i, j = int(mid[0]), int(mid[1])
    patch = shot[j - 2:j + 3, i - 2:i + 3].reshape(-1, 3)
    best = patch[patch.sum(axis=1).argmax()]
    k = 'rgb'.index(c)
    if best[k] < 80 or np.delete(best, k).max() > best[k] - 50:
        problems.append('%s strip at %s: %s' % (c, mid, best.tolist()))
print('\n'.join(problems) if problems else 'ok %d pixels' % len(pixels))
)PY",
                                                            {dir + "/plain.png", dir + "/traces.png"});
    EXPECT_EQ(check.output.substr(0, 3), "ok ") << check.output;
}
