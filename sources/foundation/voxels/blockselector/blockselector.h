#pragma once

// Marks blocks of one resolution level of a volume project by hand, for
// segmentation of the chosen blocks. A cell of level L is the box of a node
// of depth L of the project's block tree, so the selection turns directly
// into node ids. Main thread only.

#include <cstdint>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "projectfileio/project/project.h"
#include "qxframework/qxexport.h"

class Core;
class GeometryRenderer;
class ITransformation;
class VoxelProject;

class ORV_API BlockSelector
{
public:
    static constexpr int k_actionSelect = 2;
    static constexpr int k_actionDeselect = 3;

    // Reads the project's file, placement and front geometry renderer from
    // the project whenever it needs them.
    BlockSelector(VoxelProject* project, Core* core);
    // The same over parts given directly; none is owned, front may be null.
    BlockSelector(ProjectIO::Project file, ITransformation* transformation, GeometryRenderer* front);

    void SelectAll();
    void ClearAll();
    // Clamped to 0 .. pyramid height. Going finer, each cell inherits its
    // ancestor's state; going coarser, a cell is selected when any of its
    // cells was.
    void SetResolutionLevel(int32_t level);
    int32_t GetResolutionLevel() const { return m_level; }
    bool HasSelection() const { return m_hasSelection; }
    // Node ids of the selected cells, in increasing order.
    std::vector<uint64_t> GetSelectedNodeIDs() const;
    // Shows the cell under the point (object frame), and selects it (action
    // 2) or deselects it (action 3). Points outside the volume box, or not
    // finite, do nothing.
    void UpdateCursor(const glm::vec3& point, int action);
    // Draws the selected cells.
    void Update(float seconds);
    std::pair<bool, bool> GetRefreshFlags() const { return m_refreshFlags; }
    void SetRefreshFlags(bool first, bool second) { m_refreshFlags = {first, second}; }

    // Index of the cell within its level: the child numbers of its node from
    // the finest level upwards (bit 0 of a child number chooses x, bit 1 y,
    // bit 2 z).
    static uint64_t CellToIndex(const glm::ivec3& cell, int treeK, int level);
    // The cell of a node of depth level (a quadtree does not split z).
    static glm::ivec3 NodeToCell(uint64_t id, int treeK, int level);

private:
    ProjectIO::Project File() const;
    ITransformation* Transformation() const;
    GeometryRenderer* Front() const;
    // Cells of the level along each axis.
    glm::ivec3 CellsPerAxis(int level) const;
    void DrawCell(const glm::ivec3& cell, float inset, float width, const glm::ivec4& color) const;

    VoxelProject* m_project = nullptr;
    ProjectIO::Project m_file;
    ITransformation* m_transformation = nullptr;
    GeometryRenderer* m_front = nullptr;
    int m_treeK = 8;
    int m_height = 0;
    bool m_hasSelection = false;
    int32_t m_level = 0;
    std::vector<bool> m_selection;
    std::pair<bool, bool> m_refreshFlags{true, true};
};
