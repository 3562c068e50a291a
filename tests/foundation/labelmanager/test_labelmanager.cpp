// Labels in a real LevelDB store without a scene: records python reads back
// with plyvel and struct, older generations python writes and the manager
// migrates, the selection rules, the store-write rules, the received lists
// and the CSV exchange checked by python's csv.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "projectfileio/metadata/storefixture.h"
#include "projectfileio/project/projectmeta.h"

using Label = LabelManager::PlacedLeaderLabelInfo;
using ProjectIO::DBAccessor;

namespace
{
// Helpers put in front of the scripts run through Python(). Every struct format starts with '<',
// so fields are little-endian with no padding. leader() packs version, position, text length,
// text, scale and second position. unpack_leader() reads the text length at offset 16, past the
// 4-byte version and the 12-byte position, to build the format for the whole record. expect() only
// collects differences, so one run reports all of them; verdict() prints them, or 'ok'.
const char* const k_prelude = R"PY(
import csv, struct, sys, math
import plyvel

def load(folder):
    db = plyvel.DB(folder, create_if_missing=False)
    kv = dict(db.iterator())
    db.close()
    return kv

def s(text):
    b = text.encode() if isinstance(text, str) else text
    return struct.pack('<i', len(b)) + b
def leader(v, p, text, scale, q):
    b = text.encode()
    return struct.pack('<i3fi%dsf3f' % len(b), v, *p, len(b), b, scale, *q)
def unpack_leader(value):
    n = struct.unpack_from('<i', value, 16)[0]
    return struct.unpack('<i3fi%dsf3f' % n, value)

problems = []
def expect(what, got, want):
    if got != want:
        problems.append('%s: got %r want %r' % (what, got, want))
def verdict():
    print('\n'.join(problems) if problems else 'ok')
)PY";

// A nonzero exit comes back as text with the "python failed: " prefix, so a caller comparing with
// "ok\n" fails with python's own output in the message. The line break is the one print adds.
std::string Python(const std::string& script, const std::vector<std::string>& args = {})
{
    // The arguments arrive as sys.argv[1] onwards, which is how the scripts get their paths.
    const OrvTest::ProcessResult r = OrvTest::RunPython(std::string(k_prelude) + script, args);
    return r.exitCode == 0 ? r.output : "python failed: " + r.output;
}

// Python writes records into a fresh store (closed again) at dir.
void PythonStore(const std::string& dir, const std::string& records)
{
    {
        // plyvel.DB in the script below does not create a store, so it must exist first. It must
        // also be closed again, because LevelDB lets only one process hold a database.
        DBAccessor db = StoreTest::OpenStore(dir);
        db.Close();
    }
    // The records text has to end with a line break, or db.close() would be glued to its last
    // statement. The final 'ok' is reached only if every put succeeded.
    const std::string script = "db = plyvel.DB(sys.argv[1])\n" + records + "db.close()\nprint('ok')\n";
    // A failed ASSERT returns from this helper alone, and it needs a function returning void.
    ASSERT_EQ(Python(script, {dir}), "ok\n");
}

// For stores that already exist. Each caller has closed the earlier handle before coming here, as
// the database cannot be held twice.
DBAccessor Reopen(const std::string& dir)
{
    return StoreTest::OpenStore(dir, false);
}

// A scene's links with switchable sessions and learning modules; textures
// are entered empty.
class TestLinks : public LabelManager::Links
{
public:
    // While true, the tests expect moving and clearing labels to leave the store as it is.
    bool client = false;
    // Exercise mode: placing a label takes its text out of the available list and writes no
    // record.
    bool running = false;
    bool recording = false;
    // False plays a renderer that has not delivered: the request is still noted in rendered, but
    // the manager gets no texture.
    bool renders = true;
    // Counts the ShareAndRecord calls, so a test can tell "shared again" from "not shared" even
    // when the list is the same.
    int shares = 0;
    std::vector<Label> lastShared;
    // Requests in call order, as text and leader flag. Order and repeats are kept, so a test can
    // compare the whole sequence.
    std::vector<std::pair<std::string, bool>> rendered;

    bool IsClientActive() override { return client; }
    bool IsLearningModuleRunning() override { return running; }
    bool IsLearningModuleRecording() override { return recording; }
    void ShareAndRecord(const std::vector<Label>& labels) override
    {
        ++shares;
        lastShared = labels;
    }
    // Answers inside the call by handing an empty texture back to the manager. The texture maps
    // are therefore filled as soon as loading returns, and no test has to wait.
    void CreateLabelTexture(LabelManager& manager, const std::string& text, bool leader) override
    {
        rendered.emplace_back(text, leader);
        if (renders)
            manager.SetLabelTexture(text, leader, LabelManager::LabelTextureInfo());
    }
};

