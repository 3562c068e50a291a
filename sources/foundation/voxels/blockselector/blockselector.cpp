#include "foundation/voxels/blockselector/blockselector.h"

#include <algorithm>
#include <cmath>

#include <glm/mat4x4.hpp>

#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"

namespace
{
const glm::ivec4 k_selectColor(100, 255, 100, 255);
const glm::ivec4 k_deselectColor(255, 100, 150, 255);

uint64_t Power(uint64_t base, int exponent)
{
    uint64_t result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= base;
    return result;
}

// First node id of a depth: (K^level - 1) / (K - 1).
uint64_t FirstID(int treeK, int level)
{
    uint64_t first = 0;
    for (int i = 0; i < level; ++i)
        first = first * static_cast<uint64_t>(treeK) + 1;
    return first;
}
} // namespace

BlockSelector::BlockSelector(VoxelProject* project, Core*) : m_project(project)
{
    ProjectIO::Project file = File();
    m_treeK = file.GetTreeK() == 4 ? 4 : 8;
    m_height = std::max(0, file.GetPyramidHeight());
    m_level = m_height;
    m_selection.assign(Power(static_cast<uint64_t>(m_treeK), m_level), false);
}

BlockSelector::BlockSelector(ProjectIO::Project file, ITransformation* transformation, GeometryRenderer* front)
    : m_file(file), m_transformation(transformation), m_front(front)
{
    m_treeK = m_file.GetTreeK() == 4 ? 4 : 8;
    m_height = std::max(0, m_file.GetPyramidHeight());
    m_level = m_height;
    m_selection.assign(Power(static_cast<uint64_t>(m_treeK), m_level), false);
}

ProjectIO::Project BlockSelector::File() const
{
    return m_project ? m_project->GetProjectFile() : m_file;
}

ITransformation* BlockSelector::Transformation() const
{
    return m_project ? m_project->GetTransformation() : m_transformation;
}

GeometryRenderer* BlockSelector::Front() const
{
    return m_project ? m_project->GetGrFront() : m_front;
}

glm::ivec3 BlockSelector::CellsPerAxis(int level) const
{
    const int n = 1 << level;
    return glm::ivec3(n, n, m_treeK == 8 ? n : 1);
}

uint64_t BlockSelector::CellToIndex(const glm::ivec3& cell, int treeK, int level)
{
    uint64_t index = 0;
    uint64_t weight = 1;
    glm::ivec3 c = cell;
    for (int i = 0; i < level; ++i)
    {
        const int child = c.x % 2 + 2 * (c.y % 2) + 4 * (c.z % 2);
        index += weight * static_cast<uint64_t>(child);
        c /= 2;
        weight *= static_cast<uint64_t>(treeK);
    }
    return index;
}

glm::ivec3 BlockSelector::NodeToCell(uint64_t id, int treeK, int level)
{
    // Base K: a quadtree's child numbers hold no z bit.
    const uint64_t k = treeK == 4 ? 4 : 8;
    uint64_t index = id - std::min(id, FirstID(static_cast<int>(k), level));
    glm::ivec3 cell(0);
    for (int s = 0; s < level; ++s)
    {
        const int d = static_cast<int>(index % k);
        cell.x += (d & 1) << s;
        cell.y += ((d >> 1) & 1) << s;
        if (k == 8)
            cell.z += ((d >> 2) & 1) << s;
        index /= k;
    }
    return cell;
}

void BlockSelector::SelectAll()
{
    std::fill(m_selection.begin(), m_selection.end(), true);
    m_hasSelection = true;
}

void BlockSelector::ClearAll()
{
    std::fill(m_selection.begin(), m_selection.end(), false);
    m_hasSelection = false;
}

