// Counting points in a real LevelDB store: what we write is read back by
// plyvel and struct after the store is closed, stores that python writes
// load (legacy items, damaged records, the id counter), closed write gates
// write nothing, ids never repeat, and received shared lists that python
// encodes apply whole or not at all.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projectfileio/metadata/storefixture.h"
#include "projectfileio/project/projectmeta.h"

using ColorPoint = CountingPointManager::ColorPoint;
using ProjectIO::DBAccessor;

namespace
{
// Python's view of a store: plyvel opens it read-only once we closed it.
const char* const k_storePrelude = R"PY(
import struct, sys, math
import plyvel

def load(folder):
    db = plyvel.DB(folder, create_if_missing=False)
    kv = dict(db.iterator())
    db.close()
    return kv

problems = []
def expect(what, got, want):
    if got != want:
        problems.append('%s: got %r want %r' % (what, got, want))
def verdict():
    print('\n'.join(problems) if problems else 'ok')
)PY";

// The prelude goes in front of each script, so scripts can call load, expect and verdict; the args
// arrive from sys.argv[1] on. expect gathers mismatches instead of stopping, so one run reports
// them all. Callers compare the whole output with "ok\n", line end included, so a script that dies
// early fails the comparison too.
std::string StorePython(const std::string& script, const std::vector<std::string>& args = {})
{
    return OrvTest::RunPython(std::string(k_storePrelude) + script, args).output;
}

// The links of a scene: a client that is never in a session and the
// proofreader of the "current project".
class TestLinks : public CountingPointManager::Links
{
public:
    explicit TestLinks(CountProofreader* proofreader) : m_proofreader(proofreader) {}
    MultiplayerClient* Client() override { return nullptr; }
    // The bool argument is ignored: either way the caller gets the same proofreader.
    CountProofreader* Proofreader(bool) override { return m_proofreader; }

private:
    // Borrowed, not owned: the proofreader is a local of the test, and the links just hand the
    // pointer on.
    CountProofreader* m_proofreader;
};

// Repeated ids collapse in the set, so a set smaller than the point list means that two points
// share an id.
std::set<int> Ids(const std::vector<ColorPoint>& points)
{
    std::set<int> ids;
    for (const ColorPoint& p : points)
        ids.insert(p.uniqueID);
    return ids;
}

// Scope guard that closes the store's write gate. The destructor sets the flag to false rather
// than to its earlier value, so an inner guard would reopen the gate while an outer one is still
// alive.
class DemoMode
{
public:
    DemoMode() { ConfigManager::SetBoolVariable("demoMode", true); }
    ~DemoMode() { ConfigManager::SetBoolVariable("demoMode", false); }
};

// A metadata layer over a bare store, as the host's project handle is.
class BareMeta : public ProjectMeta
{
public:
    // m_dbAccessor is inherited, so it has to be assigned in the body; a derived class cannot name
    // it in its initialiser list.
    explicit BareMeta(const DBAccessor& db) { m_dbAccessor = db; }
    ~BareMeta() = default;
    std::string GetProjectName() override { return "bare"; }
};
} // namespace