// A manager with test links; the links stay reachable.
struct Scene
{
    // Must stay declared before manager: members are initialised in declaration order, and the
    // manager's unique_ptr is built from this pointer. The manager owns the object, so it is not
    // deleted here and is valid only as long as the manager.
    TestLinks* links = new TestLinks();
    LabelManager manager{std::unique_ptr<LabelManager::Links>(links)};
};

// Holds demo mode for one block. The destructor also runs when a failing ASSERT leaves the test
// early, so the setting does not leak into later tests. It goes back to false, not to an earlier
// value.
class DemoMode
{
public:
    DemoMode() { ConfigManager::SetBoolVariable("demoMode", true); }
    ~DemoMode() { ConfigManager::SetBoolVariable("demoMode", false); }
};

// Puts a ProjectMeta on a store that is already open, so that its label calls and a LabelManager
// can work on the same data within one test.
class BareMeta : public ProjectMeta
{
public:
    explicit BareMeta(const DBAccessor& db) { m_dbAccessor = db; }
    std::string GetProjectName() override { return "bare"; }
};

// The record lands under "default::labels::" plus the suffix. Available labels are listed in key
// order, so the suffixes decide the order a test sees.
void PutAvailable(DBAccessor& db, const std::string& suffix, const std::string& text)
{
    ASSERT_TRUE(db.PutInExperiment("labels::" + suffix, text));
}
} // namespace

TEST(LabelStore, PlacedRecordsHoldStoreUnitsUnderTheKeyPythonRebuilds)
{
    const std::string dir = OrvTest::MakeScratchDir("label-layout") + "/store";
    Label moved;
    {
        DBAccessor db = StoreTest::OpenStore(dir);
        // The sizes are powers of two, so the conversions are exact and floats can be compared
        // with ==. Stored values are project coordinates divided by voxel size: (10, 20, 30)
        // becomes (5, 10, 7.5).
        ASSERT_TRUE(db.Put("voxelSize", glm::vec3(2.0f, 2.0f, 4.0f)));
        PutAvailable(db, "2024-03-05T14:07:09Z", "Nucleus");
        PutAvailable(db, "2024-03-05T14:07:10Z", "Axon");
        Scene scene;
        scene.manager.InjectDB(db);
        ASSERT_EQ(scene.manager.GetAvailableLabels(), (std::vector<std::string>{"Nucleus", "Axon"}));

        // Places the selected text, here index 0, "Nucleus". The scale becomes part of the key as
        // "scale:0.001000", with six decimals like the coordinates.
        scene.manager.PlaceLabel(glm::vec3(10.0f, 20.0f, 30.0f), 0.001f);
        ASSERT_EQ(scene.manager.GetPlacedLabels().size(), 1u);
        EXPECT_EQ(scene.manager.GetPlacedLabels()[0].position, glm::vec3(10.0f, 20.0f, 30.0f));
        EXPECT_EQ(scene.links->shares, 1);

        // The second label gets a leader: its drag ends with a save.
        scene.manager.SetCurrentLabelIndex(1);
        // Stored as (-1.5, 0.25, 3), which covers a negative number in the key: "Axon-1.500000"
        // has no separator between text and coordinate.
        scene.manager.PlaceLabel(glm::vec3(-3.0f, 0.5f, 12.0f), 0.002f);
        std::vector<Label> placed = scene.manager.GetPlacedLabels();
        Label second = placed[1];
        // SaveMovedLabel takes the moved label together with the place its dragged end had before,
        // so this must be read before secondPosition is overwritten.
        const glm::vec3 before = second.secondPosition;
        // In store units (4/2, 8/2, 8/4) = (2, 4, 2), the last three fields python checks. The key
        // is built from the first position only, so the save replaces the record and adds no
        // second one.
        second.secondPosition = glm::vec3(4.0f, 8.0f, 8.0f);
        scene.manager.SaveMovedLabel(second, before);
        moved = second;

        // A third placed and deleted again leaves no record.
        scene.manager.SetCurrentLabelIndex(0);
        scene.manager.PlaceLabel(glm::vec3(1.0f, 1.0f, 1.0f), 0.5f);
        // A copy is enough to delete by: the label is found by its values, not by its address.
        Label copy = scene.manager.GetPlacedLabels()[2];
        scene.manager.DeleteLabel(copy);
        EXPECT_EQ(scene.manager.GetPlacedLabels().size(), 2u);
        // Python opens the same folder next, which fails while this process still holds the
        // database.
        db.Close();
    }
    // The expected scale goes through a pack and unpack as '<f', because the record holds 0.001
    // rounded to a float, which differs from python's double. The undragged Nucleus repeats its
    // position as second position. For Axon the slice leaves out text and scale and compares
    // version, position, text length and second position.
    const std::string verdict = Python(R"PY(
kv = load(sys.argv[1])
placed = {k: v for k, v in kv.items() if b'labelInstances' in k}
key = b'default::labelInstancesScaledLeadEnabled::Nucleus5.000000_10.000000_7.500000_scale:0.001000'
expect('keys', sorted(placed), sorted([key,
    b'default::labelInstancesScaledLeadEnabled::Axon-1.500000_0.250000_3.000000_scale:0.002000']))
n = len(b'Nucleus')
expect('record', struct.unpack('<i3fi%dsf3f' % n, kv[key]),
       (3, 5.0, 10.0, 7.5, n, b'Nucleus', struct.unpack('<f', struct.pack('<f', 0.001))[0], 5.0, 10.0, 7.5))
axon = unpack_leader(placed[b'default::labelInstancesScaledLeadEnabled::Axon-1.500000_0.250000_3.000000_scale:0.002000'])
expect('leader record', axon[:5] + axon[7:], (3, -1.5, 0.25, 3.0, 4, 2.0, 4.0, 2.0))
verdict()
)PY",
                                       {dir});
    EXPECT_EQ(verdict, "ok\n");

    // Loading gives the project's coordinates back and the leader texture.
    DBAccessor db = Reopen(dir);
    Scene scene;
    scene.manager.InjectDB(db);
    const std::vector<Label> loaded = scene.manager.GetPlacedLabels();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].text, "Axon"); // key order
    // Exact, since multiplying (2, 4, 2) by the voxel size (2, 2, 4) gives (4, 8, 8) without
    // rounding.
    EXPECT_EQ(loaded[0].secondPosition, moved.secondPosition);
    EXPECT_EQ(loaded[1].position, glm::vec3(10.0f, 20.0f, 30.0f));
    // Only a label whose second position differs from its position needs the leader texture. Axon
    // was dragged, Nucleus was not.
    EXPECT_EQ(scene.manager.GetLeaderLabelTextures().count("Axon"), 1u);
    EXPECT_EQ(scene.manager.GetLeaderLabelTextures().count("Nucleus"), 0u);

    // Clearing removes the placed records from the store but leaves both available texts, which
    // live under another prefix.
    scene.manager.ClearLabels();
    EXPECT_TRUE(StoreTest::Keys(db, "default::labelInstancesScaledLeadEnabled::").empty());
    EXPECT_EQ(StoreTest::Keys(db, "default::labels::").size(), 2u);
}

