// The block selector over generated projects: cells, node ids, level changes
// both ways, the cursor and what is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

#include "foundation/voxels/blockselector/blockselector.h"
#include "geometryrenderer/geometryrenderer.h"
#include "octreetestsupport.h"

using OctreeTest::View;

namespace
{
using BlockSelectorTest = OctreeTest::ConfiguredGLTest;

struct SelectorRig
{
    SelectorRig(int treeK, int height)
        : made(OctreeTest::MakeTestProject(treeK, height, glm::ivec3(8))), geometry(0),
          selector(made.project, &view.transformation, &geometry)
    {
    }
    OctreeTest::TestProject made;
    View view;
    GeometryRenderer geometry;
    BlockSelector selector;
};

std::vector<uint64_t> ConsecutiveIds(uint64_t first, uint64_t count)
{
    std::vector<uint64_t> ids(count);
    std::iota(ids.begin(), ids.end(), first);
    return ids;
}

TEST_F(BlockSelectorTest, CellsAndNodeIds)
{
    // Cell, tree, level and the node id, worked out from the tree's child
    // numbers (children of n: n K + 1 ... n K + K).
    struct Case
    {
        glm::ivec3 cell;
        int treeK;
        int level;
        uint64_t node;
    };
    const std::vector<Case> cases{
        {glm::ivec3(0), 8, 0, 0},
        {glm::ivec3(1, 0, 0), 8, 3, 74},
        {glm::ivec3(7, 7, 7), 8, 3, 584},
        // (3, 1, 2): child 5 of the root (node 6), then its child 3.
        {glm::ivec3(3, 1, 2), 8, 2, 52},
        {glm::ivec3(0, 1, 1), 8, 1, 7},
        // Quadtrees: (2, 1): child 1 of the root (node 2), then its child 2.
        {glm::ivec3(2, 1, 0), 4, 2, 11},
        {glm::ivec3(3, 3, 0), 4, 2, 20},
        {glm::ivec3(1, 0, 0), 4, 1, 2},
    };
    for (const Case& c : cases)
    {
        const uint64_t first = c.treeK == 8 ? (std::vector<uint64_t>{0, 1, 9, 73})[c.level]
                                             : (std::vector<uint64_t>{0, 1, 5, 21})[c.level];
        EXPECT_EQ(first + BlockSelector::CellToIndex(c.cell, c.treeK, c.level), c.node) << c.node;
        EXPECT_EQ(BlockSelector::NodeToCell(c.node, c.treeK, c.level), c.cell) << c.node;
    }
}

TEST_F(BlockSelectorTest, LevelZeroIsTheWholeVolume)
{
    for (int height : {0, 3})
    {
        SelectorRig rig(8, height);
        rig.selector.SetResolutionLevel(0);
        EXPECT_FALSE(rig.selector.HasSelection());
        rig.selector.SelectAll();
        EXPECT_TRUE(rig.selector.HasSelection());
        EXPECT_EQ(rig.selector.GetSelectedNodeIDs(), std::vector<uint64_t>{0});
        rig.selector.ClearAll();
        EXPECT_FALSE(rig.selector.HasSelection());
        EXPECT_TRUE(rig.selector.GetSelectedNodeIDs().empty());
    }
}

TEST_F(BlockSelectorTest, LevelChangesKeepTheSelection)
{
    SelectorRig rig(8, 3);
    EXPECT_EQ(rig.selector.GetResolutionLevel(), 3);
    // Cells of 0.25 in the box -1..1: cell (1, 0, 0).
    rig.selector.UpdateCursor(glm::vec3(-0.7f, -0.9f, -0.9f), BlockSelector::k_actionSelect);
    EXPECT_EQ(rig.selector.GetSelectedNodeIDs(), std::vector<uint64_t>{74});
    // Coarser: its parent cell (0, 0, 0) of level 2; finer again: all eight.
    rig.selector.SetResolutionLevel(2);
    EXPECT_EQ(rig.selector.GetSelectedNodeIDs(), std::vector<uint64_t>{9});
    rig.selector.SetResolutionLevel(3);
    EXPECT_EQ(rig.selector.GetSelectedNodeIDs(), ConsecutiveIds(73, 8));

    // Cell (3, 1, 2) of level 2 is node 52; its children 417 to 424.
    rig.selector.ClearAll();
    rig.selector.SetResolutionLevel(2);
    rig.selector.UpdateCursor(glm::vec3(0.9f, -0.4f, 0.1f), BlockSelector::k_actionSelect);
    EXPECT_EQ(rig.selector.GetSelectedNodeIDs(), std::vector<uint64_t>{52});
    rig.selector.SetResolutionLevel(3);
    EXPECT_EQ(rig.selector.GetSelectedNodeIDs(), ConsecutiveIds(417, 8));
    // One child left is enough for the parent.
    for (const glm::vec3& point : {glm::vec3(0.55f, -0.45f, 0.05f), glm::vec3(0.8f, -0.45f, 0.05f),
                                   glm::vec3(0.55f, -0.2f, 0.05f), glm::vec3(0.55f, -0.45f, 0.3f)})
        rig.selector.UpdateCursor(point, BlockSelector::k_actionDeselect);
    EXPECT_EQ(rig.selector.GetSelectedNodeIDs().size(), 4u);
    rig.selector.SetResolutionLevel(2);
    EXPECT_EQ(rig.selector.GetSelectedNodeIDs(), std::vector<uint64_t>{52});

    // Clamped to the tree.
    rig.selector.SetResolutionLevel(9);
    EXPECT_EQ(rig.selector.GetResolutionLevel(), 3);
    rig.selector.SetResolutionLevel(-2);
    EXPECT_EQ(rig.selector.GetResolutionLevel(), 0);
    EXPECT_EQ(rig.selector.GetSelectedNodeIDs(), std::vector<uint64_t>{0});
}

TEST_F(BlockSelectorTest, CursorAtTheEdges)
{
    SelectorRig rig(8, 3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const glm::vec3& point : {glm::vec3(nan, 0.0f, 0.0f), glm::vec3(0.0f, nan, nan), glm::vec3(1.01f, 0.0f, 0.0f),
                                   glm::vec3(0.0f, -1.01f, 0.0f)})
    {
        rig.selector.UpdateCursor(point, BlockSelector::k_actionSelect);
        EXPECT_FALSE(rig.selector.HasSelection());
        EXPECT_TRUE(rig.geometry.GetVertices().empty());
    }
    // The maximum corner is in the last cell of every axis.
    rig.selector.UpdateCursor(glm::vec3(1.0f), BlockSelector::k_actionSelect);
    EXPECT_EQ(rig.selector.GetSelectedNodeIDs(), std::vector<uint64_t>{584});
    rig.selector.UpdateCursor(glm::vec3(-1.0f), BlockSelector::k_actionSelect);
    EXPECT_EQ(rig.selector.GetSelectedNodeIDs(), (std::vector<uint64_t>{73, 584}));

    SelectorRig quad(4, 2);
    quad.selector.UpdateCursor(glm::vec3(1.0f), BlockSelector::k_actionSelect);
    EXPECT_EQ(quad.selector.GetSelectedNodeIDs(), std::vector<uint64_t>{20});
    quad.selector.UpdateCursor(glm::vec3(0.1f, -0.4f, -1.0f), BlockSelector::k_actionSelect);
    EXPECT_EQ(quad.selector.GetSelectedNodeIDs(), (std::vector<uint64_t>{11, 20}));
}

// The corners of what was drawn since the mark, and its colours.
struct Drawn
{
    glm::vec3 min{std::numeric_limits<float>::max()};
    glm::vec3 max{std::numeric_limits<float>::lowest()};
    std::vector<glm::u8vec4> colors;
};
Drawn DrawnSince(const GeometryRenderer& geometry, size_t mark)
{
    Drawn drawn;
    const std::vector<GeometryRenderer::Vertex>& vertices = geometry.GetVertices();
    for (size_t i = mark; i < vertices.size(); ++i)
    {
        drawn.min = glm::min(drawn.min, vertices[i].position);
        drawn.max = glm::max(drawn.max, vertices[i].position);
        if (std::find(drawn.colors.begin(), drawn.colors.end(), vertices[i].color) == drawn.colors.end())
            drawn.colors.push_back(vertices[i].color);
    }
    return drawn;
}

TEST_F(BlockSelectorTest, CursorAndSelectionAreDrawn)
{
    SelectorRig rig(8, 1);
    const glm::u8vec4 select(100, 255, 100, 255);
    const glm::u8vec4 deselect(255, 100, 150, 255);
    struct Case
    {
        int action;
        glm::u8vec4 color;
    };
    for (const Case& c : {Case{0, select}, Case{1, deselect}, Case{2, select}, Case{3, deselect}})
    {
        const size_t mark = rig.geometry.GetVertices().size();
        rig.selector.UpdateCursor(glm::vec3(0.5f, -0.5f, 0.5f), c.action);
        const Drawn drawn = DrawnSince(rig.geometry, mark);
        // Cell (1, 0, 1): 0..1, -1..0, 0..1, drawn 0.0015 inside.
        EXPECT_NEAR(drawn.min.x, 0.0015f, 1e-5f);
        EXPECT_NEAR(drawn.max.y, -0.0015f, 1e-5f);
        EXPECT_NEAR(drawn.max.z, 0.9985f, 1e-5f);
        EXPECT_EQ(drawn.colors, std::vector<glm::u8vec4>{c.color}) << c.action;
    }
    // Selected, then deselected: Update draws nothing and ends the selection.
    EXPECT_TRUE(rig.selector.HasSelection());
    size_t mark = rig.geometry.GetVertices().size();
    rig.selector.Update(0.0f);
    EXPECT_EQ(rig.geometry.GetVertices().size(), mark);
    EXPECT_FALSE(rig.selector.HasSelection());

    rig.selector.SelectAll();
    mark = rig.geometry.GetVertices().size();
    rig.selector.Update(0.0f);
    const Drawn all = DrawnSince(rig.geometry, mark);
    EXPECT_NEAR(all.min.x, -0.9995f, 1e-5f);
    EXPECT_NEAR(all.max.z, 0.9995f, 1e-5f);
    EXPECT_EQ(all.colors, std::vector<glm::u8vec4>{select});
    // Eight boxes, each the same number of vertices.
    const size_t perBox = (rig.geometry.GetVertices().size() - mark) / 8;
    EXPECT_EQ(rig.geometry.GetVertices().size() - mark, perBox * 8);
    EXPECT_GT(perBox, 0u);
    EXPECT_TRUE(rig.selector.HasSelection());
}
} // namespace
