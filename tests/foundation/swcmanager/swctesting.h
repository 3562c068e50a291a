#pragma once

// What the skeleton tests share: access to the manager's fields (until the
// tracing, Sholl and proofreading operations fill them themselves), stores
// written and read by python, and configuration variables.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <leveldb/options.h>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "projectfileio/metadata/dbaccessor.h"

class SWCManagerTestAccess
{
public:
    static SWCP::Graph& Graph(SWCManager& m) { return m.m_graph; }
    static std::map<int64_t, std::vector<int64_t>>& Adjacency(SWCManager& m) { return m.m_adjacency; }
    static std::map<int64_t, int32_t>& IdToIndex(SWCManager& m) { return m.m_idToIndex; }
    static std::vector<SWCManager::EdgeIndexPair>& EdgeIndexPairs(SWCManager& m) { return m.m_edgeIndexPairs; }
    static std::map<int64_t, int64_t>& VertexComponent(SWCManager& m) { return m.m_vertexComponent; }
    static std::map<int64_t, std::vector<int64_t>>& ComponentVertices(SWCManager& m)
    {
        return m.m_componentVertices;
    }
    static int64_t ComponentCount(SWCManager& m) { return m.m_componentCount; }
    static std::map<int64_t, SWCManager::ContractedNode>& ContractedNodes(SWCManager& m)
    {
        return m.m_contractedNodes;
    }
    static std::vector<std::pair<int32_t, int32_t>>& HelperEdges(SWCManager& m) { return m.m_helperEdges; }
    static std::vector<std::vector<double>>& HelperNodes(SWCManager& m) { return m.m_helperNodes; }
    static std::vector<TracePoint>& OnTheFlyTrace(SWCManager& m) { return m.m_onTheFlyTrace; }
    static std::vector<TracePoint>& TempTrace(SWCManager& m) { return m.m_tempTrace; }
    static std::vector<int64_t>& TempTraceSteps(SWCManager& m) { return m.m_tempTraceSteps; }
    static SWCManager::HelperGraph& HelperGraph(SWCManager& m) { return m.m_helperGraph; }
    static std::vector<int64_t>& ProofreadStack(SWCManager& m) { return m.m_proofreadStack; }
    static std::vector<int64_t>& VisitHistory(SWCManager& m) { return m.m_visitHistory; }
    static void SetSholl(SWCManager& m, float radius, int32_t shells)
    {
        std::lock_guard<std::mutex> lock(m.m_settingsMutex);
        m.m_shollRadius = radius;
        m.m_shollShellCount = shells;
    }
    static std::mutex& Mutex(SWCManager& m) { return m.m_mutex; }
    static std::vector<std::map<int32_t, float>>& Voltages(SWCManager& m) { return m.m_voltages; }
    static float MinVoltage(SWCManager& m) { return m.m_minVoltage; }
    static float MaxVoltage(SWCManager& m) { return m.m_maxVoltage; }
    static bool HasVoltageData(SWCManager& m) { return m.m_hasVoltageData; }
};

namespace SWCTest
{
inline void SetBool(const char* name, bool value)
{
    ConfigManager::SetBoolVariable(name, value);
}

// The variables the skeleton reads, at the values of the default file.
inline void DefaultConfig()
{
    SetBool("demoMode", false);
    SetBool("loopControl", true);
    SetBool("componentColoring", false);
    SetBool("cutSWC", false);
    ConfigManager::SetFloatVariable("radiusMultiplier", 1.0f);
    ConfigManager::SetStringVariable("swcTypes", "0:Undefined;1:Soma;2:Axon;3:Basal Dendrite;4:Apical Dendrite;"
                                                 "5:Fork Point;6:End Point;7:Custom");
}

inline std::string Prelude()
{
    return OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/swcstore.py");
}

// Stores in scratch folders, written by python in one run, one per list of
// python (key, value) pairs, e.g. "V(1), E(1, 2)": V(id, visited=0, type=1)
// is a vertex at (id, 2 id, 3 id) with radius 1, E(parent, child) an edge.
inline std::vector<std::string> WriteStores(const std::string& name, const std::vector<std::string>& entries)
{
    std::string cases = "CASES = [\n";
    std::vector<std::string> folders;
    for (const std::string& e : entries)
    {
        cases += "  [" + e + "],\n";
        folders.push_back(OrvTest::MakeScratchDir(name) + "/store");
    }
    const std::string script = Prelude() + R"PY(
def V(id, visited=0, type=1):
    return (b'default::swcVertices::%d' % id, vertex(id, id, 2 * id, 3 * id, 1.0, visited, type))
def E(parent, child):
    return (b'default::edge::%d-%d' % (parent, child), edge(parent, child))
)PY" + cases + R"PY(]
for folder, entries in zip(sys.argv[1:], CASES):
    write_store(folder, dict(entries))
print('ok')
)PY";
    EXPECT_EQ(OrvTest::RunPython(script, folders).output, "ok\n");
    return folders;
}