TEST(LabelStore, OlderGenerationsMigrateAndUnknownTextsAreDeleted)
{
    const std::string dir = OrvTest::MakeScratchDir("label-migrate") + "/store";
    // Three generations side by side: the oldest has no scale, the next adds it, the current one
    // adds a version in front and a second position at the end. "Gone" is in no labels record, so
    // its placed records must go from all three. The same text under the "other" experiment must
    // stay. The labels keys come in both forms, a bare stamp and a stamp followed by the text.
    PythonStore(dir, R"PY(
db.put(b'voxelSize', struct.pack('<3f', 0.5, 2.0, 1.0))
db.put(b'default::labels::2024-01-01T00:00:00Z', s('Nucleus'))
db.put(b'default::labels::2024-01-01T00:00:01ZAxon', s('Axon'))
db.put(b'default::labels::2024-01-01T00:00:02ZAxon', s('Axon'))
db.put(b'default::labelInstances::Nucleus1.000000_2.000000_3.000000', struct.pack('<3fi7s', 1, 2, 3, 7, b'Nucleus'))
db.put(b'default::labelInstances::Gone1.000000_1.000000_1.000000', struct.pack('<3fi4s', 1, 1, 1, 4, b'Gone'))
db.put(b'default::labelInstancesScaled::Axon4.000000_5.000000_6.000000_scale:0.250000',
       struct.pack('<3fi4sf', 4, 5, 6, 4, b'Axon', 0.25))
db.put(b'default::labelInstancesScaled::Gone0.000000_0.000000_0.000000_scale:1.000000',
       struct.pack('<3fi4sf', 0, 0, 0, 4, b'Gone', 1))
db.put(b'default::labelInstancesScaledLeadEnabled::Gone0.000000_0.000000_0.000000_scale:1.000000',
       leader(3, (0, 0, 0), 'Gone', 1, (1, 1, 1)))
db.put(b'other::labelInstances::Gone1.000000_1.000000_1.000000', struct.pack('<3fi4s', 1, 1, 1, 4, b'Gone'))
)PY");
    {
        DBAccessor db = Reopen(dir);
        Scene scene;
        scene.manager.InjectDB(db);
        // Two records of one text: listed twice, one texture.
        EXPECT_EQ(scene.manager.GetAvailableLabels(), (std::vector<std::string>{"Nucleus", "Axon", "Axon"}));
        // Textures are kept by text, so the two Axon entries share one.
        EXPECT_EQ(scene.manager.GetLabelTextures().size(), 2u);
        const std::vector<Label> placed = scene.manager.GetPlacedLabels();
        ASSERT_EQ(placed.size(), 2u);
        // Key order of the current generation: Axon before Nucleus.
        EXPECT_EQ(placed[0].text, "Axon");
        // Store units times voxel size (0.5, 2, 1): (4, 5, 6) becomes (2, 10, 6).
        EXPECT_EQ(placed[0].position, glm::vec3(2.0f, 10.0f, 6.0f));
        EXPECT_EQ(placed[0].scale, 0.25f);
        // (1, 2, 3) becomes (0.5, 4, 3) by the same product.
        EXPECT_EQ(placed[1].position, glm::vec3(0.5f, 4.0f, 3.0f));
        // The older forms have no second position, so it starts equal to the position, which means
        // no leader.
        EXPECT_EQ(placed[1].secondPosition, placed[1].position);
        // The value a record without a scale gets when it is migrated.
        EXPECT_EQ(placed[1].scale, 0.0005f);
        EXPECT_TRUE(scene.manager.GetLeaderLabelTextures().empty());
        EXPECT_EQ(scene.links->shares, 0); // loading shares nothing
        db.Close();
    }
    // The old keys must be gone and the new ones present with unchanged store coordinates, so
    // migration moves records without applying the voxel size to them. The slices skip text length
    // and text, which the key already shows.
    const std::string verdict = Python(R"PY(
kv = load(sys.argv[1])
placed = sorted(k for k in kv if b'labelInstances' in k)
expect('keys', placed, [
    b'default::labelInstancesScaledLeadEnabled::Axon4.000000_5.000000_6.000000_scale:0.250000',
    b'default::labelInstancesScaledLeadEnabled::Nucleus1.000000_2.000000_3.000000_scale:0.000500',
    b'other::labelInstances::Gone1.000000_1.000000_1.000000'])
n = unpack_leader(kv[placed[1]])
expect('nucleus', n[:4] + n[6:], (3, 1.0, 2.0, 3.0, struct.unpack('<f', struct.pack('<f', 0.0005))[0], 1.0, 2.0, 3.0))
verdict()
)PY",
                                       {dir});
    EXPECT_EQ(verdict, "ok\n");
}

