// Measurements in a real LevelDB store with voxel size (2, 2, 4): python
// writes and reads the records with plyvel and struct; loading follows the
// numbers, moves the older layouts and drops short polylines; edits, label
// renumbering and demo mode land in the store as the layouts say; files
// round-trip through python's csv and json with numpy's conversion; the
// shared lists decode from python's bytes; the scale bar snaps as its
// table says.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/annotationfiles.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "misc/stringconversions.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projectfileio/metadata/storefixture.h"

using ProjectIO::CoordinateFrame;
using ProjectIO::DBAccessor;
using Anchor = MeasuringToolManager::Anchor;
using AngleAnchor = MeasuringToolManager::AngleAnchor;

namespace
{
const char* const k_prelude = R"PY(
import struct, sys, math, csv, json
import numpy as np
import plyvel
vs = np.array([2.0, 2.0, 4.0], np.float32)
def key(item):
    return b'default::' + item.encode()
def anchor(x, y, z, seg=0.0, tot=0.0):
    return struct.pack('<5f', x, y, z, seg, tot)
def angle10(p, r1, r2, a=0.0):
    return struct.pack('<10f', *p, *r1, *r2, a)
def count(n):
    return struct.pack('<i', n)
def deg(r1, v, r2):
    a = (np.asarray(r1, np.float32) - v); b = (np.asarray(r2, np.float32) - v)
    a = a / np.linalg.norm(a); b = b / np.linalg.norm(b)
    return float(np.arccos(np.clip(np.dot(a, b), -1, 1))) * 57.295784
def load(folder):
    db = plyvel.DB(folder, create_if_missing=False)
    kv = dict(db.iterator())
    db.close()
    return kv
problems = []
def expect(what, got, want):
    if got != want:
        problems.append('%s: got %r want %r' % (what, got, want))
def near(what, got, want, tol=1e-4):
    if got is None or not np.allclose(np.asarray(got, float), np.asarray(want, float), atol=tol, rtol=1e-5):
        problems.append('%s: got %r want %r' % (what, got, want))
def verdict():
    print('\n'.join(problems) if problems else 'ok')
)PY";

std::string Python(const std::string& script, const std::vector<std::string>& args = {})
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(std::string(k_prelude) + script, args);
    return r.exitCode == 0 ? r.output : "python failed: " + r.output;
}

// A closed store with voxel size (2, 2, 4); its folder.
std::string VoxelStoreFolder(const std::string& name)
{
    const std::string dir = OrvTest::MakeScratchDir(name) + "/store";
    DBAccessor db = StoreTest::OpenStore(dir);
    EXPECT_TRUE(ProjectIO::DBPutVec3(db, "voxelSize", glm::vec3(2.0f, 2.0f, 4.0f)));
    db.Close();
    return dir;
}

DBAccessor Reopen(const std::string& dir)
{
    return StoreTest::OpenStore(dir, false);
}

// Labels without a Core: an object scene and a fixed project placement.
class TestLinks : public MeasuringToolManager::Links
{
public:
    TestLinks(ObjectScene* scene, const glm::mat4& model) : m_scene(scene), m_model(model) {}
    MultiplayerClient* Client() override { return nullptr; }
    ObjectScene* Scene() override { return m_scene; }
    bool CurrentModelMatrix(glm::mat4& matrix) override
    {
        matrix = m_model;
        return true;
    }

private:
    ObjectScene* m_scene;
    glm::mat4 m_model;
};

void ExpectVec(const glm::vec3& got, const glm::vec3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

class DemoMode
{
public:
    DemoMode() { ConfigManager::SetBoolVariable("demoMode", true); }
    ~DemoMode() { ConfigManager::SetBoolVariable("demoMode", false); }
};
} // namespace

