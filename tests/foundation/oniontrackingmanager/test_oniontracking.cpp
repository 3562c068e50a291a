// Onion series in a real LevelDB store: what we write is read back by
// plyvel and struct after the store is closed, stores that python writes
// load (legacy items, damaged records, ids that are no number), the hash
// equals python's SHA-256 of the series map python encodes, received maps
// apply whole or not at all, and the CSV files round-trip through python's
// csv with numpy's coordinate conversion.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/oniontrackingmanager/trackfixture.h"
#include "interactiveobject/interactiveobject.h"
#include "misc/stringconversions.h"
#include "interactiveobject/objectscene.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projectfileio/metadata/storefixture.h"

using ProjectIO::CoordinateFrame;
using ProjectIO::DBAccessor;
using Series = OnionTrackingManager::OnionPointSeries;

// Reaches two private fields of the manager so that the tests can run without drawing. The class
// must keep this exact name if the manager grants it access by name.
class OnionTrackingTestAccess
{
public:
    // Returns a reference to the live field, so it follows later changes of the manager. Copy the
    // string if you need to compare a value from before a call with one from after it.
    static const std::string& Hash(const OnionTrackingManager& m) { return m.m_seriesHash; }
    // PlacePoint puts its point at the last drawn frame. Nothing is drawn in this file, so each
    // test sets that frame first: with 3 set here, the next placed point lands at frame 3 of the
    // current series.
    static void SetLastDrawnFrame(OnionTrackingManager& m, int frame) { m.m_lastDrawnFrame = frame; }
};

using namespace TrackTest;

namespace
{
// Switches demo mode on for one scope. The destructor also runs when a failed ASSERT leaves the
// test early, so later tests don't inherit the mode. It sets false and not the earlier value, so
// nested instances would end the mode too soon.
class DemoMode
{
public:
    DemoMode() { ConfigManager::SetBoolVariable("demoMode", true); }
    ~DemoMode() { ConfigManager::SetBoolVariable("demoMode", false); }
};

// The store's folder as UTF-8, the form in which it is handed to python on the command line and to
// OpenStore when a test opens the store again.
std::string Folder(const DBAccessor& db)
{
    return WStringToUtf8(db.GetPath());
}
} // namespace

// Positions are in memory units, and a record holds them divided by the voxel size (0.5, 0.5, 2).
// The point (1, -2, 4) must therefore be stored as (2, -4, 2), and (0.5, 0.25, -6) as (1, 0.5,
// -3).
TEST(OnionStore, PythonReadsEditedSeriesInStoreUnitsAndDemoModeLeavesTheStore)
{
    DBAccessor db = VoxelStore("onion-layout");
    const std::string dir = Folder(db);
    {
        OnionTrackingManager manager;
        manager.InjectDB(db);
        ASSERT_EQ(manager.GetCurrentSeriesID(), 1);
        manager.CreatePointSeries(0, glm::vec3(1.0f, -2.0f, 4.0f), GetOnionColorValue(0)); // id 1
        OnionTrackingTestAccess::SetLastDrawnFrame(manager, 3);
        manager.PlacePoint(glm::vec3(0.5f, 0.25f, -6.0f));
        manager.CreatePointSeries(2, glm::vec3(-3.0f, 3.0f, 2.0f), GetOnionColorValue(4)); // id 2
        manager.CreatePointSeries(5, glm::vec3(7.0f, 7.0f, 7.0f), GetOnionColorValue(6));  // id 3
        // This copy of the shared pointer keeps the handle alive after its series is erased, so
        // the checks below can still look at it and pass it back in.
        const auto handle = manager.GetCurrentGrabHandle();
        manager.ChangeSeriesColor(glm::ivec3(1, 2, 3), handle);
        EXPECT_TRUE(manager.RemovePointFromSeries(5, handle)); // its last point: the series goes
        EXPECT_FALSE(handle->m_enabled);
        EXPECT_EQ(manager.GetSeriesID(handle), -1);
        EXPECT_FALSE(manager.RemovePointFromSeries(5, handle));
        // The emptied series gives its id back: 1 and 2 remain, so 3 is the next one again.
        EXPECT_EQ(manager.GetNextID(), 3);
        {
            // Under demo mode edits change the map in memory but must not reach the store. The
            // python check below proves it: series 1 is still red with its frames 0 and 3, and the
            // deleted series 2 is still there.
            DemoMode demo;
            manager.CreatePointSeries(1, glm::vec3(9.0f), GetOnionColorValue(1));
            manager.ChangeSeriesColor(GetOnionColorValue(2), manager.GetSeries().at(1).m_grabHandle);
            manager.DeleteSeries(manager.GetSeries().at(2).m_grabHandle);
            manager.DeleteAllTracks();
            EXPECT_TRUE(manager.GetSeries().empty());
        }
        // LevelDB lets one process at a time hold a store, so it has to be closed before plyvel
        // can open the folder.
        db.Close();
    }
    // The sorted key list also proves that series 3 left no record behind when its last point was
    // removed. The values compare exactly because dividing by 0.5 and 2 loses no bits.
    EXPECT_EQ(Python(R"PY(
kv = load(sys.argv[1])
got = {k: v for k, v in kv.items() if b'multiTracking' in k}
expect('keys', sorted(got), [b'default::multiTracking::1', b'default::multiTracking::2'])
expect('series 1', got.get(b'default::multiTracking::1'),
       series((240, 0, 15), {0: (2, -4, 2), 3: (1, 0.5, -3)}))
expect('series 2', got.get(b'default::multiTracking::2'), series((0, 255, 255), {2: (-6, 6, 1)}))
verdict()
)PY",
                     {dir}),
              "ok\n");
}

