// Freehand drawings without OpenGL: the stored "drawings" value that python
// packs and reads back (drawingfixtures.py), undo, redo, clearing, colours,
// the shared points of the other users, the shared decoders, and the render
// lists against numpy's mapping through the model matrix.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <leveldb/options.h>

#include "common/testsupport.h"
#include "foundation/drawingmanager/drawingmanager.h"

namespace
{
using Node = DrawingManager::DrawingNode;
using Stroke = DrawingManager::Stroke;
using Drawing = DrawingManager::Drawing;

// The prelude puts the test source directory first on Python's search path, so the star import
// finds drawingfixtures.py and scripts can call put, node, drawing, strokes and stored by bare
// name. The strings in args reach the script from sys.argv[1] on. A failing script is only
// recorded as a test failure; its output still goes back to the caller, whose own comparison then
// fails too.
std::string Python(const std::string& script, const std::vector<std::string>& args)
{
    const std::string prelude = "import sys\nsys.path.insert(0, '" + std::string(ORV_TEST_SOURCE_DIR) +
                                "')\nfrom drawingfixtures import *\n";
    const OrvTest::ProcessResult result = OrvTest::RunPython(prelude + script, args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

// The default action 1 is the one that adds a point to a drawing; the cases below also use 0
// (nothing), 2 (erase) and 3 (clear). The colour equals the first palette entry.
Node MakeNode(const glm::vec3& position, uint16_t stroke = 0, int action = 1, float size = 0.02f, int brush = 1)
{
    Node n;
    n.position = position;
    n.normal = glm::vec3(0, 0, 1);
    n.color = glm::vec3(255, 0, 15);
    n.size = size;
    n.strokeId = stroke;
    n.action = action;
    n.brushMode = brush;
    return n;
}

// A stroke whose first node sits at x along the x axis (its "name").
Stroke MakeStroke(float x, size_t count = 2)
{
    // Nodes step by 0.1 along y while x stays fixed, so a stroke keeps its name whichever node is
    // looked at. A count of 0 gives an empty stroke.
    Stroke s;
    for (size_t i = 0; i < count; ++i)
        s.push_back(MakeNode(glm::vec3(x, 0.1f * static_cast<float>(i), 0)));
    return s;
}

// Lists the strokes by the x of their first node, in drawing order. An empty stroke has no
// front(), so it shows as -1, a value none of the named strokes here uses.
std::vector<float> Names(const Drawing& drawing)
{
    std::vector<float> names;
    for (const Stroke& s : drawing)
        names.push_back(s.empty() ? -1.0f : s.front().position.x);
    return names;
}

// Ties one manager to one store in its own scratch directory. The manager is built on a null
// pointer and gets its database only when Open runs, so cases about colours, shared points or
// render lists can skip Open and work in memory alone. Members are destroyed in reverse order,
// which means the manager goes before the database.
struct Fixture
{
    std::string store;
    ProjectIO::DBAccessor db;
    DrawingManager manager{nullptr};

    explicit Fixture(const std::string& name) : store(OrvTest::MakeScratchDir(name) + "/store") {}
    void Open(const std::string& script = "")
    {
        // LevelDB lets one process at a time hold a store, so the database has to be closed before
        // Python opens the same directory. On the first call there is nothing open yet.
        db.Close();
        if (!script.empty())
        {
            // The trailing print is reached only if the whole script ran, so "ok" shows that the
            // value was really written before the manager loads it.
            EXPECT_EQ(Python(script + "\nprint('ok')", {store}), "ok\n");
        }
        db.SetPath(std::wstring(store.begin(), store.end()));
        leveldb::Options options;
        // A case that opens without a script has no store on disk yet, so LevelDB must be allowed
        // to create one.
        options.create_if_missing = true;
        ASSERT_TRUE(db.Open(options));
        // Injecting the database is the step that loads the stored drawing, so it has to come
        // after Python's write and after a successful open.
        manager.InjectDB(db);
    }
    // The stroke names python reads from the stored value, or "None".
    std::string Stored()
    {
        // Releases the store for Python and takes it back afterwards. The database is not injected
        // again, so the manager's strokes and redo list survive the call and a case can go on
        // editing. "None" means that no value was ever stored, while "[]" means a stored drawing
        // without strokes.
        db.Close();
        const std::string out = Python("v = stored(sys.argv[1])\n"
                                       "print(None if v is None else [round(s[0][0], 3) for s in strokes(v)])",
                                       {store});
        Reopen();
        return out;
    }
    // Uses the path that Open set earlier. create_if_missing stays at its default of false, so a
    // store that has vanished fails here instead of being replaced by an empty one.
    void Reopen()
    {
        leveldb::Options options;
        ASSERT_TRUE(db.Open(options));
    }
};
} // namespace

// Python's packing of two strokes loads field by field; a value cut short
// loads nothing and says so; what is stored again reads back in python.
TEST(Drawings, AStoredDrawingPackedByPythonLoads)
{
    // Each node is given as position, normal, colour, size, stroke id, action and brush mode.
    // Stroke id 65535 is the largest a uint16_t holds, which shows that the id is read back
    // unsigned.
    Fixture f("stored");
    f.Open("put(sys.argv[1], drawing([[node((1, 2, 3), (0, 1, 0), (10, 20, 30), 0.5, 7, 1, 0),\n"
           "                           node((4, 5, 6), (1, 0, 0), (40, 50, 60), 0.25, 7, 1, 0)],\n"
           "                          [node((-1, -2, -3), stroke=65535, action=2, brush=1)]]))");
    // The stored drawing belongs to the current user, which is slot 0 here.
    const Drawing& loaded = f.manager.GetUserDrawing(0);
    ASSERT_EQ(loaded.size(), 2u);
    ASSERT_EQ(loaded[0].size(), 2u);
    const Node& n = loaded[0][1];
    EXPECT_EQ(n.position, glm::vec3(4, 5, 6));
    EXPECT_EQ(n.normal, glm::vec3(1, 0, 0));
    EXPECT_EQ(n.color, glm::vec3(40, 50, 60));
    EXPECT_EQ(n.size, 0.25f);
    EXPECT_EQ(n.strokeId, 7);
    EXPECT_EQ(n.action, 1);
    EXPECT_EQ(n.brushMode, 0);
    EXPECT_EQ(loaded[1][0].strokeId, 0xFFFF);
    EXPECT_EQ(loaded[1][0].action, 2);
    EXPECT_EQ(loaded[1][0].brushMode, 1);
    EXPECT_TRUE(f.manager.GetRedoStack().empty());

    // Undo drops the second stroke and writes the shorter drawing at once, so Python must find
    // only the first stroke. That also proves the manager's own packing, not just its reading.
    f.manager.Undo();
    f.db.Close();
    // Thirteen numbers for each node, in the order in which they were packed. The fractions 0.5
    // and 0.25 are exact in binary, so the text can be compared literally.
    EXPECT_EQ(Python("s = strokes(stored(sys.argv[1]))\nprint(s)", {f.store}),
              "[[(1.0, 2.0, 3.0, 0.0, 1.0, 0.0, 10.0, 20.0, 30.0, 0.5, 7, 1, 0), "
              "(4.0, 5.0, 6.0, 1.0, 0.0, 0.0, 40.0, 50.0, 60.0, 0.25, 7, 1, 0)]]\n");

    // The capture has to exist before Open, because the load and its message happen inside that
    // call.
    OrvTest::LogCapture log;
    // Dropping the last byte leaves a stroke of three nodes one byte short. Slot 0 still held a
    // stroke from the first half of the test, so finding it empty shows that a failed load clears
    // the old drawing and does not keep the two whole nodes.
    f.Open("put(sys.argv[1], drawing([[node((1, 2, 3))] * 3])[:-1])");
    EXPECT_TRUE(f.manager.GetUserDrawing(0).empty());
    EXPECT_NE(log.Text().find("does not decode"), std::string::npos) << log.Text();
}

TEST(Drawings, Cases)
{
    // The body is a void function, so a failing ASSERT inside it ends that case alone and the loop
    // goes on to the next one.
    struct Case
    {
        const char* name;
        std::function<void(Fixture&)> run;
    };
    const std::vector<Case> cases = {
        {"undo with nothing to undo still stores the empty drawing",
         [](Fixture& f) {
             f.Open();
             // Opening and loading write nothing by themselves; the value first appears with the
             // Undo.
             EXPECT_EQ(f.Stored(), "None\n");
             f.manager.Undo();
             EXPECT_EQ(f.Stored(), "[]\n");
         }},
        {"undo and redo move strokes; a new stroke does not empty the redo list",
         [](Fixture& f) {
             f.Open();
             for (float x : {0.0f, 1.0f, 2.0f})
                 f.manager.AddStroke(MakeStroke(x));
             // Undone strokes go to the back of the redo list and Redo takes from the back:
             // undoing 2 and then 1 leaves {2, 1}. After stroke 3 is added, the redos append 1,
             // then 2, giving {0, 3, 1, 2}. The third Redo finds the list empty and changes
             // nothing.
             f.manager.Undo();
             f.manager.Undo();
             EXPECT_EQ(Names(f.manager.GetCurrentUserDrawing()), std::vector<float>{0});
             EXPECT_EQ(Names(f.manager.GetRedoStack()), (std::vector<float>{2, 1}));
             f.manager.AddStroke(MakeStroke(3));
             f.manager.Redo();
             f.manager.Redo();
             f.manager.Redo();
             EXPECT_EQ(Names(f.manager.GetCurrentUserDrawing()), (std::vector<float>{0, 3, 1, 2}));
             EXPECT_EQ(f.Stored(), "[0.0, 3.0, 1.0, 2.0]\n");
         }},
        {"a cleared drawing comes back by undo, and by redo",
         [](Fixture& f) {
             f.Open();
             for (float x : {0.0f, 1.0f})
                 f.manager.AddStroke(MakeStroke(x));
             f.manager.ClearDrawings(false);
             EXPECT_TRUE(f.manager.GetCurrentUserDrawing().empty());
             EXPECT_EQ(f.Stored(), "[]\n");
             // One Undo brings back both strokes together, not just the last one, and stores them
             // again.
             f.manager.Undo();
             EXPECT_EQ(Names(f.manager.GetCurrentUserDrawing()), (std::vector<float>{0, 1}));
             EXPECT_EQ(f.Stored(), "[0.0, 1.0]\n");
             f.manager.ClearDrawings(false);
             f.manager.Redo();
             EXPECT_EQ(Names(f.manager.GetCurrentUserDrawing()), (std::vector<float>{0, 1}));
             EXPECT_TRUE(f.manager.GetRedoStack().empty());
             // The clear before the Redo had stored an empty drawing, so finding both strokes here
             // also shows that Redo wrote to the store.
             f.manager.ClearDrawings(true);
             EXPECT_EQ(f.Stored(), "[0.0, 1.0]\n") << "the flag leaves the store alone";
         }},
        {"an erased stroke is stored without it and cannot be redone",
         [](Fixture& f) {
             f.Open();
             for (float x : {0.0f, 1.0f, 2.0f})
                 f.manager.AddStroke(MakeStroke(x));
             // The argument is an index into the drawing. The strokes are named 0, 1, 2 in order,
             // so index 1 is the one named 1, and its neighbours must keep their order.
             f.manager.EraseStroke(1);
             EXPECT_EQ(Names(f.manager.GetCurrentUserDrawing()), (std::vector<float>{0, 2}));
             EXPECT_TRUE(f.manager.GetRedoStack().empty());
             EXPECT_EQ(f.Stored(), "[0.0, 2.0]\n");
         }},
        {"colours wrap around the palette for each hand",
         [](Fixture& f) {
             EXPECT_EQ(f.manager.GetPalette().size(), 8u);
             // Each pair is the requested index and the resulting one. The wrap is not a modulo:
             // 100 % 8 would be 4, but anything past the end goes to 0, and -1 goes to the last
             // entry, 7.
             const std::vector<std::pair<int, int>> wraps = {{8, 0}, {-1, 7}, {3, 3}, {7, 7}, {100, 0}};
             for (const auto& w : wraps)
             {
                 f.manager.SelectColor(w.first, true);
                 EXPECT_EQ(f.manager.GetColorIndex(true), w.second) << w.first;
             }
             // The loop changed only the other hand, so this index must still be at its start.
             EXPECT_EQ(f.manager.GetColorIndex(false), 0);
             f.manager.SelectColor(6, false);
             EXPECT_EQ(f.manager.GetColor(false), glm::ivec3(139, 0, 139));
             EXPECT_EQ(f.manager.GetColor(true), glm::ivec3(255, 0, 15));
             f.manager.SetColorIndex(true, 12);
             EXPECT_EQ(f.manager.GetColorIndex(true), 12) << "set without a check";
             EXPECT_EQ(f.manager.GetBrushType(true), 1);
             EXPECT_EQ(f.manager.GetBrushType(false), 1);
             EXPECT_EQ(f.manager.GetColorTexture(true), nullptr) << "no context, no swatch";
         }},
        {"shared points: strokes start with a new stroke id, even after one point",
         [](Fixture& f) {
             // One node per user slot, so the position in the vector says whose point it is. The
             // further arguments of ApplyReceivedNodes are whether a connection exists, a bit mask
             // of the slots in use, and the own slot.
             std::vector<Node> nodes(32);
             const float xs[] = {0.0f, 0.1f, 0.2f};
             const uint16_t ids[] = {4, 5, 5};
             for (int i = 0; i < 3; ++i)
             {
                 // Id 4 opens a stroke, the change to 5 opens another, and the second 5 joins it,
                 // which gives sizes 1 and 2. Six calls add only three points, because a node
                 // equal to the slot's last one is skipped.
                 nodes[3] = MakeNode(glm::vec3(xs[i], 0, 0), ids[i]);
                 f.manager.ApplyReceivedNodes(nodes, false, 0u, 0);
                 f.manager.ApplyReceivedNodes(nodes, false, 0u, 0); // the same point again: ignored
             }
             const Drawing& user = f.manager.GetUserDrawing(3);
             ASSERT_EQ(user.size(), 2u);
             EXPECT_EQ(user[0].size(), 1u);
             EXPECT_EQ(user[1].size(), 2u);
             EXPECT_TRUE(f.manager.GetUserDrawing(0).empty());
         }},
        {"an erase point removes whole strokes closer than its size; a clear empties",
         [](Fixture& f) {
             std::vector<Node> nodes(32);
             // Strokes 1, 2, 3 for user 2: 2 passes 0.05 from the eraser.
             const std::vector<std::vector<glm::vec3>> strokes = {
                 {{0, 1, 0}, {0, 2, 0}}, {{-1, 0, 0}, {0.05f, 0, 0}, {1, 0, 0}}, {{0.1f, 0, 0}, {0.3f, 0, 0}}};
             for (size_t s = 0; s < strokes.size(); ++s)
                 for (const glm::vec3& p : strokes[s])
                 {
                     nodes[2] = MakeNode(p, static_cast<uint16_t>(s + 1));
                     f.manager.ApplyReceivedNodes(nodes, false, 0u, 0);
                 }
             ASSERT_EQ(f.manager.GetUserDrawing(2).size(), 3u);
             // The eraser sits at the origin with size 0.1. Stroke 1 comes no nearer than 1,
             // stroke 2 has a node at 0.05, and stroke 3 starts at exactly 0.1. The comparison is
             // strict, so only stroke 2 goes, including its nodes at -1 and 1.
             nodes[2] = MakeNode(glm::vec3(0, 0, 0), 0xFFFF, 2, 0.1f);
             f.manager.ApplyReceivedNodes(nodes, false, 0u, 0);
             ASSERT_EQ(f.manager.GetUserDrawing(2).size(), 2u) << "0.1 away is not closer than 0.1";
             EXPECT_EQ(f.manager.GetUserDrawing(2)[1].size(), 2u);
             // The node differs from the previous one in position as well, so it is the action
             // that is tested here and not the skipping of repeats.
             nodes[2] = MakeNode(glm::vec3(5, 5, 5), 0, 0);
             f.manager.ApplyReceivedNodes(nodes, false, 0u, 0);
             EXPECT_EQ(f.manager.GetUserDrawing(2).size(), 2u) << "action 0 does nothing";
             nodes[2] = MakeNode(glm::vec3(0, 0, 0), 0, 3);
             f.manager.ApplyReceivedNodes(nodes, false, 0u, 0);
             EXPECT_TRUE(f.manager.GetUserDrawing(2).empty());
         }},
        {"points of the own slot, and of unused slots while connected, are not applied",
         [](Fixture& f) {
             std::vector<Node> nodes(32);
             nodes[0] = MakeNode(glm::vec3(1, 0, 0));
             nodes[4] = MakeNode(glm::vec3(2, 0, 0));
             nodes[5] = MakeNode(glm::vec3(3, 0, 0));
             // The mask marks slots 5 and 0 as in use. Slot 4 is refused as unused and slot 0 as
             // the own slot despite its bit, which leaves only slot 5.
             f.manager.ApplyReceivedNodes(nodes, true, 1u << 5 | 1u << 0, 0);
             EXPECT_TRUE(f.manager.GetUserDrawing(0).empty());
             EXPECT_TRUE(f.manager.GetUserDrawing(4).empty());
             EXPECT_EQ(f.manager.GetUserDrawing(5).size(), 1u);
             // Slot 4's point was taken as its last one all the same.
             f.manager.ApplyReceivedNodes(nodes, true, 1u << 4, 0);
             // The same node arrives again, now from a slot in use, and is dropped as a repeat of
             // the point remembered in the first call.
             EXPECT_TRUE(f.manager.GetUserDrawing(4).empty());
         }},
        {"without a current project Update empties every drawing, not the store",
         [](Fixture& f) {
             f.Open();
             f.manager.AddStroke(MakeStroke(1));
             std::vector<Node> nodes(32);
             nodes[9] = MakeNode(glm::vec3(2, 0, 0));
             f.manager.ApplyReceivedNodes(nodes, false, 0u, 0);
             // The fixture's manager has no project to find, so Update takes the path that empties
             // the own slot and those of other users alike. AddStroke had already written its
             // stroke, and that value must survive.
             f.manager.Update(0.0f);
             EXPECT_TRUE(f.manager.GetUserDrawing(0).empty());
             EXPECT_TRUE(f.manager.GetUserDrawing(9).empty());
             EXPECT_EQ(f.Stored(), "[1.0]\n");
         }},
        {"the render stroke being built: one point gives one index; a close without one does nothing",
         [](Fixture& f) {
             f.manager.CloseRenderStroke();
             EXPECT_EQ(f.manager.GetRenderStrokeCount(), 0);
             f.manager.AddRenderVertex(glm::vec3(1, 2, 3), 0.5f, glm::ivec3(1, 2, 3), glm::vec3(0, 0, 1));
             // The first close finishes the stroke; the second has no open stroke left, so the
             // count stays at 1.
             f.manager.CloseRenderStroke();
             f.manager.CloseRenderStroke();
             f.manager.AddRenderBrushMode(0);
             EXPECT_EQ(f.manager.GetRenderStrokeCount(), 1);
             ASSERT_EQ(f.manager.GetRenderIndices().size(), 1u);
             EXPECT_EQ(f.manager.GetRenderIndices()[0], std::vector<uint32_t>{0});
             f.manager.ClearRenderLists();
             EXPECT_EQ(f.manager.GetRenderStrokeCount(), 0);
             EXPECT_TRUE(f.manager.GetRenderVertices().empty());
         }},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The counter gives every case its own directory. With a shared store, strokes saved by
        // one case would be loaded by the next.
        Fixture f("case" + std::to_string(n++));
        c.run(f);
    }
}

// Slot 27 and the DrawingPoints item as a peer may send them: counts beyond
// the bytes fail, bad nodes become action 0 in their own slot, bad slots and
// actions are refused.
TEST(Drawings, SharedPointsAreCheckedAgainstTheirBytes)
{
    // Python prints the packed bytes as hex words so that they pass through text output unharmed.
    // A slot list starts with its count and a single point with its slot number, both
    // little-endian 32-bit integers. The last entry is only four bytes long but claims a count of
    // 1073741824.
    const std::vector<std::string> hex = OrvTest::Words(Python(R"(
import math
good = node((1, 2, 3), stroke=9)
cases = [struct.pack('<i', 3) + good + node((math.nan, 0, 0)) + node((0, 0, 0), action=4),
         struct.pack('<i', 33) + good * 2, struct.pack('<i', -2),
         struct.pack('<i', 31) + good, struct.pack('<i', 32) + good, struct.pack('<i', 2) + node((0, 0, 0), size=math.inf),
         drawing([[good, good], []]), drawing([[good]])[:-3], struct.pack('<i', 0x40000000)]
print(' '.join(c.hex() for c in cases))
)",
                                                               {}));
    ASSERT_EQ(hex.size(), 9u);
    std::vector<Node> nodes;
    ASSERT_TRUE(Drawings::DecodeSlotNodes(OrvTest::FromHex(hex[0]), nodes));
    // Three nodes were sent, yet the result has an entry for every slot, so callers can index it
    // by user without checking the length.
    ASSERT_EQ(nodes.size(), 32u);
    EXPECT_EQ(nodes[0].position, glm::vec3(1, 2, 3));
    EXPECT_EQ(nodes[0].strokeId, 9);
    // The NaN node is neutralised in place instead of being removed. Removing it would move the
    // nodes behind it into other users' slots.
    EXPECT_EQ(nodes[1].action, 0);
    EXPECT_EQ(nodes[1].position, glm::vec3(0.0f));
    EXPECT_EQ(nodes[2].action, 0);
    EXPECT_FALSE(Drawings::DecodeSlotNodes(OrvTest::FromHex(hex[1]), nodes));
    EXPECT_FALSE(Drawings::DecodeSlotNodes(OrvTest::FromHex(hex[2]), nodes));
    int32_t slot = -1;
    Node point;
    EXPECT_TRUE(Drawings::DecodeDrawingPoint(OrvTest::FromHex(hex[3]), slot, point));
    EXPECT_EQ(slot, 31);
    EXPECT_EQ(point.strokeId, 9);
    EXPECT_FALSE(Drawings::DecodeDrawingPoint(OrvTest::FromHex(hex[4]), slot, point)) << "slot 32";
    EXPECT_FALSE(Drawings::DecodeDrawingPoint(OrvTest::FromHex(hex[5]), slot, point)) << "infinite size";
    Drawing drawing;
    ASSERT_TRUE(Drawings::DecodeDrawing(OrvTest::FromHex(hex[6]), drawing));
    EXPECT_EQ(drawing.size(), 2u);
    // Encoding gives back the same bytes, so the empty second stroke is kept as well.
    EXPECT_EQ(Drawings::EncodeDrawing(drawing), OrvTest::FromHex(hex[6]));
    EXPECT_FALSE(Drawings::DecodeDrawing(OrvTest::FromHex(hex[7]), drawing));
    // The vector still held two strokes from the successful decode above; a failing decode leaves
    // it empty, not with old or partial content.
    EXPECT_TRUE(drawing.empty());
    EXPECT_FALSE(Drawings::DecodeDrawing(OrvTest::FromHex(hex[8]), drawing));
}

// Positions and normals through a model matrix that turns, scales and moves,
// sizes times the scale, colours truncated, one render stroke per stroke of
// every user: numpy computes the same from the nodes.
TEST(Drawings, RenderListsFollowTheModelMatrix)
{
    DrawingManager manager(nullptr);
    Drawing local = {{MakeNode(glm::vec3(0.1f, 0.2f, 0.3f), 1, 1, 0.02f, 0),
                      MakeNode(glm::vec3(-0.4f, 0.5f, 0.25f), 1, 1, 0.03f, 0)},
                     {MakeNode(glm::vec3(1, 1, 1), 2, 1, 0.5f, 1)}};
    local[0][1].normal = glm::vec3(0.3f, -0.2f, 0.9f);
    // Values that tell truncation from rounding: 12.9 must become 12 and 254.99 must become 254,
    // where rounding would give 13 and 255.
    local[0][1].color = glm::vec3(12.9f, 200.5f, 254.99f);
    manager.SetCurrentUserDrawing(local);
    std::vector<Node> nodes(32);
    nodes[6] = MakeNode(glm::vec3(2, -1, 0.5f), 3, 1, 0.1f, 1);
    manager.ApplyReceivedNodes(nodes, false, 0u, 0);

    // Each glm call multiplies on the right, so a point is scaled first, then turned, then moved.
    const glm::mat4 model = glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.2f, -0.3f, 1.1f)),
                                                   0.7f, glm::normalize(glm::vec3(1, 2, 3))),
                                       glm::vec3(1.5f));
    // The scale is passed separately for the sizes and has to agree with the one inside the
    // matrix: a size of 0.02 becomes 0.03.
    manager.BuildRenderLists(model, 1.5f);
    ASSERT_EQ(manager.GetRenderStrokeCount(), 3);
    // One entry per stroke, with the strokes of slot 0 before the stroke of slot 6.
    EXPECT_EQ(manager.GetRenderBrushModes(), (std::vector<int32_t>{0, 1, 1}));
    EXPECT_EQ(manager.GetRenderIndices()[0], (std::vector<uint32_t>{0, 1}));

    std::ostringstream m, got;
    // Nine significant digits are enough to carry a float through text without loss.
    m.precision(9);
    got.precision(9);
    // glm stores columns, so the numbers leave column by column; the script reshapes them as rows
    // and transposes to get the same matrix.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m << model[c][r] << ',';
    for (const auto& stroke : manager.GetRenderVertices())
        for (const DrawingManager::RenderVertex& v : stroke)
            got << v.position.x << ',' << v.position.y << ',' << v.position.z << ',' << v.weight << ','
                << v.normal.x << ',' << v.normal.y << ',' << v.normal.z << ',' << int(v.color.r) << ','
                << int(v.color.g) << ',' << int(v.color.b) << ',' << int(v.color.a) << ';';
    // The script repeats the node values from above, so a change there has to be made here too.
    // Each row has eleven numbers: position, size, normal and RGBA. Normals go through the upper
    // 3x3 part without being normalised, so a unit normal comes out with length 1.5. Shapes are
    // compared first, because allclose needs arrays that match.
    const std::string check = R"(
import sys
import numpy as np
M = np.array([float(x) for x in sys.argv[1].split(',') if x]).reshape(4, 4).T
got = np.array([[float(x) for x in r.split(',')] for r in sys.argv[2].split(';') if r])
nodes = [((0.1, 0.2, 0.3), (0, 0, 1), (255, 0, 15), 0.02), ((-0.4, 0.5, 0.25), (0.3, -0.2, 0.9), (12.9, 200.5, 254.99), 0.03),
         ((1, 1, 1), (0, 0, 1), (255, 0, 15), 0.5), ((2, -1, 0.5), (0, 0, 1), (255, 0, 15), 0.1)]
want = np.array([[*(M @ [*p, 1])[:3], 1.5 * s, *(M[:3, :3] @ n), *np.trunc(c), 255] for p, n, c, s in nodes])
ok = got.shape == want.shape and np.allclose(got, want, atol=1e-5)
print('ok' if ok else 'got %r want %r' % (got, want))
)";
    EXPECT_EQ(OrvTest::RunPython(check, {m.str(), got.str()}).output, "ok\n");
}
