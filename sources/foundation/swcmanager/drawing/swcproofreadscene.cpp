// The proofreading operations that reach the project: its name for the
// proofreading file, and its placement, which the teleport turns and moves.

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>

#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/vertexposition.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "qxframework/qxcamera.h"

bool SWCManager::WriteJSON(BaseProject* project)
{
    return project && WriteProofreadFile(project->GetProjectName());
}

bool SWCManager::ReadJSON(BaseProject* project)
{
    return project && ReadProofreadFile(project->GetProjectName());
}

bool SWCManager::UndoLastVisit(BaseProject* project)
{
    // The drawing task reads the nodes and the visited flags under the lock;
    // the file is written after it is let go.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_visitHistory.empty())
        return false;
    const int64_t x = m_visitHistory.back();
    if (std::find(m_graph.rootIDs.begin(), m_graph.rootIDs.end(), x) != m_graph.rootIDs.end())
        return false;
    const auto found = m_contractedNodes.find(x);
    m_visitHistory.pop_back();
    m_proofreadStack.push_back(x);
    if (found == m_contractedNodes.end())
        return true;
    ContractedNode& node = found->second;
    if (node.isVisited)
        --m_visitedCount;
    node.isReady = true;
    node.isVisited = false;

    WalkChain(x, node, false);
    for (auto& other : m_contractedNodes)
        if (other.second.isReady && other.second.parentNode == x)
            other.second.isReady = false;
    lock.unlock();
    WriteJSON(project);
    return true;
}

void SWCManager::TeleportToNextNode(BaseProject* project, QX::Camera* camera, const glm::vec3& target)
{
    ITransformation* placement = project ? project->GetTransformation() : nullptr;
    if (!placement || !camera)
        return;
    const auto unvisitedNeighbour = [this](int64_t id, const SWCP::Vertex*& found) {
        const auto adjacency = m_adjacency.find(id);
        if (adjacency == m_adjacency.end())
            return false;
        for (int64_t n : adjacency->second)
        {
            const SWCP::Vertex* v = FindVertex(n);
            if (v && !v->visited)
            {
                found = v;
                return true;
            }
        }
        return false;
    };
    const SWCP::Vertex* neighbour = nullptr;
    while (!m_proofreadStack.empty() && !unvisitedNeighbour(m_proofreadStack.back(), neighbour))
        m_proofreadStack.pop_back();
    if (m_proofreadStack.empty())
        return;
    const SWCP::Vertex* node = FindVertex(m_proofreadStack.back());
    if (!node)
        return;
    const auto mapped = [this, placement](const SWCP::Vertex& v) {
        const glm::mat4 m = placement->GetCorrectedTransform() * GetTransform();
        return glm::vec3(m * glm::vec4(VertexPosition(v), 1.0f));
    };

    const glm::vec3 difference = mapped(*neighbour) - mapped(*node);
    if (glm::length(difference) > 0.0f)
    {
        glm::vec3 u = glm::normalize(difference);
        glm::vec3 up = camera->GetUp();
        const glm::mat4 turn = glm::mat4_cast(RotationBetweenVectors(u, up));
        // The placement's own rotation, without the frame's.
        const glm::mat4 rotation = glm::inverse(placement->GetFrameRotation()) * placement->GetWorldRotation();
        placement->SetRotation(turn * rotation);
    }
    const glm::vec3 p = mapped(*node);
    const glm::vec3 c = placement->GetPosition();
    placement->SetPosition(target - p + c + 0.25f * camera->GetDirection());
}
