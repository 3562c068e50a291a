// The decorations of a project on stores that plyvel writes and reads back
// with struct (decorationfixtures.py): records in voxel units, loading,
// migration, counters, selection, deletion and clearing, demo mode, the
// shared lists' replace rule and decoders, and what Update queues for the
// geometry renderer against numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <leveldb/options.h>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "projects/usercoordinateframetransformation.h"

namespace
{
using Arrow = DecoratorToolManager::Arrow;
using Box = DecoratorToolManager::Box;

// Runs a script behind a prelude that imports sys and the names of decorationfixtures, so scripts
// use put, arrow, box or dump directly and find args from sys.argv[1] on. A failing exit is
// recorded but doesn't stop the test: the output is still returned, and callers compare it as
// well.
std::string Python(const std::string& script, const std::vector<std::string>& args)
{
    const std::string prelude = "import sys\nsys.path.insert(0, '" + std::string(ORV_TEST_SOURCE_DIR) +
                                "')\nfrom decorationfixtures import *\n";
    const OrvTest::ProcessResult result = OrvTest::RunPython(prelude + script, args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

// A store folder of its own and a manager without Core.
struct Fixture
{
    // The order of these members matters: they are destroyed from last to first, so the manager
    // goes before the accessor that was injected into it.
    std::string store;
    ProjectIO::DBAccessor db;
    DecoratorToolManager manager;

    // Nothing is opened here. A case has to call Write or Inject before it expects the manager to
    // keep anything in the store.
    explicit Fixture(const std::string& name) : store(OrvTest::MakeScratchDir(name) + "/store") {}
    // Writes records with python (the store closed meanwhile), then opens
    // the store and injects it.
    void Write(const std::string& script)
    {
        // LevelDB lets one process at a time hold a database, so python could not open the store
        // while this accessor has it.
        db.Close();
        // An empty script leaves the folder as it is, and Inject then creates an empty store
        // there.
        if (!script.empty())
        {
            // The added print comes last, so "ok" shows that the script ran to its end. Any other
            // output fails the comparison too.
            EXPECT_EQ(Python(script + "\nprint('ok')", {store}), "ok\n");
        }
        Inject();
    }
    void Inject()
    {
        // Tests also call Inject on its own after Check or Dump, to make the same manager load
        // again what the store now holds.
        db.Close();
        // Widens the path one char at a time, which keeps it correct for ASCII; names given to
        // Fixture should stay within that.
        db.SetPath(std::wstring(store.begin(), store.end()));
        leveldb::Options options;
        options.create_if_missing = true;
        // A failed ASSERT leaves Inject alone, before the injection; the calling test carries on.
        ASSERT_TRUE(db.Open(options));
        // Loading takes place in this call: the cases read the containers, ids and counts right
        // after it.
        manager.InjectDB(db);
    }
    // Runs a python check on the closed store; "ok" expected.
    void Check(const std::string& script)
    {
        // Closing frees the store for python and leaves it closed. A test that wants to use the
        // store afterwards must call Inject first.
        db.Close();
        EXPECT_EQ(Python(script, {store}), "ok\n");
    }
    std::string Dump()
    {
        // As with Check, the store stays closed afterwards. The items are sorted so that two
        // stores with equal contents give equal text.
        db.Close();
        return Python("print(sorted(dump(sys.argv[1]).items()))", {store});
    }
};

// Keeps the order of the container, so a comparison with a list of ids also checks the order in
// which records were loaded.
std::vector<int32_t> Ids(const std::vector<Arrow>& arrows)
{
    std::vector<int32_t> ids;
    for (const Arrow& a : arrows)
        ids.push_back(a.id);
    return ids;
}

std::vector<int32_t> Ids(const std::vector<Box>& boxes)
{
    std::vector<int32_t> ids;
    for (const Box& b : boxes)
        ids.push_back(b.id);
    return ids;
}

// A project placed at a uniform scale, as the drawing reads it.
class ScaledProject : public BaseProject
{
public:
    explicit ScaledProject(float scale) : BaseProject(nullptr, false)
    {
        // The base class keeps just the pointer that is set below; this class owns the object and
        // deletes it in its destructor.
        auto* placement = new UserCoordinateFrameTransformation();
        placement->SetScale(scale);
        transformation = placement;
    }
    ~ScaledProject() override { delete transformation; }
    Type GetType() const override { return Unknown; }
    void OnNonUIRender(uint32_t, bool, QX::Camera*) override {}
};

// demoMode is a setting shared by the whole process, so it is turned off both before and after
// each test; otherwise one test's setting would decide whether the next one writes to its store.
class DecoratorTool : public ::testing::Test
{
protected:
    void SetUp() override { ConfigManager::SetBoolVariable("demoMode", false); }
    void TearDown() override { ConfigManager::SetBoolVariable("demoMode", false); }
};

const glm::ivec4 kRed(255, 0, 0, 255);
const glm::ivec4 kGreen(0, 255, 0, 255);
const glm::ivec4 kWhite(255, 255, 255, 255);
} // namespace

// Voxel size (2, 4, 0.5): the records hold the places divided by it, the
// arrow's length measured there; a new load multiplies them back.
TEST_F(DecoratorTool, RecordsAreStoredInVoxelUnits)
{
    Fixture f("voxelunits");
    f.Write("put(sys.argv[1], {b'voxelSize': struct.pack('<3f', 2, 4, 0.5)})");
    // Divided by the voxel size, the ends become (1, 1, 2) and (2, 2, 4), which are sqrt(1 + 1 +
    // 4) = sqrt(6) apart, the length the script expects. The w of 0.5 has to come out as 1, and
    // the radius of 0.1 is stored undivided.
    f.manager.PushArrow(glm::vec4(2, 4, 1, 1), glm::vec4(4, 8, 2, 0.5f), 0.1f, kRed);
    // The corners are given out of order on purpose. Divided they are (1, -1, 2) and (0, 0, 0),
    // and the record must hold them sorted per axis: min (0, -1, 0), max (1, 0, 2), both with w 1
    // in place of the 7.
    f.manager.PushBox(glm::vec4(2, -4, 1, 7), glm::vec4(0, 0, 0, 1), 0.05f, kGreen);
    f.Check(R"(
import math
s = sys.argv[1]
a, b = arrows(s), boxes(s)
problems = []
want = (1, 1, 2, 1, 2, 2, 4, 1, 0, 1, 255, 0, 0, 255, 255, 255, 255, 255)
if list(a) != [0] or any(abs(x - y) > 1e-6 for x, y in zip(a[0][:18], want)):
    problems.append('arrow %r' % (a,))
elif abs(a[0][18] - math.sqrt(6)) > 1e-5 or abs(a[0][19] - 0.001) > 1e-7 or abs(a[0][20] - 0.1) > 1e-7:
    problems.append('arrow sizes %r' % (a[0][18:21],))
if list(b) != [0] or b[0][:16] != (0, -1, 0, 1, 1, 0, 2, 1, 0, 255, 0, 255, 255, 255, 255, 255) or \
        abs(b[0][16] - 0.05) > 1e-7:
    problems.append('box %r' % (b,))
counters = [counter(s, n) for n in ('m_arrow_count', 'm_next_arrow_id', 'm_box_count', 'm_next_box_id')]
if counters != [1, 1, 1, 1]:
    problems.append('counters %r' % counters)
print('; '.join(problems) or 'ok')
)");
    // The manager still holds the arrow and the box pushed above, so the sizes of 1 below also
    // show that loading replaces the lists instead of adding to them.
    f.Inject();
    const std::vector<Arrow> arrows = f.manager.GetArrowContainer();
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_EQ(arrows[0].a, glm::vec4(2, 4, 1, 1));
    EXPECT_EQ(arrows[0].b, glm::vec4(4, 8, 2, 1));
    // In memory the length belongs to the multiplied places: the ends differ by (2, 4, 1), so it
    // is sqrt(4 + 16 + 1) = sqrt(21), not the sqrt(6) of the record.
    EXPECT_NEAR(arrows[0].length, std::sqrt(21.0f), 1e-5f);
    EXPECT_EQ(arrows[0].color, kRed);
    const std::vector<Box> boxes = f.manager.GetBoxContainer();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].min, glm::vec4(0, -4, 0, 1));
    EXPECT_EQ(boxes[0].max, glm::vec4(2, 0, 1, 1));
    EXPECT_EQ(f.manager.GetNextArrowId(), 1);
}

