// Point traces in a real LevelDB store: what we write is read back by plyvel
// and struct after the store is closed, legacy records that python writes
// are migrated, the position queries follow the tables of frames 2 and 8,
// and the CSV and JSON files round-trip through python's csv and json with
// numpy's coordinate conversion.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/oniontrackingmanager/trackfixture.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "misc/stringconversions.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projectfileio/metadata/storefixture.h"

using ProjectIO::CoordinateFrame;
using ProjectIO::DBAccessor;
using Trace = PointTraceManager::Trace;

using namespace TrackTest;

// Python and the manager take turns on one folder: python seeds records, the manager loads and
// edits them, then python reads the result. Each side closes the store before the other opens it,
// because LevelDB lets only one process hold a database at a time.
TEST(TraceStore, PythonReadsEditedTracesMigratesLegacyAndDemoModeLeavesTheStore)
{
    DBAccessor db = VoxelStore("trace-layout");
    const std::string dir = WStringToUtf8(db.GetPath());
    db.Close();
    // Each seed takes a different path through loading: a legacy key, two names that are no trace
    // colour, and a record cut short. The whole Blue record would be 28 bytes; its first 15 hold
    // the name length, the name, the point count and 3 of the frame's 4 bytes, so reading fails
    // inside the first point.
    ASSERT_EQ(Python(R"PY(
db = plyvel.DB(sys.argv[1])
db.put(b'default::traces::old', trace('Cyan', {4: (1, 1, 4)}))        # memory units
db.put(b'default::tracking::Eraser', trace('Eraser', {0: (0, 0, 0)}))
db.put(b'default::tracking::Pink', trace('Pink', {0: (0, 0, 0)}))
db.put(b'default::tracking::Blue', trace('Blue', {1: (1, 1, 1)})[:15])   # cut
db.close()
print('ok')
)PY",
                     {dir}),
              "ok\n");
    db = StoreTest::OpenStore(dir, false);
    {
        OrvTest::LogCapture log;
        PointTraceManager manager;
        EXPECT_NO_THROW(manager.InjectDB(db));
        // Eraser and Pink make up the count of 2, and the cut Blue record gives the read error.
        // None of them stops the load, and the names python lists at the end show that all three
        // records stay in the store.
        EXPECT_NE(log.Text().find("2 stored traces without a trace colour"), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find("IO Error. Failed on Read"), std::string::npos) << log.Text();
        ASSERT_EQ(manager.GetTraces().size(), 7u);
        // Legacy points are already in memory units, so they load unchanged. Migration writes them
        // under the new key divided by the voxel size: (1, 1, 4) / (0.5, 0.5, 2) is the (2, 2, 2)
        // python expects for Cyan.
        EXPECT_EQ(manager.GetTraces()[4].pointMap, (Trace::PointMap{{4, glm::vec3(1, 1, 4)}}));
        manager.InsertPoint(0, 3, glm::vec3(1.0f, -2.0f, 4.0f));
        manager.InsertPoint(0, 1, glm::vec3(0.5f, 0.5f, 0.5f));
        // A frame holds one point per trace, so this overwrites the earlier frame 3. Python finds
        // (2, -2, 4) / (0.5, 0.5, 2) = (4, -4, 2).
        manager.InsertPoint(0, 3, glm::vec3(2.0f, -2.0f, 4.0f)); // replaces
        // The largest 32-bit frame number must be accepted as a key like any other.
        manager.InsertPoint(6, 0xFFFFFFFFu, glm::vec3(0.0f));
        manager.ErasePoint(6, 0xFFFFFFFFu); // an empty trace is stored
        manager.ErasePoint(3, 9);           // nothing there: stored all the same
        // Trace ids run from 0 to 6. Others must be ignored without a crash and without a new
        // record in the store.
        for (int id : {7, -1, 100})
        {
            manager.InsertPoint(id, 0, glm::vec3(1.0f));
            manager.ErasePoint(id, 0);
        }
        // In demo mode edits reach memory but not the store: Orange has its point here yet no
        // record later, and Red's stored record keeps frame 1. The flag is set through a static
        // call and outlives this manager, so it is switched back before any check that could end
        // the test early.
        ConfigManager::SetBoolVariable("demoMode", true);
        manager.InsertPoint(1, 0, glm::vec3(5.0f));
        manager.ErasePoint(0, 1);
        ConfigManager::SetBoolVariable("demoMode", false);
        EXPECT_EQ(manager.GetTraces()[1].pointMap.size(), 1u);
        // Clearing empties the traces in memory only; the script below still finds the stored
        // points of Red and Cyan.
        manager.ClearAllTrace();
        for (const Trace& trace : manager.GetTraces())
            EXPECT_TRUE(trace.pointMap.empty());
        db.Close();
    }
    // Only edited or migrated traces are written, so Orange and Yellow have no record, while
    // Violet and Green have records with zero points. Blue, Eraser and Pink are the seeds left
    // from the start.
    EXPECT_EQ(Python(R"PY(
kv = load(sys.argv[1])
got = {k[len(b'default::tracking::'):]: v for k, v in kv.items() if k.startswith(b'default::tracking::')}
expect('names', sorted(got), [b'Blue', b'Cyan', b'Eraser', b'Green', b'Pink', b'Red', b'Violet'])
expect('Red', got.get(b'Red'), trace('Red', {1: (1, 1, 0.25), 3: (4, -4, 2)}))
expect('Violet', got.get(b'Violet'), trace('Violet', {}))
expect('Green', got.get(b'Green'), trace('Green', {}))
expect('Cyan', got.get(b'Cyan'), trace('Cyan', {4: (2, 2, 2)}))
expect('no Orange', b'Orange' in got, False)
expect('legacy gone', [k for k in kv if b'::traces::' in k], [])
verdict()
)PY",
                     {dir}),
              "ok\n");
}