// Stored points are in voxels: the position is divided by voxelSize per axis, so (1, 2, 4) with
// voxels of (0.5, 0.5, 2) is stored as (2, 4, 2). The proof session's box and the last temporary
// list stay in memory units.
TEST(CountingPointStore, PythonReadsPointsCounterTemporaryListAndSessionInStoreUnits)
{
    const std::string dir = OrvTest::MakeScratchDir("count-layout") + "/store";
    {
        DBAccessor db = StoreTest::OpenStore(dir);
        // The voxel size is in the store before anything is injected, so the conversion is in
        // force from the first insertion. Unequal axes reveal a swapped or missing factor.
        ASSERT_TRUE(ProjectIO::DBPutVec3(db, "voxelSize", glm::vec3(0.5f, 0.5f, 2.0f)));
        CountingPointManager manager;
        CountProofreader proofreader;
        manager.SetLinks(std::make_unique<TestLinks>(&proofreader));
        manager.InjectDB(db);
        proofreader.InjectDB(db);

        manager.InsertPoint(glm::vec3(1.0f, 2.0f, 4.0f), 2); // id -1: a fresh store
        manager.InsertPoint(glm::vec3(-0.25f, 0.75f, -6.0f), 6);
        manager.SetAutoCountColor(4);
        // The box runs from -2 to 2, so (9, -9, 9) becomes (2, -2, 2) and is stored as (4, -4, 1).
        manager.InsertTempPoints({{0.5f, 1.0f, 2.0f}, {9.0f, -9.0f, 9.0f}},
                                 {glm::vec3(-2.0f), glm::vec3(2.0f)}); // the second is clamped
        // True accepts the list: both points become counting points in the automatic colour 4 and
        // take the next ids, 1 and 2, which leaves the counter at 3.
        manager.ClearTempPoints(true);
        // This list is rejected, so it takes no id and ends up under lastTempPoints. It is written
        // unscaled as (3, 1.5, -1); in voxels it would read (6, 3, -0.5).
        manager.InsertTempPoints({{3.0f, 1.5f, -1.0f}}, {glm::vec3(-5.0f), glm::vec3(5.0f)});
        manager.ClearTempPoints(false);

        proofreader.SetBox(glm::vec3(-1.0f), glm::vec3(3.0f));
        // Both points fall into one region whose corner is the box minimum, (-1, -1, -1). The
        // addition below raises its count from 2 to 3, the value Python finds in the counts map.
        proofreader.SetupRegions({glm::vec3(0.0f), glm::vec3(1.0f)});
        proofreader.Start();
        proofreader.AddRemoveAddition(true);
        proofreader.AddRegionTime(0, 2.5f);
        proofreader.Finish();
        // The test stores the finished session itself, because its aim here is the byte layout of
        // the record.
        ASSERT_TRUE(ProjectIO::DBPutProofSession(db, db.ScopedKey("proofSession"), proofreader.GetLastSession()));
        // Two inserted points and two accepted ones; the rejected list adds nothing.
        EXPECT_EQ(manager.GetTotalCount(), 4);
        // LevelDB locks its folder for one process at a time, so Python cannot open the store
        // until it is closed here.
        db.Close();
    }
    // '<' means little endian without padding, so a point record is 20 bytes. In the session, 8
    // ints fill bytes 0 to 31 and 15 floats fill 32 to 91, hence the variable part starts at 92.
    // Each list or map there opens with its own int count: visited takes 8 bytes, corners 16,
    // times 12, and counts the rest.
    const std::string verdict = StorePython(R"PY(
kv = load(sys.argv[1])
def point(x, y, z, c, i):
    return struct.pack('<3f2i', x, y, z, c, i)
expect('id -1', kv.get(b'default::countingPoints::-1'), point(2, 4, 2, 2, -1))
expect('id 0', kv.get(b'default::countingPoints::0'), point(-0.5, 1.5, -3, 6, 0))
expect('id 1', kv.get(b'default::countingPoints::1'), point(1, 2, 1, 4, 1))
expect('id 2', kv.get(b'default::countingPoints::2'), point(4, -4, 1, 4, 2))
expect('counter', kv.get(b'default::countUniqueID'), struct.pack('<i', 3))
expect('last temporary', kv.get(b'default::lastTempPoints'), struct.pack('<i3f', 1, 3, 1.5, -1))
s = kv.get(b'default::proofSession', b'')
ints = struct.unpack_from('<8i', s, 0)
expect('session ints', ints, (1, 1, 1, 0, 0, 1, 2, 3))
floats = struct.unpack_from('<15f', s, 32)
expect('predicted, time, percent', floats[0:3], (3.0, 2.5, 100.0))
expect('mean, deviation, error', floats[3:6], (3.0, 0.0, 0.0))
expect('size, box', floats[6:15], (4, 4, 4, -1, -1, -1, 3, 3, 3))
rest = s[92:]
expect('visited', rest[:8], struct.pack('<2i', 1, 0))
expect('corners', rest[8:24], struct.pack('<i3f', 1, -1, -1, -1))
expect('times', rest[24:36], struct.pack('<2if', 1, 0, 2.5))
expect('counts', rest[36:], struct.pack('<3i', 1, 0, 3))
verdict()
)PY",
                                            {dir});
    EXPECT_EQ(verdict, "ok\n");
}

