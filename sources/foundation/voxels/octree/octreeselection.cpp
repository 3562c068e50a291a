// Level-of-detail selection: which nodes the view needs, and the block
// requests in the order they are loaded.
#include <algorithm>
#include <cmath>
#include <mutex>

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/octreedriverstate.h"
#include "projects/itransformation.h"
#include "qxframework/qxassert.h"

OctreeDriver::Box OctreeDriver::GetChildBox(const Box& box, int i, int treeK)
{
    if (treeK != 8 && treeK != 4)
    {
        OVASSERT(false, "Trees of %d children per node are not supported", treeK);
        return Box();
    }
    if (i < 0 || i >= treeK)
    {
        OVASSERT(false, "Child %d of a node with %d children", i, treeK);
        return box;
    }
    const glm::vec3 mid = (box.min + box.max) * 0.5f;
    Box child = box;
    // Bit 0 chooses the half along x, bit 1 along y, bit 2 along z; a
    // quadtree does not split z.
    const int axes = treeK == 8 ? 3 : 2;
    for (int axis = 0; axis < axes; ++axis)
    {
        if (i & (1 << axis))
            child.min[axis] = mid[axis];
        else
            child.max[axis] = mid[axis];
    }
    return child;
}

OctreeDriver::Box OctreeDriver::GetChildBox(const Box& box, int i) const
{
    return GetChildBox(box, i, m_treeK);
}

float OctreeDriver::GetProjectedDensity(const ViewState& view, const Box& box)
{
    const glm::vec3 centre = (box.min + box.max) * 0.5f;
    const glm::vec3 side = box.max - box.min;
    const glm::vec3 d = glm::abs(view.lodViewPoint - centre) - side * 0.5f;
    // Signed distance from the view point to the box, negative inside.
    const float distance =
        glm::length(glm::max(d, glm::vec3(0.0f))) + std::min(std::max(d.x, std::max(d.y, d.z)), 0.0f);
    if (!(distance >= 0.0f))
        return 0.0f;
    glm::vec3 density;
    for (int axis = 0; axis < 3; ++axis)
        density[axis] = static_cast<float>(view.blockSize[axis]) / std::atan(side[axis] / distance);
    // The middle one of the three.
    return std::max(std::min(density.z, std::max(density.y, density.x)), std::min(density.y, density.x));
}

bool OctreeDriver::IsBoxCutAway(const Box& box, const glm::vec4& plane)
{
    const float nearest = std::max(plane.x * box.min.x, plane.x * box.max.x) +
                          std::max(plane.y * box.min.y, plane.y * box.max.y) +
                          std::max(plane.z * box.min.z, plane.z * box.max.z) + plane.w;
    return !(nearest >= 0.0f);
}

bool OctreeDriver::IntersectsRoi(const ViewState& view, const Box& box)
{
    for (int axis = 0; axis < 3; ++axis)
        if (!(box.min[axis] < view.roi.max[axis] && box.max[axis] > view.roi.min[axis]))
            return false;
    return true;
}

bool OctreeDriver::IsCutByPlanes(const ViewState& view, const Box& box)
{
    const int count = std::min(view.cutPlaneCount, static_cast<int32_t>(k_cutPlaneSlots));
    for (int i = 0; i < count; ++i)
    {
        const glm::vec4& plane = view.cutPlanes[static_cast<size_t>(i)];
        if (plane == glm::vec4(0.0f))
            break;
        if (IsBoxCutAway(box, plane))
            return true;
    }
    return false;
}

bool OctreeDriver::ShouldRefine(const ViewState& view, const Box& box)
{
    if (view.resolutionMode == 0)
    {
        // With the scale in pixels per radian: refine while one voxel of the
        // block covers at most "blockStop" pixels.
        if (!view.frustum.IntersectsBox(box.min, box.max) ||
            GetProjectedDensity(view, box) > view.blockStop * view.lodScale)
            return false;
        return !IsCutByPlanes(view, box);
    }
    return !IsCutByPlanes(view, box) && (!view.roiArmed || IntersectsRoi(view, box));
}

bool OctreeDriver::ShouldRefine(const Box& box) const
{
    return ShouldRefine(m_view, box);
}

int OctreeDriver::DepthOf(int32_t id) const
{
    int depth = 0;
    for (; id > 0; id = (id - 1) / m_treeK)
        ++depth;
    return depth;
}

bool OctreeDriver::IsResidentForFrame(int32_t id) const
{
    const Node& node = m_nodes[static_cast<size_t>(id)];
    return node.texture.IsLoaded() && node.texture.tag == static_cast<uint32_t>(m_currentFrame);
}

bool OctreeDriver::IsRootReady() const
{
    if (m_blockSize == glm::ivec3(0) || m_blockSize == glm::ivec3(4))
        return true;
    return m_nodeCount > 0 && IsResidentForFrame(0);
}

float OctreeDriver::DistanceToEye(const Box& box) const
{
    return glm::length((box.min + box.max) * 0.5f - m_eyePoint);
}