// No store is injected, so the queries run on memory alone. One trace with points at frames 2 and
// 8 gives every query a frame before, on, between and after its points.
TEST(TraceQueries, PositionsAndBoundsBetweenFramesTwoAndEight)
{
    PointTraceManager manager;
    const glm::vec3 a(1.0f, 2.0f, 3.0f), b(7.0f, -4.0f, 9.0f);
    manager.InsertPoint(2, 2, a);
    manager.InsertPoint(2, 8, b);
    struct Case
    {
        uint32_t frame;
        bool onPoint;
        glm::vec3 position;
    };
    // Between two points the position is linear in the frame number and onPoint is false. Frame 5
    // is halfway, (4, -1, 6), and frame 3 is one sixth of the way, (2, 1, 4). Before the first or
    // after the last point the nearest end is returned with onPoint true.
    const Case at[] = {{5, false, (a + b) * 0.5f}, {2, true, a}, {0, true, a}, {10, true, b}, {8, true, b},
                       {3, false, a + (b - a) / 6.0f}};
    for (const Case& c : at)
    {
        const PointTraceManager::FramePosition p = manager.GetPositionAtFrame(2, c.frame);
        EXPECT_EQ(p.onPoint, c.onPoint) << c.frame;
        // The interpolated positions need a tolerance. The two bound queries below hand back
        // stored points, so those are compared exactly.
        EXPECT_NEAR(glm::distance(p.position, c.position), 0.0f, 1e-6f) << c.frame;
    }
    // The lower bound is the last point strictly before the frame, so frame 8 gives a and not b.
    // On the first point itself there is none: onPoint is false and the position zero. A frame
    // ahead of all points, such as 1, still gives the first point.
    const Case lower[] = {{5, true, a}, {8, true, a}, {2, false, glm::vec3(0.0f)}, {1, true, a}, {9, true, b}};
    for (const Case& c : lower)
    {
        const PointTraceManager::FramePosition p = manager.GetPositionLowerBoundAtFrame(2, c.frame);
        EXPECT_EQ(p.onPoint, c.onPoint) << c.frame;
        EXPECT_EQ(p.position, c.position) << c.frame;
    }
    // The upper bound is strictly after the frame: on the last point, 8, there is none, while 0
    // gives the first point.
    const Case upper[] = {{5, true, b}, {8, false, glm::vec3(0.0f)}, {0, true, a}};
    for (const Case& c : upper)
    {
        const PointTraceManager::FramePosition p = manager.GetPositionUpperBoundAtFrame(2, c.frame);
        EXPECT_EQ(p.onPoint, c.onPoint) << c.frame;
        EXPECT_EQ(p.position, c.position) << c.frame;
    }
    // Ids -1 and 7 lie outside the traces and 0 is a trace without points; all three answer with
    // onPoint false.
    for (int id : {-1, 0, 7})
    {
        EXPECT_FALSE(manager.GetPositionAtFrame(id, 5).onPoint) << id;
        EXPECT_FALSE(manager.GetPositionLowerBoundAtFrame(id, 5).onPoint) << id;
        EXPECT_FALSE(manager.GetPositionUpperBoundAtFrame(id, 5).onPoint) << id;
    }
}

