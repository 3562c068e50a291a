// Proofreading in its mode: the contraction of chain and Y skeletons after
// loading and after a deletion, visits and their undo, the teleport checked
// with numpy, the proofreading file read by python's json, and ids that are
// no nodes.

#include <gtest/gtest.h>

#include <cstdlib>

#include <boost/filesystem.hpp>

#include "projects/baseproject.h"
#include "projects/usercoordinateframetransformation.h"
#include "qxframework/qxcamera.h"
#include "swctesting.h"

using A = SWCManagerTestAccess;
using SWCTest::Describe;
using SWCTest::Store;

namespace
{
const char* const k_chain = "V(1), V(2), V(3), V(4), E(1, 2), E(2, 3), E(3, 4)";
// Root 1, branch point 3, leaves 5 and 7.
const char* const k_y =
    "V(1), V(2), V(3), V(4), V(5), V(6), V(7), E(1, 2), E(2, 3), E(3, 4), E(4, 5), E(3, 6), E(6, 7)";

// "id:parentVertex,parentNode,state" per node, state V visited, R ready,
// - neither.
std::string Nodes(SWCManager& m)
{
    std::string out;
    for (const auto& entry : A::ContractedNodes(m))
    {
        const SWCManager::ContractedNode& n = entry.second;
        out += (out.empty() ? "" : " ") + std::to_string(entry.first) + ":" + std::to_string(n.parentVertex) + "," +
               std::to_string(n.parentNode) + "," + (n.isVisited ? "V" : n.isReady ? "R" : "-");
    }
    return out;
}

std::string Ids(const std::vector<int64_t>& ids)
{
    std::string out;
    for (int64_t id : ids)
        out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
}

class NamedProject : public BaseProject
{
public:
    explicit NamedProject(const std::string& name) : BaseProject(nullptr, false)
    {
        SetProjectName(name);
        m_placement.SetScale(0.05f);
        m_placement.SetPosition(glm::vec3(0.1f, 0.3f, 1.2f));
        transformation = &m_placement;
    }
    Type GetType() const override { return Unknown; }
    void OnNonUIRender(uint32_t, bool, QX::Camera*) override {}

private:
    UserCoordinateFrameTransformation m_placement;
};

std::string ProofreadFile(const std::string& project)
{
    return std::string(std::getenv("XDG_DATA_HOME")) + "/Orvane/" + project + "_proofread.json";
}
} // namespace