void BlockSelector::SetResolutionLevel(int32_t requested)
{
    const int32_t level = std::max(0, std::min(requested, static_cast<int32_t>(m_height)));
    const int32_t old = m_level;
    m_level = level;
    if (level == old)
        return;
    std::vector<bool> selection(Power(static_cast<uint64_t>(m_treeK), level), false);
    const int fine = std::max(level, old);
    const int f = 1 << std::abs(level - old);
    const glm::ivec3 cells = CellsPerAxis(fine);
    for (int x = 0; x < cells.x; ++x)
        for (int y = 0; y < cells.y; ++y)
            for (int z = 0; z < cells.z; ++z)
            {
                const glm::ivec3 cell(x, y, z);
                const glm::ivec3 coarse(x / f, y / f, m_treeK == 8 ? z / f : 0);
                if (level > old)
                    selection[CellToIndex(cell, m_treeK, level)] = m_selection[CellToIndex(coarse, m_treeK, old)];
                else if (m_selection[CellToIndex(cell, m_treeK, old)])
                    selection[CellToIndex(coarse, m_treeK, level)] = true;
            }
    m_selection.swap(selection);
}

std::vector<uint64_t> BlockSelector::GetSelectedNodeIDs() const
{
    std::vector<uint64_t> ids;
    const uint64_t first = FirstID(m_treeK, m_level);
    for (size_t b = 0; b < m_selection.size(); ++b)
        if (m_selection[b])
            ids.push_back(first + b);
    return ids;
}

void BlockSelector::UpdateCursor(const glm::vec3& point, int action)
{
    const ITransformation* transformation = Transformation();
    if (!transformation)
        return;
    const ITransformation::Box box = transformation->GetBoundingBox();
    for (int axis = 0; axis < 3; ++axis)
        if (!(point[axis] >= box.first[axis] && point[axis] <= box.second[axis]))
            return;
    const glm::ivec3 cells = CellsPerAxis(m_level);
    glm::ivec3 cell(0);
    for (int axis = 0; axis < 3; ++axis)
    {
        const float extent = box.second[axis] - box.first[axis];
        if (extent > 0.0f)
        {
            const float at = (point[axis] - box.first[axis]) / (extent / static_cast<float>(cells[axis]));
            // A point on the maximum face belongs to the last cell.
            cell[axis] = std::min(static_cast<int>(at), cells[axis] - 1);
        }
    }
    const uint64_t b = CellToIndex(cell, m_treeK, m_level);
    glm::ivec4 color = k_deselectColor;
    if (action == 0)
        color = k_selectColor;
    else if (action == k_actionSelect)
    {
        m_selection[b] = true;
        m_hasSelection = true;
        color = k_selectColor;
    }
    else if (action == k_actionDeselect)
        m_selection[b] = false;
    DrawCell(cell, 0.0015f, 0.003f, color);
}

void BlockSelector::Update(float)
{
    if (!m_hasSelection)
        return;
    bool any = false;
    const glm::ivec3 cells = CellsPerAxis(m_level);
    for (int x = 0; x < cells.x; ++x)
        for (int y = 0; y < cells.y; ++y)
            for (int z = 0; z < cells.z; ++z)
            {
                const glm::ivec3 cell(x, y, z);
                if (!m_selection[CellToIndex(cell, m_treeK, m_level)])
                    continue;
                any = true;
                DrawCell(cell, 0.0005f, 0.001f, k_selectColor);
            }
    if (!any)
        m_hasSelection = false;
}

void BlockSelector::DrawCell(const glm::ivec3& cell, float inset, float width, const glm::ivec4& color) const
{
    GeometryRenderer* front = Front();
    const ITransformation* transformation = Transformation();
    if (!front || !transformation)
        return;
    const ITransformation::Box box = transformation->GetBoundingBox();
    const glm::vec3 size = (box.second - box.first) / glm::vec3(CellsPerAxis(m_level));
    const glm::vec3 min = box.first + glm::vec3(cell) * size;
    UserGeometrySync unshared;
    front->DrawWireBox(unshared, min + inset, min + size - inset, glm::mat4(1.0f), -1.0f, width, color);
}