TEST(LabelStore, AManagerWithoutASceneKeepsEveryPlacedRecord)
{
    const std::string dir = OrvTest::MakeScratchDir("label-headless") + "/store";
    // One record of each generation. All use a known text, so nothing here would be deleted for
    // its text; only migration could change the store.
    PythonStore(dir, R"PY(
db.put(b'default::labels::2024-01-01T00:00:00Z', s('Nucleus'))
db.put(b'default::labelInstances::Nucleus1.000000_2.000000_3.000000', struct.pack('<3fi7s', 1, 2, 3, 7, b'Nucleus'))
db.put(b'default::labelInstancesScaled::Nucleus4.000000_5.000000_6.000000_scale:0.250000',
       struct.pack('<3fi7sf', 4, 5, 6, 7, b'Nucleus', 0.25))
db.put(b'default::labelInstancesScaledLeadEnabled::Nucleus0.000000_0.000000_0.000000_scale:1.000000',
       leader(3, (0, 0, 0), 'Nucleus', 1, (1, 1, 1)))
)PY");
    const std::string out = OrvTest::MakeScratchDir("label-headless-out") + "/labels.csv";
    {
        DBAccessor db = Reopen(dir);
        // Taken after the store is open, so any difference later comes from the manager.
        const auto before = StoreTest::RawEntries(db);
        // Built without links, which is what makes it a manager without a scene. It still reads
        // the available texts, as the export below needs them, but neither loads nor migrates
        // placed labels.
        LabelManager manager;
        manager.InjectDB(db);
        EXPECT_TRUE(manager.GetPlacedLabels().empty());
        EXPECT_TRUE(manager.DumpCSV(out));
        EXPECT_EQ(StoreTest::RawEntries(db), before);
        db.Close();
    }
    // The export lists available texts, one per line with a comma after it. The three placed
    // Nucleus labels add nothing.
    EXPECT_EQ(OrvTest::ReadFile(out), "Nucleus,\n");
}