TEST(OnionStore, PythonWrittenStoreMigratesLegacySkipsBadRecordsAndNeverThrows)
{
    // The store goes into a subfolder that does not exist yet, because python creates it with
    // error_if_exists.
    const std::string dir = OrvTest::MakeScratchDir("onion-python") + "/store";
    // Only two of these five series may load. The key ending in abc has no numeric id, and the one
    // under other:: belongs to another directory. A record with one point takes 32 bytes: 12 for
    // the colour, 4 for the count and 16 for the point. Cut at 20, it promises a point whose
    // position is missing.
    ASSERT_EQ(Python(R"PY(
db = plyvel.DB(sys.argv[1], create_if_missing=True, error_if_exists=True)
with db.write_batch() as b:
    b.put(b'::dirs::default', struct.pack('<i', 7) + b'default')
    b.put(b'voxelSize', struct.pack('<3f', 0.5, 0.5, 2))
    b.put(b'default::onion_series::4', series((0, 0, 255), {1: (1, 1, 4)}))    # memory units
    b.put(b'default::multiTracking::1', series((255, 127, 0), {0: (2, 4, 1), 7: (0, 0, -1)}))
    b.put(b'default::multiTracking::abc', series((0, 0, 0), {0: (0, 0, 0)}))
    b.put(b'default::multiTracking::6', series((0, 0, 0), {0: (0, 0, 0)})[:20])  # cut
    b.put(b'other::multiTracking::2', series((0, 0, 0), {0: (0, 0, 0)}))
db.close()
print('ok')
)PY",
                     {dir}),
              "ok\n");
    // The capture has to exist before InjectDB, since the messages about skipped records are
    // written while the store loads.
    OrvTest::LogCapture log;
    DBAccessor db = StoreTest::OpenStore(dir, false);
    OnionTrackingManager manager;
    EXPECT_NO_THROW(manager.InjectDB(db));
    EXPECT_NE(log.Text().find("IO Error. Failed on Read"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("without a numeric id"), std::string::npos) << log.Text();
    const OnionTrackingManager::SeriesMap& series = manager.GetSeries();
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series.at(1).m_color, glm::ivec3(255, 127, 0));
    // Current records are multiplied by the voxel size on loading: (2, 4, 1) becomes (1, 2, 2) and
    // (0, 0, -1) becomes (0, 0, -2). The legacy record of series 4 is already in memory units and
    // comes through unscaled.
    EXPECT_EQ(series.at(1).m_framePositions, (std::map<int, glm::vec3>{{0, {1, 2, 2}}, {7, {0, 0, -2}}}));
    EXPECT_EQ(series.at(4).m_framePositions, (std::map<int, glm::vec3>{{1, {1, 1, 4}}}));
    for (const auto& entry : series)
    {
        // InjectDB is passed no frame, so the handles it creates stay marked dirty.
        // ReceiveSharedSeries is passed one and leaves its handles clean, as the sharing test
        // checks.
        EXPECT_TRUE(entry.second.m_isGrabHandleDirty);
        ASSERT_TRUE(entry.second.m_grabHandle);
    }
    // One handle for each loaded series: the skipped records must not leave handles in the scene
    // that no series owns.
    EXPECT_EQ(manager.GetObjectScene()->GetGroup("Default").size(), 2u);
    // With ids 1 and 4 loaded, 2 is the lowest free id, so a series created next would take it.
    EXPECT_EQ(manager.GetCurrentSeriesID(), 2);
    db.Close();
    // Migration rewrites the legacy series under the current key in store units, so (1, 1, 4)
    // becomes (2, 2, 2), and removes the old key. If the old key stayed, the series would be in
    // the store twice.
    EXPECT_EQ(Python(R"PY(
kv = load(sys.argv[1])
expect('legacy gone', [k for k in kv if b'onion_series' in k], [])
expect('migrated', kv.get(b'default::multiTracking::4'), series((0, 0, 255), {1: (2, 2, 2)}))
verdict()
)PY",
                     {dir}),
              "ok\n");
}