TEST(TraceQueries, NearestPointTiesGoToTheFirstColourAndFrame)
{
    PointTraceManager manager;
    // With no points at all the result is marked by frame -1 and colour id 7, one past the last
    // trace colour.
    const PointTraceManager::NearestPoint none = manager.GetNearestPoint(glm::vec3(1.0f));
    EXPECT_EQ(none.frame, -1);
    EXPECT_EQ(none.colorId, 7);
    EXPECT_EQ(none.position, glm::vec3(0.0f));

    manager.InsertPoint(4, 6, glm::vec3(1.0f, 0.0f, 0.0f));
    manager.InsertPoint(1, 9, glm::vec3(-1.0f, 0.0f, 0.0f)); // as near, earlier colour
    manager.InsertPoint(1, 3, glm::vec3(0.0f, 1.0f, 0.0f));  // as near, earlier frame
    manager.InsertPoint(0, 1, glm::vec3(5.0f));
    // Three points lie at distance 1 from the origin. The winner was inserted last of the three,
    // so the order of insertion does not matter: the lowest colour id wins, then the lowest frame.
    const PointTraceManager::NearestPoint tie = manager.GetNearestPoint(glm::vec3(0.0f));
    EXPECT_EQ(tie.colorId, 1);
    EXPECT_EQ(tie.frame, 3);
    EXPECT_EQ(tie.position, glm::vec3(0.0f, 1.0f, 0.0f));
    // Distance comes before colour order: colour 4 is 0.1 away here, and the nearest point of
    // colour 1 about 1.35.
    EXPECT_EQ(manager.GetNearestPoint(glm::vec3(0.9f, 0.0f, 0.0f)).colorId, 4);

    // The name lookup knows Eraser as id 7 although it has no trace, and it is case-sensitive; an
    // unknown name gives -1.
    EXPECT_EQ(PointTraceManager::GetIDNameByColor("Violet"), 6);
    EXPECT_EQ(PointTraceManager::GetIDNameByColor("Eraser"), 7);
    EXPECT_EQ(PointTraceManager::GetIDNameByColor("violet"), -1);
    EXPECT_EQ(PointTraceManager::GetColorNameByID(8), "Error");
    EXPECT_EQ(PointTraceManager::GetColorByID(6), glm::ivec3(139, 0, 139));
    EXPECT_EQ(PointTraceManager::GetColorByID(7), glm::ivec3(0));
    EXPECT_EQ(manager.GetDefaultPointRadius(), 0.001f);
}

TEST(TraceFiles, ExportsReadByPythonInEveryConvention)
{
    PointTraceManager manager;
    const std::string dir = OrvTest::MakeScratchDir("trace-out");
    // Without points: seven names with empty lists, and a header alone.
    ASSERT_TRUE(manager.DumpJSON(dir + "/empty.json", Frame(CoordinateFrame::Center, CoordinateFrame::Voxels)));
    ASSERT_TRUE(manager.DumpCSV(dir + "/empty.csv", Frame(CoordinateFrame::Center, CoordinateFrame::Voxels)));
    EXPECT_EQ(Python(R"PY(
doc = json.load(open(sys.argv[1]))
expect('empty json', doc, {'traceList': {n: [] for n in names}})
expect('empty csv', list(csv.reader(open(sys.argv[2], newline=''))), [['series', 'frame', 'x', 'y', 'z']])
verdict()
)PY",
                     {dir + "/empty.json", dir + "/empty.csv"}),
              "ok\n");

    // Red's points go in with frame 7 before frame 2, but both files must list them by frame.
    // Violet's frame is above the signed 32-bit range, so a signed conversion on export would
    // show.
    manager.InsertPoint(0, 7, glm::vec3(1.25f, -2.0f, 4.0f));
    manager.InsertPoint(0, 2, glm::vec3(-3.5f, 0.75f, -8.0f));
    manager.InsertPoint(6, 4000000000u, glm::vec3(0.1f, 0.2f, 0.3f));
    const std::pair<CoordinateFrame::Origin, CoordinateFrame::Units> conventions[] = {
        {CoordinateFrame::Center, CoordinateFrame::PhysicalUnits},
        {CoordinateFrame::Center, CoordinateFrame::Voxels},
        {CoordinateFrame::BottomLeft, CoordinateFrame::PhysicalUnits},
        {CoordinateFrame::BottomLeft, CoordinateFrame::Voxels}};
    for (const auto& c : conventions)
    {
        ASSERT_TRUE(manager.DumpCSV(dir + "/t.csv", Frame(c.first, c.second)));
        ASSERT_TRUE(manager.DumpJSON(dir + "/t.json", Frame(c.first, c.second)));
        // The script works out the expected numbers itself. For Red's frame 2, (-3.5, 0.75, -8),
        // the bottom-left origin in physical units adds half the volume, (16, 10, 9), giving
        // (12.5, 10.75, 1); in voxels it is (-7, 1.5, -4) + (32, 20, 4.5) = (25, 21.5, 0.5). The
        // enums are passed as numbers, and the script relies on Center and Voxels both being 0.
        EXPECT_EQ(Python(R"PY(
corner, voxels = int(sys.argv[3]), int(sys.argv[4]) == 0
def conv(p):
    q = np.array(p, np.float64) / vs if voxels else np.array(p, np.float64)
    return q + (dims / 2 if voxels else dims / 2 * vs) if corner else q
want = [('Red', 2, (-3.5, 0.75, -8)), ('Red', 7, (1.25, -2, 4)), ('Violet', 4000000000, (0.1, 0.2, 0.3))]
rows = list(csv.reader(open(sys.argv[1], newline='')))
expect('header', rows[0], ['series', 'frame', 'x', 'y', 'z'])
expect('rows', len(rows) - 1, len(want))
for row, (name, f, p) in zip(rows[1:], want):
    expect('name', row[0], name); expect('frame', int(row[1]), f)
    if not np.allclose([float(v) for v in row[2:]], conv(p), atol=1e-5):
        problems.append('csv %r, numpy %r' % (row, conv(p)))
doc = json.load(open(sys.argv[2]))['traceList']
expect('members', sorted(doc), sorted(names))
got = [(n, pt['frame'], (pt['x'], pt['y'], pt['z'])) for n in names for pt in doc[n]]
expect('json points', len(got), len(want))
for (n, f, p), (wn, wf, wp) in zip(got, want):
    expect('json name', n, wn); expect('json frame', f, wf)
    if not np.allclose(p, conv(wp), atol=1e-5):
        problems.append('json %r, numpy %r' % (p, conv(wp)))
verdict()
)PY",
                         {dir + "/t.csv", dir + "/t.json", std::to_string(c.first), std::to_string(c.second)}),
                  "ok\n")
            << c.first << c.second;
    }
    // A file that cannot be created is reported.
    const CoordinateFrame frame = Frame(CoordinateFrame::Center, CoordinateFrame::Voxels);
    EXPECT_FALSE(manager.DumpCSV(dir + "/no/such/folder/t.csv", frame));
    EXPECT_FALSE(manager.DumpJSON(dir + "/no/such/folder/t.json", frame));
}