// The blocks share one store and depend on their order: each one that checks for an empty placed
// prefix needs the block before it to have left none.
TEST(LabelStore, SuppressedWritesKeepEditsInMemoryAndShared)
{
    const std::string dir = OrvTest::MakeScratchDir("label-gate") + "/store";
    DBAccessor db = StoreTest::OpenStore(dir);
    PutAvailable(db, "a", "A");
    PutAvailable(db, "b", "B");
    const std::string placedPrefix = "default::labelInstancesScaledLeadEnabled::";
    {
        // Declared before the scene, so demo mode outlasts the manager: locals are destroyed in
        // reverse order.
        DemoMode demo;
        Scene scene;
        scene.manager.InjectDB(db);
        scene.manager.PlaceLabel(glm::vec3(1.0f), 0.01f);
        EXPECT_EQ(scene.manager.GetPlacedLabels().size(), 1u);
        EXPECT_EQ(scene.links->shares, 1);
        EXPECT_EQ(scene.links->lastShared.size(), 1u);
        EXPECT_TRUE(StoreTest::Keys(db, placedPrefix).empty());
        // Reads the list from the store again. The placement was never written, so nothing comes
        // back.
        scene.manager.LoadLabelsFromDB();
        EXPECT_TRUE(scene.manager.GetPlacedLabels().empty()); // a reload loses it
    }
    {
        // Connected: the move stands in the session, the store keeps the
        // old record, and the save shares nothing.
        Scene scene;
        scene.manager.InjectDB(db);
        // Client mode is still off, so this placement is written and gives the later checks a
        // record to compare with.
        scene.manager.PlaceLabel(glm::vec3(2.0f), 0.01f);
        ASSERT_EQ(StoreTest::Keys(db, placedPrefix).size(), 1u);
        const auto stored = StoreTest::RawEntries(db, placedPrefix);
        scene.links->client = true;
        Label moved = scene.manager.GetPlacedLabels()[0];
        moved.position = glm::vec3(5.0f);
        const int shares = scene.links->shares;
        // The second argument is the old position, the one the stored record's key was built from.
        scene.manager.SaveMovedLabel(moved, glm::vec3(2.0f));
        EXPECT_EQ(scene.links->shares, shares);
        EXPECT_EQ(StoreTest::RawEntries(db, placedPrefix), stored);
        // Even clearing the session leaves the store alone while connected.
        scene.manager.ClearLabels();
        EXPECT_EQ(StoreTest::RawEntries(db, placedPrefix), stored);
        // With client mode off the second clear reaches the store. The following blocks expect no
        // placed record, so this step has to stay.
        scene.links->client = false;
        scene.manager.ClearLabels();
    }
    {
        // Exercise mode: placing takes the text out of the vocabulary, a
        // deletion that finds nothing still puts it back.
        Scene scene;
        scene.manager.InjectDB(db);
        scene.links->running = true;
        // Selects "B", the last entry. Once it is placed and taken out, index 1 no longer exists
        // and the selection has to move to 0.
        scene.manager.SetCurrentLabelIndex(1);
        // Selecting has just marked the menus, so the flags are cleared to show that the placement
        // marks them itself.
        scene.manager.SetAreMenusDirty({false, false});
        scene.manager.PlaceLabel(glm::vec3(3.0f), 0.01f);
        EXPECT_EQ(scene.manager.GetAvailableLabels(), std::vector<std::string>{"A"});
        EXPECT_EQ(scene.manager.GetCurrentLabelIndex(), 0);
        EXPECT_EQ(scene.manager.GetAreMenusDirty(), std::make_pair(true, true));
        EXPECT_TRUE(StoreTest::Keys(db, placedPrefix).empty());
        Label other = scene.manager.GetPlacedLabels()[0];
        // The next float above 3.0, the smallest possible difference. Labels are matched exactly,
        // so the deletion finds nothing.
        other.position.x = std::nextafter(other.position.x, 10.0f);
        const int shares = scene.links->shares;
        scene.manager.DeleteLabel(other);
        EXPECT_EQ(scene.manager.GetPlacedLabels().size(), 1u);
        EXPECT_EQ(scene.links->shares, shares);
        // "B" is back although no label was removed and nothing was shared.
        EXPECT_EQ(scene.manager.GetAvailableLabels(), (std::vector<std::string>{"A", "B"}));
    }
    {
        // A key too long for the store: refused with a line, kept in memory.
        Scene scene;
        scene.manager.InjectDB(db);
        // The text is part of the placed record's key, so 1100 characters make the key too long.
        // LoadLabels sets the available list directly, without a record in the store.
        scene.manager.LoadLabels({std::string(1100, 'x')});
        OrvTest::LogCapture log;
        scene.manager.PlaceLabel(glm::vec3(1.0f), 0.01f);
        EXPECT_EQ(scene.manager.GetPlacedLabels().size(), 1u);
        EXPECT_TRUE(StoreTest::Keys(db, placedPrefix).empty());
        // The placement itself succeeds, so the log line is the only sign that the record was not
        // written.
        EXPECT_NE(log.Text().find("kept in memory only"), std::string::npos) << log.Text();
    }
}