TEST(SWCProofread, ContractionAfterLoadingAndDeletion)
{
    SWCTest::DefaultConfig();
    struct Case
    {
        const char* name;
        std::string entries;
        int64_t deleted; // 0: none
        std::string nodes;
        std::string roots;
        int32_t visited;
    };
    const std::vector<Case> cases = {
        {"chain", k_chain, 0, "1:1,-1,V 4:3,1,R", "1", 1},
        {"Y", k_y, 0, "1:1,-1,V 3:2,1,R 5:4,3,- 7:6,3,-", "1", 1},
        // Without vertex 7, vertex 6 is a leaf below 3; the root is
        // contracted again and counted again.
        {"Y less a leaf", k_y, 7, "1:1,-1,V 3:2,1,R 5:4,3,- 6:3,3,- 7:6,3,-", "1,1", 2},
        // Deleting vertex 2 of the chain leaves 1 alone (no root) and 3-4.
        {"chain cut", k_chain, 2, "1:1,-1,V 3:3,-1,V 4:3,3,R", "1,3", 2},
        {"a component without a leaf", "V(1), V(2), V(3), E(1, 2), E(2, 3), E(3, 1)", 0, "", "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Store store("contract", c.entries);
        SWCManager m(true);
        m.InjectDB(store.Db());
        if (c.deleted)
            m.DeletePoint(c.deleted);
        EXPECT_EQ(Nodes(m), c.nodes);
        EXPECT_EQ(Ids(A::Graph(m).rootIDs), c.roots);
        EXPECT_EQ(m.GetVisitedCount(), c.visited);
        SWCTest::CheckInvariants(m);
    }
    // The ordinary mode contracts nothing.
    Store store("plain", k_y);
    SWCManager plain;
    plain.InjectDB(store.Db());
    EXPECT_EQ(plain.GetContractedNodeCount(), 0);
    EXPECT_TRUE(A::Graph(plain).rootIDs.empty());
}

TEST(SWCProofread, LongChainsNeedNoDeepRecursion)
{
    SWCTest::DefaultConfig();
    // A chain of 200,000 vertices (ids 0 to 199,999) built in memory; the
    // deletion of an extra vertex contracts it again.
    SWCManager m(true);
    for (int i = 0; i < 200000; ++i)
    {
        glm::vec3 at(static_cast<float>(i), 0.0f, 0.0f);
        m.InsertPoint(at, 1.0f, 3);
        if (i > 0)
            m.InsertEdge(i, i - 1);
    }
    glm::vec3 extra(-5.0f, 0.0f, 0.0f);
    m.DeletePoint(m.InsertPoint(extra, 1.0f, 3));
    EXPECT_EQ(Nodes(m), "0:0,-1,V 199999:199998,0,R");
    std::map<int64_t, bool> labelled;
    m.Dfs(A::Graph(m).vertices[0], labelled, -1);
    EXPECT_EQ(labelled.size(), 200000u);
    // From vertex 99 away from 98: 100 to the end, and 99 itself, which 100
    // leads back to.
    std::map<int64_t, bool> up;
    m.Dfs(A::Graph(m).vertices[99], up, 98);
    EXPECT_EQ(up.size(), 199901u);
    EXPECT_TRUE(up.count(99) && !up.count(98));
    std::map<int64_t, bool> down;
    m.Dfs(A::Graph(m).vertices[99], down, 100);
    EXPECT_EQ(down.size(), 100u);
    // Without a way on, the start is not labelled.
    std::map<int64_t, bool> alone;
    m.Dfs(A::Graph(m).vertices[0], alone, 1);
    EXPECT_EQ(alone.size(), 0u);
    m.SetVisited(199999);
    EXPECT_TRUE(A::Graph(m).vertices[150000].visited);
    EXPECT_TRUE(A::Graph(m).vertices[0].visited);
}

TEST(SWCProofread, VisitsUndoAndTeleport)
{
    SWCTest::DefaultConfig();
    Store store("visits", k_y);
    SWCManager m(true);
    m.InjectDB(store.Db());
    NamedProject project("ycell");
    m.SetVisited(3);
    EXPECT_EQ(m.GetVisitedCount(), 2);
    EXPECT_EQ(Describe(m).substr(0, 20), "v=1!,2!,3!,4,5,6,7 e");
    EXPECT_EQ(Nodes(m), "1:1,-1,V 3:2,1,V 5:4,3,R 7:6,3,R");
    EXPECT_EQ(Ids(A::ProofreadStack(m)), "1,3");
    m.SetVisited(3);
    EXPECT_EQ(m.GetVisitedCount(), 2);
    m.SetVisited(5);
    EXPECT_EQ(Describe(m).substr(0, 20), "v=1!,2!,3!,4!,5!,6,7");

    // The teleport: node 3's branch towards 6 turns onto the camera's up
    // vector and 3 lands 0.25 in front of the target along the view.
    QX::Camera camera;
    camera.SetPosition(glm::vec3(0, 0, 0));
    camera.SetDirection(glm::normalize(glm::vec3(0.2f, 1.0f, -0.1f)));
    camera.SetUp(glm::normalize(glm::vec3(0.1f, 0.05f, 1.0f)));
    camera.UpdateViewMatrix();
    const glm::vec3 target(0.3f, 0.9f, 1.1f);
    m.TeleportToNextNode(&project, &camera, target);
    const auto numbers = [](const glm::mat4& mat) {
        std::string out;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                out += std::to_string(mat[c][r]) + " ";
        return out;
    };
    const glm::mat4 model = project.GetTransformation()->GetCorrectedTransform() * m.GetTransform();
    auto vec = [](const glm::vec3& v) {
        return std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z);
    };
    EXPECT_EQ(OrvTest::RunPython(R"PY(
import sys
import numpy as np
M = np.array([float(x) for x in sys.argv[1].split()]).reshape(4, 4).T
up, f, target = (np.array([float(x) for x in a.split(',')]) for a in sys.argv[2:5])
def place(i):
    return (M @ np.array([i, 2 * i, 3 * i, 1.0]))[:3]
d = place(6) - place(3)
d /= np.linalg.norm(d)
print(np.allclose(d, up / np.linalg.norm(up), atol=1e-5), np.allclose(place(3), target + 0.25 * f, atol=1e-5))
)PY",
                                 {numbers(model), vec(camera.GetUp()), vec(camera.GetDirection()), vec(target)})
                  .output,
              "True True\n");

    // With 7 visited no branch is left: the stack runs empty, nothing moves.
    m.SetVisited(7);
    EXPECT_EQ(m.GetVisitedCount(), 4);
    const glm::mat4 before = project.GetTransformation()->GetMatrix();
    m.TeleportToNextNode(&project, &camera, target);
    EXPECT_EQ(project.GetTransformation()->GetMatrix(), before);
    EXPECT_TRUE(A::ProofreadStack(m).empty());

    // Undo of 7: ready again, the chain below 3 cleared, 3 keeps its flag,
    // the file rewritten.
    EXPECT_TRUE(m.UndoLastVisit(&project));
    EXPECT_EQ(m.GetVisitedCount(), 3);
    EXPECT_EQ(Nodes(m), "1:1,-1,V 3:2,1,V 5:4,3,V 7:6,3,R");
    EXPECT_EQ(Describe(m).substr(0, 20), "v=1!,2!,3!,4!,5!,6,7");
    EXPECT_EQ(Ids(A::ProofreadStack(m)), "7");
    EXPECT_EQ(OrvTest::RunPython("import json, sys\nprint(json.loads(open(sys.argv[1]).read()))\n",
                                 {ProofreadFile("ycell")})
                  .output,
              "{'visitedNodes': [{'id': 1}, {'id': 3}, {'id': 5}]}\n");
    // Undo of 5 and 3; then 3's readiness makes 5 and 7 neither.
    EXPECT_TRUE(m.UndoLastVisit(&project));
    EXPECT_TRUE(m.UndoLastVisit(&project));
    EXPECT_EQ(Nodes(m), "1:1,-1,V 3:2,1,R 5:4,3,- 7:6,3,-");
    EXPECT_EQ(m.GetVisitedCount(), 1);
    // 3 was visited twice: its second undo changes no count.
    EXPECT_TRUE(m.UndoLastVisit(&project));
    EXPECT_EQ(m.GetVisitedCount(), 1);
    EXPECT_FALSE(m.UndoLastVisit(&project)); // nothing left
    // A root's visit is never undone.
    m.SetVisited(1);
    EXPECT_FALSE(m.UndoLastVisit(&project));
    EXPECT_FALSE(m.UndoLastVisit(&project));
}