TEST(CountingPointStore, PythonWrittenStoreLoadsMigratesAndSkipsADamagedRecord)
{
    const std::string dir = OrvTest::MakeScratchDir("count-python") + "/store";
    // The store has no countUniqueID, so the next id must come from the records. The point under
    // "other::" belongs to a different directory: were it loaded, its id 99 would push the next id
    // to 100. The damaged record keeps 10 of its 20 bytes.
    const std::string written = StorePython(R"PY(
db = plyvel.DB(sys.argv[1], create_if_missing=True, error_if_exists=True)
def point(x, y, z, c, i):
    return struct.pack('<3f2i', x, y, z, c, i)
with db.write_batch() as b:
    b.put(b'::dirs::default', struct.pack('<i', 7) + b'default')
    b.put(b'voxelSize', struct.pack('<3f', 0.5, 0.5, 2))
    b.put(b'default::points::7', point(1, 1, 4, 1, 7))          # legacy, memory units
    b.put(b'default::countingPoints::2', point(2, 4, 1, 0, 2))
    b.put(b'default::countingPoints::10', point(-2, 0, 3, 3, 10))
    b.put(b'default::countingPoints::41', point(0, 0, -1, 3, 41))
    b.put(b'default::countingPoints::5', point(1, 1, 1, 1, 5)[:10])  # cut inside the third float
    b.put(b'default::lastTempPoints', struct.pack('<i6f', 2, 1, 2, 3, 4, 5, 6))
    b.put(b'other::countingPoints::99', point(0, 0, 0, 0, 99))
db.close()
print('ok')
)PY",
                                            {dir});
    // Without a complete store the checks below would mean nothing, so stop here.
    ASSERT_EQ(written, "ok\n");

    // The capture has to exist before InjectDB, since the damaged record is reported while the
    // points load.
    OrvTest::LogCapture log;
    DBAccessor db = StoreTest::OpenStore(dir, false);
    CountingPointManager manager;
    manager.InjectDB(db);
    // The text is matched word for word, so rewording the reader's message breaks this test.
    EXPECT_NE(log.Text().find("IO Error. Failed on ReadFloat in QXSerialisation line 239"), std::string::npos)
        << log.Text();

    // The order they were made (ids), not the keys' text order (10, 2, 41)
    // nor the migrated one last.
    const std::vector<ColorPoint> points = manager.GetCountPointList();
    // Ids 2, 7, 10 and 41 remain; the damaged 5 and the other directory's 99 do not. The size is
    // asserted because the loop below indexes the list.
    ASSERT_EQ(points.size(), 4u);
    const int ids[] = {2, 7, 10, 41};
    // Store units times voxelSize: (2, 4, 1) becomes (1, 2, 2) and (-2, 0, 3) becomes (-1, 0, 6).
    // The legacy point with id 7 is in memory units already and comes through as (1, 1, 4).
    const glm::vec3 positions[] = {{1, 2, 2}, {1, 1, 4}, {-1, 0, 6}, {0, 0, -2}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(points[i].uniqueID, ids[i]);
        EXPECT_EQ(points[i].position, positions[i]) << i;
    }
    EXPECT_EQ(manager.GetTotalCount(), 4);
    const std::map<int, int> counts = manager.GetCountMap();
    // The map holds an entry for each colour from 0 to 6, zeros included, so a colour without
    // points is still a key.
    EXPECT_EQ(counts, (std::map<int, int>{{0, 1}, {1, 1}, {2, 0}, {3, 2}, {4, 0}, {5, 0}, {6, 0}}));
    // Read back without the voxel factor, just as the list is written.
    EXPECT_EQ(manager.GetLastTempPoints(), (std::vector<glm::vec3>{{1, 2, 3}, {4, 5, 6}}));

    manager.InsertPoint(glm::vec3(0.5f, 0.5f, 2.0f), 5);
    // With no stored counter, the next id is one past the greatest loaded id, 41.
    EXPECT_EQ(manager.GetCountPointList().back().uniqueID, 42);
    db.Close();

    // Migration moves the record to the new key and converts it: (1, 1, 4) divided by (0.5, 0.5,
    // 2) gives (2, 2, 2). The legacy key has to go, or the next load would meet the point twice.
    const std::string verdict = StorePython(R"PY(
kv = load(sys.argv[1])
expect('legacy gone', [k for k in kv if b'::points::' in k], [])
expect('migrated', kv.get(b'default::countingPoints::7'), struct.pack('<3f2i', 2, 2, 2, 1, 7))
expect('new point', kv.get(b'default::countingPoints::42'), struct.pack('<3f2i', 1, 1, 1, 5, 42))
expect('counter', kv.get(b'default::countUniqueID'), struct.pack('<i', 43))
verdict()
)PY",
                                            {dir});
    EXPECT_EQ(verdict, "ok\n");
}