TEST(LabelSelection, IndexRulesTable)
{
    struct Case
    {
        size_t labels;
        int start;
        const char* operation;
        // Used by "set" only; the switches ignore it.
        int argument;
        int want;
    };
    // "set" clamps: 7 of 3 gives 2, -4 gives 0. "next" and "prev" wrap: from 2 to 0 and from 0 to
    // 2. An empty list stays at 0 throughout. Setting the index it already has is included because
    // it must still mark the menus.
    const Case cases[] = {
        {3, 0, "set", 7, 2},  {3, 0, "set", -4, 0}, {0, 0, "set", 5, 0},  {3, 1, "set", 1, 1},
        {3, 0, "prev", 0, 2}, {3, 2, "next", 0, 0}, {3, 1, "next", 0, 2}, {0, 0, "next", 0, 0},
        {0, 0, "prev", 0, 0}, {1, 0, "prev", 0, 0},
    };
    for (const Case& c : cases)
    {
        Scene scene;
        std::vector<std::string> texts;
        for (size_t i = 0; i < c.labels; ++i)
            texts.push_back("t" + std::to_string(i));
        scene.manager.LoadLabels(texts);
        // Setting the start already marks the menus, so the flags have to be cleared after it and
        // before the operation under test.
        scene.manager.SetCurrentLabelIndex(c.start);
        scene.manager.SetAreMenusDirty({false, false});
        // Made a std::string so that == compares the characters, not two pointers.
        const std::string op = c.operation;
        if (op == "set")
            scene.manager.SetCurrentLabelIndex(c.argument);
        else if (op == "next")
            scene.manager.SwitchToNextLabel();
        else
            scene.manager.SwitchToPreviousLabel();
        const std::string what = op + " " + std::to_string(c.argument) + " of " + std::to_string(c.labels) +
                                 " from " + std::to_string(c.start);
        EXPECT_EQ(scene.manager.GetCurrentLabelIndex(), c.want) << what;
        // Every change of the selection marks both menus, except a switch
        // on an empty list.
        const bool marks = op == "set" || c.labels > 0;
        EXPECT_EQ(scene.manager.GetAreMenusDirty(), std::make_pair(marks, marks)) << what;
        // A text is returned only when its texture exists. The test links supply one at once, so
        // here the list alone decides.
        EXPECT_EQ(scene.manager.GetCurrentLabelText(), c.labels ? texts[static_cast<size_t>(c.want)] : "") << what;
    }

    // No texture yet: no current text, although the list is not empty.
    Scene blind;
    blind.links->renders = false;
    blind.manager.LoadLabels({"a", "b"});
    EXPECT_EQ(blind.manager.GetCurrentLabelText(), "");
    EXPECT_EQ(blind.manager.GetCurrentLabel().texture, nullptr);
    EXPECT_EQ(blind.manager.GetCurrentLabel().size, glm::ivec2(0));

    // A placed text outside the vocabulary is rendered but not added.
    Scene given;
    // The two positions differ, so this label has a leader and needs both kinds of texture.
    Label extra{3, glm::vec3(0.0f), "Extra", 1.0f, glm::vec3(1.0f)};
    given.manager.LoadLabels({"a"}, {extra});
    EXPECT_EQ(given.manager.GetAvailableLabels(), std::vector<std::string>{"a"});
    EXPECT_EQ(given.links->rendered,
              (std::vector<std::pair<std::string, bool>>{{"a", false}, {"Extra", false}, {"Extra", true}}));
}

