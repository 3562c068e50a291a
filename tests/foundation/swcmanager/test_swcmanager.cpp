// The skeleton manager over stores that python writes and reads back:
// loading and editing as tables of edge cases, the byte layouts of the
// records, the legacy migration, damaged records, long chains and the
// locking between edits and the drawing task.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

#include "geometryrenderer/geometryrenderer.h"
#include "swctesting.h"

using SWCTest::Describe;
using SWCTest::Store;
using A = SWCManagerTestAccess;

namespace
{
// One row of the loading table: what the store holds before the load and the skeleton expected
// from it.
struct LoadCase
{
    const char* name;
    // Python source for the store's records. V and E build vertex and edge records, while a plain
    // (key, bytes) pair is written as it stands, which is how odd keys and values get in.
    std::string entries;
    // The expected Describe text: v= lists vertex ids in memory order with ! on a visited one, e=
    // the edges as parent-child, c= each component's number and its vertices, n= the number of
    // components.
    std::string loaded;
};
} // namespace

// Vertices are ordered by the number in their key but edges by the bytes of theirs, so 9 comes
// before 10 while 10-11 comes before 2-3. Components are numbered from 1 in the order of their
// first vertex.
TEST(SWCManagerLoading, LoadsStoresAsTheRecordsSay)
{
    SWCTest::DefaultConfig();
    // In the pre-order case the walk goes from 1 through 2 to 3, returns to 2 for 6, and only then
    // takes 4 and 5, which gives 1,2,3,6,4,5.
    const std::vector<LoadCase> cases = {
        {"empty store", "", "v= e= c= n=0"},
        {"keys sort by their number", "V(10), V(9), V(100)", "v=9,10,100 e= c=1:9;2:10;3:100; n=3"},
        {"ids past 32 bits", "V(2147483648), V(5), V(1099511627776), V(-3)",
         "v=-3,5,2147483648,1099511627776 e= c=1:-3;2:5;3:2147483648;4:1099511627776; n=4"},
        {"edges in byte order of their keys", "V(2), V(3), V(10), V(11), E(2, 3), E(10, 11)",
         "v=2,3,10,11 e=10-11,2-3 c=1:2,3;2:10,11; n=2"},
        {"a component per connected part", "V(1), V(2), V(3), E(1, 2)", "v=1,2,3 e=1-2 c=1:1,2;2:3; n=2"},
        {"components in depth-first pre-order",
         "V(1), V(2), V(3), V(4), V(5), V(6), E(1, 2), E(2, 3), E(1, 4), E(4, 5), E(2, 6)",
         "v=1,2,3,4,5,6 e=1-2,1-4,2-3,2-6,4-5 c=1:1,2,3,6,4,5; n=1"},
        {"an edge to a missing vertex stays", "V(1), V(2), E(1, 2), E(1, 5)", "v=1,2 e=1-2,1-5 c=1:1,2; n=1"},
        {"visited is dropped", "V(1, visited=1)", "v=1 e= c=1:1; n=1"},
        {"empty values are skipped", "V(1), (b'default::swcVertices::2', b''), (b'default::edge::1-2', b'')",
         "v=1 e= c=1:1; n=1"},
        {"other experiments stay out", "V(1), (b'other::swcVertices::2', vertex(2, 0, 0, 0, 1))",
         "v=1 e= c=1:1; n=1"},
    };
    std::vector<std::string> entries;
    for (const LoadCase& c : cases)
        entries.push_back(c.entries);
    // The folders come back in the order of the entries, so folders[i] belongs to cases[i].
    const std::vector<std::string> folders = SWCTest::WriteStores("load", entries);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const LoadCase& c = cases[i];
        SCOPED_TRACE(c.name);
        // Declared before the manager so that it is destroyed after it; the manager works on the
        // database handed out here.
        Store store(folders[i]);
        SWCManager manager;
        manager.InjectDB(store.Db());
        EXPECT_EQ(Describe(manager), c.loaded);
        SWCTest::CheckInvariants(manager);
        // Loading again changes nothing.
        manager.InjectDB(store.Db());
        // A load has to replace the old skeleton. If it appended, each id would be listed twice
        // and n would grow.
        EXPECT_EQ(Describe(manager), c.loaded);
        SWCTest::CheckInvariants(manager);
    }
}