// An import either replaces all stored traces or changes nothing. The failing files come first and
// are compared with one snapshot; the good CSV, the good JSON and the header-only CSV then run in
// turn, each starting from what the previous import stored.
TEST(TraceFiles, ImportsReplaceWholeOrLeaveTheStoreAsItWas)
{
    DBAccessor db = VoxelStore("trace-in");
    PointTraceManager manager;
    manager.InjectDB(db);
    manager.InsertPoint(3, 1, glm::vec3(1.0f));
    manager.InsertPoint(4, 2, glm::vec3(2.0f));
    const std::string dir = OrvTest::MakeScratchDir("trace-files");
    const CoordinateFrame frame = Frame(CoordinateFrame::BottomLeft, CoordinateFrame::PhysicalUnits);
    const StoreTest::Entries before = StoreTest::RawEntries(db);

    // The first Red row is valid and only the second fails, so an import that wrote rows while
    // parsing would change the store and break the comparison with the snapshot. The next file
    // does the same with a frame number too large to convert.
    OrvTest::WriteFile(dir + "/bad.csv", "series,frame,x,y,z\nRed,1,1,2,3\nRed,2,1,y,3\n");
    EXPECT_THROW(PointTraceManager::IngestCSV(db, dir + "/bad.csv", frame), std::invalid_argument);
    OrvTest::WriteFile(dir + "/range.csv", "Red,1,1,2,3\nRed,99999999999,1,2,3\n");
    EXPECT_THROW(PointTraceManager::IngestCSV(db, dir + "/range.csv", frame), std::out_of_range);
    OrvTest::WriteFile(dir + "/bad.json", R"({"traceList": {"Red": [{"frame": 1, "x": "left"}]}})");
    EXPECT_THROW(manager.IngestJSON(dir + "/bad.json", frame), Json::Exception);
    OrvTest::WriteFile(dir + "/broken.json", R"({"traceList": {"Red": [)");
    {
        // Text that is not valid JSON is logged and returns false, whereas well-formed JSON with a
        // value of the wrong type, as above, throws.
        OrvTest::LogCapture log;
        EXPECT_FALSE(manager.IngestJSON(dir + "/broken.json", frame));
        EXPECT_NE(log.Text().find("Error parsing json file"), std::string::npos) << log.Text();
    }
    EXPECT_FALSE(PointTraceManager::IngestCSV(db, dir + "/absent.csv", frame));
    EXPECT_EQ(StoreTest::RawEntries(db), before);

    // Python's files: a CSV without a header keeps its first point; names
    // without a trace are skipped with one log line.
    ASSERT_EQ(Python(R"PY(
with open(sys.argv[1], 'w', newline='') as f:
    w = csv.writer(f)
    w.writerow(['Green', 5, 32, 20, 9])
    w.writerow(['Eraser', 1, 0, 0, 0])
    w.writerow(['Pink', 1, 0, 0, 0])
    w.writerow(['Green', 1, 0.5, 0, 18])
doc = {'traceList': {'Blue': [{'frame': 3, 'x': 16, 'y': 10, 'z': 4.5}, {'frame': 0, 'x': 0, 'y': 0}],
                     'Yellow': {'a': {'frame': 9, 'x': 32, 'y': 20, 'z': 9}}, 'Gold': []}}
open(sys.argv[2], 'w').write('// traces\n' + json.dumps(doc))
print('ok')
)PY",
                     {dir + "/good.csv", dir + "/good.json"}),
              "ok\n");
    const std::string folder = WStringToUtf8(db.GetPath());
    {
        OrvTest::LogCapture log;
        ASSERT_TRUE(PointTraceManager::IngestCSV(db, dir + "/good.csv", frame));
        // Eraser is a known name but not a trace, so its line is skipped and counted along with
        // Pink's.
        EXPECT_NE(log.Text().find("2 lines of a trace CSV name no trace colour"), std::string::npos) << log.Text();
    }
    db.Close();
    // A store that cannot take the write: reported.
    EXPECT_FALSE(PointTraceManager::IngestCSV(db, dir + "/good.csv", frame));
    EXPECT_FALSE(manager.IngestJSON(dir + "/good.json", frame));
    // A CSV import writes all seven names, those missing from the file as empty traces, so Cyan's
    // old point is gone. Stored values are voxels from the centre: (32, 20, 9) / (0.5, 0.5, 2) -
    // (32, 20, 4.5) = (32, 20, 0).
    EXPECT_EQ(Python(R"PY(
kv = load(sys.argv[1])
got = {k[len(b'default::tracking::'):]: v for k, v in kv.items() if k.startswith(b'default::tracking::')}
def store(p):
    return tuple(float(v) for v in np.array(p) / vs - dims / 2)
expect('names', sorted(got), sorted(n.encode() for n in names))
expect('Green', got.get(b'Green'), trace('Green', {5: store((32, 20, 9)), 1: store((0.5, 0, 18))}))
for n in names:
    if n != 'Green':
        expect(n, got.get(n.encode()), trace(n, {}))
verdict()
)PY",
                     {folder}),
              "ok\n");

    db = StoreTest::OpenStore(folder, false);
    manager.InjectDB(db);
    ASSERT_TRUE(manager.IngestJSON(dir + "/good.json", frame));
    db.Close();
    // Unlike the CSV, a JSON import leaves records only for the traces named in the file, so Green
    // and the empty ones disappear. Gold is skipped, Yellow's points are read from an object as
    // well as from a list, and Blue's missing z counts as 0 before the conversion, which stores
    // (-32, -20, -4.5).
    EXPECT_EQ(Python(R"PY(
kv = load(sys.argv[1])
got = {k[len(b'default::tracking::'):]: v for k, v in kv.items() if k.startswith(b'default::tracking::')}
def store(p):
    return tuple(float(v) for v in np.array(p) / vs - dims / 2)
expect('names', sorted(got), [b'Blue', b'Yellow'])
expect('Blue', got.get(b'Blue'), trace('Blue', {3: store((16, 10, 4.5)), 0: store((0, 0, 0))}))
expect('Yellow', got.get(b'Yellow'), trace('Yellow', {9: store((32, 20, 9))}))
verdict()
)PY",
                     {folder}),
              "ok\n");

    // A header alone is refused: it would wipe the stored traces for nothing.
    db = StoreTest::OpenStore(folder, false);
    const StoreTest::Entries kept = StoreTest::RawEntries(db, "default::tracking::");
    // Blue and Yellow from the JSON import must be there, otherwise the comparison below would
    // hold for an empty store too.
    ASSERT_EQ(kept.size(), 2u);
    OrvTest::WriteFile(dir + "/header.csv", "series,frame,x,y,z\n");
    EXPECT_FALSE(PointTraceManager::IngestCSV(db, dir + "/header.csv", frame));
    EXPECT_EQ(StoreTest::RawEntries(db, "default::tracking::"), kept);
    db.Close();
}