TEST(LabelReceived, DecodersTakeWholeFiniteListsOnly)
{
    // Python encodes the items as a peer would.
    const OrvTest::ProcessResult encoded = OrvTest::RunPython(std::string(k_prelude) + R"PY(
def plain(p, text, scale):
    b = text.encode()
    return struct.pack('<3fi%dsf' % len(b), *p, len(b), b, scale)
nan = float('nan')
cases = {
  'plain': struct.pack('<i', 2) + plain((1, 2, 3), 'Nucleus', 0.5) + plain((4, 5, 6), '', 1),
  'leader': struct.pack('<i', 2) + leader(3, (1, 2, 3), 'Axon', 0.25, (7, 8, 9)) + leader(3, (nan, 0, 0), 'x', 1, (0, 0, 0)),
  'plainnan': struct.pack('<i', 2) + plain((1, 2, 3), 'a', float('inf')) + plain((1, 1, 1), 'b', 2),
  'toomany': struct.pack('<i', 1000000) + plain((1, 2, 3), 'a', 1),
  'negative': struct.pack('<i', -1),
  'cut': struct.pack('<i', 1) + plain((1, 2, 3), 'Nucleus', 0.5)[:-2],
  'textlong': struct.pack('<i', 1) + struct.pack('<3fi', 1, 2, 3, 1 << 30) + b'abc',
  'empty': b'',
}
for k in sorted(k for k in cases if cases[k]):
    print(k, cases[k].hex())
)PY");
    ASSERT_EQ(encoded.exitCode, 0) << encoded.output;
    // One line per case, name and hex. The empty case would print a name without hex and shift the
    // pairs read below, so python leaves it out and it is added by hand afterwards.
    std::map<std::string, std::string> cases;
    std::istringstream lines(encoded.output);
    std::string name, hex;
    while (lines >> name >> hex)
        cases[name] = OrvTest::FromHex(hex);
    cases["empty"] = std::string();

    std::vector<LabelManager::PlacedLabelInfo> plain;
    // The plain form has neither version nor second position. An empty text is accepted, so only
    // the byte layout and finite numbers matter here.
    ASSERT_TRUE(Labels::DecodeLabelList(cases["plain"], plain));
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].text, "Nucleus");
    EXPECT_EQ(plain[0].position, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(plain[1].text, "");

    std::vector<Label> leaders;
    {
        OrvTest::LogCapture log;
        // The second item has a NaN coordinate. It is dropped with a log line, and the list as a
        // whole still succeeds with one label.
        ASSERT_TRUE(Labels::DecodeLeaderLabelList(cases["leader"], leaders));
        EXPECT_NE(log.Text().find("not finite"), std::string::npos);
    }
    ASSERT_EQ(leaders.size(), 1u);
    EXPECT_EQ(leaders[0].secondPosition, glm::vec3(7.0f, 8.0f, 9.0f));
    // An infinite scale drops the first item, and reading goes on with "b". The two labels decoded
    // earlier are gone, so a decode replaces the output list and does not append to it.
    EXPECT_TRUE(Labels::DecodeLabelList(cases["plainnan"], plain));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].text, "b");

    // A count of a million with one item, a count of -1, an item two bytes short, a text length of
    // 1 << 30 with three bytes left, and no count at all. Each refuses the whole list.
    for (const char* refused : {"toomany", "negative", "cut", "textlong", "empty"})
    {
        // Starts with one entry, so the emptiness check proves that a refused list also clears the
        // output.
        plain.assign(1, LabelManager::PlacedLabelInfo());
        EXPECT_FALSE(Labels::DecodeLabelList(cases[refused], plain)) << refused;
        EXPECT_TRUE(plain.empty()) << refused;
    }

    // The rebuild: plain labels first without leader, then leader labels.
    LabelManager manager;
    // Decoded again because the refused cases above left the list empty.
    ASSERT_TRUE(Labels::DecodeLabelList(cases["plain"], plain));
    manager.ApplyReceivedLabels(plain, leaders);
    const std::vector<Label> placed = manager.GetPlacedLabels();
    // Two plain labels and the one finite leader label.
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0].version, 3);
    // A plain label has no second end, so it gets its own position, the form that means no leader.
    EXPECT_EQ(placed[0].secondPosition, placed[0].position);
    EXPECT_EQ(placed[2].text, "Axon");
    // The first four bytes are the item count; what follows must be the single label's encoding
    // unchanged.
    EXPECT_EQ(Labels::EncodeLeaderLabelList(leaders).substr(4), Labels::EncodeLeaderLabel(leaders[0]));
}

