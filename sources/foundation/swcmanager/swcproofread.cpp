// Proofreading's model: the contracted graph of root, leaves and branch
// points, visits along its chains, the nearest node, and the proofreading
// file of visited nodes.

#include <limits>
#include <sstream>

#include <boost/filesystem/operations.hpp>
#include <glm/geometric.hpp>
#include <json/json.h>

#include "foundation/swcmanager/swcfileformat.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/vertexposition.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;

void SWCManager::ContractComponent(const SWCP::Vertex& vertex, std::map<int64_t, bool>& labelled, int64_t parentVertex,
                                   int64_t parentNode)
{
    // Depth-first with a stack of its own, in the order of the recursion:
    // each frame is a vertex, the parent vertex it came from, the parent
    // node its children get, and the next neighbour to look at.
    struct Frame
    {
        int64_t id;
        int64_t parentVertex;
        int64_t childrenParentNode;
        size_t next;
    };
    std::vector<Frame> stack;
    const auto enter = [this, &stack](int64_t id, int64_t pv, int64_t pn) {
        const size_t k = m_adjacency[id].size();
        bool isNode = false;
        ContractedNode node;
        node.parentVertex = pv;
        node.parentNode = pn;
        if (pn == -1)
        {
            isNode = true;
            node.isVisited = true;
            node.isReady = false;
            m_proofreadStack.push_back(id);
            ++m_visitedCount;
        }
        else if (k == 1 || k > 2)
        {
            isNode = true;
            const auto parent = m_contractedNodes.find(pn);
            node.isVisited = false;
            node.isReady = parent != m_contractedNodes.end() && parent->second.isVisited;
        }
        if (isNode)
            m_contractedNodes[id] = node;
        stack.push_back({id, pv, isNode ? id : pn, 0});
    };
    enter(vertex.id, parentVertex, parentNode);
    while (!stack.empty())
    {
        Frame& frame = stack.back();
        const std::vector<int64_t>& neighbours = m_adjacency[frame.id];
        if (frame.next >= neighbours.size())
        {
            stack.pop_back();
            continue;
        }
        const int64_t n = neighbours[frame.next++];
        if (n == frame.parentVertex || !m_idToIndex.count(n))
            continue;
        bool& isLabelled = labelled[n];
        if (isLabelled)
            continue;
        isLabelled = true;
        const int64_t from = frame.id;
        const int64_t pn = frame.childrenParentNode;
        enter(n, from, pn); // may grow the stack: frame is not used after
    }
}

void SWCManager::Dfs(const SWCP::Vertex& vertex, std::map<int64_t, bool>& labelled, int64_t excluded)
{
    WalkDepthFirst(vertex.id, excluded, [&labelled](int64_t n) {
        bool& isLabelled = labelled[n];
        if (isLabelled)
            return false;
        isLabelled = true;
        return true;
    });
}

void SWCManager::ContractAllComponents()
{
    for (const auto& component : m_componentVertices)
    {
        int64_t root = 0;
        bool found = false;
        for (int64_t id : component.second)
        {
            const auto adjacency = m_adjacency.find(id);
            if (adjacency != m_adjacency.end() && adjacency->second.size() == 1)
            {
                root = id;
                found = true;
                break;
            }
        }
        const SWCP::Vertex* vertex = found ? FindVertex(root) : nullptr;
        if (!vertex)
            continue;
        m_graph.rootIDs.push_back(root);
        std::map<int64_t, bool> labelled;
        ContractComponent(*vertex, labelled, root, -1);
        for (auto& node : m_contractedNodes)
            if (node.second.parentNode == root)
                node.second.isReady = true;
    }
}

void SWCManager::SetVisited(int64_t id)
{
    // The drawing task reads the nodes and the visited flags under the lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    // An id without a node would start a walk from a made-up node towards
    // vertex 0.
    const auto found = m_contractedNodes.find(id);
    if (found == m_contractedNodes.end())
    {
        Print(PRINT_WARNING, "Skeleton vertex %lld is not a proofreading node; its visit is ignored",
              static_cast<long long>(id));
        return;
    }
    ContractedNode& node = found->second;
    if (!node.isVisited)
        ++m_visitedCount;
    node.isVisited = true;
    node.isReady = false;

    WalkChain(id, node, true);

    for (auto& other : m_contractedNodes)
        if (other.second.parentNode == id && !other.second.isVisited)
            other.second.isReady = true;
    const auto adjacency = m_adjacency.find(id);
    if (adjacency != m_adjacency.end() && adjacency->second.size() > 2)
        m_proofreadStack.push_back(id);
    m_visitHistory.push_back(id);
}