// Loading, as one table of what python stored: measurement 1 has anchors 1,
// 2 and 4 (so a zero anchor 3, and 4 is never read); 2 has eleven anchors;
// 3 one anchor (dropped, its label still made); 4 lives in the older layout
// and moves; the older record of measurement 9 (above the count) goes.
// Angle 1 is older and moves; angle 2 is current.
TEST(MeasurementStore, LoadingFollowsNumbersMovesOlderRecordsAndMakesLabelsOnlyWithLinks)
{
    const std::string dir = VoxelStoreFolder("measure-load");
    ASSERT_EQ(Python(R"PY(
db = plyvel.DB(sys.argv[1])
db.put(key('numberOfMeasurements'), count(4))
db.put(key('distanceMeasurements::1::1'), anchor(1, 1, 1, 99, 99))
db.put(key('distanceMeasurements::1::2'), anchor(2, 1, 1))
db.put(key('distanceMeasurements::1::4'), anchor(5, 5, 5))
for j in range(1, 12):
    db.put(key('distanceMeasurements::2::%d' % j), anchor(j, 0, 0))
db.put(key('distanceMeasurements::3::1'), anchor(7, 7, 7))
db.put(key('measurements::4::1'), anchor(2, 4, 8))        # project units
db.put(key('measurements::4::2'), anchor(4, 4, 8))
db.put(key('measurements::9::1'), anchor(1, 2, 3))
db.put(key('measurementsLabelPos::2'), struct.pack('<3f', 1, 2, 3))
db.put(key('numberOfAngles'), count(2))
db.put(key('angles::1'), angle10((0, 0, 0), (2, 0, 0), (0, 2, 0), 7))
db.put(key('angleMeasurements::2'), angle10((1, 1, 1), (2, 1, 1), (1, 1, 2), 7))
db.close()
print('ok')
)PY",
                     {dir}),
              "ok\n");

    DBAccessor db = Reopen(dir);
    {
        // Without links (the metadata layer's manager): lists, no labels.
        MeasuringToolManager bare;
        bare.InjectDB(db);
        EXPECT_TRUE(bare.GetDistanceLabels().empty());
        EXPECT_TRUE(bare.GetAngleLabels().empty());
    }
    ObjectScene scene;
    MeasuringToolManager manager;
    manager.SetLinks(std::make_unique<TestLinks>(&scene, glm::mat4(1.0f)));
    manager.InjectDB(db);

    const auto distances = manager.GetLengthMeasurements();
    ASSERT_EQ(distances.size(), 3u);
    // 1: (2,2,4), (4,2,4), zeros; lengths recomputed, the stored 99 unused.
    ASSERT_EQ(distances[0].size(), 3u);
    ExpectVec(distances[0][0].position, glm::vec3(2, 2, 4), "1.1");
    ExpectVec(distances[0][2].position, glm::vec3(0), "1.3");
    EXPECT_FLOAT_EQ(distances[0][0].totalLength, 0.0f);
    EXPECT_FLOAT_EQ(distances[0][1].segmentLength, 2.0f);
    EXPECT_NEAR(distances[0][2].totalLength, 2.0f + std::sqrt(16.0f + 4.0f + 16.0f), 1e-4f);
    ASSERT_EQ(distances[1].size(), 11u);
    for (size_t j = 0; j < 11; ++j)
        EXPECT_FLOAT_EQ(distances[1][j].position.x, 2.0f * (j + 1)) << j;
    EXPECT_FLOAT_EQ(distances[1].back().totalLength, 20.0f);
    // 4, moved: stored divided, loaded back as written.
    ExpectVec(distances[2][0].position, glm::vec3(2, 4, 8), "4.1");
    // A label per number, 3 included; 2 at its stored place, the others by
    // their last anchor plus the offset.
    ASSERT_EQ(manager.GetDistanceLabels().size(), 4u);
    ExpectVec(manager.GetDistanceLabels()[1]->GetSecondPosition(), glm::vec3(2, 4, 12), "label 2");
    ExpectVec(manager.GetDistanceLabels()[2]->GetSecondPosition(), glm::vec3(14, 14, 28 - 0.012f), "label 3");
    EXPECT_EQ(manager.GetDistanceLabels()[3]->GetId(), 4);
    EXPECT_EQ(scene.GetGroup(MeasuringToolManager::k_distanceLabelGroup).size(), 4u);

    const auto angles = manager.GetAngleMeasurements();
    ASSERT_EQ(angles.size(), 2u);
    ExpectVec(angles[0].ref1, glm::vec3(2, 0, 0), "angle 1 moved");
    EXPECT_NEAR(angles[0].angle, 90.0f, 1e-3f);
    ExpectVec(angles[1].ref2, glm::vec3(2, 2, 8), "angle 2");
    EXPECT_NEAR(angles[1].angle, 90.0f, 1e-3f);
    EXPECT_EQ(manager.GetAngleLabels().size(), 2u);
    db.Close();

    EXPECT_EQ(Python(R"PY(
kv = load(sys.argv[1])
expect('older keys left', [k for k in kv if k.startswith(b'default::measurements::') or k.startswith(b'default::angles::')], [])
expect('moved 4.1', kv.get(key('distanceMeasurements::4::1')), anchor(1, 2, 2))
expect('moved 4.2', kv.get(key('distanceMeasurements::4::2')), anchor(2, 2, 2))
expect('9 not moved', kv.get(key('distanceMeasurements::9::1')), None)
expect('moved angle', kv.get(key('angleMeasurements::1')), angle10((0, 0, 0), (1, 0, 0), (0, 1, 0), 7))
verdict()
)PY",
                     {dir}),
              "ok\n");
}