TEST(LabelCSV, IngestTrimsSkipsDuplicatesAndExportsInKeyOrder)
{
    const std::string dir = OrvTest::MakeScratchDir("label-csv");
    DBAccessor db = StoreTest::OpenStore(dir + "/store");
    PutAvailable(db, "2024-01-01T00:00:00Z", "Soma");
    // New texts are Nucleus, Axon and Dendrite without its blanks. The second Nucleus repeats the
    // file, Soma is already in the store, and the other fields are blank. Both kinds of line end
    // occur.
    OrvTest::WriteFile(dir + "/in.csv", "Nucleus,Axon\r\n Dendrite ,Nucleus\n,Soma,  \n");
    BareMeta meta(db);
    ASSERT_TRUE(meta.ImportLabelsCSV("default", dir + "/in.csv"));
    std::vector<std::string> stored = meta.GetLabels("default");
    // Soma's key has the oldest stamp, so it comes first and stays out of the sort. The loop below
    // uses the key length: 17 characters for "default::labels::" and 20 for the stamp make 37.
    std::sort(stored.begin() + 1, stored.end());
    // Blank fields are no texts: a label of nothing would not survive an export.
    EXPECT_EQ(stored, (std::vector<std::string>{"Soma", "Axon", "Dendrite", "Nucleus"}));
    // The texts from the file carry a stamp and the text.
    for (const std::string& key : StoreTest::Keys(db, "default::labels::2"))
        EXPECT_TRUE(key == "default::labels::2024-01-01T00:00:00Z" || key.size() >= 37) << key;

    ASSERT_TRUE(meta.ExportLabelsCSV("default", dir + "/out.csv"));
    db.Close();
    // The first four bytes of a stored value are the text length, hence v[4:]. Counting ',\n' in
    // the raw bytes also pins the line ends, which the csv reader alone would not notice. The
    // trailing comma gives each row an empty second field.
    const std::string verdict = Python(R"PY(
kv = load(sys.argv[1])
texts = [v[4:].decode() for k, v in sorted(kv.items()) if k.startswith(b'default::labels::')]
raw = open(sys.argv[2], 'rb').read()
expect('line ends', raw.count(b',\n'), len(texts))
rows = list(csv.reader(open(sys.argv[2], newline='')))
expect('rows', rows, [[t, ''] for t in texts])
verdict()
)PY",
                                       {dir + "/store", dir + "/out.csv"});
    EXPECT_EQ(verdict, "ok\n");

    // Missing input and an unwritable output fail, and change nothing.
    DBAccessor again = Reopen(dir + "/store");
    BareMeta meta2(again);
    // One snapshot covers all three failures: the missing input, the folder that does not exist
    // and the unknown experiment.
    const auto before = StoreTest::RawEntries(again);
    EXPECT_FALSE(meta2.ImportLabelsCSV("default", dir + "/missing.csv"));
    EXPECT_FALSE(meta2.ExportLabelsCSV("default", dir + "/no/such/folder/out.csv"));
    EXPECT_FALSE(meta2.ImportLabelsCSV("nope", dir + "/in.csv"));
    EXPECT_EQ(StoreTest::RawEntries(again), before);
}

TEST(LabelCSV, TextsWithCommasQuotesAndLineBreaksRoundTripAsOneField)
{
    const std::string dir = OrvTest::MakeScratchDir("label-quotes");
    const std::vector<std::string> texts = {"Nucleus, left", "say \"hi\"", "two\nlines", "plain"};
    {
        DBAccessor db = StoreTest::OpenStore(dir + "/a");
        // The index becomes the seconds of the stamp, so key order is the order of texts and the
        // exported rows can be compared in sequence.
        for (size_t i = 0; i < texts.size(); ++i)
            PutAvailable(db, "2024-01-01T00:00:0" + std::to_string(i) + "Z", texts[i]);
        LabelManager manager;
        manager.InjectDB(db);
        ASSERT_TRUE(manager.DumpCSV(dir + "/out.csv"));
    }
    const std::string verdict = Python(R"PY(
rows = list(csv.reader(open(sys.argv[1], newline='')))
expect('rows', rows, [['Nucleus, left', ''], ['say "hi"', ''], ['two\nlines', ''], ['plain', '']])
verdict()
)PY",
                                       {dir + "/out.csv"});
    EXPECT_EQ(verdict, "ok\n");

    // A second, empty store. In the first one every text would be skipped as a duplicate and the
    // import would prove nothing.
    DBAccessor fresh = StoreTest::OpenStore(dir + "/b");
    LabelManager manager;
    manager.InjectDB(fresh);
    ASSERT_TRUE(manager.IngestCSV(dir + "/out.csv"));
    BareMeta meta(fresh);
    std::vector<std::string> read = meta.GetLabels("default");
    // The import writes its own keys, so both lists are sorted and only the texts are compared.
    std::sort(read.begin(), read.end());
    std::vector<std::string> want = texts;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(read, want);

    // The parser on its own: quoted fields whole, unquoted ones trimmed, an
    // open quote running to the end.
    EXPECT_EQ(Labels::ParseCSVFields(" a ,\"b,\"\"c\"\"\"\r\n\"d\ne\" , \"f"),
              (std::vector<std::string>{"a", "b,\"c\"", "d\ne", "f"}));
    // Carriage returns before the line end are trimmed from "x". Empty, blank and quoted empty
    // fields are all dropped, including the one after the last comma.
    EXPECT_EQ(Labels::ParseCSVFields("x\r\r\ny,,   ,\"\","), (std::vector<std::string>{"x", "y"}));
    // Only blanks: no texts, so nothing is imported and the import says so.
    {
        // The stream is a temporary, closed at the end of the statement, so the content is on disk
        // before the import reads it.
        std::ofstream(dir + "/blanks.csv") << "   ,,\r\r\n,\"\"";
    }
    EXPECT_FALSE(manager.IngestCSV(dir + "/blanks.csv"));
    EXPECT_EQ(BareMeta(fresh).GetLabels("default").size(), want.size());
}