// A leaf has exactly one neighbour that really exists. Vertex 1 has edges to 2 and to the missing
// 5, so it has one; vertex 2 has two.
TEST(SWCManagerLoading, LeafAndReadyQueries)
{
    SWCTest::DefaultConfig();
    Store store("leaf", "V(1), V(2), V(3), E(1, 2), E(1, 5), E(2, 3)");
    SWCManager manager;
    manager.InjectDB(store.Db());
    EXPECT_TRUE(manager.IsLeaf(1)); // the edge to 5 counts for nothing
    EXPECT_FALSE(manager.IsLeaf(2));
    EXPECT_TRUE(manager.IsLeaf(3));
    // An unknown id is answered with false rather than an error.
    EXPECT_FALSE(manager.IsLeaf(77));
    // The manager is in its ordinary mode, which contracts nothing, so there are no nodes that
    // could be ready.
    EXPECT_FALSE(manager.IsReady(1));
    EXPECT_EQ(manager.GetContractedNodeCount(), 0);
}

// A bad record must cost only itself: the two good vertices and the good edge 3-1 still load, and
// the log names the key of each one dropped.
TEST(SWCManagerLoading, DamagedRecordsAreSkippedByName)
{
    SWCTest::DefaultConfig();
    // The damaged values are one byte short of a full record: 40 bytes instead of 41 for a vertex,
    // 15 instead of 16 for an edge. The bad keys hold no number, or one of about 1e20, beyond the
    // 64-bit limit of about 9.2e18.
    Store store("damaged", "V(1), V(3), (b'default::swcVertices::2', b'\\x02' * 40), "
                           "(b'default::swcVertices::abc', vertex(7, 0, 0, 0, 1)), "
                           "(b'default::swcVertices::99999999999999999999', vertex(8, 0, 0, 0, 1)), "
                           "(b'default::edge::1-3', b'\\x01' * 15), E(3, 1)");
    // The capture has to exist before the load, since the messages are written during InjectDB.
    OrvTest::LogCapture log;
    SWCManager manager;
    manager.InjectDB(store.Db());
    EXPECT_EQ(Describe(manager), "v=1,3 e=3-1 c=1:1,3; n=1");
    const std::string text = log.Text();
    EXPECT_NE(text.find("default::swcVertices::2"), std::string::npos) << text;
    EXPECT_NE(text.find("default::swcVertices::abc"), std::string::npos) << text;
    EXPECT_NE(text.find("default::swcVertices::99999999999999999999"), std::string::npos) << text;
    EXPECT_NE(text.find("default::edge::1-3"), std::string::npos) << text;
}

// Pins the format shared with python. A vertex record lists id, x, y, z, radius, visited and type,
// with position and radius in voxels; an edge record lists the parent id and then the child id.
TEST(SWCManagerStore, RecordsHaveTheirByteLayouts)
{
    SWCTest::DefaultConfig();
    Store store("layout", "(b'voxelSize', struct.pack('<3f', 2, 2, 2))");
    SWCManager manager;
    manager.InjectDB(store.Db());
    // InsertPoint writes the local position back into its argument, so it needs a named variable.
    // With no transform set the values come back unchanged.
    glm::vec3 at(4, 6, 8);
    EXPECT_EQ(manager.InsertPoint(at, 2.0f, 3), 0);
    EXPECT_EQ(at, glm::vec3(4, 6, 8));
    glm::vec3 other(1, 1, 1);
    EXPECT_EQ(manager.InsertPoint(other, 4.0f, -2), 1);
    // The second argument is the parent, so the key becomes edge::0-1.
    manager.InsertEdge(1, 0);
    // Divided by the voxel size of 2 this is stored as 5, 0, -3, which shows that an update
    // converts positions as an insert does.
    glm::vec3 moved(10, 0, -6);
    manager.UpdatePosition(1, moved);
    manager.UpdateType(1, 7);
    EXPECT_EQ(store.Python("for k, v in D.items(): print(k, v)\n"
                           "print(len(kv[b'default::swcVertices::0']), len(kv[b'default::edge::0-1']))\n"),
              "default::edge::0-1 [0, 1]\n"
              "default::swcVertices::0 [0, 2.0, 3.0, 4.0, 1.0, 1, 3]\n"
              "default::swcVertices::1 [1, 5.0, 0.0, -3.0, 2.0, 1, 7]\n"
              "41 16\n");
}

