// The skeleton's per-frame geometry: tubes and spheres of the skeleton, the
// helper graph and traces of assisted tracing, the Sholl shells, and the
// clip planes that cut them.

#include <algorithm>
#include <cmath>

#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"

namespace
{
const glm::ivec3 k_walked(90, 90, 90);
const glm::ivec3 k_notWalked(160, 93, 27);
const glm::ivec4 k_visitedNode(90, 90, 90, 255);
const glm::ivec4 k_readyNode(90, 20, 255, 255);
const glm::ivec3 k_helperEdge(250, 50, 50);
const glm::ivec3 k_onTheFlyTube(219, 181, 86);
const glm::ivec4 k_onTheFlyPoint(9, 200, 0, 200);
const glm::ivec3 k_tempTube(86, 181, 219);
const glm::ivec3 k_helperNode(200, 200, 200);
} // namespace

// Queues the tubes first, then the spheres, then the Sholl shells. Each End call closes the
// vertices added since the previous one, so vertices of different shapes must not be mixed between
// two of them.
void SWCManager::Update(GeometryRenderer& renderer, BaseProject* project)
{
    if (!m_showSWC)
        return;
    // Drawing does not wait for a thread that is changing the skeleton; if the lock is taken, this
    // frame queues nothing.
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    m_loopControl = ConfigManager::GetBoolVariable("loopControl");
    m_componentColoring = ConfigManager::GetBoolVariable("componentColoring");
    const bool byComponent = m_componentColoring;

    glm::mat4 transform;
    bool hovered;
    glm::vec3 hoveredPosition;
    int64_t shollOrigin;
    float shollRadius;
    int32_t shollShells;
    {
        // Held just long enough to copy the settings. It is taken while m_mutex is held, so code
        // that needs both must lock them in this order or risk a deadlock.
        std::lock_guard<std::mutex> settings(m_settingsMutex);
        transform = m_transform;
        hovered = m_isHovered;
        hoveredPosition = m_hoveredPosition;
        shollOrigin = m_shollOrigin;
        shollRadius = m_shollRadius;
        shollShells = m_shollShellCount;
    }

    const ITransformation* placement = project ? project->GetTransformation() : nullptr;
    const float g = placement ? placement->GetScale() : 1.0f;
    // This is the transform without its translation, applied to (1, 1, 1). Its length divided by
    // the root of 3 is the scale: a uniform factor of 2 gives sqrt(12 / 3) = 2, with or without a
    // rotation. For uneven factors it is a kind of average.
    const float rows[3] = {transform[0][0] + transform[1][0] + transform[2][0],
                           transform[0][1] + transform[1][1] + transform[2][1],
                           transform[0][2] + transform[1][2] + transform[2][2]};
    const float transformScale =
        std::sqrt((rows[0] * rows[0] + rows[1] * rows[1] + rows[2] * rows[2]) * 0.33333334f);
    // S is a size in the world, after the project's placement. The renderer
    // takes sizes in the units of the vertices and scales them with the
    // placement itself, so each size is handed over divided by g.
    const float S = g * transformScale * ConfigManager::GetFloatVariable("radiusMultiplier");
    // A scale that is zero, negative or not finite falls back to 1 instead of spoiling each size.
    // Otherwise g cancels out: with g 0.5, transform scale 2 and multiplier 1, S is 1 and unit is
    // 2, so a radius of 3 becomes a diameter of 12.
    const float unit = g > 0.0f && std::isfinite(g) ? 1.0f / g : 1.0f;

    if (m_graph.vertices.empty() && m_helperNodes.empty())
        return;

    const auto place = [&transform](double x, double y, double z) {
        return glm::vec3(transform *
                         glm::vec4(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 1.0f));
    };
    const auto colorOf = [&](const SWCP::Vertex& vertex) {
        // Proofreading colours win over component colours, and those over the colour of the vertex
        // type.
        if (m_proofreadMode)
            return vertex.visited ? k_walked : k_notWalked;
        if (byComponent)
            return ComponentColor(vertex.id);
        return PaletteColor(vertex.type);
    };

    // A vertex's radius is half of what the renderer takes: tubes and
    // spheres are sized by their diameter.
    const auto diameter = [&](const SWCP::Vertex& vertex) { return vertex.radius * 2.0f * S * unit; };
    const std::vector<SWCP::Vertex>& vertices = m_graph.vertices;
    // The indices are used unchecked, so the pairs must be rebuilt whenever the vertices change,
    // before m_mutex is released. Each end brings its own diameter and colour.
    for (const EdgeIndexPair& pair : m_edgeIndexPairs)
    {
        const SWCP::Vertex& parent = vertices[static_cast<size_t>(pair.parentIndex)];
        const SWCP::Vertex& child = vertices[static_cast<size_t>(pair.childIndex)];
        renderer.AddOpaqueVertex(place(parent.x, parent.y, parent.z), diameter(parent), colorOf(parent));
        renderer.AddOpaqueVertex(place(child.x, child.y, child.z), diameter(child), colorOf(child));
        renderer.EndSWCCylinders();
    }

    if (m_visualizeHelperGraph)
    {
        const bool all = m_visualizeAllHelperGraphEdges;
        // With all edges shown the width is kept between 0.0002 and 0.00026: an S of 0.001 gives
        // 0.00015 and is raised to 0.0002, an S of 0.01 gives 0.0015 and is cut to 0.00026.
        const float h = all ? static_cast<float>(std::min(std::max(S * 0.15, 0.0002), 0.00026)) : S * 0.25f;
        const auto nodeAt = [this](int32_t index, glm::vec3& out) {
            // An edge with an index out of range, or a node with fewer than three coordinates, is
            // skipped rather than read out of bounds.
            if (index < 0 || static_cast<size_t>(index) >= m_helperNodes.size() || m_helperNodes[index].size() < 3)
                return false;
            const std::vector<double>& node = m_helperNodes[static_cast<size_t>(index)];
            out = glm::vec3(static_cast<float>(node[0]), static_cast<float>(node[1]), static_cast<float>(node[2]));
            return true;
        };
        const auto onTrace = [this](const glm::vec3& p) {
            return std::any_of(m_onTheFlyTrace.begin(), m_onTheFlyTrace.end(),
                               [&p](const TracePoint& t) { return t.x == p.x && t.y == p.y && t.z == p.z; });
        };
        for (const std::pair<int32_t, int32_t>& edge : m_helperEdges)
        {
            glm::vec3 a, b;
            if (!nodeAt(edge.first, a) || !nodeAt(edge.second, b))
                continue;
            const glm::vec3 placedA = place(a.x, a.y, a.z);
            const glm::vec3 placedB = place(b.x, b.y, b.z);
            if (!all)
            {
                // The hover comes in project coordinates, as the tool finds
                // it; trace points are helper nodes as stored.
                const bool touchesHover = hovered && (placedA == hoveredPosition || placedB == hoveredPosition);
                // One end under the hover or on the trace is enough for the edge to be drawn.
                if (!touchesHover && !onTrace(a) && !onTrace(b))
                    continue;
            }
            renderer.AddOpaqueVertex(placedA, h * unit, k_helperEdge);
            renderer.AddOpaqueVertex(placedB, h * unit, k_helperEdge);
            renderer.EndSWCCylinders();
        }
        const float traceTube = static_cast<float>(S * 1.1) * unit;
        const auto queueTubes = [&](const std::vector<TracePoint>& trace, const glm::ivec3& color) {
            // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an
            // empty trace.
            for (size_t i = 0; i + 1 < trace.size(); ++i)
            {
                renderer.AddOpaqueVertex(place(trace[i].x, trace[i].y, trace[i].z), traceTube, color);
                renderer.AddOpaqueVertex(place(trace[i + 1].x, trace[i + 1].y, trace[i + 1].z), traceTube, color);
                renderer.EndSWCCylinders();
            }
        };
        if (m_onTheFlyTrace.size() > 1)
        {
            queueTubes(m_onTheFlyTrace, k_onTheFlyTube);
            // The points keep a world size of at least 0.002, so they stay visible when S is tiny.
            for (const TracePoint& point : m_onTheFlyTrace)
                renderer.AddVertex(place(point.x, point.y, point.z), std::max(S, 0.002f) * unit, k_onTheFlyPoint);
            renderer.EndSpheres();
        }
        queueTubes(m_tempTrace, k_tempTube);
    }

    for (const SWCP::Vertex& vertex : vertices)
    {
        const glm::vec3 position = place(vertex.x, vertex.y, vertex.z);
        if (m_proofreadMode)
        {
            const auto node = m_contractedNodes.find(vertex.id);
            if (node != m_contractedNodes.end())
            {
                if (node->second.isVisited)
                    renderer.AddVertex(position, diameter(vertex), k_visitedNode);
                else if (node->second.isReady)
                    renderer.AddVertex(position, diameter(vertex), k_readyNode);
                // A contracted node that is neither visited nor ready gets no sphere at all.
                // Vertices that are not contracted nodes go on to the ordinary sphere below.
                continue;
            }
        }
        renderer.AddOpaqueVertex(position, diameter(vertex), colorOf(vertex));
    }
    // The helper nodes are drawn even when the helper graph's edges are switched off.
    for (const std::vector<double>& node : m_helperNodes)
    {
        if (node.size() >= 3)
            renderer.AddOpaqueVertex(place(node[0], node[1], node[2]), S * unit, k_helperNode);
    }
    renderer.EndSpheres();

    // The shells follow the skeleton's transform: centred on the placed
    // origin, their radii scaled as its lengths are.
    if (const SWCP::Vertex* origin = FindVertex(shollOrigin))
    {
        const glm::vec3 centre = place(origin->x, origin->y, origin->z);
        // Runs from the outermost shell inwards, and a count of zero or less draws none. With a
        // valid g, a shell radius of 10 and a transform scale of 2, shell 3 is handed over as 60.
        // Alpha 25 of 255 keeps the shells translucent.
        for (int32_t n = shollShells; n >= 1; --n)
        {
            const glm::ivec3 rgb = PaletteColor(n);
            renderer.AddVertex(centre, g * shollRadius * static_cast<float>(n) * transformScale * unit,
                               glm::ivec4(rgb, 25));
            renderer.EndPoints();
        }
    }
    // Nothing below reads the skeleton, so threads waiting to change it can go on already.
    lock.unlock();
    renderer.KeepPersistentTubes();
}

void SWCManager::UpdateSynchronous(GeometryRenderer& renderer, BaseProject* project)
{
    if (!ConfigManager::GetBoolVariable("cutSWC"))
    {
        renderer.ClearClipPlanes();
        return;
    }
    VoxelProject* volume = BaseProject::ToVoxelProject(project);
    if (!volume)
        return;
    const std::vector<glm::vec4> planes = volume->GetPlaneList();
    // The stated count may differ from the list's length. The smaller one is used, and a negative
    // one becomes 0: a count of 6 with 4 planes passes 4, so the renderer is not told of planes
    // that are not there.
    const int count = std::min(volume->GetPlaneCount(), static_cast<int>(planes.size()));
    renderer.SetClipPlanes(planes, std::max(count, 0));
}
