// Measurements in a real Core on the shared context: a project whose store
// python filled draws its anchors, dashed pieces and label billboards into a
// renderer made for the test; labels follow a moved project and a released
// label is stored where the user left it; the scale bar keeps its pose
// relative to a moved project as numpy computes it. What a user runs:
// `orvane annotations` round-trips measurements, and `orvane render` shows
// stored anchors where numpy projects them, without the 3-D bar.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/colorhelpers/colorhelpers.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "projects/itransformation.h"
#include "projects/projecttestsupport.h"

using namespace ProjectTest;

namespace
{
// A distance measurement of three anchors and an angle, in voxels from the
// centre of a 4^3 volume (voxel size 1).
const char* const k_records = R"PY(
db.put(key('numberOfMeasurements'), struct.pack('<i', 1))
for j, p in enumerate([(-1.5, -1.0, 0.5), (0.5, -1.0, 0.5), (0.5, 1.0, 0.5)], 1):
    db.put(key('distanceMeasurements::1::%d' % j), struct.pack('<5f', *p, 0, 0))
db.put(key('numberOfAngles'), struct.pack('<i', 1))
db.put(key('angleMeasurements::1'), struct.pack('<10f', 1, 1, 1, 1.5, 1, 1, 1, 1.5, 1, 0))
)PY";

// Joins the values with commas, the form the Python checks split back into floats with split(',').
// A count of 0 gives an empty string.
std::string Numbers(const float* values, size_t count)
{
    std::ostringstream text;
    // Nine significant digits identify a 32-bit float exactly, so the tolerances in the Python
    // checks cover the code's own rounding and not the text passed on the command line.
    text.precision(9);
    for (size_t i = 0; i < count; ++i)
        text << (i ? "," : "") << values[i];
    return text.str();
}

// A table colour as "r,g,b".
std::string Colour(int index)
{
    // Alpha is dropped on purpose: the picture check compares RGB pixels and looks for the
    // strongest of three channels.
    const glm::ivec4 c = GetiVec4Color(index);
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// Fixture for the tests that run inside the process: Open() yields a project whose measurements
// were stored before it was loaded, and TearDown() detaches it from the core again.
class MeasuringScene : public EngineProjectTest
{
protected:
    void TearDown() override
    {
        // Must come before the base teardown, so that the core no longer has this test's project
        // set while the base class cleans up.
        m_core->SetProject(nullptr);
        EngineProjectTest::TearDown();
    }

    // Writes a small project, puts k_records into its store, closes it, and then loads the same
    // file through the core. The records have to be in the store before OpenProjectFile, since the
    // tests expect the measurements right after loading. Callers check IsOpen() themselves and do
    // not delete the returned pointer.
    TestVoxelProject* Open(const std::string& name)
    {
        m_path = WriteSmallProjectFile(name, 1);
        {
            ProjectIO::Project file = ProjectIO::OpenProject(m_path);
            // EXPECT and not ASSERT, because a fatal assertion returns without a value and does
            // not compile in a function that returns a pointer.
            EXPECT_EQ(OnStore(file, k_records), "ok");
            file.Close();
        }
        auto* project = new TestVoxelProject(m_core.get(), false);
        // The project is initialised, marked current and handed to the core before the file is
        // opened, so loading already runs with the project in place.
        project->Init();
        project->SetIsCurrent(true);
        m_core->SetProject(project);
        project->OpenProjectFile(m_path.c_str(), false, true);
        return project;
    }

    std::string m_path;
};
} // namespace