TEST(CountingPointStore, EmptyStoreStartsAtMinusOneAndAStaleCounterGivesWayToTheIds)
{
    const std::string dir = OrvTest::MakeScratchDir("count-counter") + "/store";
    DBAccessor db = StoreTest::OpenStore(dir);
    {
        CountingPointManager manager;
        manager.InjectDB(db);
        manager.InsertPoint(glm::vec3(1.0f), 0);
        manager.InsertPoint(glm::vec3(2.0f), 0);
        // With an empty store injected the first id is -1, so -1 is a real id here and cannot be
        // taken to mean "no point".
        EXPECT_EQ(Ids(manager.GetCountPointList()), (std::set<int>{-1, 0}));
    }
    // A counter written behind the stored ids (-1 read as "absent" too).
    for (int stale : {-1, 0, 1})
    {
        // The stored ids are -1 and 0, so the next free id is 1. A stored value of -1 or 0 taken
        // at its word would repeat an id; 1 is already right.
        ASSERT_TRUE(ProjectIO::DBPutInt(db, "countUniqueID", stale));
        CountingPointManager manager;
        manager.InjectDB(db);
        manager.InsertPoint(glm::vec3(3.0f), 1);
        EXPECT_EQ(manager.GetCountPointList().back().uniqueID, 1) << stale;
        // Takes the stored ids back to -1 and 0, so that each round starts from the same state.
        manager.ErasePoint(manager.GetCountPointList().back());
    }
    // A counter ahead of the ids stands.
    ASSERT_TRUE(ProjectIO::DBPutInt(db, "countUniqueID", 17));
    CountingPointManager manager;
    manager.InjectDB(db);
    manager.InsertPoint(glm::vec3(3.0f), 1);
    // The larger value wins: 17 from the counter against 1 from the ids. The gap in between is
    // left unused.
    EXPECT_EQ(manager.GetCountPointList().back().uniqueID, 17);
}

// Each block has its own manager on the same store, so ids handed out in one block reach the next
// through the store alone. An id used twice would put two points under one key.
TEST(CountingPointStore, InsertAcceptReopenImportInsertNeverRepeatsAnId)
{
    const std::string dir = OrvTest::MakeScratchDir("count-ids") + "/store";
    DBAccessor db = StoreTest::OpenStore(dir);
    {
        CountingPointManager manager;
        manager.InjectDB(db);
        manager.InsertPoint(glm::vec3(1.0f), 0);
        manager.InsertTempPoints({glm::vec3(2.0f), glm::vec3(3.0f), glm::vec3(4.0f)},
                                 {glm::vec3(-10.0f), glm::vec3(10.0f)});
        // One inserted and three accepted points, with ids -1 to 2.
        manager.ClearTempPoints(true);
    }
    {
        CountingPointManager manager;
        manager.InjectDB(db);
        ASSERT_EQ(manager.GetTotalCount(), 4);
        manager.InsertPoint(glm::vec3(5.0f), 1);
        const std::vector<ColorPoint> points = manager.GetCountPointList();
        EXPECT_EQ(Ids(points).size(), points.size());
    }
    {
        // The import goes through the metadata layer while no manager is alive, so the manager
        // created afterwards has to pick up the imported ids from the store.
        BareMeta meta(db);
        ASSERT_TRUE(meta.ImportCountLists({{glm::vec3(6.0f), glm::vec3(7.0f)}, {}, {glm::vec3(8.0f)}}));
    }
    CountingPointManager manager;
    manager.InjectDB(db);
    manager.InsertPoint(glm::vec3(9.0f), 2);
    manager.InsertTempPoints({glm::vec3(10.0f)}, {glm::vec3(-20.0f), glm::vec3(20.0f)});
    manager.ClearTempPoints(true);
    const std::vector<ColorPoint> points = manager.GetCountPointList();
    EXPECT_EQ(Ids(points).size(), points.size());
    // The records are read past the manager. First no two of them may carry the same id, then
    // their ids must equal those in memory: a point that was not saved or not loaded fails the
    // second check.
    std::vector<std::pair<std::string, ColorPoint>> stored;
    ASSERT_TRUE(ProjectIO::DBGetAllWithPrefix(db, db.ScopedKey("countingPoints::"), stored));
    std::set<int> storedIds;
    for (const auto& record : stored)
        storedIds.insert(record.second.uniqueID);
    EXPECT_EQ(storedIds.size(), stored.size());
    EXPECT_EQ(storedIds, Ids(points));
}