// Edits as the store layouts say, checked by python: anchors divided by the
// voxel size with their lengths as in memory, the angle computed from the
// divided points, label positions divided, counts as four bytes. Demo mode
// changes the lists only, and the next load brings the store back.
TEST(MeasurementStore, EditsWriteTheLayoutsAndDemoModeLeavesTheStore)
{
    const std::string dir = VoxelStoreFolder("measure-edit");
    DBAccessor db = Reopen(dir);
    ObjectScene scene;
    MeasuringToolManager manager;
    manager.SetLinks(std::make_unique<TestLinks>(&scene, glm::mat4(1.0f)));
    manager.InjectDB(db);
    manager.AddDistanceMeasurement({glm::vec3(2, 4, 8), glm::vec3(6, 4, 8), glm::vec3(6, 7, 8)}, {0, 4, 3});
    manager.AddDistanceMeasurementLabel(glm::vec3(6, 5.5f, 8));
    manager.AddDistanceMeasurementLabel(glm::vec3(0)); // lists match: no second label
    EXPECT_EQ(manager.GetDistanceLabels().size(), 1u);
    manager.AddAngleMeasurement(glm::vec3(2, 0, 0), glm::vec3(0, 0, 0), glm::vec3(2, 0, 2));
    manager.AddAngleMeasurementLabel(glm::vec3(1, 1, 1));
    {
        DemoMode demo;
        manager.AddDistanceMeasurement({glm::vec3(0), glm::vec3(1)}, {0, 1.7f});
        manager.RemoveLastAngleMeasurement();
        EXPECT_EQ(manager.GetLengthMeasurements().size(), 2u);
        EXPECT_TRUE(manager.GetAngleMeasurements().empty());
    }
    manager.InjectDB(db);
    EXPECT_EQ(manager.GetLengthMeasurements().size(), 1u);
    EXPECT_EQ(manager.GetAngleMeasurements().size(), 1u);
    db.Close();
    EXPECT_EQ(Python(R"PY(
kv = load(sys.argv[1])
expect('count', kv.get(key('numberOfMeasurements')), count(1))
expect('a1', kv.get(key('distanceMeasurements::1::1')), anchor(1, 2, 2, 0, 0))
expect('a3', kv.get(key('distanceMeasurements::1::3')), anchor(3, 3.5, 2, 3, 7))
expect('no 2', [k for k in kv if k.startswith(key('distanceMeasurements::2'))], [])
near('label', struct.unpack('<3f', kv[key('measurementsLabelPos::1')]), (np.array([6, 5.5, 8 - 0.012], np.float32) / vs))
expect('angles', kv.get(key('numberOfAngles')), count(1))
v = struct.unpack('<10f', kv[key('angleMeasurements::1')])
p = np.array([[0, 0, 0], [2, 0, 0], [2, 0, 2]], np.float32) / vs
near('angle points', v[:9], np.concatenate(p))
near('angle of the divided points', v[9], deg(p[1], p[0], p[2]), 1e-3)
near('angle label', struct.unpack('<3f', kv[key('angleMeasurementsLabelPos::1')]), np.array([1, 1, 1 - 0.012], np.float32) / vs)
verdict()
)PY",
                     {dir}),
              "ok\n");
}