TEST_F(MeasuringScene, DrawsPiecesAndBillboardsLabelsFollowTheProjectAndAReleaseIsStored)
{
    TestVoxelProject* project = Open("measurescene");
    ASSERT_TRUE(project->IsOpen());
    MeasuringToolManager* manager = project->GetMeasuringToolManager();
    ASSERT_EQ(manager->GetLengthMeasurements().size(), 1u);
    ASSERT_EQ(manager->GetDistanceLabels().size(), 1u);
    ASSERT_EQ(manager->GetAngleLabels().size(), 1u);
    // The bar adds a billboard and tubes of its own; with it switched off, the counts below
    // concern the measurements alone.
    ConfigManager::SetBoolVariable("scaleBar", false);

    // Each Update in these tests draws into a new renderer, so the geometry read afterwards comes
    // from that one call.
    GeometryRenderer renderer(10);
    // The first Update is given the label texture factory, and the billboard sizes below are
    // checked on its result. The later Updates pass nullptr and are checked for poses and counts
    // of geometry.
    manager->Update(&renderer, project, m_core->GetLabelTextureFactory());
    const auto& vertices = renderer.GetVertices();
    const glm::ivec4 c0 = GetiVec4Color(0);
    // The anchors as points in colour 0.
    int anchors = 0;
    // Points are indices into the shared vertex list. The float colour is converted to integers
    // before it is compared with the table colour.
    for (int32_t index : renderer.GetPoints())
        if (glm::ivec4(vertices[index].color) == c0)
            ++anchors;
    EXPECT_EQ(anchors, 3 + 3); // the angle's three points share colour 0
    // The dashed pieces between anchors alternate half and full colour.
    std::vector<glm::ivec4> pieceColors;
    const auto& lines = renderer.GetGlowLines();
    // Two consecutive indices make one line piece. Writing the bound as i + 1 < size() keeps an
    // empty or odd list from being read past its end; size() - 1 would wrap around at zero.
    for (size_t i = 0; i + 1 < lines.size(); i += 2)
    {
        const glm::ivec4 c(vertices[lines[i]].color);
        // Picks the pieces of the first stretch, from (-1.5, -1, 0.5) to (0.5, -1, 0.5), where y
        // stays at -1. The second stretch climbs from y -1 to 1, so its pieces fail at one end at
        // least, and the angle lies at y 1 and above. Comparing floats exactly works because -1
        // has an exact representation.
        if (vertices[lines[i]].position.y == -1.0f && vertices[lines[i + 1]].position.y == -1.0f)
            pieceColors.push_back(c);
    }
    // Without this minimum, an empty list would pass the loop below, and a single piece would show
    // no alternation.
    ASSERT_GE(pieceColors.size(), 2u);
    for (size_t k = 0; k < pieceColors.size(); ++k)
        EXPECT_EQ(pieceColors[k], k % 2 == 0 ? c0 / 2 : c0) << k;
    // One billboard per measurement: 49 x 15 for the angle, 75 x 15 for the
    // distance.
    ASSERT_EQ(renderer.GetBillboards().size(), 2u);
    // The first two numbers are width and height, the last two their halves in integer division:
    // 49 / 2 = 24, 15 / 2 = 7, and 75 / 2 = 37 for the distance. The angle's billboard comes
    // before the distance's.
    EXPECT_EQ(renderer.GetBillboards()[0].textureParameters, glm::ivec4(49, 15, 24, 7));
    EXPECT_EQ(renderer.GetBillboards()[1].textureParameters, glm::ivec4(75, 15, 37, 7));

    // Taken as a value, so it still holds the old position when the label is compared after the
    // move.
    const glm::vec3 secondBefore = manager->GetDistanceLabels()[0]->GetSecondPosition();
    // The project moves: the labels are put where it carries them.
    ITransformation* placement = project->GetTransformation();
    placement->SetPosition(placement->GetPosition() + glm::vec3(0.3f, -0.2f, 0.1f));
    placement->SetRotation(glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0, 1, 0)));
    GeometryRenderer moved(10);
    manager->Update(&moved, project, nullptr);
    // Read after the move, so it is the matrix that should take the label's second position, which
    // is relative to the project, to its world position.
    const glm::mat4 m = placement->GetCorrectedTransform();
    const auto& label = *manager->GetDistanceLabels()[0];
    const glm::vec3 second = label.GetSecondPosition();
    const glm::vec3 world = label.m_position;
    // The user carries the label and lets go.
    const glm::vec3 carried = placement->ModelToWorld(glm::vec3(1.0f, 1.5f, -0.5f));
    // The label is set down in world space at the point that is (1, 1.5, -0.5) in the project.
    // Calling the release handler directly plays the user letting go, and the handler has to
    // convert back, since the store is expected to hold project coordinates.
    manager->GetDistanceLabels()[0]->SetModelMatrix(glm::translate(glm::mat4(1.0f), carried));
    manager->GetDistanceLabels()[0]->m_onRelease();
    ProjectIO::Project file = project->GetProjectFile();
    // The four extra arguments arrive as sys.argv[3] to [6]: matrix, second position, world
    // position, and second position before the move. glm stores matrices column by column while
    // reshape fills rows, hence the .T. Appending 1 to the position makes the matrix's translation
    // count. The stored point gets the looser tolerance of 1e-4 because it has been through the
    // transform and back.
    const std::string check = OnStore(file, R"PY(
m = np.array([float(x) for x in sys.argv[3].split(',')]).reshape(4, 4).T
second = np.array([float(x) for x in sys.argv[4].split(',')])
world = np.array([float(x) for x in sys.argv[5].split(',')])
# The label keeps its place in the project (by the last anchor, within the
# room offset of 0.012) and stands where the moved project carries it.
before = np.array([float(x) for x in sys.argv[6].split(',')])
if not np.allclose(second, before, atol=1e-6) or np.linalg.norm(second - [0.5, 1.0, 0.5]) > 0.05:
    problems.append('second %s, before the move %s' % (second, before))
if not np.allclose(world, (m @ np.append(second, 1))[:3], atol=1e-5):
    problems.append('world %s want %s' % (world, (m @ np.append(second, 1))[:3]))
v = db.get(key('measurementsLabelPos::1'))
got = struct.unpack('<3f', v) if v else None
if got is None or not np.allclose(got, (1.0, 1.5, -0.5), atol=1e-4):
    problems.append('stored %s' % (got,))
)PY",
                                        {Numbers(glm::value_ptr(m), 16), Numbers(&second.x, 3), Numbers(&world.x, 3),
                                         Numbers(&secondBefore.x, 3)});
    EXPECT_EQ(check, "ok");
}