// The cases of the decorations, each on a store and manager of its own.
TEST_F(DecoratorTool, Cases)
{
    struct Case
    {
        const char* name;
        std::function<void(Fixture&)> run;
    };
    const std::vector<Case> cases = {
        {"an arrow of zero length is never hit, yet drawn",
         [](Fixture& f) {
             f.Write("");
             f.manager.PushArrow(glm::vec4(1, 1, 1, 1), glm::vec4(1, 1, 1, 1), 0.5f, kRed);
             EXPECT_EQ(f.manager.GetArrowContainer()[0].length, 0.0f);
             // One point lies on the arrow's place and the other 0.1 away, well within the radius
             // of 0.5. A miss therefore comes from the zero length and not from the distance.
             for (const glm::vec4& p : {glm::vec4(1, 1, 1, 1), glm::vec4(1.1f, 1, 1, 1)})
                 f.manager.SelectArrow(p);
             EXPECT_FALSE(f.manager.GetArrowContainer()[0].isSelected);
             GeometryRenderer renderer(0);
             f.manager.Update(&renderer, nullptr, 0.0f);
             // The same four vertices that an arrow with a length gets.
             EXPECT_EQ(renderer.GetVertices().size(), 4u);
         }},
        {"a point on a box face selects it; a point outside keeps the mark",
         [](Fixture& f) {
             f.Write("");
             f.manager.PushBox(glm::vec4(0, 0, 0, 1), glm::vec4(1, 2, 3, 1), 0.1f, kGreen);
             f.manager.PushBox(glm::vec4(5, 5, 5, 1), glm::vec4(6, 6, 6, 1), 0.1f, kGreen);
             // This point has x = 1 and y = 2, both equal to the box's maximum, so the bounds must
             // count as inside.
             f.manager.SelectBox(glm::vec4(1, 2, 1.5f, 1));
             // Just 0.001 outside. Selecting adds marks: a miss must not take away the one set by
             // the line above.
             f.manager.SelectBox(glm::vec4(1.001f, 2, 1.5f, 1));
             const std::vector<Box> boxes = f.manager.GetBoxContainer();
             EXPECT_TRUE(boxes[0].isSelected);
             EXPECT_FALSE(boxes[1].isSelected);
             f.manager.DeleteSelectedBoxes();
             EXPECT_EQ(Ids(f.manager.GetBoxContainer()), std::vector<int32_t>{1});
             EXPECT_EQ(f.manager.GetBoxCount(), 1);
             // The count falls to 1 while the next id stays 2, so the id of the deleted box is not
             // handed out again.
             f.Check("print('ok' if sorted(boxes(sys.argv[1])) == [1] and counter(sys.argv[1], 'm_box_count') == 1 "
                     "and counter(sys.argv[1], 'm_next_box_id') == 2 else 'stored %r' % boxes(sys.argv[1]))");
         }},
        {"points beyond the tip or the tail do not hit, however close to the axis line",
         [](Fixture& f) {
             f.Write("");
             // The arrow runs along x from 0 to 2 with radius 0.1. The first two points are on its
             // axis but 0.01 past an end; 0.09 and 0.11 lie on either side of the radius; the last
             // two show that both ends themselves count as hit.
             const std::vector<std::pair<glm::vec4, bool>> points = {
                 {glm::vec4(-0.01f, 0, 0, 1), false}, {glm::vec4(2.01f, 0, 0, 1), false},
                 {glm::vec4(1, 0.09f, 0, 1), true},   {glm::vec4(1, 0.11f, 0, 1), false},
                 {glm::vec4(0, 0, 0, 1), true},       {glm::vec4(2, 0, 0.05f, 1), true}};
             for (const auto& p : points)
             {
                 // A fresh arrow for each point, so that a mark from an earlier hit cannot pass
                 // for a hit by this one.
                 f.manager.ClearArrows();
                 f.manager.PushArrow(glm::vec4(0, 0, 0, 1), glm::vec4(2, 0, 0, 1), 0.1f, kRed);
                 f.manager.SelectArrow(p.first);
                 EXPECT_EQ(f.manager.GetArrowContainer()[0].isSelected, p.second)
                     << p.first.x << "," << p.first.y << "," << p.first.z;
             }
         }},
        {"after a clear ids start from 0 again and the old keys are gone",
         [](Fixture& f) {
             f.Write("");
             for (int i = 0; i < 3; ++i)
                 f.manager.PushArrow(glm::vec4(0, 0, 0, 1), glm::vec4(1, 0, 0, 1), 0.1f, kRed);
             // The three arrows lie on top of each other, and one call marks them all, which is
             // why the deletion leaves an empty list.
             f.manager.SelectArrow(glm::vec4(0.5f, 0, 0, 1));
             f.manager.DeleteSelectedArrows();
             EXPECT_TRUE(f.manager.GetArrowContainer().empty());
             f.manager.PushArrow(glm::vec4(0, 0, 0, 1), glm::vec4(1, 0, 0, 1), 0.1f, kRed);
             EXPECT_EQ(Ids(f.manager.GetArrowContainer()), std::vector<int32_t>{3}) << "ids are not reused";
             // Deleting kept the next id at 3; clearing sets it back, so the next push gets id 0.
             f.manager.ClearArrows();
             f.manager.PushArrow(glm::vec4(0, 0, 0, 1), glm::vec4(0, 1, 0, 1), 0.1f, kGreen);
             EXPECT_EQ(Ids(f.manager.GetArrowContainer()), std::vector<int32_t>{0});
             // Id 0 was used before by a red arrow. The green colour shows that the record under
             // that key is the new one.
             f.Check("a = arrows(sys.argv[1])\n"
                     "print('ok' if list(a) == [0] and a[0][10:14] == (0, 255, 0, 255) and "
                     "counter(sys.argv[1], 'm_next_arrow_id') == 1 else 'stored %r' % a)");
         }},
        {"stored arrows load in key order: 10 before 2",
         [](Fixture& f) {
             // LevelDB orders keys by their bytes, and "10" sorts before "2" because '1' is less
             // than '2'.
             f.Write("put(sys.argv[1], {'arrowDecorations::2': arrow((0, 0, 0, 1), (1, 0, 0, 1), (1, 2, 3, 4), 2),\n"
                     "                  'arrowDecorations::10': arrow((0, 0, 0, 1), (0, 1, 0, 1), (5, 6, 7, 8), 10),\n"
                     "                  'm_next_arrow_id': struct.pack('<i', 11)})");
             EXPECT_EQ(Ids(f.manager.GetArrowContainer()), (std::vector<int32_t>{10, 2}));
             EXPECT_EQ(f.manager.GetArrowContainer()[0].color, glm::ivec4(5, 6, 7, 8));
         }},
        {"stale or missing counters never hand out a stored id",
         [](Fixture& f) {
             // Arrows 0 to 2 are stored beside a next id of 1, and box 4 has no counter at all.
             // The loader must go by the highest stored id plus one, which gives 3 and 5.
             f.Write("put(sys.argv[1], {'arrowDecorations::%d' % i: arrow((0, 0, 0, 1), (1, 0, 0, 1), (9, 9, 9, 9), i)"
                     " for i in range(3)})\n"
                     "put(sys.argv[1], {'m_next_arrow_id': struct.pack('<i', 1),\n"
                     "                  'boxDecorations::4': box((0, 0, 0, 1), (1, 1, 1, 1), (1, 1, 1, 1), 4)})");
             EXPECT_EQ(f.manager.GetNextArrowId(), 3);
             EXPECT_EQ(f.manager.GetNextBoxId(), 5);
             // With the stale counter this push would take id 1 and overwrite a stored arrow. The
             // check below wants four arrows, 0 to 3, with arrow 0 still in its old colour.
             f.manager.PushArrow(glm::vec4(0, 0, 0, 1), glm::vec4(0, 0, 1, 1), 0.1f, kRed);
             f.manager.PushBox(glm::vec4(0, 0, 0, 1), glm::vec4(2, 2, 2, 1), 0.1f, kRed);
             f.Check("a, b = arrows(sys.argv[1]), boxes(sys.argv[1])\n"
                     "print('ok' if sorted(a) == [0, 1, 2, 3] and a[0][10] == 9 and sorted(b) == [4, 5] "
                     "else 'stored %r %r' % (a, b))");
         }},
        {"the stored counts are not believed: the records loaded are counted",
         [](Fixture& f) {
             // The counts are the two ends of the int32 range. Had the first been taken over,
             // adding one arrow would overflow it.
             f.Write("put(sys.argv[1], {'arrowDecorations::%d' % i: arrow((0, 0, 0, 1), (1, 0, 0, 1), (9, 9, 9, 9), i)"
                     " for i in range(2)})\n"
                     "put(sys.argv[1], {'boxDecorations::0': box((0, 0, 0, 1), (1, 1, 1, 1), (1, 1, 1, 1), 0),\n"
                     "                  'm_arrow_count': struct.pack('<i', 2**31 - 1),\n"
                     "                  'm_box_count': struct.pack('<i', -2**31)})");
             EXPECT_EQ(f.manager.GetArrowCount(), 2);
             EXPECT_EQ(f.manager.GetBoxCount(), 1);
             f.manager.PushArrow(glm::vec4(0, 0, 0, 1), glm::vec4(0, 0, 1, 1), 0.1f, kRed);
             EXPECT_EQ(f.manager.GetArrowCount(), 3);
             // Pushing an arrow rewrites the arrow count with the true 3. No box was pushed, so
             // the wrong box count stays in the store: loading by itself does not correct it.
             f.Check("print('ok' if counter(sys.argv[1], 'm_arrow_count') == 3 and "
                     "counter(sys.argv[1], 'm_box_count') == -2**31 else 'counters %r' % "
                     "[counter(sys.argv[1], n) for n in ('m_arrow_count', 'm_box_count')])");
         }},
        {"a record that does not decode is skipped with a log line",
         [](Fixture& f) {
             // The capture has to exist before Write, because the records are decoded, and the bad
             // ones logged, during the load inside it.
             OrvTest::LogCapture log;
             // An arrow record takes 88 bytes, so the cut at 80 loses its end. Arrow 3 comes after
             // it in key order and must still load.
             f.Write("put(sys.argv[1], {'arrowDecorations::1': arrow((0, 0, 0, 1), (1, 0, 0, 1), (1, 1, 1, 1), 1)[:80],\n"
                     "                  'arrowDecorations::3': arrow((0, 0, 0, 1), (1, 0, 0, 1), (3, 3, 3, 3), 3),\n"
                     "                  'boxDecorations::0': b'\\x01\\x02'})");
             EXPECT_EQ(Ids(f.manager.GetArrowContainer()), std::vector<int32_t>{3});
             EXPECT_TRUE(f.manager.GetBoxContainer().empty());
             EXPECT_NE(log.Text().find("default::arrowDecorations::1"), std::string::npos) << log.Text();
             EXPECT_NE(log.Text().find("default::boxDecorations::0"), std::string::npos) << log.Text();
         }},
        {"older records are converted once and their keys removed",
         [](Fixture& f) {
             // The older records hold places in project units. Divided by (2, 2, 4) the arrow
             // becomes (1, 2, 2) to (2, 2, 2) and the box's maximum (1, 1, 1).
             f.Write("put(sys.argv[1], {b'voxelSize': struct.pack('<3f', 2, 2, 4),\n"
                     "    'arrows::5': arrow((2, 4, 8, 1), (4, 4, 8, 1), (7, 7, 7, 255), 5, length=2.0),\n"
                     "    'boxes::1': box((0, 0, 0, 1), (2, 2, 4, 1), (8, 8, 8, 255), 1)})");
             // The first pass sees the load that converts, the second a load of the converted
             // records. Converting twice would divide again and turn (1, 2, 2) into (0.5, 1, 0.5).
             for (int load = 0; load < 2; ++load)
             {
                 SCOPED_TRACE(load);
                 const std::vector<Arrow> arrows = f.manager.GetArrowContainer();
                 ASSERT_EQ(arrows.size(), 1u);
                 EXPECT_EQ(arrows[0].a, glm::vec4(2, 4, 8, 1));
                 EXPECT_EQ(arrows[0].id, 5);
                 ASSERT_EQ(f.manager.GetBoxContainer().size(), 1u);
                 EXPECT_EQ(f.manager.GetBoxContainer()[0].max, glm::vec4(2, 2, 4, 1));
                 // Looks for leftover keys under the old prefixes, then for the divided places.
                 // The length field is expected to keep the 2.0 of the old record.
                 f.Check("kv = dump(sys.argv[1]); a = arrows(sys.argv[1]); b = boxes(sys.argv[1])\n"
                         "old = [k for k in kv if k.startswith(b'default::arrows::') or k.startswith(b'default::boxes::')]\n"
                         "print('ok' if not old and a[5][:8] == (1, 2, 2, 1, 2, 2, 2, 1) and a[5][18] == 2.0 "
                         "and b[1][:8] == (0, 0, 0, 1, 1, 1, 1, 1) else 'stored %r %r %r' % (old, a, b))");
                 f.Inject();
             }
         }},
        {"in demo mode decorations change and the store does not",
         [](Fixture& f) {
             f.Write("put(sys.argv[1], {'arrowDecorations::0': arrow((0, 0, 0, 1), (1, 0, 0, 1), (1, 1, 1, 1), 0),\n"
                     "                  'm_arrow_count': struct.pack('<i', 1), 'm_next_arrow_id': struct.pack('<i', 1)})");
             // Taken after the first load, so anything loading itself may write is already part of
             // the text compared at the end.
             const std::string before = f.Dump();
             f.Inject();
             ConfigManager::SetBoolVariable("demoMode", true);
             f.manager.PushArrow(glm::vec4(0, 0, 0, 1), glm::vec4(0, 2, 0, 1), 0.1f, kRed);
             f.manager.PushBox(glm::vec4(0, 0, 0, 1), glm::vec4(2, 2, 2, 1), 0.1f, kRed);
             // This point is on the stored arrow along x and 0.5 away from the pushed one along y,
             // so arrow 0 is deleted and id 1 remains.
             f.manager.SelectArrow(glm::vec4(0.5f, 0, 0, 1));
             f.manager.DeleteSelectedArrows();
             EXPECT_EQ(Ids(f.manager.GetArrowContainer()), std::vector<int32_t>{1});
             EXPECT_EQ(f.manager.GetBoxContainer().size(), 1u);
             f.manager.ClearBoxes();
             EXPECT_TRUE(f.manager.GetBoxContainer().empty());
             EXPECT_EQ(f.Dump(), before);
             // All cases run inside one test, so TearDown does not come between them. Left on,
             // demo mode would keep the following cases from storing anything.
             ConfigManager::SetBoolVariable("demoMode", false);
         }},
        {"Update draws marked decorations in their other colour and clears every mark",
         [](Fixture& f) {
             f.Write("");
             f.manager.PushArrow(glm::vec4(0, 0, 0, 1), glm::vec4(1, 0, 0, 1), 0.1f, kRed);
             f.manager.PushBox(glm::vec4(0, 0, 0, 1), glm::vec4(1, 1, 1, 1), 0.1f, kGreen);
             f.manager.SelectArrow(glm::vec4(0.5f, 0, 0, 1));
             f.manager.SelectBox(glm::vec4(0.5f, 0.5f, 0.5f, 1));
             GeometryRenderer renderer(0);
             f.manager.Update(&renderer, nullptr, 0.0f);
             // The arrow was pushed red and the box green; white is the second colour in their
             // records, used while they are marked.
             for (const GeometryRenderer::Vertex& v : renderer.GetVertices())
                 EXPECT_EQ(v.color, glm::u8vec4(255, 255, 255, 255));
             // A mark lasts for one Update, so whoever wants a decoration to stay highlighted must
             // select it again before each one.
             EXPECT_FALSE(f.manager.GetArrowContainer()[0].isSelected);
             EXPECT_FALSE(f.manager.GetBoxContainer()[0].isSelected);
             // Hidden: nothing drawn, marks still cleared.
             f.manager.SetIsShowingDecorations(false);
             f.manager.SelectArrow(glm::vec4(0.5f, 0, 0, 1));
             GeometryRenderer hidden(0);
             f.manager.Update(&hidden, nullptr, 0.0f);
             EXPECT_TRUE(hidden.GetVertices().empty());
             EXPECT_FALSE(f.manager.GetArrowContainer()[0].isSelected);
         }},
        {"shared lists replace the local ones only when the size or the last element differs",
         [](Fixture& f) {
             f.Write("");
             f.manager.PushArrow(glm::vec4(0, 0, 0, 1), glm::vec4(1, 0, 0, 1), 0.1f, kRed);
             f.manager.PushArrow(glm::vec4(0, 0, 0, 1), glm::vec4(0, 1, 0, 1), 0.1f, kGreen);
             f.manager.PushBox(glm::vec4(0, 0, 0, 1), glm::vec4(1, 1, 1, 1), 0.1f, kGreen);
             std::vector<Arrow> arrows = f.manager.GetArrowContainer();
             std::vector<Box> boxes = f.manager.GetBoxContainer();
             // The sizes match and the last arrows are equal, so this change goes unnoticed and
             // the local red stays.
             arrows[0].color = kWhite; // not the last one: kept out
             arrows[0].isSelected = true;
             f.manager.ApplyWorldStateDecorations(arrows, boxes);
             EXPECT_EQ(f.manager.GetArrowContainer()[0].color, kRed);
             // A difference in the last arrow makes the whole list be taken over, and the white of
             // arrow 0 arrives with it. The mark set on arrow 0 above must not.
             arrows[1].b.z = 0.5f; // the last one: taken
             f.manager.ApplyWorldStateDecorations(arrows, boxes);
             EXPECT_EQ(f.manager.GetArrowContainer()[0].color, kWhite);
             EXPECT_FALSE(f.manager.GetArrowContainer()[0].isSelected);
             boxes[0].color = kRed;
             f.manager.ApplyWorldStateDecorations(arrows, boxes);
             EXPECT_EQ(f.manager.GetBoxContainer()[0].color, kRed);
             // Zero arrows against two is a difference in size, so an empty list clears the local
             // one, while the unchanged boxes stay.
             f.manager.ApplyWorldStateDecorations({}, boxes); // another size
             EXPECT_TRUE(f.manager.GetArrowContainer().empty());
             EXPECT_EQ(f.manager.GetBoxContainer().size(), 1u);
             // The store still has both pushed arrows although the manager now has none: received
             // lists stay in memory.
             f.Check("print('ok' if sorted(arrows(sys.argv[1])) == [0, 1] else 'received lists were stored')");
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Counts across the cases so that each one gets a scratch folder of its own name, and no
        // records from the case before.
        static int n = 0;
        Fixture f("case" + std::to_string(n++));
        c.run(f);
    }
}

// A peer's lists: counts beyond the bytes fail whole, records that are not
// finite are dropped, the rest decode as python packed them.
TEST_F(DecoratorTool, SharedListsAreCheckedAgainstTheirBytes)
{
    // Each list is an int32 count followed by its records. In order: a good arrow and one with a
    // NaN, a count of 3 with two arrows, a count of -1, two bytes that are too short for a count,
    // a good box and one with an infinite edge, a count of 0, and the largest int32 with a single
    // box. They travel as hex because the output is read as text.
    const std::string script = R"(
import math
a = arrow((1, 2, 3, 1), (4, 5, 6, 1), (10, 20, 30, 40), 7)
bad = arrow((math.nan, 2, 3, 1), (4, 5, 6, 1), (1, 1, 1, 1), 8)
b = box((0, 0, 0, 1), (1, 1, 1, 1), (1, 2, 3, 4), 9)
infinite = box((0, 0, 0, 1), (1, 1, 1, 1), (1, 2, 3, 4), 10, edge=math.inf)
cases = [struct.pack('<i', 2) + a + bad, struct.pack('<i', 3) + a + a, struct.pack('<i', -1), b'\x01\x00',
         struct.pack('<i', 2) + b + infinite, struct.pack('<i', 0), struct.pack('<i', 0x7fffffff) + b]
print(' '.join(c.hex() for c in cases))
)";
    const std::vector<std::string> hex = OrvTest::Words(Python(script, {}));
    ASSERT_EQ(hex.size(), 7u);
    // Starts with three elements, so the size of 1 below shows that decoding replaces what the
    // list held.
    std::vector<Arrow> arrows(3);
    ASSERT_TRUE(::Decorations::DecodeArrowList(OrvTest::FromHex(hex[0]), arrows));
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_EQ(arrows[0].id, 7);
    EXPECT_EQ(arrows[0].b, glm::vec4(4, 5, 6, 1));
    EXPECT_EQ(arrows[0].color, glm::ivec4(10, 20, 30, 40));
    EXPECT_EQ(arrows[0].threshold_along, glm::vec2(0, 1));
    // Four bytes for the count and 88 for the arrow, which has 22 fields of four bytes.
    EXPECT_EQ(::Decorations::EncodeArrowList(arrows).size(), 4u + 88u);
    // A list that fails must also leave the output empty, so that no caller goes on with half of
    // it or with the arrow decoded before.
    for (size_t i : {1u, 2u, 3u})
    {
        EXPECT_FALSE(::Decorations::DecodeArrowList(OrvTest::FromHex(hex[i]), arrows)) << i;
        EXPECT_TRUE(arrows.empty());
    }
    std::vector<Box> boxes;
    ASSERT_TRUE(::Decorations::DecodeBoxList(OrvTest::FromHex(hex[4]), boxes));
    EXPECT_EQ(Ids(boxes), std::vector<int32_t>{9});
    // A count of 0 is a valid list: it succeeds and empties the output, unlike the failures above.
    EXPECT_TRUE(::Decorations::DecodeBoxList(OrvTest::FromHex(hex[5]), boxes));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(::Decorations::DecodeBoxList(OrvTest::FromHex(hex[6]), boxes));
}

// Each arrow is one cylinder strip of the four vertices numpy computes from
// the tip, the shaft end and the radii; each box the twelve edges of its
// corners at half its edge thickness. The sizes are in project units: the
// project's renderer multiplies them by its scale (2.5 here), which gives
// the world sizes of the decorations.
TEST_F(DecoratorTool, UpdateQueuesThePartsNumpyComputes)
{
    // No store is injected here; pushing and drawing work on the lists in memory.
    DecoratorToolManager manager;
    manager.PushArrow(glm::vec4(0.5f, -1, 2, 1), glm::vec4(3, 1, -0.5f, 1), 0.2f, glm::ivec4(10, 20, 30, 255));
    // The corners are mixed again: sorted per axis they are (-1, 0, 3) and (1, 2, 4), the lo and
    // hi of the script.
    manager.PushBox(glm::vec4(1, 2, 3, 1), glm::vec4(-1, 0, 4, 1), 0.08f, glm::ivec4(40, 50, 60, 255));
    // The scale is there to be ignored by Update: the script expects sizes with a factor s of 1.0,
    // and applying 2.5 here as well would scale the decorations twice.
    ScaledProject project(2.5f);
    GeometryRenderer renderer(0);
    manager.Update(&renderer, &project, 0.0f);

    std::ostringstream got;
    // Nine significant digits are enough to carry a float through text without change.
    got.precision(9);
    for (const GeometryRenderer::Vertex& v : renderer.GetVertices())
        got << v.position.x << ',' << v.position.y << ',' << v.position.z << ',' << v.size << ','
            << int(v.color.r) << ',' << int(v.color.g) << ',' << int(v.color.b) << ';';
    std::ostringstream cylinders;
    for (int32_t i : renderer.GetGlowCylinders())
        cylinders << i << ',';
    // The head ends 33% along the arrow, at m = (1.325, -0.34, 1.175). Two vertices share that
    // place, one with the head's width 0.2 * 1.75 = 0.35 and one with the shaft's 0.2, so the
    // pairs 0-1, 1-2 and 2-3 make the cone, the step and the shaft. The box's vertices follow the
    // arrow's four, each with half of the edge thickness, 0.04.
    const std::string check = R"(
import sys
import numpy as np
rows = [[float(x) for x in r.split(',')] for r in sys.argv[1].split(';') if r]
cylinders = [int(i) for i in sys.argv[2].split(',') if i]
v = np.array(rows)
s, a, b, r = 1.0, np.array([0.5, -1, 2]), np.array([3, 1, -0.5]), 0.2
m = a + 0.33 * (b - a)
want = np.array([[*a, s * 0.001], [*m, s * r * 1.75], [*m, s * r], [*b, s * r]])
problems = []
if not np.allclose(v[:4, :4], want, atol=1e-5) or (v[:4, 4:] != [10, 20, 30]).any():
    problems.append('strip %r' % v[:4])
if cylinders != [0, 1, 1, 2, 2, 3]:
    problems.append('cylinder pairs %r' % cylinders)
rest = v[4:]
lo, hi = np.array([-1, 0, 3]), np.array([1, 2, 4])
corners = {tuple(c) for c in np.array(np.meshgrid(*zip(lo, hi))).reshape(3, -1).T}
if {tuple(p) for p in rest[:, :3]} != corners:
    problems.append('box corners %r' % rest[:, :3])
if not np.allclose(rest[:, 3], s * 0.08 * 0.5) or (rest[:, 4:] != [40, 50, 60]).any():
    problems.append('box widths or colours %r' % rest[:, 3:])
print('; '.join(problems) or 'ok')
)";
    EXPECT_EQ(OrvTest::RunPython(check, {got.str(), cylinders.str()}).output, "ok\n");
    // Two indices for each of the box's twelve edges; the arrow adds none, as it is queued with
    // the cylinders.
    EXPECT_EQ(renderer.GetGlowLines().size(), 24u) << "twelve solid edges";
}