void SWCManager::WalkChain(int64_t x, const ContractedNode& node, bool mark)
{
    const auto vertex = [this](int64_t id) -> SWCP::Vertex* {
        const auto index = m_idToIndex.find(id);
        return index == m_idToIndex.end() ? nullptr : &m_graph.vertices[static_cast<size_t>(index->second)];
    };
    const int64_t t = node.parentNode;
    int64_t c = x;
    // A root (no parent node) is only marked itself.
    while (c != t && (t != -1 || !mark))
    {
        if (SWCP::Vertex* v = vertex(c))
            v->visited = mark;
        if (c == x)
        {
            c = node.parentVertex;
            continue;
        }
        bool moved = false;
        const auto adjacency = m_adjacency.find(c);
        if (adjacency != m_adjacency.end())
        {
            for (int64_t n : adjacency->second)
            {
                const SWCP::Vertex* v = vertex(n);
                if (n == t || (v && v->visited != mark))
                {
                    c = n;
                    moved = true;
                    break;
                }
            }
        }
        if (!moved)
            break;
    }
    if (mark)
        if (SWCP::Vertex* v = vertex(c))
            v->visited = true;
}

std::pair<int64_t, glm::vec4> SWCManager::GetNearestNode(glm::vec3& position)
{
    const glm::mat4 transform = GetTransform();
    position = glm::vec3(glm::inverse(transform) * glm::vec4(position, 1.0f));
    int64_t id = -1;
    const SWCP::Vertex* nearest = nullptr;
    float best = std::numeric_limits<float>::infinity();
    for (const auto& node : m_contractedNodes)
    {
        const SWCP::Vertex* v = FindVertex(node.first);
        if (!v)
            continue;
        const float d = glm::distance(position, VertexPosition(*v));
        if (!nearest || d < best)
        {
            nearest = v;
            best = d;
            id = node.first;
        }
    }
    if (!nearest)
        return {-1, glm::vec4(0.0f)};
    const glm::vec3 placed(transform * glm::vec4(VertexPosition(*nearest), 1.0f));
    return {id, glm::vec4(nearest->radius, placed)};
}

bool SWCManager::ProofreadPath(const std::string& projectName, fs::path& path)
{
    const std::string why = QX::SafePath::CheckFileName(projectName);
    if (!why.empty())
    {
        Print(PRINT_WARNING, "The proofreading file of project \"%s\" is not used: %s",
              SWCFormat::OneLine(projectName).c_str(), why.c_str());
        return false;
    }
    path = QX::FileSystem::GetLocationRoot(QX::Location::LocalAppData) / (projectName + "_proofread.json");
    return true;
}

std::string SWCManager::ProofreadText() const
{
    Json::Value root(Json::objectValue);
    Json::Value visited(Json::nullValue);
    for (const auto& node : m_contractedNodes)
    {
        if (!node.second.isVisited)
            continue;
        Json::Value entry(Json::objectValue);
        entry["id"] = Json::Value(static_cast<Json::Int64>(node.first));
        visited.append(entry);
    }
    root["visitedNodes"] = visited;
    // The styled writer's layout (three blanks, "[" after the key), which the
    // builder's writer does not reproduce.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    return writer.write(root);
#pragma GCC diagnostic pop
}

bool SWCManager::WriteProofreadFile(const std::string& projectName)
{
    fs::path path;
    if (!ProofreadPath(projectName, path))
        return false;
    const fs::path target = QX::FileSystem::GetWritePath(path.filename(), QX::Location::LocalAppData);
    QX::AtomicFileWriter writer(target.empty() ? path : target);
    if (!writer.Valid() || !writer.GetHandle().WriteString(ProofreadText()) || !writer.Commit())
    {
        Print(PRINT_ERROR, "The proofreading file %s was not written: %s", path.string().c_str(),
              writer.GetError().empty() ? "it cannot be created" : writer.GetError().c_str());
        return false;
    }
    return true;
}

bool SWCManager::ReadProofreadFile(const std::string& projectName)
{
    fs::path path;
    if (!ProofreadPath(projectName, path))
        return false;
    boost::system::error_code ec;
    if (!fs::exists(path, ec))
        return false;
    std::string text;
    if (!SWCFormat::ReadText(path, text))
    {
        Print(PRINT_WARNING, "The proofreading file %s cannot be read", path.string().c_str());
        return false;
    }
    return ReadProofreadText(text);
}

bool SWCManager::ReadProofreadText(const std::string& text)
{
    Json::Value root;
    if (!ParseJson(text, root, nullptr, JsonComments::Dropped))
        return false;
    if (!root.isObject())
        return true;
    const Json::Value& visited = root["visitedNodes"];
    if (visited.isNull() || visited.empty())
        return true;
    if (!visited.isArray())
    {
        Print(PRINT_WARNING, "The proofreading file's \"visitedNodes\" is not a list; no visits are loaded");
        return true;
    }
    Print(PRINT_INFO, "loading: visitedNodes");
    for (const Json::Value& element : visited)
    {
        static const char kId[] = "id";
        const Json::Value* id = element.isObject() ? element.find(kId, kId + sizeof(kId) - 1) : nullptr;
        if (!id || !id->isInt64())
        {
            Print(PRINT_WARNING, "A visited node without a whole-number \"id\" is skipped");
            continue;
        }
        SetVisited(id->asInt64());
    }
    return true;
}