// A position passes through two steps: the inverse of the transform gives the local position kept
// in memory, and division by the voxel size gives the stored one. Here x goes from 15 to 5 and
// stays 5, while y goes from 4 to 2 and z from 9 to 3.
TEST(SWCManagerStore, TransformAndVoxelSizeMapPositions)
{
    SWCTest::DefaultConfig();
    // An axis of zero counts as 1; the others still divide.
    Store store("frames", "(b'voxelSize', struct.pack('<3f', 0, 2, 3))");
    OrvTest::LogCapture log;
    SWCManager manager;
    manager.InjectDB(store.Db());
    manager.SetTransform(glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, 1, 0),
                                   glm::vec4(10, 0, 0, 1)));
    glm::vec3 at(15, 4, 9);
    manager.InsertPoint(at, 2.0f, 1);
    EXPECT_EQ(at, glm::vec3(5, 4, 9));
    EXPECT_EQ(A::Graph(manager).vertices[0].x, 5.0);
    // Helper nodes go through the same inverse transform: 10 - 10 = 0.
    glm::vec3 helper(10, 0, 0);
    EXPECT_EQ(manager.InsertHelperNode(helper), 0);
    EXPECT_EQ(helper, glm::vec3(0, 0, 0));
    // A fresh variable is needed because the first call changed helper to its local position.
    glm::vec3 again(10, 0, 0);
    EXPECT_EQ(manager.InsertHelperNode(again), 0); // an equal node keeps its index
    EXPECT_EQ(manager.GetHelperNodeCount(), 2);
    // The radius is divided by the mean voxel size, with the zero axis counted as 1: (1 + 2 + 3) /
    // 3 = 2, so 2.0 is stored as 1.0.
    EXPECT_EQ(store.Python("print(D['default::swcVertices::0'][1:5])\n"), "[5.0, 2.0, 3.0, 1.0]\n");
    EXPECT_NE(log.Text().find("voxel size"), std::string::npos);
}

// Legacy vertex records hold positions that are not divided by the voxel size. Loading keeps those
// values in memory, rewrites the records under swcVertices keys in voxels and removes the old
// keys.
TEST(SWCManagerStore, LegacyRecordsMigrate)
{
    SWCTest::DefaultConfig();
    // Ids come from the record, not from the legacy key, which ends in a letter. Vertex 5 exists
    // in both forms with types 2 and 9, to show which one wins.
    Store store("legacy", "(b'voxelSize', struct.pack('<3f', 2, 2, 4)), "
                          "(b'default::vertex::a', vertex(4, 10, 6, 8, 3, 0, 2)), "
                          "(b'default::vertex::b', vertex(5, 2, 2, 2, 3, 0, 2)), "
                          "(b'default::swcVertices::5', vertex(5, 0, 0, 0, 1, 0, 9))");
    SWCManager manager;
    manager.InjectDB(store.Db());
    const SWCP::Vertex& v = A::Graph(manager).vertices[0];
    EXPECT_EQ(v.id, 4);
    EXPECT_EQ(v.x, 10.0);
    EXPECT_FLOAT_EQ(v.radius, 3.0f);
    EXPECT_EQ(A::Graph(manager).vertices[1].type, 2); // the legacy record replaced the other
    // For vertex 4, 10, 6, 8 divided by 2, 2, 4 gives 5, 3, 2, and the radius is 3 / ((2 + 2 + 4)
    // / 3) = 1.125.
    EXPECT_EQ(store.Python("for k, v in D.items(): print(k, v)\n"),
              "default::swcVertices::4 [4, 5.0, 3.0, 2.0, 1.125, 0, 2]\n"
              "default::swcVertices::5 [5, 1.0, 1.0, 0.5, 1.125, 0, 2]\n");
}