// The gate blocks the store, not the memory: edits still change the manager's list and counts, and
// those changes vanish at the next InjectDB.
TEST(CountingPointStore, ClosedGateWritesNothingAndReopeningRestoresTheStoredPoints)
{
    const std::string dir = OrvTest::MakeScratchDir("count-demo") + "/store";
    DBAccessor db = StoreTest::OpenStore(dir);
    CountProofreader proofreader;
    {
        CountingPointManager manager;
        manager.InjectDB(db);
        manager.InsertPoint(glm::vec3(1.0f), 0);
        manager.InsertPoint(glm::vec3(2.0f), 3);
    }
    // Raw keys and values, taken before any edit, so that a changed counter or session record
    // would show up as well as a changed point.
    const StoreTest::Entries before = StoreTest::RawEntries(db);
    CountingPointManager manager;
    manager.SetLinks(std::make_unique<TestLinks>(&proofreader));
    manager.InjectDB(db);
    {
        DemoMode demo;
        manager.InsertPoint(glm::vec3(3.0f), 1);
        manager.ErasePoint(manager.GetCountPointList().front());
        manager.InsertTempPoints({glm::vec3(4.0f)}, {glm::vec3(-10.0f), glm::vec3(10.0f)});
        manager.ClearTempPoints(true);
        // The first point was erased above, so the front is now the stored point at (2, 2, 2),
        // matching the position passed. What remains is the point inserted at 3 and the accepted
        // one at 4, hence a total of 2.
        manager.EraseProofPoint(glm::vec3(2.0f), manager.GetCountPointList().front().uniqueID);
        EXPECT_EQ(manager.GetTotalCount(), 2);
        manager.EraseAllPoints();
        EXPECT_EQ(manager.GetTotalCount(), 0);
        EXPECT_EQ(StoreTest::RawEntries(db), before);
    }
    // Injecting again replaces what is in memory with the stored points. The guard has gone out of
    // scope, so the gate is open again.
    manager.InjectDB(db);
    const std::vector<ColorPoint> points = manager.GetCountPointList();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].position, glm::vec3(1.0f));
    EXPECT_EQ(points[1].position, glm::vec3(2.0f));
    // The colour counts are rebuilt along with the list: the point at (2, 2, 2) has colour 3.
    EXPECT_EQ(manager.GetCountMap()[3], 1);
}