// The hash is python's SHA-256 of the series map python encodes; a received
// map replaces ours only when its hash differs and no hand drags, and only
// whole and finite.
TEST(OnionSharing, HashMatchesPythonAndReceivedMapsApplyWholeOrNotAtAll)
{
    OnionTrackingManager manager;
    manager.CreatePointSeries(0, glm::vec3(1.5f, -2.0f, 0.25f), GetOnionColorValue(3));
    manager.CreatePointSeries(4, glm::vec3(3.0f, 4.0f, 5.0f), glm::ivec3(7, 8, 9));
    OnionTrackingTestAccess::SetLastDrawnFrame(manager, 2);
    // Goes into series 2, the current one, at frame 2, although its point at frame 4 was made
    // first. Python encodes the points by ascending frame, so the hashes agree only if ours does
    // too.
    manager.PlacePoint(glm::vec3(-1.0f, 0.0f, 1.0f));
    manager.UpdateWorldState();
    const std::string python = Python(R"PY(
m = {1: ((0, 240, 15), {0: (1.5, -2, 0.25)}), 2: ((7, 8, 9), {2: (-1, 0, 1), 4: (3, 4, 5)})}
print(hashlib.sha256(series_map(m)).hexdigest())
)PY");
    EXPECT_EQ(OnionTrackingTestAccess::Hash(manager) + "\n", python);
    // A SHA-256 digest has 64 hex digits. Without this check an empty hash and a blank line from
    // python would also pass as equal.
    EXPECT_EQ(OrvTest::SplitLines(python).back().size(), 64u);

    // Python's map of three series; the handles go where the current frame
    // (3) finds each series' point.
    const std::string received = OrvTest::RunPython(std::string(TrackTest::k_prelude) + R"PY(
m = {2: ((1, 2, 3), {1: (1, 1, 1), 5: (5, 5, 5)}), 5: ((0, 0, 255), {4: (4, 0, 0), 9: (9, 0, 0)}),
     9: ((255, 0, 0), {3: (0, 3, 0)})}
sys.stdout.buffer.write(series_map(m))
)PY")
                                     .output;
    // Not the real digest of the bytes. The manager keeps the hash it is handed together with the
    // map, as the check after the successful call shows, so any string that differs from its own
    // will do.
    const std::string theirs(64, 'a');
    // An equal hash means the manager already has this map, so it refuses, whatever the bytes
    // contain.
    EXPECT_FALSE(manager.ReceiveSharedSeries(received, OnionTrackingTestAccess::Hash(manager), 3));
    // The second argument selects the hand. Each hand is tried alone and released again, and the
    // same call succeeds once both are free, so it was the drag that blocked it.
    manager.SetIsDragging(true, false);
    EXPECT_FALSE(manager.ReceiveSharedSeries(received, theirs, 3));
    manager.SetIsDragging(false, false);
    manager.SetIsDragging(true, true);
    EXPECT_FALSE(manager.ReceiveSharedSeries(received, theirs, 3));
    manager.SetIsDragging(false, true);
    EXPECT_EQ(manager.GetSeries().size(), 2u);

    ASSERT_TRUE(manager.ReceiveSharedSeries(received, theirs, 3));
    EXPECT_EQ(OnionTrackingTestAccess::Hash(manager), theirs);
    const OnionTrackingManager::SeriesMap& series = manager.GetSeries();
    ASSERT_EQ(series.size(), 3u);
    // At frame 3, series 2 has points at 1 and 5 and uses the earlier one. Series 5 has nothing up
    // to frame 3 and falls back to its first point, at 4. Series 9 has a point exactly at 3.
    const std::map<int, glm::vec3> handles{{2, {1, 1, 1}}, {5, {4, 0, 0}}, {9, {0, 3, 0}}};
    for (const auto& want : handles)
    {
        const Series& s = series.at(want.first);
        ASSERT_TRUE(s.m_grabHandle);
        EXPECT_EQ(s.m_grabHandle->m_position, want.second) << want.first;
        EXPECT_FALSE(s.m_isGrabHandleDirty);
    }
    // Three and not five: the handles of the two replaced series must leave the scene along with
    // them.
    EXPECT_EQ(manager.GetObjectScene()->GetGroup("Default").size(), 3u);
    EXPECT_EQ(series.at(5).m_color, glm::ivec3(0, 0, 255));

    // Broken maps: cut short, one byte too many, a count beyond the bytes, a
    // position that is not finite, a series without points.
    const std::vector<std::string> broken = {
        received.substr(0, received.size() - 3),
        received + std::string(1, '\0'),
        std::string("\xff\xff\xff\x7f", 4) + received.substr(4),
        OrvTest::RunPython(std::string(TrackTest::k_prelude) + R"PY(
sys.stdout.buffer.write(series_map({1: ((1, 1, 1), {0: (float('nan'), 0, 0)})}))
)PY")
            .output,
        OrvTest::RunPython(std::string(TrackTest::k_prelude) + R"PY(
sys.stdout.buffer.write(series_map({1: ((1, 1, 1), {})}))
)PY")
            .output,
    };
    // The third map starts with the bytes of 2147483647 in little-endian order as its series
    // count, so a reader that trusts the count would run past the end or try to reserve far too
    // much.
    for (size_t i = 0; i < broken.size(); ++i)
    {
        // A fresh capture for each map, so the message found belongs to this one and not to an
        // earlier round.
        OrvTest::LogCapture log;
        EXPECT_FALSE(manager.ReceiveSharedSeries(broken[i], std::string(64, 'b'), 3)) << i;
        EXPECT_NE(log.Text().find("dropped"), std::string::npos) << i;
        EXPECT_EQ(manager.GetSeries().size(), 3u) << i;
        // The hash must stay with the map that was kept. If a refused map left its hash behind, a
        // later whole map with that hash would be taken for one we already have.
        EXPECT_EQ(OnionTrackingTestAccess::Hash(manager), theirs) << i;
    }
    // The empty map is a whole map.
    EXPECT_TRUE(manager.ReceiveSharedSeries(std::string(4, '\0'), std::string(64, 'c'), 3));
    // Four zero bytes are a count of zero series. That clears the table and the scene, whereas a
    // series with zero points was refused above.
    EXPECT_TRUE(manager.GetSeries().empty());
    EXPECT_TRUE(manager.GetObjectScene()->GetGroup("Default").empty());
}