namespace
{
// One row of the editing table. The same edits are judged three ways: in memory, by the keys in
// the store, and by what a new manager loads.
struct EditCase
{
    const char* name;
    std::string entries;
    // When set, an edge that would close a loop is refused, both in memory and in the store.
    bool loopControl;
    // When set, edits change the memory only, so keys and reloaded still show the original
    // skeleton.
    bool demoMode;
    std::function<void(SWCManager&)> edit;
    std::string edited; // the skeleton after the edits
    std::string keys;   // the store's skeleton keys after them
    // Can differ from edited although the skeleton is the same: loading sorts vertices and edges
    // again, drops the visited marks and numbers the components afresh, without the empty ones
    // that merges and splits leave behind.
    std::string reloaded;
};

glm::vec3 At(float x)
{
    return glm::vec3(x, 0, 0);
}
} // namespace

// Deletion fills the gap with the last element, so the order in memory changes. Removing vertex 1
// from 1,2,3,4,5 gives 5,2,3,4.
TEST(SWCManagerEditing, EditsKeepTheSkeletonAndTheStoreInStep)
{
    // In the case where branches meet again, each neighbour of the deleted vertex starts a new
    // walk. Later walks take the vertices over from earlier ones, which leaves components 1 and 2
    // empty but still counted, so n is 3.
    const std::vector<EditCase> cases = {
        {"ids: the largest is reused", "", true, false,
         [](SWCManager& m) {
             // A new id is the largest present plus one. After 1 is deleted the largest is 0, so 1
             // is given out again. Points without an edge belong to no component yet, hence n=0.
             glm::vec3 p = At(0);
             EXPECT_EQ(m.InsertPoint(p, 1, 1), 0);
             EXPECT_EQ(m.InsertPoint(p, 1, 1), 1);
             m.DeletePoint(1);
             EXPECT_EQ(m.InsertPoint(p, 1, 1), 1);
         },
         "v=0!,1! e= c= n=0", "swcVertices::0 swcVertices::1", "v=0,1 e= c=1:0;2:1; n=2"},
        {"ids: others are not", "", true, false,
         [](SWCManager& m) {
             // Here the largest id, 1, survives the deletion of 0, so the next is 2 and the gap at
             // 0 stays open.
             glm::vec3 p = At(0);
             m.InsertPoint(p, 1, 1);
             m.InsertPoint(p, 1, 1);
             m.DeletePoint(0);
             EXPECT_EQ(m.InsertPoint(p, 1, 1), 2);
         },
         "v=1!,2! e= c= n=0", "swcVertices::1 swcVertices::2", "v=1,2 e= c=1:1;2:2; n=2"},
        {"an edge makes a component, parent first", "", true, false,
         [](SWCManager& m) {
             glm::vec3 p = At(0);
             const int64_t a = m.InsertPoint(p, 1, 1);
             const int64_t b = m.InsertPoint(p, 1, 1);
             m.InsertEdge(b, a);
         },
         "v=0!,1! e=0-1 c=1:0,1; n=1", "edge::0-1 swcVertices::0 swcVertices::1", "v=0,1 e=0-1 c=1:0,1; n=1"},
        {"a new vertex joins the component it touches", "V(1), V(2), E(1, 2)", true, false,
         [](SWCManager& m) {
             // The new vertex is the child in the first edge and the parent in the second, so
             // joining must work from both ends. The second edge is stored as 4-1.
             glm::vec3 p = At(0);
             const int64_t a = m.InsertPoint(p, 1, 1);
             m.InsertEdge(a, 2);
             const int64_t b = m.InsertPoint(p, 1, 1);
             m.InsertEdge(1, b);
         },
         "v=1,2,3!,4! e=1-2,2-3,4-1 c=1:1,2,3,4; n=1",
         "edge::1-2 edge::2-3 edge::4-1 swcVertices::1 swcVertices::2 swcVertices::3 swcVertices::4",
         "v=1,2,3,4 e=1-2,2-3,4-1 c=1:1,2,3,4; n=1"},
        {"loop control refuses a loop", "V(1), V(2), V(3), E(1, 2), E(2, 3)", true, false,
         [](SWCManager& m) { m.InsertEdge(3, 1); }, "v=1,2,3 e=1-2,2-3 c=1:1,2,3; n=1",
         "edge::1-2 edge::2-3 swcVertices::1 swcVertices::2 swcVertices::3", "v=1,2,3 e=1-2,2-3 c=1:1,2,3; n=1"},
        {"without loop control a loop forms", "V(1), V(2), V(3), E(1, 2), E(2, 3)", false, false,
         [](SWCManager& m) { m.InsertEdge(3, 1); }, "v=1,2,3 e=1-2,2-3,1-3 c=1:1,2,3; n=1",
         "edge::1-2 edge::1-3 edge::2-3 swcVertices::1 swcVertices::2 swcVertices::3",
         "v=1,2,3 e=1-2,1-3,2-3 c=1:1,2,3; n=1"},
        {"an edge to an unknown id changes nothing", "V(1)", true, false,
         [](SWCManager& m) {
             // The unknown id is tried as parent and as child, since each end is looked up.
             m.InsertEdge(1, 8);
             m.InsertEdge(8, 1);
         },
         "v=1 e= c=1:1; n=1", "swcVertices::1", "v=1 e= c=1:1; n=1"},
        {"the larger component absorbs the smaller", "V(1), V(2), V(3), V(4), V(5), E(1, 2), E(2, 3), E(4, 5)",
         true, false, [](SWCManager& m) { m.InsertEdge(3, 4); }, "v=1,2,3,4,5 e=1-2,2-3,4-5,4-3 c=1:1,2,3,4,5;2:; n=2",
         "edge::1-2 edge::2-3 edge::4-3 edge::4-5 swcVertices::1 swcVertices::2 swcVertices::3 swcVertices::4 "
         "swcVertices::5",
         "v=1,2,3,4,5 e=1-2,2-3,4-3,4-5 c=1:1,2,3,4,5; n=1"},
        {"on equal sizes the parent's component stays", "V(1), V(2), V(3), V(4), E(1, 2), E(3, 4)", true, false,
         [](SWCManager& m) { m.InsertEdge(1, 3); }, "v=1,2,3,4 e=1-2,3-4,3-1 c=1:;2:3,4,1,2; n=2",
         "edge::1-2 edge::3-1 edge::3-4 swcVertices::1 swcVertices::2 swcVertices::3 swcVertices::4",
         "v=1,2,3,4 e=1-2,3-1,3-4 c=1:1,2,3,4; n=1"},
        {"deleting the middle of a chain splits it", "V(1), V(2), V(3), E(1, 2), E(2, 3)", true, false,
         [](SWCManager& m) { m.DeletePoint(2); }, "v=1,3 e= c=1:3;2:1; n=2", "swcVertices::1 swcVertices::3",
         "v=1,3 e= c=1:1;2:3; n=2"},
        {"deleting where branches meet again keeps one component",
         "V(1), V(2), V(3), V(4), V(5), E(1, 2), E(1, 3), E(1, 4), E(2, 5), E(3, 5), E(4, 5)", true, false,
         [](SWCManager& m) { m.DeletePoint(1); }, "v=5,2,3,4 e=4-5,3-5,2-5 c=1:;2:;3:5,2,3,4; n=3",
         "edge::2-5 edge::3-5 edge::4-5 swcVertices::2 swcVertices::3 swcVertices::4 swcVertices::5",
         "v=2,3,4,5 e=2-5,3-5,4-5 c=1:2,5,3,4; n=1"},
        {"deleting a branch point splits three ways", "V(1), V(2), V(3), V(4), V(5), E(1, 2), E(1, 3), E(4, 1), E(3, 5)",
         true, false, [](SWCManager& m) { m.DeletePoint(1); }, "v=5,2,3,4 e=3-5 c=1:4;2:2;3:5,3; n=3",
         "edge::3-5 swcVertices::2 swcVertices::3 swcVertices::4 swcVertices::5",
         "v=2,3,4,5 e=3-5 c=1:2;2:3,5;3:4; n=3"},
        {"deleting an unknown id changes nothing", "V(1)", true, false, [](SWCManager& m) { m.DeletePoint(4); },
         "v=1 e= c=1:1; n=1", "swcVertices::1", "v=1 e= c=1:1; n=1"},
        {"demo mode keeps the store", "V(1), V(2), V(3), E(1, 2), E(2, 3)", true, true,
         [](SWCManager& m) {
             // The new vertex gets id 4 and hangs below 3. Deleting 2 then moves 4 into its slot,
             // giving 1,4,3, and separates 1 from 3 and 4.
             glm::vec3 p = At(5);
             const int64_t id = m.InsertPoint(p, 1, 1);
             m.InsertEdge(id, 3);
             m.UpdatePosition(1, p);
             m.UpdateType(1, 4);
             m.DeletePoint(2);
         },
         "v=1,4!,3 e=3-4 c=1:3,4;2:1; n=2", "edge::1-2 edge::2-3 swcVertices::1 swcVertices::2 swcVertices::3",
         "v=1,2,3 e=1-2,2-3 c=1:1,2,3; n=1"},
    };
    std::vector<std::string> entries;
    for (const EditCase& c : cases)
        entries.push_back(c.entries);
    const std::vector<std::string> folders = SWCTest::WriteStores("edit", entries);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const EditCase& c = cases[i];
        SCOPED_TRACE(c.name);
        // Undoes the switches of the previous case before this one sets its own.
        SWCTest::DefaultConfig();
        SWCTest::SetBool("loopControl", c.loopControl);
        Store store(folders[i]);
        SWCManager manager;
        manager.InjectDB(store.Db());
        // Set after the load, so that it affects the edits alone.
        SWCTest::SetBool("demoMode", c.demoMode);
        c.edit(manager);
        EXPECT_EQ(Describe(manager), c.edited);
        SWCTest::CheckInvariants(manager);
    }
    // The last case leaves demo mode on; the reloads below should run with the default settings.
    SWCTest::DefaultConfig();
    // What python finds in each store, and what a new manager loads from it.
    const std::vector<std::string> keys = SWCTest::StoreKeys(folders);
    // Stops here on a mismatch, because the loop below indexes keys by case.
    ASSERT_EQ(keys.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const EditCase& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keys[i], c.keys);
        Store store(folders[i]);
        SWCManager reloaded;
        reloaded.InjectDB(store.Db());
        EXPECT_EQ(Describe(reloaded), c.reloaded);
    }
}