TEST_F(MeasuringScene, ScaleBarKeepsItsPoseRelativeToAMovedProject)
{
    TestVoxelProject* project = Open("measurebar");
    ASSERT_TRUE(project->IsOpen());
    MeasuringToolManager* manager = project->GetMeasuringToolManager();
    ConfigManager::SetBoolVariable("scaleBar", true);
    // Done after the variable is switched on and before the first Update, so the pose captured
    // below starts from the reset state.
    manager->ResetScaleBar();
    const auto bar = manager->GetScaleBar();
    ASSERT_TRUE(manager->GetScaleBarTexture());
    ITransformation* placement = project->GetTransformation();
    GeometryRenderer renderer(10);
    manager->Update(&renderer, project, nullptr);
    // Its three axes as tubes, its text as a billboard.
    EXPECT_EQ(renderer.GetTubeCylinders().size(), 6u);
    // Two measurement labels plus the bar's own text make three. The six tube entries above are
    // two for each of the three axes.
    EXPECT_EQ(renderer.GetBillboards().size(), 3u);
    const glm::mat4 before = bar->GetModelMatrix();
    // The pose relative to the project, captured once before the move. The script uses this same
    // matrix for both placements, so the bar must satisfy before = m1 * second and after = m2 *
    // second.
    const glm::mat4 second = bar->GetSecondModelMatrix();
    const glm::mat4 m1 = placement->GetCorrectedTransform();
    placement->SetPosition(placement->GetPosition() + glm::vec3(-0.2f, 0.1f, 0.4f));
    // A turn about a slanted axis together with a shift makes the order of the matrix product
    // matter: second * m2 would not give the expected pose.
    placement->SetRotation(glm::rotate(glm::mat4(1.0f), 1.1f, glm::normalize(glm::vec3(1, 2, 0))));
    GeometryRenderer moved(10);
    manager->Update(&moved, project, nullptr);
    const glm::mat4 m2 = placement->GetCorrectedTransform();
    const glm::mat4 after = bar->GetModelMatrix();
    const OrvTest::ProcessResult r = OrvTest::RunPython(R"PY(
import sys
import numpy as np
def mat(t):
    return np.array([float(x) for x in t.split(',')]).reshape(4, 4).T
before, second, m1, m2, after = (mat(a) for a in sys.argv[1:6])
problems = []
if not np.allclose(m1 @ second, before, atol=1e-5):
    problems.append('placed: %s vs %s' % (m1 @ second, before))
if not np.allclose(m2 @ second, after, atol=1e-5):
    problems.append('followed: %s vs %s' % (m2 @ second, after))
print('\n'.join(problems) or 'ok')
)PY",
                                                        {Numbers(glm::value_ptr(before), 16),
                                                         Numbers(glm::value_ptr(second), 16),
                                                         Numbers(glm::value_ptr(m1), 16),
                                                         Numbers(glm::value_ptr(m2), 16),
                                                         Numbers(glm::value_ptr(after), 16)});
    // Here the newline from Python's print is part of the output, unlike the plain "ok" that
    // OnStore returns.
    EXPECT_EQ(r.output, "ok\n");
    // Hidden by the variable.
    ConfigManager::SetBoolVariable("scaleBar", false);
    GeometryRenderer hidden(10);
    manager->Update(&hidden, project, nullptr);
    EXPECT_TRUE(hidden.GetTubeCylinders().empty());
}