TEST(OnionTables, IdsColoursAndHandlesThatNoSeriesOwns)
{
    OnionTrackingManager manager;
    EXPECT_EQ(manager.GetNextID(), 1);
    EXPECT_FALSE(manager.GetCurrentGrabHandle());
    manager.PlacePoint(glm::vec3(1.0f)); // no series: nothing
    EXPECT_TRUE(manager.GetSeries().empty());
    // Each call makes a new series, as the current id is already taken by the one before. Id i + 1
    // gets its point (i, i, i) at frame i, so id 2 sits at (1, 1, 1), where the scene is searched
    // below.
    for (int i = 0; i < 4; ++i)
        manager.CreatePointSeries(i, glm::vec3(static_cast<float>(i)), GetOnionColorValue(i));
    EXPECT_EQ(manager.GetNextID(), 5);
    manager.DeleteSeries(manager.GetSeries().at(3).m_grabHandle);
    // The lowest gap is used, not the highest id plus one, which would be 5.
    EXPECT_EQ(manager.GetNextID(), 3); // ids 1, 2, 4
    manager.SetCurrentSeriesID(1);
    manager.CreatePointSeries(0, glm::vec3(0.0f), GetOnionColorValue(0)); // 1 is taken: 3
    EXPECT_EQ(manager.GetCurrentSeriesID(), 3);
    EXPECT_TRUE(manager.DoesMapContainID(3));
    manager.SetCurrentSeriesID(manager.GetSeries().at(2).m_grabHandle);
    EXPECT_EQ(manager.GetCurrentSeriesID(), 2);
    // Handles created for series are in the scene, at their points.
    const auto closest = manager.GetObjectScene()->GetClosestObject(glm::vec3(1.0f), 0.01f);
    EXPECT_EQ(closest, manager.GetSeries().at(2).m_grabHandle);

    // A handle that was never given to a series. Every call that takes a handle has to treat it as
    // not found: the current id stays 2 and the four series remain.
    const auto stranger = std::make_shared<InteractivePoint>();
    manager.SetCurrentSeriesID(stranger);
    EXPECT_EQ(manager.GetCurrentSeriesID(), 2);
    EXPECT_EQ(manager.GetSeriesID(stranger), -1);
    EXPECT_FALSE(manager.RemovePointFromSeries(0, stranger));
    manager.ChangeSeriesColor(glm::ivec3(1), stranger);
    manager.DeleteSeries(stranger);
    manager.DeleteSeries(nullptr);
    EXPECT_EQ(manager.GetSeries().size(), 4u);

    struct Case
    {
        int id;
        const char* name;
        glm::ivec3 value;
    };
    const Case cases[] = {{0, "Red", {240, 0, 15}},      {1, "Orange", {255, 127, 0}}, {2, "Yellow", {255, 240, 15}},
                          {3, "Green", {0, 240, 15}},    {4, "Cyan", {0, 255, 255}},   {5, "Blue", {0, 0, 255}},
                          {6, "Violet", {139, 0, 139}},  {7, "Eraser", {0, 0, 0}},     {8, "Unknown", {0, 0, 0}},
                          {9, "", {0, 0, 0}},            {-1, "", {0, 0, 0}}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetOnionColorName(c.id), c.name) << c.id;
        EXPECT_EQ(GetOnionColorValue(c.id), c.value) << c.id;
        if (c.id >= 0 && c.id <= 8)
        {
            EXPECT_EQ(GetOnionColorByName(c.name), c.id);
        }
        // Going back from a value works only for ids 0 to 6. Eraser and Unknown are both black, so
        // black cannot tell them apart and gives 8. Names differ for 0 to 8, so they all go back.
        if (c.id >= 0 && c.id <= 6)
        {
            EXPECT_EQ(GetOnionColorByValue(c.value), c.id);
        }
    }
    // Names are matched with their case, so "red" is not Red but Unknown.
    EXPECT_EQ(GetOnionColorByName("red"), 8);
    EXPECT_EQ(GetOnionColorByValue(glm::ivec3(0)), 8);
    EXPECT_EQ(GetOnionPointRadius(), 0.003f);
}