TEST(CountingPointEdits, EraseTemporaryListsAndProofreadingBookkeeping)
{
    CountProofreader proofreader;
    CountingPointManager manager;
    manager.SetLinks(std::make_unique<TestLinks>(&proofreader));

    // The empty nearest point (colour 9) erases nothing.
    const ColorPoint none = manager.GetNearestPoint(glm::vec3(0.0f));
    // Colour 9 is what marks the empty result. The id -1 beside it does not, since the first point
    // of an empty store has that id as well.
    EXPECT_EQ(none.color, 9);
    EXPECT_EQ(none.uniqueID, -1);
    // Clears the flags left by the setup, so that a flag found set afterwards could come from the
    // erase alone.
    manager.SetAreMenusDirty({false, false});
    manager.ErasePoint(none);
    EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(false, false));

    manager.InsertPoint(glm::vec3(0.0f), 1);
    manager.InsertPoint(glm::vec3(1.0f, 0.0f, 0.0f), 1);
    manager.InsertPoint(glm::vec3(1.0f, 0.0f, 0.0f), 2);
    // Two points lie at (1, 0, 0), equally near; the one inserted first, of colour 1, is returned.
    // Erasing it must leave its twin of colour 2 in place.
    EXPECT_EQ(manager.GetNearestPoint(glm::vec3(0.9f, 0.0f, 0.0f)).color, 1) << "the first of equals wins";
    manager.ErasePoint(manager.GetNearestPoint(glm::vec3(0.9f, 0.0f, 0.0f)));
    EXPECT_EQ(manager.GetCountMap()[1], 1);
    EXPECT_EQ(manager.GetTotalCount(), 2);

    // A temporary point added and erased again in one region changes nothing.
    proofreader.SetBox(glm::vec3(-1.0f), glm::vec3(2.0f));
    proofreader.SetupRegions({glm::vec3(0.0f)});
    proofreader.Start();
    manager.AddTempPoint(glm::vec3(0.5f));
    // The pair is id and position. The id -2 stands for a temporary point, which has no id of its
    // own yet; passing it to EraseProofPoint makes the erase look among the temporary points.
    EXPECT_EQ(manager.GetNearestProofPoint(glm::vec3(0.5f)).first, -2);
    manager.EraseProofPoint(glm::vec3(0.5f), -2);
    EXPECT_EQ(proofreader.GetAdditions(), 0);
    // The region began with the one point given to SetupRegions; adding took it to 2 and erasing
    // back to 1.
    EXPECT_EQ(proofreader.GetRegionCounts().at(0), 1);
    // Erasing a kept point counts a deletion.
    const auto kept = manager.GetNearestProofPoint(glm::vec3(0.0f));
    manager.EraseProofPoint(kept.second, kept.first);
    EXPECT_EQ(proofreader.GetDeletions(), 1);
    EXPECT_EQ(proofreader.GetRegionCounts().at(0), 0);
    // The point of colour 2 at (1, 0, 0) is the one left.
    EXPECT_EQ(manager.GetTotalCount(), 1);

    // Moving a point that is not temporary still adds the target.
    manager.MoveProofPoint(glm::vec3(7.0f), glm::vec3(8.0f));
    EXPECT_EQ(manager.GetTempPoints(), std::vector<glm::vec3>{glm::vec3(8.0f)});
    // Rejected, then restored.
    manager.ClearTempPoints(false);
    EXPECT_EQ(manager.GetTempPointCount(), 0);
    // False brings back the rejected list: it moves from the last list to the current one, which
    // leaves the last list empty.
    manager.ChooseTempPointsList(false);
    EXPECT_EQ(manager.GetTempPoints(), std::vector<glm::vec3>{glm::vec3(8.0f)});
    EXPECT_TRUE(manager.GetLastTempPoints().empty());

    // An unknown colour is looked up as hidden.
    EXPECT_TRUE(manager.IsColorVisible(6));
    EXPECT_FALSE(manager.IsColorVisible(12));
    EXPECT_STREQ(CountingPointManager::GetColorNameByID(7), "Eraser");
    // Names go beyond the countable colours 0 to 6: 7 is the eraser, and 8 gives the error name.
    EXPECT_STREQ(CountingPointManager::GetColorNameByID(8), "Error");
    EXPECT_EQ(CountingPointManager::GetColorByID(6), glm::ivec3(139, 0, 139));
}

// A stored proof session describes the points as they were, so an edit call drops it from both the
// store and the proofreader's memory, without first checking whether a point matched.
TEST(CountingPointEdits, EditsClearTheStoredSessionEvenWhenNothingMatched)
{
    const std::string dir = OrvTest::MakeScratchDir("count-session") + "/store";
    DBAccessor db = StoreTest::OpenStore(dir);
    CountProofreader proofreader;
    CountingPointManager manager;
    manager.SetLinks(std::make_unique<TestLinks>(&proofreader));
    manager.InjectDB(db);
    proofreader.InjectDB(db);
    CountProofreader::ProofSession session;
    session.proofreadTime = 3.0f;
    const std::string key = db.ScopedKey("proofSession");
    ASSERT_TRUE(ProjectIO::DBPutProofSession(db, key, session));
    // The session was written straight to the store, so the proofreader has to be injected again
    // to load it.
    proofreader.InjectDB(db);
    ASSERT_EQ(proofreader.GetLastSession().proofreadTime, 3.0f);
    // The manager holds no points, so id 1234 matches nothing.
    manager.ErasePoint(ColorPoint{glm::vec3(0.0f), 2, 1234});
    std::string bytes;
    EXPECT_FALSE(db.GetRaw(key, &bytes));
    EXPECT_EQ(proofreader.GetLastSession().proofreadTime, 0.0f);
}