// Deleting measurement 2 of 4, all labelled: labels 3 and 4 become 2 and 3,
// their keys are rewritten from the moved labels, key 4 goes, the anchors
// are renumbered 1 to 3. Deleting the last one renumbers nothing. The
// nearest records are cleared by every change of a list.
TEST(MeasurementStore, DeletingTheNearestRenumbersLabelsAndRewritesTheStore)
{
    const std::string dir = VoxelStoreFolder("measure-delete");
    DBAccessor db = Reopen(dir);
    ObjectScene scene;
    MeasuringToolManager manager;
    manager.SetLinks(std::make_unique<TestLinks>(&scene, glm::mat4(1.0f)));
    manager.InjectDB(db);
    for (int i = 1; i <= 4; ++i)
    {
        const glm::vec3 a(2.0f * i, 0, 0), b(2.0f * i, 2, 0);
        manager.AddDistanceMeasurement({a, b}, {0, 2});
        manager.AddDistanceMeasurementLabel(b);
    }
    // Label 3 carried elsewhere by the user and let go.
    const auto& labels = manager.GetDistanceLabels();
    ASSERT_EQ(labels.size(), 4u);
    labels[2]->SetModelMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(20, 10, 4)));
    ASSERT_TRUE(labels[2]->m_onRelease);
    labels[2]->m_onRelease();

    const MeasuringToolManager::NearestPoint* found = manager.FindNearestPoint(glm::vec3(4, 2.005f, 0), glm::mat4(1.0f), true);
    ASSERT_EQ(found->kind, 1);
    EXPECT_TRUE(manager.GetAnyNearest());
    manager.DeleteNearestMeasurement(true);
    EXPECT_EQ(manager.GetNearestPoint(true).kind, 0);
    ASSERT_EQ(manager.GetLengthMeasurements().size(), 3u);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[1]->GetId(), 2);
    EXPECT_EQ(labels[2]->GetId(), 3);
    EXPECT_EQ(scene.GetGroup(MeasuringToolManager::k_distanceLabelGroup).size(), 3u);

    // The last: its label and key go, nothing renumbered.
    manager.FindNearestPoint(glm::vec3(8, 0, 0.004f), glm::mat4(1.0f), false);
    manager.DeleteNearestMeasurement(false);
    EXPECT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[1]->GetId(), 2);
    // A point farther than 0.01 is not found; nothing is deleted.
    EXPECT_EQ(manager.FindNearestPoint(glm::vec3(2, 0, 0.02f), glm::mat4(1.0f), false)->kind, 0);
    manager.DeleteNearestMeasurement(false);
    EXPECT_EQ(manager.GetLengthMeasurements().size(), 2u);
    db.Close();
    EXPECT_EQ(Python(R"PY(
kv = load(sys.argv[1])
expect('count', kv.get(key('numberOfMeasurements')), count(2))
expect('renumbered', sorted(k for k in kv if k.startswith(key('distanceMeasurements::'))),
       [key('distanceMeasurements::%d::%d' % (i, j)) for i in (1, 2) for j in (1, 2)])
expect('2.1 was 3', kv.get(key('distanceMeasurements::2::1')), anchor(3, 0, 0))
near('label 2 is the moved label', struct.unpack('<3f', kv[key('measurementsLabelPos::2')]), np.array([20, 10, 4], np.float32) / vs)
near('label 1 kept', struct.unpack('<3f', kv[key('measurementsLabelPos::1')]), np.array([2, 2, -0.012], np.float32) / vs)
expect('labels 3 and 4 gone', [k for k in (key('measurementsLabelPos::3'), key('measurementsLabelPos::4')) if k in kv], [])
verdict()
)PY",
                     {dir}),
              "ok\n");
}