// Every export, in each of the four conventions, read by python's csv with
// the positions numpy converts.
TEST(OnionFiles, ExportsReadByPythonInEveryConvention)
{
    DBAccessor db = VoxelStore("onion-export");
    OnionTrackingManager manager;
    manager.InjectDB(db);
    manager.CreatePointSeries(0, glm::vec3(1.25f, -2.0f, 4.0f), GetOnionColorValue(5));
    OnionTrackingTestAccess::SetLastDrawnFrame(manager, 7);
    manager.PlacePoint(glm::vec3(-3.5f, 0.75f, -8.0f));
    // This colour is not in the table, so the export writes it as a hex code in place of a name.
    manager.CreatePointSeries(2, glm::vec3(0.1f, 0.2f, 0.3f), glm::ivec3(1, 2, 3)); // "#010203"
    const std::string dir = OrvTest::MakeScratchDir("onion-csv");
    const std::pair<CoordinateFrame::Origin, CoordinateFrame::Units> conventions[] = {
        {CoordinateFrame::Center, CoordinateFrame::PhysicalUnits},
        {CoordinateFrame::Center, CoordinateFrame::Voxels},
        {CoordinateFrame::BottomLeft, CoordinateFrame::PhysicalUnits},
        {CoordinateFrame::BottomLeft, CoordinateFrame::Voxels}};
    for (const auto& c : conventions)
    {
        // The same path for all four rounds, so each export has to replace the one before.
        // Appended rows would fail the row count.
        const std::string file = dir + "/onion.csv";
        ASSERT_TRUE(manager.DumpCSV(file, Frame(c.first, c.second)));
        // The convention arrives as the numeric values of the enums: python takes units 0 as
        // voxels and a nonzero origin as the corner, so renumbering either enum breaks this check.
        // For bottom-left voxels, (1.25, -2, 4) becomes (2.5, -4, 2) and, with half the size
        // added, (34.5, 16, 6.5). In physical units from the corner it is (17.25, 8, 13).
        EXPECT_EQ(Python(R"PY(
corner, voxels = int(sys.argv[2]), int(sys.argv[3]) == 0
vs = np.array([0.5, 0.5, 2.0]); dims = np.array([64.0, 40.0, 9.0])
def conv(p):
    p = np.array(p, np.float64)
    q = p / vs if voxels else p
    if corner:
        q = q + (dims / 2 if voxels else dims / 2 * vs)
    return q
rows = list(csv.reader(open(sys.argv[1], newline='')))
expect('header', rows[0], ['SERIES', 'COLOR', 'FRAME', 'X', 'Y', 'Z'])
want = [(1, 'Blue', 0, (1.25, -2, 4)), (1, 'Blue', 7, (-3.5, 0.75, -8)), (2, '#010203', 2, (0.1, 0.2, 0.3))]
expect('rows', len(rows) - 1, len(want))
for row, (i, name, f, p) in zip(rows[1:], want):
    expect('id', int(row[0]), i); expect('colour', row[1], name); expect('frame', int(row[2]), f)
    got = np.array([float(v) for v in row[3:]])
    if not np.allclose(got, conv(p), atol=1e-5):
        problems.append('position %r, numpy %r' % (got, conv(p)))
verdict()
)PY",
                         {file, std::to_string(c.first), std::to_string(c.second)}),
                  "ok\n")
            << c.first << c.second;
    }
    EXPECT_FALSE(manager.DumpCSV(dir + "/missing/folder/onion.csv", Frame(CoordinateFrame::Center,
                                                                          CoordinateFrame::Voxels)));
    db.Close();
}

