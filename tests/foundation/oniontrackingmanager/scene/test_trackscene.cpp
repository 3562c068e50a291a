// Onion series and point traces in a real Core on the shared context:
// records python writes into a three-frame project are drawn, at the frame
// the project shows, where numpy projects them: the onion point, the faint
// segment from the frame before, dimmed points of series without a point
// there, trails and number labels when their variables are on, the trace
// strips and their marker; a one-frame project draws trace points only; the
// grab handles sit where the object scene finds them.

#include <gtest/gtest.h>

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
constexpr int kWidth = OrvTest::GLContext::kWidth;
constexpr int kHeight = OrvTest::GLContext::kHeight;

// Python's records, in voxels from the centre of a 4^3 volume (voxel size
// 1): three onion series and two traces.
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
db.put(key('multiTracking::1'), series((240, 0, 15), {0: (-1.5, -1.0, 0), 1: (-0.5, -1.0, 0)}))
db.put(key('multiTracking::2'), series((0, 240, 15), {0: (1.5, -1.0, 0), 2: (1.5, 0.0, 0)}))
db.put(key('multiTracking::3'), series((0, 0, 255), {2: (0.5, -1.6, 0)}))
db.put(key('tracking::Yellow'), trace('Yellow', {0: (-1.5, 1.2, 0), 2: (1.5, 1.2, 0)}))
db.put(key('tracking::Violet'), trace('Violet', {1: (-1.0, 0.4, 0)}))
)PY";

// argv[2]: the matrix; argv[3]: per place "x,y,z,expect": r, g, b or y
// (that colour dominates there), dr, dg, db (that colour, dim: under 40 % of
// full), w (white), 0 (dark), f (lit, fainter than 60), L (lit at all).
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
        if level < 10 or max(best[k] for k in others) > level // 2 + 4:
            problems.append(where)
        elif dim and level > 100:
            problems.append('not dim: ' + where)
        elif not dim and level < 150:
            problems.append('not bright: ' + where)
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

// Lit pixels in a window around a place: argv[3] "x,y,z,half".
const char* const k_count = R"PY(
import sys
import numpy as np
img = np.load(sys.argv[1]).astype(np.int32)[..., :3]
mvp = np.array([float(x) for x in sys.argv[2].split(',')]).reshape(4, 4).T
h, w = img.shape[:2]
x, y, z, half = [float(v) for v in sys.argv[3].split(',')]
c = mvp @ np.array([x, y, z, 1.0])
i, j = int((c[0] / c[3] * 0.5 + 0.5) * w), int((1 - (c[1] / c[3] * 0.5 + 0.5)) * h)
k = int(half)
print(int((img[max(0, j - k):j + k + 1, max(0, i - k):i + k + 1].max(axis=2) > 40).sum()))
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
        ConfigManager::SetFloatVariable("radiusMultiplier", 40.0f);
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
        {
            project->Update(0.016f);
            TaskManager::GetInstance()->Update();
            QX::FrameBuffer target;
            target.Create(kWidth, kHeight, true, false, true, false);
            target.Bind();
            glViewport(0, 0, kWidth, kHeight);
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            project->OnNonUIRender(target.GetDepthTexture()->name, false, &m_camera);
            target.BindForRead();
            pixels = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
        }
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
           "-0.5,-1,0,r;-1.2,-1,0,f;1.5,-1,0,dg;0.5,-1.6,0,db;1.5,0,0,0;-1.5,1.2,0,y;1.5,1.2,0,y;-1,0.4,0,L;"
           "0,-0.4,0,0");
    // Handles sit where each series' point of frame 1 is found.
    const std::shared_ptr<ObjectScene> scene = onion->GetObjectScene();
    EXPECT_EQ(scene->GetClosestObject(glm::vec3(-0.5f, -1.0f, 0.0f), 0.01f), onion->GetSeries().at(1).m_grabHandle);
    EXPECT_EQ(scene->GetClosestObject(glm::vec3(1.5f, -1.0f, 0.0f), 0.01f), onion->GetSeries().at(2).m_grabHandle);
    EXPECT_EQ(scene->GetClosestObject(glm::vec3(0.5f, -1.6f, 0.0f), 0.01f), onion->GetSeries().at(3).m_grabHandle);
    EXPECT_FALSE(scene->GetClosestObject(glm::vec3(-1.5f, -1.0f, 0.0f), 0.01f));

    // The marker: large on a point (violet at 1), small between points
    // (yellow at 1, interpolated at (0, 1.2)).
    const OrvTest::Pixels<uint8_t> at1 = Draw(project);
    const int onPoint = Lit(at1, "-1,0.4,0,12");
    Step(project, 0);
    const OrvTest::Pixels<uint8_t> at0 = Draw(project);
    EXPECT_GT(onPoint, 2 * Lit(at0, "-1,0.4,0,12")); // at 0 violet's marker is its point, small
    EXPECT_GT(Lit(at1, "0,1.2,0,12"), 0);

    // Frame 2: red's trail from frame 1 back to frame 0 only with the
    // variable on; numbers as white labels on their series.
    Step(project, 2);
    Expect(project, "frame 2, no trails", "-1,-1,0,0;1.5,0,0,g;-0.5,-1,0,dr");
    ConfigManager::SetBoolVariable("showOnionTrails", true);
    Expect(project, "frame 2, trails", "-1,-1,0,L;1.5,0,0,g");
    ConfigManager::SetBoolVariable("showOnionTrails", false);
    const int before = Lit(Draw(project), "0.5,-1.6,0,30");
    ConfigManager::SetBoolVariable("showOnionSeriesNumbers", true);
    const OrvTest::Pixels<uint8_t> numbered = Draw(project);
    EXPECT_GT(Lit(numbered, "0.5,-1.6,0,30"), before + 20);
    ConfigManager::SetBoolVariable("showOnionSeriesNumbers", false);

    // Hidden points: nothing drawn and no handle found.
    onion->SetShowPoints(false);
    project->GetPointTraceManager()->SetShowPoints(false);
    Expect(project, "hidden", "1.5,0,0,0;-1.5,1.2,0,0");
    EXPECT_FALSE(scene->GetClosestObject(glm::vec3(1.5f, 0.0f, 0.0f), 0.01f));
}

TEST_F(TrackScene, OneFrameProjectDrawsTracePointsOnly)
{
    TestVoxelProject* project = Open(1);
    ASSERT_TRUE(project->IsOpen());
    ASSERT_EQ(project->GetFrameCount(), 1);
    // The yellow points, nothing between them; violet's point without a
    // large marker.
    const OrvTest::Pixels<uint8_t> pixels = Draw(project);
    const OrvTest::ProcessResult r =
        OrvTest::CheckPixels(k_check, pixels, {m_matrix, "-1.5,1.2,0,y;1.5,1.2,0,y;0,1.2,0,0"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const int alone = Lit(pixels, "-1,0.4,0,12");
    EXPECT_GT(alone, 0);
    project->GetPointTraceManager()->InsertPoint(6, 0, glm::vec3(-1.0f, 0.4f, 0.0f)); // frame 0 of violet
    EXPECT_LE(Lit(Draw(project), "-1,0.4,0,12"), alone + 2);
}