TEST(MeasurementMaths, AnglesTextsAndDashPiecesAsNumpyComputesThem)
{
    const glm::vec3 r1(1.0f, 2.0f, 3.0f), v(-0.5f, 0.25f, 2.0f), r2(4.0f, -1.0f, 0.5f);
    const std::string want = Python(R"PY(
print('%.4f' % deg((1, 2, 3), np.array([-0.5, 0.25, 2], np.float32), (4, -1, 0.5)))
)PY");
    EXPECT_NEAR(MeasuringToolManager::ComputeAngle(r1, v, r2), std::stof(want), 2e-3f) << want;
    // Parallel arms: 0, never NaN.
    const float parallel =
        MeasuringToolManager::ComputeAngle(glm::vec3(3, 3, 3), glm::vec3(1, 1, 1), glm::vec3(2, 2, 2));
    EXPECT_TRUE(std::isfinite(parallel));
    EXPECT_NEAR(parallel, 0.0f, 0.05f);
    EXPECT_EQ(MeasuringToolManager::LengthText(12.5f, "mm"), "12.50 mm");
    EXPECT_EQ(MeasuringToolManager::LengthText(12.5f, ""), "12.50 voxels");
    EXPECT_EQ(MeasuringToolManager::AngleText(45.0f), "45.00\xC2\xB0");

    // Pieces of 0.3 along a segment of length 1.3, cut where numpy cuts.
    const glm::vec3 a(0.1f, 0.2f, 0.3f), b = a + glm::vec3(0.0f, 1.3f * 0.6f, 1.3f * 0.8f);
    const auto pieces = MeasuringToolManager::DashPieces(a, b, 0.3f);
    std::string got;
    for (const auto& piece : pieces)
        got += std::to_string(glm::distance(a, piece.first)) + "," + std::to_string(glm::distance(a, piece.second)) + ";";
    EXPECT_EQ(Python(R"PY(
L = float(np.linalg.norm(np.array([0, 1.3 * 0.6, 1.3 * 0.8], np.float32)))
starts = np.arange(0, L, 0.3)
want = [(s, min(s + 0.3, L)) for s in starts]
got = [tuple(float(x) for x in p.split(',')) for p in sys.argv[1].strip(';').split(';')]
expect('piece count', len(got), len(want))
near('pieces', got, want, 1e-5)
verdict()
)PY",
                     {got}),
              "ok\n");
    // Not a positive dash length: one solid piece.
    EXPECT_EQ(MeasuringToolManager::DashPieces(a, b, 0.0f).size(), 1u);
    EXPECT_EQ(MeasuringToolManager::DashPieces(a, b, -1.0f).size(), 1u);
}

TEST(ScaleBar, SnapsToRoundNumbersOfTheBestUnit)
{
    struct Case
    {
        float barScale, worldPerUnit;
        const char* unit;
        const char* text;
        float newScale;
    };
    const Case cases[] = {
        {0.1f, 0.001f, "\xCE\xBCm", "100 \xCE\xBCm", 0.1f},
        {0.137f, 0.001f, "\xCE\xBCm", "140 \xCE\xBCm", 0.14f},
        // Display lengths 37.4, 38, 7.6, 125.6 μm.
        {0.0374f, 0.001f, "\xCE\xBCm", "35 \xCE\xBCm", 0.035f},
        {0.038f, 0.001f, "\xCE\xBCm", "40 \xCE\xBCm", 0.04f},
        {0.0076f, 0.001f, "\xCE\xBCm", "8 \xCE\xBCm", 0.008f},
        {0.1256f, 0.001f, "\xCE\xBCm", "130 \xCE\xBCm", 0.13f},
        // 4 mm of a millimetre project one world unit per millimetre.
        {4.2f, 1.0f, "mm", "4 mm", 4.0f},
        // No unit: voxels, the bar's length in project units.
        {0.5f, 0.01f, "", "50 voxels", 0.5f},
        // A metre or more: the number and a blank.
        {2.3f, 1.0f, "m", "2 ", 2.0f},
    };
    for (const Case& c : cases)
    {
        const MeasuringToolManager::ScaleBarSnap snap =
            MeasuringToolManager::SnapScaleBar(c.barScale, c.worldPerUnit, c.unit);
        EXPECT_EQ(snap.text, c.text) << c.barScale;
        EXPECT_NEAR(snap.worldScale, c.newScale, 1e-5f) << c.text;
    }
    for (const auto& x : std::vector<std::pair<float, float>>{{37.4f, 35}, {38, 40}, {7.6f, 7.6f}, {125.6f, 130}})
        EXPECT_FLOAT_EQ(MeasuringToolManager::RoundScaleBarLength(x.first), x.second) << x.first;
}