// Without a database, edits must work on the memory alone. Deleting 0 also removes the edge 0-1
// and leaves 1 as the one member of its component.
TEST(SWCManagerEditing, EditsBeforeAStoreIsBoundStayInMemory)
{
    SWCTest::DefaultConfig();
    SWCManager manager;
    glm::vec3 p(1, 2, 3);
    EXPECT_EQ(manager.InsertPoint(p, 1, 1), 0);
    EXPECT_EQ(manager.InsertPoint(p, 1, 1), 1);
    manager.InsertEdge(1, 0);
    manager.DeletePoint(0);
    EXPECT_EQ(Describe(manager), "v=1! e= c=1:1; n=1");
}

TEST(SWCManagerEditing, LongChainsLoadSplitAndDraw)
{
    SWCTest::DefaultConfig();
    // 100,000 vertices in one unbranched chain: a recursive walk would
    // need a stack frame per vertex.
    Store store("chain", "*[V(i) for i in range(100000)], *[E(i, i + 1) for i in range(99999)]");
    SWCManager manager;
    manager.InjectDB(store.Db());
    ASSERT_EQ(A::Graph(manager).vertices.size(), 100000u);
    EXPECT_EQ(A::ComponentCount(manager), 1);
    // This is a reference into the manager, so it is read only before the deletion below changes
    // the component.
    const std::vector<int64_t>& first = A::ComponentVertices(manager)[1];
    ASSERT_EQ(first.size(), 100000u);
    EXPECT_EQ(first[99999], 99999);
    // The cut leaves 50001 to 99999, which is 49,999 vertices, in component 1, and 0 to 49999,
    // which is 50,000, in the new component 2.
    manager.DeletePoint(50000);
    EXPECT_EQ(A::ComponentVertices(manager)[1].size(), 49999u);
    EXPECT_EQ(A::ComponentVertices(manager)[2].size(), 50000u);
    EXPECT_EQ(A::ComponentVertices(manager)[2].front(), 49998);
    EXPECT_EQ(A::ComponentVertices(manager)[2].back(), 49999); // reached again from 49998
    GeometryRenderer renderer(10);
    manager.Update(renderer, nullptr);
    // Two cylinders are drawn per edge. The deletion removed two of the 99,999 edges, so 99,997
    // remain.
    EXPECT_EQ(renderer.GetTubeCylinders().size(), 2u * 99997u);
    EXPECT_EQ(renderer.GetSpheres().size(), 99999u);
}