bool OctreeDriver::InDrawnIds(int32_t id) const
{
    std::lock_guard<std::mutex> lock(m_shared->drawnLock);
    return m_shared->drawnIds.count(static_cast<uint32_t>(id)) != 0;
}

void OctreeDriver::Stamp(int32_t id)
{
    m_lastUse[static_cast<size_t>(id)] = static_cast<int64_t>(m_useCounter++);
}

void OctreeDriver::PrepareView()
{
    m_headPosition = m_useFakeHeadPosition ? m_fakeHeadPosition : HeadInWorld();
    // The cull camera is the last drawing camera moved to the head.
    m_cullCamera.SetNearFar(0.007f, 100.0f);
    m_cullCamera.SetPosition(m_headPosition);
    m_cullCamera.UpdateProjection();
    const glm::mat4 model = m_transformation->GetCorrectedTransform();
    m_view.frustum =
        QX::Frustum::FromMatrix(m_cullCamera.GetProjectionMatrix() * m_cullCamera.GetViewMatrix() * model);
    m_view.lodViewPoint =
        glm::vec3(m_transformation->GetInverseCorrectedTransform() * glm::vec4(m_headPosition, 1.0f));
    m_view.blockStop = ConfigManager::GetFloatVariable("blockStop");
    m_view.blockSize = m_blockSize;
}

void OctreeDriver::SelectNodes(int32_t id, const Box& box, int levels)
{
    const bool stop = !(ShouldRefine(box) && levels != 1);
    m_stopped[static_cast<size_t>(id)] = stop;
    bool allReady = true;
    bool allMissing = true;
    const int64_t first = int64_t(id) * m_treeK + 1;
    for (int i = 0; i < m_treeK && first + i < m_nodeCount; ++i)
    {
        const size_t child = static_cast<size_t>(first + i);
        const bool pass = !m_view.roiArmed || IntersectsRoi(m_view, GetChildBox(box, i));
        m_selected[child] = pass;
        if (!pass)
            continue;
        if (!IsResidentForFrame(static_cast<int32_t>(child)) && !m_missing[child])
            allReady = false;
        if (!m_missing[child])
            allMissing = false;
    }
    if (first < m_nodeCount && !stop && allReady && !allMissing)
    {
        for (int i = 0; i < m_treeK && first + i < m_nodeCount; ++i)
            if (m_selected[static_cast<size_t>(first + i)])
                SelectNodes(static_cast<int32_t>(first + i), GetChildBox(box, i), levels - 1);
    }
    else if (!m_missing[static_cast<size_t>(id)])
    {
        // The node stays in use, drawn instead of its children, until all
        // its wanted children are ready.
        if (!stop && !allReady)
            RequestBlock(id, box);
        if (ConfigManager::GetBoolVariable("showSubBoundBoxs"))
            DrawNodeBox(box, first < m_nodeCount ? glm::ivec4(1, 10, 1, 255) : glm::ivec4(10, 10, 1, 255));
    }
    Stamp(id);
}

void OctreeDriver::RequestBlock(int32_t parentId, const Box& parentBox)
{
    const int64_t first = int64_t(parentId) * m_treeK + 1;
    for (int i = 0; i < m_treeK && first + i < m_nodeCount; ++i)
    {
        const int32_t child = static_cast<int32_t>(first + i);
        const Box childBox = GetChildBox(parentBox, i);
        const Node& node = m_nodes[static_cast<size_t>(child)];
        if (node.ready && node.texture.tag == static_cast<uint32_t>(m_currentFrame))
            continue;
        if (m_view.forceHighRes && InDrawnIds(child))
            continue;
        const bool pass = !m_view.roiArmed || IntersectsRoi(m_view, childBox);
        m_selected[static_cast<size_t>(child)] = pass;
        if (pass)
            m_requests.push_back(LoadRequest{child, DistanceToEye(childBox), parentBox, childBox});
    }
}

void OctreeDriver::SelectNodesAtFixedLevel(int32_t id, const Box& box)
{
    const int depth = DepthOf(id);
    if (depth == m_fixedLevel && ShouldRefine(box))
    {
        m_stopped[static_cast<size_t>(id)] = true;
        const Node& node = m_nodes[static_cast<size_t>(id)];
        if (!m_missing[static_cast<size_t>(id)] &&
            !(node.ready && node.texture.tag == static_cast<uint32_t>(m_currentFrame)))
        {
            if (m_view.forceHighRes && InDrawnIds(id))
            {
                Stamp(id);
                return;
            }
            m_requests.push_back(LoadRequest{id, DistanceToEye(box), box, box});
        }
    }
    else
    {
        m_stopped[static_cast<size_t>(id)] = false;
        const int64_t first = int64_t(id) * m_treeK + 1;
        if (depth < m_fixedLevel)
            for (int i = 0; i < m_treeK && first + i < m_nodeCount; ++i)
                SelectNodesAtFixedLevel(static_cast<int32_t>(first + i), GetChildBox(box, i));
    }
    Stamp(id);
}