// Received lists as python's struct encodes them: a list or map that does
// not decode whole and finite changes nothing, the other slot still applies.
TEST(CountingPointShared, ReceivedBytesApplyWholeOrNotAtAll)
{
    // The bytes travel as hex because they come back through text output. An empty slot is printed
    // as '-': the reader splits at white space, and a blank column would shift the ones after it.
    // count_beyond_bytes announces 1000 points but carries two, and bad_map announces three
    // entries but carries one.
    const std::string cases = StorePython(R"PY(
def pts(*ps):
    return struct.pack('<i', len(ps)) + b''.join(struct.pack('<3f2i', *p) for p in ps)
def cmap(d):
    return struct.pack('<i', len(d)) + b''.join(struct.pack('<2i', k, v) for k, v in sorted(d.items()))
good = pts((1, 2, 3, 0, 5), (4, 5, 6, 2, 9))
nan = float('nan')
rows = [
    ('good', good, cmap({0: 1, 2: 1})),
    ('count_beyond_bytes', struct.pack('<i', 1000) + good[4:], cmap({0: 1, 2: 1})),
    ('short_record', good[:-3], b''),
    ('nan_position', pts((1, nan, 3, 0, 5)), cmap({4: 9})),
    ('inf_position', pts((float('inf'), 0, 0, 0, 5)), b''),
    ('trailing_bytes', good + b'\x00', b''),
    ('negative_count', struct.pack('<i', -1), b''),
    ('bad_map', good, struct.pack('<i', 3) + struct.pack('<2i', 1, 1)),
    ('empty_list', pts(), b''),
]
for name, p, m in rows:
    print(name, p.hex() or '-', m.hex() or '-')
)PY");
    std::map<std::string, std::pair<std::string, std::string>> bytes;
    std::istringstream in(cases);
    std::string name, p, m;
    while (in >> name >> p >> m)
        bytes[name] = {p == "-" ? "" : OrvTest::FromHex(p), m == "-" ? "" : OrvTest::FromHex(m)};
    // Fewer rows would mean that the script failed or a column was lost; the output is shown to
    // tell which.
    ASSERT_EQ(bytes.size(), 9u) << cases;

    const std::vector<ColorPoint> received{{glm::vec3(1, 2, 3), 0, 5}, {glm::vec3(4, 5, 6), 2, 9}};
    // A manager without a store hands out 0 as its first id, unlike one on an empty store.
    const std::vector<ColorPoint> local{{glm::vec3(7, 7, 7), 1, 0}};
    struct Case
    {
        const char* name;
        bool listApplies;
        std::map<int, int> counts; // after starting from the local {1: 1}
    };
    const std::map<int, int> localCounts{{0, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
    // A received map is laid over the local counts instead of replacing them: {0: 1, 2: 1} sets
    // those two colours, and colour 1 keeps its local 1.
    std::map<int, int> goodCounts = localCounts;
    goodCounts[0] = 1;
    goodCounts[2] = 1;
    std::map<int, int> nanCounts = localCounts;
    nanCounts[4] = 9;
    // List and map are judged apart. For nan_position the list is refused while the map still sets
    // colour 4 to 9; for bad_map it is the other way round.
    const Case table[] = {
        {"good", true, goodCounts},
        {"count_beyond_bytes", false, goodCounts},
        {"short_record", false, localCounts},
        {"nan_position", false, nanCounts},
        {"inf_position", false, localCounts},
        {"trailing_bytes", false, localCounts},
        {"negative_count", false, localCounts},
        {"bad_map", true, localCounts},
    };
    for (const Case& c : table)
    {
        // A fresh capture for each case, so that an earlier case's message cannot satisfy the
        // check below.
        OrvTest::LogCapture log;
        CountingPointManager manager;
        manager.InsertPoint(glm::vec3(7.0f), 1); // id 0
        manager.ApplySharedState(bytes[c.name].first, bytes[c.name].second, -1);
        const std::vector<ColorPoint> got = manager.GetCountPointList();
        const std::vector<ColorPoint>& want = c.listApplies ? received : local;
        ASSERT_EQ(got.size(), want.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ(got[i].position, want[i].position) << c.name;
            EXPECT_EQ(got[i].color, want[i].color) << c.name;
            EXPECT_EQ(got[i].uniqueID, want[i].uniqueID) << c.name;
        }
        // The total follows the list and not the map: in the good case it is 2, although the
        // counts add up to 3.
        EXPECT_EQ(manager.GetTotalCount(), static_cast<int>(want.size())) << c.name;
        EXPECT_EQ(manager.GetCountMap(), c.counts) << c.name;
        if (std::string(c.name) != "good")
        {
            EXPECT_NE(log.Text().find("dropped"), std::string::npos) << c.name;
        }
    }
    // A received empty list empties the local one.
    CountingPointManager manager;
    manager.InsertPoint(glm::vec3(7.0f), 1);
    // An empty list is sent as a count of 0 in four bytes, so it is a valid list to apply and not
    // an empty slot.
    manager.ApplySharedState(bytes["empty_list"].first, "", -1);
    EXPECT_TRUE(manager.GetCountPointList().empty());
    EXPECT_EQ(manager.GetTotalCount(), 0);
}

TEST(CountingPointShared, TheLargerNextIdWins)
{
    struct Case
    {
        int local;  // points inserted before
        int shared; // received next id
        int next;   // id of the next insertion
    };
    // A fresh manager's first id is 0; -1 is an absent shared id.
    const Case table[] = {{0, -1, 0}, {0, 12, 12}, {3, 2, 3}, {3, 3, 3}, {3, 40, 40}};
    for (const Case& c : table)
    {
        CountingPointManager manager;
        for (int i = 0; i < c.local; ++i)
            manager.InsertPoint(glm::vec3(static_cast<float>(i)), 0);
        const std::vector<ColorPoint> before = manager.GetCountPointList();
        // Both data slots are empty, so the shared id is the one thing this call can change.
        manager.ApplySharedState("", "", c.shared);
        manager.InsertPoint(glm::vec3(-1.0f), 0);
        EXPECT_EQ(manager.GetCountPointList().back().uniqueID, c.next) << c.local << " " << c.shared;
    }
}

// The automatic counter delivers temporary points from a worker while the
// main thread accepts, rejects and reads them: no delivery is lost or
// counted twice.
TEST(CountingPointEdits, WorkerDeliveriesMeetTheMainThread)
{
    CountingPointManager manager;
    constexpr int kDeliveries = 300;
    // The lambda uses the test's manager by reference, which holds because the worker is joined
    // before the manager goes out of scope.
    std::thread worker([&] {
        for (int i = 0; i < kDeliveries; ++i)
        {
            // Deliveries overlap in position on purpose: two of the three points are the same each
            // time and must still count separately. The huge box keeps clamping out of the way.
            manager.InsertTempPoints({glm::vec3(static_cast<float>(i)), glm::vec3(-1.0f), glm::vec3(2.0f)},
                                     {glm::vec3(-1e6f), glm::vec3(1e6f)});
            manager.SetDrawTempPoints(true);
        }
    });
    size_t rejected = 0;
    for (int i = 0; i < kDeliveries; ++i)
    {
        (void)manager.GetTempPoints();
        (void)manager.GetDrawTempPoints();
        (void)manager.GetNearestProofPoint(glm::vec3(0.0f));
        if (i % 3 == 0)
        {
            manager.ClearTempPoints(false);
            // The rejected points are counted from the last list, which works because this thread
            // does all the clearing. A rejection that finds no points must leave that list empty,
            // or an earlier list would be added again.
            rejected += manager.GetLastTempPoints().size();
        }
        else
        {
            manager.ClearTempPoints(true);
        }
    }
    // Joining first means that the accept below collects whatever arrived after the loop's last
    // clear.
    worker.join();
    manager.ClearTempPoints(true);
    // Each of the 900 delivered points was either accepted or rejected. A smaller sum means a lost
    // delivery, a larger one a delivery counted twice.
    EXPECT_EQ(static_cast<size_t>(manager.GetTotalCount()) + rejected, static_cast<size_t>(3 * kDeliveries));
    EXPECT_EQ(Ids(manager.GetCountPointList()).size(), manager.GetCountPointList().size());
}