// Edits on the main thread while the drawing task runs on another, as the
// project runs them (ThreadSanitizer checks this case).
TEST(SWCManagerThreads, EditsAndSettingsWhileDrawing)
{
    SWCTest::DefaultConfig();
    SWCManager manager;
    // Both counters are shared by the two threads, so they are atomic; the manager is left to do
    // its own locking.
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::thread drawing([&] {
        while (!done)
        {
            GeometryRenderer renderer(10);
            manager.Update(renderer, nullptr);
            ++frames;
        }
    });
    int64_t previous = -1;
    for (int i = 0; i < 300; ++i)
    {
        glm::vec3 p(static_cast<float>(i), 0, 0);
        const int64_t id = manager.InsertPoint(p, 1, i % 4);
        // The first point has no predecessor to connect to.
        if (previous >= 0)
            manager.InsertEdge(id, previous);
        // At i = 0 this deletes the unknown id -1, which does nothing. Later it removes the vertex
        // just connected to id and so cuts the chain, while id stays valid for the calls below.
        if (i % 7 == 0)
            manager.DeletePoint(previous);
        manager.UpdateType(id, 2);
        glm::vec3 h(static_cast<float>(i), 1, 0);
        manager.InsertHelperNode(h);
        manager.SetTransform(glm::mat4(1.0f + static_cast<float>(i % 3)));
        manager.SetShowSWC(i % 5 != 0);
        manager.SetVisualizeHelperGraph(i % 2 == 0);
        manager.SetHoveredNode(i % 3 == 0, h);
        manager.SetShollOrigin(id);
        previous = id;
    }
    manager.ClearHelperGraph();
    // The edits may finish before the other thread has drawn much, so the test waits until at
    // least three frames are complete.
    while (frames < 3)
        std::this_thread::yield();
    done = true;
    // The thread uses the manager and the local counters by reference, so it must end before the
    // final check and before they are destroyed.
    drawing.join();
    SWCTest::CheckInvariants(manager);
}