// Files: python's csv reads the export, json.loads the JSON (points and
// lengths as numpy converts them into a bottom-left voxel frame); the CSV
// import reads the six-value line, CRLF as LF, skips short pieces and
// round-trips; a failing import leaves the store's bytes as they were.
TEST(MeasurementFiles, ExportsReadByPythonImportsRoundTripAndFailuresChangeNothing)
{
    const std::string dir = VoxelStoreFolder("measure-files");
    const std::string files = OrvTest::MakeScratchDir("measure-files-out");
    CoordinateFrame frame(glm::vec3(2, 2, 4), glm::vec3(64, 40, 9));
    DBAccessor db = Reopen(dir);
    {
        MeasuringToolManager empty;
        empty.InjectDB(db);
        ASSERT_TRUE(empty.ExportCSV(files + "/empty.csv", frame));
        ASSERT_TRUE(empty.ExportJSON(files + "/empty.json", frame));
        // A folder that does not exist: not written, and said so.
        EXPECT_FALSE(empty.ExportCSV(files + "/missing/x.csv", frame));
        EXPECT_FALSE(empty.ExportJSON(files + "/missing/x.json", frame));
    }
    MeasuringToolManager manager;
    manager.InjectDB(db);
    // Lengths as the imports recompute them.
    manager.AddDistanceMeasurement({glm::vec3(2, 4, 8), glm::vec3(-6, 4, 8), glm::vec3(-6, 10, -4)},
                                   {0, 8, glm::distance(glm::vec3(-6, 4, 8), glm::vec3(-6, 10, -4))});
    manager.AddDistanceMeasurement({glm::vec3(1, 1, 1), glm::vec3(3, 1, 1)}, {0, 2});
    manager.AddAngleMeasurement(glm::vec3(2, 0, 0), glm::vec3(0, 0, 0), glm::vec3(2, 2, 0));
    ASSERT_TRUE(manager.ExportCSV(files + "/m.csv", frame));
    frame.SetOrigin(CoordinateFrame::BottomLeft);
    frame.SetUnits(CoordinateFrame::Voxels);
    ASSERT_TRUE(manager.ExportJSON(files + "/m.json", frame));
    EXPECT_EQ(Python(R"PY(
d = sys.argv[1]
expect('empty csv', open(d + '/empty.csv').read(), 'x1,y1,z1,...,xn,yn,zn\n')
expect('empty json', json.loads(open(d + '/empty.json').read()), {'measurements': None, 'angles': None})
rows = list(csv.reader(open(d + '/m.csv', newline='')))
expect('header', rows[0], ['x1', 'y1', 'z1', '...', 'xn', 'yn', 'zn'])
expect('row 1', rows[1], ['2.000000', '4.000000', '8.000000', '-6.000000', '4.000000', '8.000000', '-6.000000', '10.000000', '-4.000000', ''])
expect('rows', len(rows), 3)
doc = json.loads(open(d + '/m.json').read())
half = np.array([32, 20, 4.5], np.float32)
def bl(p):
    return np.asarray(p, np.float32) / vs + half
pts = [bl(p) for p in [(2, 4, 8), (-6, 4, 8), (-6, 10, -4)]]
got = [[a['x'], a['y'], a['z']] for a in doc['measurements'][0]['anchors']]
near('anchors', got, pts)
near('length', doc['measurements'][0]['length'], sum(np.linalg.norm(pts[i + 1] - pts[i]) for i in range(2)))
a = doc['angles'][0]
near('vertex', [a['position'][c] for c in 'xyz'], bl((0, 0, 0)))
near('angle', a['angle'], deg(bl((2, 0, 0)), bl((0, 0, 0)), bl((2, 2, 0))), 1e-3)
verdict()
)PY",
                     {files}),
              "ok\n");

    // The export read back: the same stored positions (plus nothing for the
    // empty piece after the last line end).
    const auto before = StoreTest::RawEntries(db, "default::distanceMeasurements::");
    ASSERT_TRUE(manager.IngestCSV(files + "/m.csv"));
    EXPECT_EQ(StoreTest::RawEntries(db, "default::distanceMeasurements::"), before);
    EXPECT_EQ(ProjectIO::DBGetInt(db, "numberOfMeasurements", -1), 2);

    // Six values, CRLF, a line of one point and a blank line between.
    OrvTest::WriteFile(files + "/six.csv", "x1,y1,z1,...,xn,yn,zn\r\n7,7,7\r\n\r\n1,2,3,4,5,6\r\n");
    ASSERT_TRUE(manager.IngestCSV(files + "/six.csv"));
    MeasuringToolManager loaded;
    loaded.InjectDB(db);
    ASSERT_EQ(loaded.GetLengthMeasurements().size(), 1u);
    const auto six = loaded.GetLengthMeasurements()[0];
    ExpectVec(six[1].position, glm::vec3(4, 5, 6), "six");
    EXPECT_NEAR(six[1].segmentLength, std::sqrt(27.0f), 1e-5f);
    // The angles stay; the label positions of distances go.
    EXPECT_EQ(loaded.GetAngleMeasurements().size(), 1u);
    // A file without a header keeps its first line.
    OrvTest::WriteFile(files + "/bare.csv", "0,0,0,10,0,0,\n1,1,1,1,4,5\n");
    ASSERT_TRUE(manager.IngestCSV(files + "/bare.csv"));
    MeasuringToolManager bare;
    bare.InjectDB(db);
    ASSERT_EQ(bare.GetLengthMeasurements().size(), 2u);
    EXPECT_NEAR(bare.GetLengthMeasurements()[0][1].totalLength, 10.0f, 1e-5f);

    // Failures: the store's bytes stay as they were.
    const auto whole = StoreTest::RawEntries(db);
    OrvTest::WriteFile(files + "/wrong.json", R"({"measurements": [{"anchors": [{"x": "one"}]}]})");
    OrvTest::WriteFile(files + "/bad.json", R"({"measurements": [)");
    OrvTest::WriteFile(files + "/list.json", R"({"angles": {"position": {}}})");
    for (const char* name : {"wrong.json", "bad.json", "list.json", "absent.json"})
        EXPECT_FALSE(manager.IngestJSON(files + "/" + name, frame)) << name;
    EXPECT_FALSE(manager.IngestCSV(files + "/absent.csv"));
    // A value that is no number names its line; nothing is stored.
    OrvTest::WriteFile(files + "/word.csv", "x1,y1,z1\n1,2,3,4,5,6\n1,2,three,4,5,6\n");
    try
    {
        manager.IngestCSV(files + "/word.csv");
        ADD_FAILURE() << "word.csv was taken";
    }
    catch (const AnnotationFiles::LineNumber& e)
    {
        EXPECT_EQ(e.line, 3);
    }
    EXPECT_EQ(StoreTest::RawEntries(db), whole);

    // The JSON export read back in its own frame: the same stored records;
    // a measurement of one anchor and an empty one are not stored.
    frame.SetOrigin(CoordinateFrame::Center);
    frame.SetUnits(CoordinateFrame::PhysicalUnits);
    ASSERT_TRUE(manager.IngestCSV(files + "/m.csv"));
    frame.SetOrigin(CoordinateFrame::BottomLeft);
    frame.SetUnits(CoordinateFrame::Voxels);
    const auto anchors = StoreTest::RawEntries(db, "default::distanceMeasurements::");
    const auto angles = StoreTest::RawEntries(db, "default::angleMeasurements::");
    ASSERT_TRUE(manager.IngestJSON(files + "/m.json", frame));
    const auto roundTrip = StoreTest::RawEntries(db, "default::distanceMeasurements::");
    ASSERT_EQ(roundTrip.size(), anchors.size());
    MeasuringToolManager again;
    again.InjectDB(db);
    ASSERT_EQ(again.GetLengthMeasurements().size(), 2u);
    ExpectVec(again.GetLengthMeasurements()[0][2].position, glm::vec3(-6, 10, -4), "json round trip");
    EXPECT_NEAR(again.GetAngleMeasurements()[0].angle, 45.0f, 1e-3f);
    OrvTest::WriteFile(files + "/short.json",
                       R"({"measurements": [{"anchors": [{"x": 1}]}, {"anchors": []}, {"anchors": null},
                           {"anchors": [{"x": 1}, {"y": 2}], "length": "ignored"}]})");
    ASSERT_TRUE(manager.IngestJSON(files + "/short.json", frame));
    EXPECT_EQ(ProjectIO::DBGetInt(db, "numberOfMeasurements", -1), 1);
    EXPECT_EQ(ProjectIO::DBGetInt(db, "numberOfAngles", -1), 0);
    EXPECT_EQ(StoreTest::Keys(db, "default::distanceMeasurements::").size(), 2u);
    db.Close();
}