// A python-written CSV (bottom-left voxels) becomes the records python
// expects; failures leave the store byte-identical.
TEST(OnionFiles, ImportsReplaceWholeOrLeaveTheStoreAsItWas)
{
    DBAccessor db = VoxelStore("onion-import");
    OnionTrackingManager manager;
    manager.InjectDB(db);
    manager.CreatePointSeries(0, glm::vec3(1.0f), GetOnionColorValue(0));
    manager.CreatePointSeries(0, glm::vec3(2.0f), GetOnionColorValue(1));
    const std::string dir = OrvTest::MakeScratchDir("onion-in");
    const CoordinateFrame frame = Frame(CoordinateFrame::BottomLeft, CoordinateFrame::Voxels);
    // The failing imports are judged twice: by these raw entries read through our accessor, and by
    // python's dump of the closed store.
    const StoreTest::Entries before = StoreTest::RawEntries(db);
    const std::string folder = Folder(db);
    // Python's dump of the whole store, taken while it is closed.
    const auto dump = [&] {
        // Python cannot open the store while we hold it. It is opened again into the same
        // variable, so the imports that follow work on an open store.
        db.Close();
        const std::string text = Python("kv = load(sys.argv[1])\nprint(sorted(kv.items()))\n", {folder});
        db = StoreTest::OpenStore(folder, false);
        return text;
    };
    const std::string pythonBefore = dump();

    // The row of series 3 is well formed, so this also shows that good rows ahead of a bad line
    // are not written.
    OrvTest::WriteFile(dir + "/five.csv", "SERIES,COLOR,FRAME,X,Y,Z\n3,Red,0,1,2,3\r\n\r\n4,Green,,1,2,3\n");
    {
        OrvTest::LogCapture log;
        EXPECT_FALSE(OnionTrackingManager::IngestCSV(db, dir + "/five.csv", frame));
        EXPECT_NE(log.Text().find("Invalid number of fields in line 3 of imported onion tracking CSV."),
                  std::string::npos)
            << log.Text();
    }
    EXPECT_EQ(dump(), pythonBefore);
    OrvTest::WriteFile(dir + "/number.csv", "3,Red,0,1,2,3\n3,Red,x,1,2,3\n");
    EXPECT_THROW(
        {
            try
            {
                // The inner catch checks the message and rethrows, so that EXPECT_THROW still sees
                // the type of the exception.
                OnionTrackingManager::IngestCSV(db, dir + "/number.csv", frame);
            }
            catch (const std::invalid_argument& e)
            {
                EXPECT_STREQ(e.what(), "invalid stoi argument");
                throw;
            }
        },
        std::invalid_argument);
    // 1e60 is beyond the range of a float, about 3.4e38. It stands on the file's first line, so
    // the throw also shows that a first line is not skipped blindly as a header.
    OrvTest::WriteFile(dir + "/range.csv", "3,Red,0,1,2,1e60\n");
    EXPECT_THROW(OnionTrackingManager::IngestCSV(db, dir + "/range.csv", frame), std::out_of_range);
    // A file that cannot be opened is reported by the return value, while bad numbers throw, so
    // callers have to handle both.
    EXPECT_FALSE(OnionTrackingManager::IngestCSV(db, dir + "/absent.csv", frame));
    EXPECT_EQ(StoreTest::RawEntries(db), before);

    ASSERT_EQ(Python(R"PY(
with open(sys.argv[1], 'w', newline='') as f:
    w = csv.writer(f, lineterminator='\r\n')
    w.writerow(['SERIES', 'COLOR', 'FRAME', 'X', 'Y', 'Z'])
    w.writerow([7, 'Cyan', 2, 10.5, 20, 4.5])
    w.writerow([7, 'Red', 0, 32, 20, 4.5])        # a later colour is ignored
    w.writerow([2, 'Eraser', 1, 0, 0, 0])
    w.writerow([7, 'Cyan', 2, 11.5, 20, 4.5])     # the same frame again replaces
    w.writerow([4, '#ff8000', 3, 32, 20, 4.5])     # any colour as #rrggbb
    w.writerow([9, 'Purple', 0, 1, 1, 1])         # no colour of the table: skipped, said
    w.writerow([9, 'Magenta', 1, 1, 1, 1])
print('ok')
)PY",
                     {dir + "/good.csv"}),
              "ok\n");
    {
        OrvTest::LogCapture log;
        ASSERT_TRUE(OnionTrackingManager::IngestCSV(db, dir + "/good.csv", frame));
        // The two rows are Purple and Magenta. They are the only rows of series 9, so that series
        // must not appear at all.
        EXPECT_NE(log.Text().find("2 rows of an onion tracking CSV name no colour"), std::string::npos) << log.Text();
    }
    // IngestCSV is static and writes only to the store, so the manager still holds its old series
    // until it loads again. Ids 2, 4 and 7 replace the earlier 1 and 2.
    manager.InjectDB(db);
    EXPECT_EQ(manager.GetSeries().size(), 3u);
    db.Close();
    // A store that cannot take the write: reported.
    EXPECT_FALSE(OnionTrackingManager::IngestCSV(db, dir + "/good.csv", frame));
    // The file counts voxels from the corner and the store from the centre, so half the dimensions
    // (32, 20, 4.5) come off: (11.5, 20, 4.5) is stored as (-20.5, 0, 0). Series 7 keeps Cyan from
    // its first row, and Eraser counts as a colour of the table, stored as black.
    EXPECT_EQ(Python(R"PY(
kv = load(sys.argv[1])
got = {k: v for k, v in kv.items() if b'multiTracking' in k}
dims = np.array([64.0, 40.0, 9.0])
def store(p):
    return tuple(float(v) for v in np.array(p) - dims / 2)
expect('keys', sorted(got), [b'default::multiTracking::2', b'default::multiTracking::4', b'default::multiTracking::7'])
expect('4', got.get(b'default::multiTracking::4'), series((255, 128, 0), {3: store((32, 20, 4.5))}))
expect('7', got.get(b'default::multiTracking::7'),
       series((0, 255, 255), {0: store((32, 20, 4.5)), 2: store((11.5, 20, 4.5))}))
expect('2', got.get(b'default::multiTracking::2'), series((0, 0, 0), {1: store((0, 0, 0))}))
verdict()
)PY",
                     {folder}),
              "ok\n");

    // A header alone is refused: it would wipe the stored series for nothing.
    db = StoreTest::OpenStore(folder, false);
    const StoreTest::Entries kept = StoreTest::RawEntries(db, "default::multiTracking::");
    // Makes sure there is something to lose, since comparing two empty lists would prove nothing.
    ASSERT_EQ(kept.size(), 3u);
    OrvTest::WriteFile(dir + "/header.csv", "SERIES,COLOR,FRAME,X,Y,Z\n");
    EXPECT_FALSE(OnionTrackingManager::IngestCSV(db, dir + "/header.csv", frame));
    EXPECT_EQ(StoreTest::RawEntries(db, "default::multiTracking::"), kept);
    // Clears the imported series so that the ids below start at 1. The prefix is given without
    // default::, unlike the raw key above.
    db.DeleteWithPrefix("multiTracking::");

    // A series added in the caller's frame is blue, stored, and not shown.
    OnionTrackingManager fresh;
    fresh.InjectDB(db);
    ASSERT_TRUE(fresh.AddOnionSeries({{3, glm::vec3(32.0f, 20.0f, 4.5f)}, {1, glm::vec3(0.0f)}}, frame));
    // The manager's map is still empty here, so an id chosen from it alone would be 1 again and
    // overwrite the first series. The two series found after loading show that this does not
    // happen.
    ASSERT_TRUE(fresh.AddOnionSeries({{0, glm::vec3(1.0f)}}, frame));
    EXPECT_TRUE(fresh.GetSeries().empty());
    // Added series appear only after the store is read again.
    fresh.LoadFromDB();
    ASSERT_EQ(fresh.GetSeries().size(), 2u);
    EXPECT_EQ(fresh.GetSeries().at(1).m_color, glm::ivec3(0, 0, 255));
    EXPECT_EQ(fresh.GetSeries().at(1).m_framePositions.at(3), glm::vec3(0.0f));
    // The corner voxel (0, 0, 0) lies at (-32, -20, -4.5) from the centre, and times the voxel
    // size (0.5, 0.5, 2) that gives (-16, -10, -9) in memory units.
    EXPECT_EQ(fresh.GetSeries().at(1).m_framePositions.at(1), glm::vec3(-16.0f, -10.0f, -9.0f));
    db.Close();
}