TEST(SWCProofread, NearestNode)
{
    SWCTest::DefaultConfig();
    Store store("nearest", k_y);
    SWCManager m(true);
    glm::vec3 nowhere(1, 1, 1);
    EXPECT_EQ(m.GetNearestNode(nowhere).first, -1);
    m.InjectDB(store.Db());
    m.SetTransform(glm::mat4(2.0f) * glm::mat4(1.0f));
    glm::mat4 scale(2.0f);
    scale[3][3] = 1.0f;
    m.SetTransform(scale);
    // Vertex 4 (4, 8, 12) is nearer, but is no node; 3 and 5 are equally far.
    glm::vec3 at(8, 16, 24);
    const auto hit = m.GetNearestNode(at);
    EXPECT_EQ(at, glm::vec3(4, 8, 12));
    EXPECT_EQ(hit.first, 3);
    EXPECT_EQ(hit.second, glm::vec4(1, 6, 12, 18));
}

TEST(SWCProofread, TheProofreadingFile)
{
    SWCTest::DefaultConfig();
    Store store("file", std::string(k_y) + ", V(0)");
    SWCManager m(true);
    m.InjectDB(store.Db());
    NamedProject project("cells");
    m.SetVisited(3);
    m.SetVisited(7);
    ASSERT_TRUE(m.WriteJSON(&project));
    const std::string text = OrvTest::ReadFile(ProofreadFile("cells"));
    EXPECT_EQ(text, "{\n   \"visitedNodes\" : [\n      {\n         \"id\" : 1\n      },\n      {\n         \"id\" : 3\n"
                    "      },\n      {\n         \"id\" : 7\n      }\n   ]\n}\n");
    EXPECT_EQ(OrvTest::RunPython("import json, sys\nd = json.loads(open(sys.argv[1]).read())\n"
                                 "ids = [e['id'] for e in d['visitedNodes']]\nprint(ids == sorted(ids), ids)\n",
                                 {ProofreadFile("cells")})
                  .output,
              "True [1, 3, 7]\n");

    // A fresh load replays the visits in ascending id order.
    SWCManager again(true);
    again.InjectDB(store.Db());
    EXPECT_TRUE(again.ReadJSON(&project));
    EXPECT_EQ(Nodes(again), Nodes(m));
    EXPECT_EQ(again.GetVisitedCount(), 3);
    EXPECT_EQ(Ids(A::VisitHistory(again)), "1,3,7");
    EXPECT_EQ(Describe(again).substr(0, 22), Describe(m).substr(0, 22));

    // Ids that are not nodes are ignored (vertex 0 stays unwalked), and so
    // are elements without a whole-number id; text that does not parse
    // changes nothing.
    struct Case
    {
        const char* name;
        std::string text;
        bool parsed;
        std::string nodes;
    };
    const std::vector<Case> cases = {
        {"no file", "", false, "1:1,-1,V 3:2,1,R 5:4,3,- 7:6,3,-"},
        {"not json", "{\"visitedNodes\": [", false, "1:1,-1,V 3:2,1,R 5:4,3,- 7:6,3,-"},
        {"null", "{\"visitedNodes\": null}", true, "1:1,-1,V 3:2,1,R 5:4,3,- 7:6,3,-"},
        {"comments and odd elements",
         "// by hand\n{\"visitedNodes\": [{\"id\": 99}, {\"id\": \"3\"}, 5, {\"id\": 2.5}, {\"id\": 3}, {\"x\": 1}]}",
         true, "1:1,-1,V 3:2,1,V 5:4,3,R 7:6,3,R"},
        {"not a list", "{\"visitedNodes\": {\"id\": 3}}", true, "1:1,-1,V 3:2,1,R 5:4,3,- 7:6,3,-"},
        {"not an object", "[1, 2]", true, "1:1,-1,V 3:2,1,R 5:4,3,- 7:6,3,-"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NamedProject other("case");
        boost::filesystem::remove(ProofreadFile("case"));
        if (c.name != std::string("no file"))
            OrvTest::WriteFile(ProofreadFile("case"), c.text);
        SWCManager fresh(true);
        fresh.InjectDB(store.Db());
        EXPECT_EQ(fresh.ReadJSON(&other), c.parsed);
        EXPECT_EQ(Nodes(fresh), c.nodes);
        EXPECT_FALSE(A::Graph(fresh).vertices[0].visited);
        EXPECT_EQ(A::Graph(fresh).vertices[0].id, 0);
    }

    // No visited node: null.
    Store empty("emptyfile", "");
    SWCManager none(true);
    none.InjectDB(empty.Db());
    NamedProject blank("blank");
    ASSERT_TRUE(none.WriteJSON(&blank));
    EXPECT_EQ(OrvTest::ReadFile(ProofreadFile("blank")), "{\n   \"visitedNodes\" : null\n}\n");
    EXPECT_TRUE(none.ReadJSON(&blank));
    EXPECT_EQ(none.GetVisitedCount(), 0);

    // Project names that are no single file name: no file read or written.
    for (const std::string name : {"../escape", "a/b", "", ".."})
    {
        SCOPED_TRACE(name);
        NamedProject bad(name);
        OrvTest::LogCapture log;
        EXPECT_FALSE(m.WriteJSON(&bad));
        EXPECT_FALSE(m.ReadJSON(&bad));
        EXPECT_NE(log.Text().find("proofreading file"), std::string::npos) << log.Text();
    }
    EXPECT_FALSE(boost::filesystem::exists(std::string(std::getenv("XDG_DATA_HOME")) + "/escape_proofread.json"));
    EXPECT_FALSE(boost::filesystem::exists(std::string(std::getenv("XDG_DATA_HOME")) + "/Orvane/a"));

    // A failed write is reported and leaves the old file.
    const std::string path = ProofreadFile("cells");
    boost::filesystem::remove(path);
    boost::filesystem::create_directory(path);
    OrvTest::LogCapture log;
    EXPECT_FALSE(m.WriteJSON(&project));
    EXPECT_NE(log.Text().find("was not written"), std::string::npos) << log.Text();
    boost::filesystem::remove(path);
}