// The drawing call must give up when the mutex is taken, leaving the renderer empty, and draw
// normally on a later call once it is free.
TEST(SWCManagerThreads, DrawingNeverWaitsForTheMutex)
{
    SWCTest::DefaultConfig();
    SWCManager manager;
    glm::vec3 p(0, 0, 0);
    manager.InsertPoint(p, 1, 1);
    // Guards held and release only. It is separate from the manager's mutex, which the other
    // thread keeps locked throughout.
    std::mutex gate;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    std::thread tracing([&] {
        std::lock_guard<std::mutex> busy(A::Mutex(manager));
        std::unique_lock<std::mutex> lock(gate);
        held = true;
        changed.notify_all();
        // Waiting gives up gate but not the manager's mutex, so the main thread can go on while
        // the manager stays locked.
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(gate);
        // Makes sure that the mutex is really taken before Update is called. The condition also
        // covers a notification sent before this wait began.
        changed.wait(lock, [&] { return held; });
    }
    GeometryRenderer renderer(10);
    manager.Update(renderer, nullptr); // would wait forever if it blocked
    EXPECT_TRUE(renderer.GetVertices().empty());
    EXPECT_EQ(renderer.GetPersistentSphereCount(), 0u);
    {
        // Changed under gate so that the waiting thread cannot miss it between testing the
        // condition and going to sleep.
        std::lock_guard<std::mutex> lock(gate);
        release = true;
    }
    changed.notify_all();
    tracing.join();
    // After the join the mutex is free, so the same renderer now receives the single vertex.
    manager.Update(renderer, nullptr);
    EXPECT_EQ(renderer.GetSpheres().size(), 1u);
}