// A user's round trip: `orvane annotations` exports an experiment's
// measurements as JSON and CSV (python reads them), imports the JSON into
// another project and exports it again to the same file bytes; a refused
// file leaves the store as it was.
TEST(MeasurementCommand, AnnotationsExportAndImportRoundTrip)
{
    // Only the first project receives records below, so whatever the second one exports must have
    // come from the import.
    const std::string a = WriteSmallProjectFile("measurecmd-a", 1);
    const std::string b = WriteSmallProjectFile("measurecmd-b", 1);
    {
        ProjectIO::Project file = ProjectIO::OpenProject(a);
        ASSERT_EQ(OnStore(file, k_records), "ok");
        // Closed before the commands run, because they open the same file from another process.
        file.Close();
    }
    const std::string dir = OrvTest::MakeScratchDir("measurecmd-files");
    // The arguments are pasted into a shell line as they are, so callers quote each path with q.
    // Error text is merged into the output for the failure messages, and the empty standard input
    // keeps a command from waiting for keys.
    const auto orvane = [](const std::string& args) {
        return OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " annotations " + args + " 2>&1 </dev/null");
    };
    const auto q = [](const std::string& s) { return OrvTest::ShellQuote(s); };
    OrvTest::ProcessResult r = orvane(q(a) + " export measurements " + q(dir + "/a.json"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = orvane(q(a) + " export measurements " + q(dir + "/a.csv"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = orvane(q(b) + " import measurements " + q(dir + "/a.json"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The distance and the angle are counted together, which gives 2.
    EXPECT_NE(r.output.find("2 measurements"), std::string::npos) << r.output;
    r = orvane(q(b) + " export measurements " + q(dir + "/b.json"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Equal bytes require that the coordinates survive the trip through JSON unchanged and that
    // nothing in the export depends on which project it came from.
    EXPECT_EQ(OrvTest::ReadFile(dir + "/a.json"), OrvTest::ReadFile(dir + "/b.json"));
    // The expected length is 2 along x plus 2 along y, so 4. The angle has its corner at (1, 1, 1)
    // with legs to (1.5, 1, 1) and (1, 1.5, 1), so 90 degrees. In the CSV, row 0 is skipped and
    // the first nine columns of row 1 are the three anchors in order.
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"PY(
import sys, json, csv
import numpy as np
doc = json.load(open(sys.argv[1] + '/a.json'))
rows = list(csv.reader(open(sys.argv[1] + '/a.csv', newline='')))
pts = [[a['x'], a['y'], a['z']] for a in doc['measurements'][0]['anchors']]
want = [(-1.5, -1.0, 0.5), (0.5, -1.0, 0.5), (0.5, 1.0, 0.5)]
ok = np.allclose(pts, want) and np.allclose([float(x) for x in rows[1][:9]], np.ravel(want))
ok = ok and abs(doc['measurements'][0]['length'] - 4.0) < 1e-5 and abs(doc['angles'][0]['angle'] - 90) < 1e-3
print('ok' if ok else (pts, rows, doc))
)PY",
                                                            {dir});
    EXPECT_EQ(check.output, "ok\n");
    // A refused file: status 1, the store unchanged.
    OrvTest::WriteFile(dir + "/bad.json", "{\"measurements\": 3}");
    // The file is well-formed JSON, but "measurements" is a number where a list belongs, so the
    // refusal concerns the content and not the syntax.
    r = orvane(q(b) + " import measurements " + q(dir + "/bad.json"));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    r = orvane(q(b) + " export measurements " + q(dir + "/c.json"));
    EXPECT_EQ(OrvTest::ReadFile(dir + "/c.json"), OrvTest::ReadFile(dir + "/a.json"));
    // An output name ending in neither .json nor .csv gives status 2, distinct from the 1 of a
    // refused import.
    EXPECT_EQ(orvane(q(b) + " export measurements " + q(dir + "/x.txt")).exitCode, 2);
}

// What a user sees: `orvane render --view front --frames N` of a project
// with a stored measurement of three anchors. The first two show at numpy's
// projection in the measurement's colour, every pixel the measurement
// changes lies near its lines, its label shows by the last anchor, and the
// 3-D scale bar is not in the picture although "scaleBar" is on.
TEST(MeasurementRender, MeasurementShowsWhereNumpyProjectsItAndNoBar)
{
    const std::string path = WriteSmallProjectFile("measurerender", 1);
    const auto render = [&](const std::string& png) {
        return OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " render " + OrvTest::ShellQuote(path) +
                                   " -o " + OrvTest::ShellQuote(png) +
                                   " --size 960x720 --view front --frames 8 2>&1 </dev/null");
    };
    // Runs the program once before the settings script, which opens config.xml and fails if it is
    // not there.
    ASSERT_EQ(OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " --version 2>&1").exitCode, 0);
    // Each pattern keeps the text up to the opening quote of the value and replaces what follows
    // up to the closing one. Every setting must be found exactly once; otherwise the assertion
    // stops the script before the file is written.
    const OrvTest::ProcessResult settings = OrvTest::RunPython(R"(
import os, re
path = os.path.join(os.environ['XDG_DATA_HOME'], 'Orvane', 'config.xml')
text = open(path).read()
text, a = re.subn(r'(<int name="skyboxID" value=")[^"]*', r'\g<1>-1', text)
text, b = re.subn(r'(<bool name="scaleBar" value=")[^"]*', r'\g<1>True', text)
# The box fades with the time a run takes: without it both pictures hold the
# same background.
text, c = re.subn(r'(<bool name="showBoundingBox" value=")[^"]*', r'\g<1>False', text)
assert a == 1 and b == 1 and c == 1, path
open(path, 'w').write(text)
)");
    ASSERT_EQ(settings.exitCode, 0) << settings.output;
    const std::string dir = OrvTest::MakeScratchDir("measurerender-shots");
    // Rendered before the records are stored. Both pictures come from the same file and settings,
    // so their difference is what the measurement draws.
    const OrvTest::ProcessResult plain = render(dir + "/plain.png");
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    {
        ProjectIO::Project file = ProjectIO::OpenProject(path);
        // All three anchors have y 0 and so lie at the same distance from the front camera. The
        // third is set off in both x and z, which makes the path bend.
        ASSERT_EQ(OnStore(file, R"PY(
db.put(key('numberOfMeasurements'), struct.pack('<i', 1))
for j, p in enumerate([(-1.5, 0, -1.2), (0.3, 0, -1.2), (1.5, 0, 1.2)], 1):
    db.put(key('distanceMeasurements::1::%d' % j), struct.pack('<5f', *p, 0, 0))
)PY"),
                  "ok");
        file.Close();
    }
    const OrvTest::ProcessResult shot = render(dir + "/measured.png");
    ASSERT_EQ(shot.exitCode, 0) << shot.output;
    // For 960x720 the focal factor is 5 / (0.5 * 1.05) = 9.52. Anchor (-1.5, 0, -1.2) divided by 4
    // is (-0.375, 0, -0.3), so it lands near x = 480 - 234 = 246 and y = 360 + 187 = 547. A
    // channel must differ by more than 30 to count as changed. Changed pixels may lie up to 6
    // pixels from a segment, or within 135 of the last anchor, where the label stands; for that
    // reason the colour is tested at the first two anchors alone.
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"PY(
import sys, os, re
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
anchors = [project(p) for p in [(-1.5, 0, -1.2), (0.3, 0, -1.2), (1.5, 0, 1.2)]]
colour = np.array([int(v) for v in sys.argv[3].split(',')])
changed = np.abs(shot - plain).max(axis=2) > 30
rows, cols = np.nonzero(changed)
pixels = np.stack([cols + 0.5, rows + 0.5], axis=1)
problems = []
off = np.full(len(pixels), np.inf)
for a, b in zip(anchors, anchors[1:]):
    ab = b - a
    t = np.clip(((pixels - a) @ ab) / (ab @ ab), 0, 1)
    off = np.minimum(off, np.linalg.norm(pixels - (a + t[:, None] * ab), axis=1))
b = anchors[-1]
near_label = np.linalg.norm(pixels - b, axis=1) < 135
# The brightest pixel within a pixel of each free anchor has the colour's
# hue: its strongest channel leads the others clearly.
lead = int(np.argmax(colour))
for i, a in enumerate(anchors[:2]):
    x, y = int(a[0]), int(a[1])
    window = shot[y - 1:y + 2, x - 1:x + 2].reshape(-1, 3)
    best = window[np.argmax(window.sum(axis=1))]
    others = np.delete(best, lead)
    if best[lead] < 200 or (best[lead] - others).min() < 80:
        problems.append('anchor %d at %s shows %s' % (i + 1, a.round(1).tolist(), best.tolist()))
if len(pixels) < 3:
    problems.append('only %d changed pixels' % len(pixels))
far = int(((off > 6) & ~near_label).sum())
if far:
    problems.append('%d changed pixels far from the measurement' % far)
# The label's billboard stands by the last anchor.
if int(near_label.sum()) < 20:
    problems.append('only %d changed pixels by the last anchor' % int(near_label.sum()))
text = open(os.path.join(os.environ['XDG_DATA_HOME'], 'Orvane', 'config.xml')).read()
if not re.search(r'<bool name="scaleBar" value="True"', text):
    problems.append('the user\'s scaleBar setting changed')
print('\n'.join(problems) if problems else 'ok %d pixels' % len(pixels))
)PY",
                                                            {dir + "/plain.png", dir + "/measured.png", Colour(0)});
    // Only the prefix is compared because the pixel count after it varies. Empty output fails the
    // comparison without throwing, as substr accepts position 0 of an empty string.
    EXPECT_EQ(check.output.substr(0, 3), "ok ") << check.output;
}