// The shared lists from python's bytes: whole lists decode; a count beyond
// the bytes, a cut record or a number that is not finite drops the item
// with a log line, and nothing throws.
TEST(MeasurementState, SharedListsDecodeAndDamagedItemsAreDropped)
{
    const std::string out = Python(R"PY(
def angles(items, n=None):
    return struct.pack('<i', len(items) if n is None else n) + b''.join(struct.pack('<10f', *a) for a in items)
def dists(ms, n=None):
    out = struct.pack('<i', len(ms) if n is None else n)
    for m in ms:
        out += struct.pack('<i', len(m)) + b''.join(struct.pack('<5f', *a) for a in m)
    return out
good = angles([range(10), [1] * 10])
cases = [good, angles([range(10)], 1000000), angles([range(10), [float('nan')] * 10, [2] * 10]), good[:-3],
         dists([[range(5), [1] * 5], []]), dists([[range(5)]], 2000000000), dists([[range(5)], [[float('inf')] * 5], [[3] * 5]]),
         dists([[range(5), range(5)]])[:-1], struct.pack('<i', -3), b'\x01']
print('\n'.join(c.hex() for c in cases))
)PY");
    const std::vector<std::string> hex = OrvTest::SplitLines(out);
    ASSERT_EQ(hex.size(), 10u) << out;
    std::vector<std::string> bytes;
    for (const std::string& h : hex)
        bytes.push_back(OrvTest::FromHex(h));
    OrvTest::LogCapture log;
    const auto a0 = MeasuringToolManager::DecodeAngleList(bytes[0]);
    ASSERT_EQ(a0.size(), 2u);
    EXPECT_EQ(a0[0].ref2, glm::vec3(6, 7, 8));
    EXPECT_EQ(a0[0].angle, 9.0f);
    EXPECT_EQ(MeasuringToolManager::EncodeAngleList(a0), bytes[0]);
    EXPECT_EQ(MeasuringToolManager::DecodeAngleList(bytes[1]).size(), 1u);
    const auto a2 = MeasuringToolManager::DecodeAngleList(bytes[2]);
    ASSERT_EQ(a2.size(), 2u);
    EXPECT_EQ(a2[1].angle, 2.0f);
    EXPECT_EQ(MeasuringToolManager::DecodeAngleList(bytes[3]).size(), 1u);
    const auto d4 = MeasuringToolManager::DecodeDistanceList(bytes[4]);
    ASSERT_EQ(d4.size(), 2u);
    EXPECT_EQ(d4[0][1].totalLength, 1.0f);
    EXPECT_TRUE(d4[1].empty());
    EXPECT_EQ(MeasuringToolManager::EncodeDistanceList(d4), bytes[4]);
    EXPECT_EQ(MeasuringToolManager::DecodeDistanceList(bytes[5]).size(), 1u);
    const auto d6 = MeasuringToolManager::DecodeDistanceList(bytes[6]);
    ASSERT_EQ(d6.size(), 2u);
    EXPECT_EQ(d6[1][0].position.x, 3.0f);
    EXPECT_TRUE(MeasuringToolManager::DecodeDistanceList(bytes[7]).empty());
    EXPECT_TRUE(MeasuringToolManager::DecodeDistanceList(bytes[8]).empty());
    EXPECT_TRUE(MeasuringToolManager::DecodeAngleList(bytes[9]).empty());
    for (const char* said : {"cut short", "not finite", "count -3", "hold no count"})
        EXPECT_NE(log.Text().find(said), std::string::npos) << said << "\n" << log.Text();
}