// The skeleton keys of closed stores without the experiment, in byte order,
// one line per store.
inline std::vector<std::string> StoreKeys(const std::vector<std::string>& folders)
{
    const std::string script = Prelude() + R"PY(
for folder in sys.argv[1:]:
    D = decoded(read_store(folder))
    print(' '.join(k[len('default::'):] for k in sorted(D)))
)PY";
    return OrvTest::SplitLines(OrvTest::RunPython(script, folders).output);
}

class Store
{
public:
    // A store that python writes first.
    Store(const std::string& name, const std::string& entries) : Store(WriteStores(name, {entries})[0]) {}
    // A store written before.
    explicit Store(const std::string& folder) : m_folder(folder)
    {
        m_db.SetPath(std::wstring(m_folder.begin(), m_folder.end()));
        Open();
    }
    ~Store() { m_db.Close(); }

    ProjectIO::DBAccessor& Db() { return m_db; }
    void Open() { EXPECT_TRUE(m_db.Open(leveldb::Options())); }
    // Runs python over the closed store (prelude, "kv" the store's content,
    // "D" its decoded skeleton records); reopens it after.
    std::string Python(const std::string& body)
    {
        m_db.Close();
        const std::string out =
            OrvTest::RunPython(Prelude() + "kv = read_store(sys.argv[1])\nD = decoded(kv)\n" + body, {m_folder})
                .output;
        Open();
        return out;
    }
    // The skeleton keys without the experiment, in byte order.
    std::string Keys()
    {
        return Python("print(' '.join(k[len('default::'):] for k in sorted(D)))\n");
    }

private:
    std::string m_folder;
    ProjectIO::DBAccessor m_db;
};

// The manager's skeleton as one line: vertex ids in list order ("!" when
// visited), edges "parent-child" in list order, every component's list and
// the component count.
inline std::string Describe(SWCManager& m)
{
    std::ostringstream out;
    out << "v=";
    const char* sep = "";
    for (const SWCP::Vertex& v : SWCManagerTestAccess::Graph(m).vertices)
    {
        out << sep << v.id << (v.visited ? "!" : "");
        sep = ",";
    }
    out << " e=";
    sep = "";
    for (const SWCP::Edge& e : SWCManagerTestAccess::Graph(m).edges)
    {
        out << sep << e.idParent << "-" << e.idChild;
        sep = ",";
    }
    out << " c=";
    for (const auto& entry : SWCManagerTestAccess::ComponentVertices(m))
    {
        out << entry.first << ":";
        sep = "";
        for (int64_t id : entry.second)
        {
            out << sep << id;
            sep = ",";
        }
        out << ";";
    }
    out << " n=" << SWCManagerTestAccess::ComponentCount(m);
    return out.str();
}

// The indices agree with the graph: positions, neighbours of every edge
// whose ends exist, the component of every listed vertex.
inline void CheckInvariants(SWCManager& m)
{
    const SWCP::Graph& graph = SWCManagerTestAccess::Graph(m);
    const auto& index = SWCManagerTestAccess::IdToIndex(m);
    ASSERT_EQ(index.size(), graph.vertices.size());
    for (size_t i = 0; i < graph.vertices.size(); ++i)
    {
        const auto it = index.find(graph.vertices[i].id);
        ASSERT_TRUE(it != index.end());
        EXPECT_EQ(static_cast<size_t>(it->second), i);
    }
    std::map<int64_t, std::vector<int64_t>> adjacency;
    std::vector<std::pair<int64_t, int64_t>> pairs;
    for (const SWCP::Edge& e : graph.edges)
    {
        if (!index.count(e.idParent) || !index.count(e.idChild))
            continue;
        pairs.emplace_back(index.at(e.idChild), index.at(e.idParent));
        adjacency[e.idChild].push_back(e.idParent);
        adjacency[e.idParent].push_back(e.idChild);
    }
    std::vector<std::pair<int64_t, int64_t>> held;
    for (const SWCManager::EdgeIndexPair& p : SWCManagerTestAccess::EdgeIndexPairs(m))
        held.emplace_back(p.childIndex, p.parentIndex);
    std::sort(pairs.begin(), pairs.end());
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, pairs);
    for (const auto& entry : SWCManagerTestAccess::Adjacency(m))
    {
        std::vector<int64_t> want = adjacency[entry.first];
        std::vector<int64_t> have = entry.second;
        std::sort(want.begin(), want.end());
        std::sort(have.begin(), have.end());
        EXPECT_EQ(have, want) << "neighbours of " << entry.first;
    }
    for (const auto& entry : SWCManagerTestAccess::ComponentVertices(m))
        for (int64_t id : entry.second)
            EXPECT_EQ(SWCManagerTestAccess::VertexComponent(m)[id], entry.first) << "component of " << id;
}
} // namespace SWCTest
