// The scatter plot: values to positions and colours, the shared axes and
// placement, hover and selection through the point objects' events, and what
// one frame queues for the geometry renderer, against numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "common/matrixtext.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "foundation/multivariatedata/visualization/mvdvisualization.h"
#include "geometryrenderer/geometryrenderer.h"
#include "gldrawsupport.h"
#include "interactiveobject/objectscene.h"
#include "plotpixelcheck.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/textengine.h"
#include "projecttestsupport.h"
#include "statesync/worldstate.h"
#include "storefixture.h"

using MVD::DataSet;
using MVD::FloatVariable;
using MVD::IntVariable;
using MVD::TextVariable;
using MVD::Visualization;
using MVD::VisualizationPoint;

namespace
{
// A set of float columns, row r keyed by its number.
DataSet Floats(const std::vector<std::vector<std::string>>& columns)
{
    // An empty string stands for a missing cell: no value is added under that row's key, so the
    // column is shorter while later rows keep their own numbers as keys. {"10", "", "30"} gives v1
    // the keys 0 and 2.
    std::vector<MVD::VariablePtr> variables;
    for (size_t c = 0; c < columns.size(); ++c)
    {
        auto variable = std::make_shared<FloatVariable>("v" + std::to_string(c));
        for (size_t r = 0; r < columns[c].size(); ++r)
            if (!columns[c][r].empty())
                variable->AddValue(std::to_string(r), columns[c][r]);
        variables.push_back(variable);
    }
    return DataSet("set", variables);
}

// n rows of x, y, z and a colour column: numpy's kRows builds the same.
DataSet Rows(int n)
{
    // 37 and 50 share no factor, so x runs through 50 different values before it repeats; row 1 is
    // (37, 11, 1) with colour value 1. Rows i and i + 50 share x but differ in y, so no two of the
    // hundred points used below coincide. Any change to these formulas has to be made in kRows
    // too, or the python side predicts other points.
    std::vector<std::string> xs, ys, zs, cs;
    for (int i = 0; i < n; ++i)
    {
        xs.push_back(std::to_string((i * 37) % 50));
        ys.push_back(std::to_string((i * 11) % 23));
        zs.push_back(std::to_string((i * i) % 17));
        cs.push_back(std::to_string(i));
    }
    return Floats({xs, ys, zs, cs});
}

// After kRows(n): unit (the positions in the plot's cube), colour (the
// ramp's RGB) and order (the rows in the plot's byte-wise key order).
constexpr const char* kRows = R"PY(
def rows(n):
    i = np.arange(n)
    cols = [(i * 37) % 50, (i * 11) % 23, (i * i) % 17, i]
    span = [c.max() - c.min() for c in cols]
    unit = np.stack([(c - c.min()) / s if s else 0 * c for c, s in zip(cols[:3], span[:3])], axis=1).astype(float)
    t = (cols[3] - cols[3].min()) / (span[3] or 1) * 255
    colour = np.stack([np.maximum(0, 255 - 2 * abs(t)), np.maximum(0, 255 - 2 * abs(t - 255)),
                       np.maximum(0, 255 - 2 * abs(t - 127.5))], axis=1).astype(int)
    return unit, colour, sorted(range(n), key=lambda k: str(k))
)PY";

const VisualizationPoint& PointOf(const Visualization& plot, const std::string& key)
{
    for (const VisualizationPoint& point : plot.GetPoints())
        if (point.key == key)
            return point;
    // The failure is recorded but does not end the test, so the caller still needs something to
    // refer to: the static empty point outlives the call, and comparisons against it go on to fail
    // or pass on their own.
    static const VisualizationPoint none = VisualizationPoint::Empty();
    ADD_FAILURE() << "no point " << key;
    return none;
}

// Gives the tests short access to the two places a plot talks to. World() is the session's state,
// where a plot's axes and placement are shared and picked up again by Update(); Geometry() is the
// queue that Update() fills with cylinders, spheres and billboards. Both dereference pointers from
// m_core, so they are for use after the base fixture's SetUp().
class PlotTest : public ProjectTest::EngineProjectTest
{
protected:
    StateSync::WorldState& World() { return *m_core->GetWorldState(); }
    GeometryRenderer& Geometry() { return *m_core->GetGeometryRenderer(); }
};
} // namespace

// Values to positions and colours, as the plot's rules and numpy say.
TEST_F(PlotTest, ValuesBecomePositionsAndColours)
{
    {
        SCOPED_TRACE("two variables");
        // The columns are v0 = 1, 3 and v1 = 2, 6, so row 1 holds both maxima and lands at (1, 1).
        // An axis index of -1 means no variable: z stays 0, and without a colour variable the
        // points take the fixed colour checked below.
        Visualization plot(m_core.get(), Floats({{"1", "3"}, {"2", "6"}}));
        EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(0, 1, -1, -1));
        plot.Rebuild();
        ASSERT_EQ(plot.GetPoints().size(), 2u);
        EXPECT_EQ(PointOf(plot, "1").position, glm::vec3(1.0f, 1.0f, 0.0f));
        EXPECT_EQ(PointOf(plot, "0").color, glm::ivec4(255, 30, 10, 255));
    }
    {
        SCOPED_TRACE("equal values, and a one-category text as colour");
        auto text = std::make_shared<TextVariable>();
        text->AddValue("0", "only");
        text->AddValue("1", "only");
        // v0 is constant and so is the text column, so neither has a spread to divide by. Both
        // must come out as 0, which is the left face for x and the red start of the ramp for
        // colour.
        DataSet set = Floats({{"4", "4"}, {"1", "2"}, {"1", "2"}});
        set.variables.push_back(text);
        for (int colour : {0, 3})
        {
            Visualization plot(m_core.get(), set);
            // The first argument is the variable and the second the axis, 3 being colour. The loop
            // colours once by the constant float column and once by the one-category text.
            plot.SetAxisIndex(colour, 3);
            plot.Rebuild();
            EXPECT_EQ(PointOf(plot, "1").position.x, 0.0f);
            EXPECT_EQ(PointOf(plot, "1").color, glm::ivec4(255, 0, 0, 255));
        }
    }
    {
        SCOPED_TRACE("text categories in byte order");
        auto text = std::make_shared<TextVariable>();
        text->SetName("level");
        const char* levels[] = {"mid", "high", "low", "mid"};
        for (int r = 0; r < 4; ++r)
            text->AddValue(std::to_string(r), levels[r]);
        // Sorted by bytes the three categories are high, low, mid, spread evenly over the axis as
        // 0, 0.5 and 1. Neither the order of first appearance nor the meaning of the words counts.
        Visualization plot(m_core.get(), DataSet("t", {text}));
        plot.Rebuild();
        EXPECT_EQ(PointOf(plot, "0").position.x, 1.0f);
        EXPECT_EQ(PointOf(plot, "1").position.x, 0.0f);
        EXPECT_EQ(PointOf(plot, "2").position.x, 0.5f);
    }
    {
        SCOPED_TRACE("the unparsable marker stays out of the range");
        // The range must come from 2 and 4 alone. If the marker for "x", a hugely negative float,
        // counted as the minimum, row 0 would move from 0 to about 1. The marker is still scaled
        // like any value, which puts row 1 far outside the cube.
        Visualization plot(m_core.get(), Floats({{"2", "x", "4"}}));
        plot.Rebuild();
        EXPECT_EQ(PointOf(plot, "0").position.x, 0.0f);
        EXPECT_EQ(PointOf(plot, "2").position.x, 1.0f);
        EXPECT_LT(PointOf(plot, "1").position.x, -1e30f);
    }
    {
        // Row 1 has no y: it sits at 0 there and row 2 keeps its own y.
        SCOPED_TRACE("axes meet by row key");
        Visualization plot(m_core.get(), Floats({{"0", "1", "2"}, {"10", "", "30"}}));
        plot.Rebuild();
        ASSERT_EQ(plot.GetPoints().size(), 3u);
        EXPECT_EQ(PointOf(plot, "1").position, glm::vec3(0.5f, 0.0f, 0.0f));
        EXPECT_EQ(PointOf(plot, "2").position, glm::vec3(1.0f, 1.0f, 0.0f));
    }
}

// Walks the ramp in 21 steps and compares whole RGBA lines with numpy. A value at t of 0 to 255
// loses two units of a channel per unit of distance from that channel's peak: red at 0, blue at
// 127.5, green at 255. A quarter of the way, t = 63.75 gives 127.5 for red and blue, cut to 127,
// and no green.
TEST_F(PlotTest, ColourRampMatchesNumpy)
{
    std::vector<std::string> values;
    for (int i = 0; i <= 20; ++i)
        values.push_back(std::to_string(i * 0.37f - 1.0f));
    // The same column serves all four default axes, so the colour axis holds these values without
    // a call to SetAxisIndex().
    DataSet set = Floats({values, values, values, values});
    Visualization plot(m_core.get(), set);
    plot.Rebuild();
    std::string ours;
    for (int i = 0; i <= 20; ++i)
    {
        const glm::ivec4 c = PointOf(plot, std::to_string(i)).color;
        ours += std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + " " +
                std::to_string(c.a) + "\n";
    }
    // The values pass through text on the way to the plot, with the six decimals of
    // std::to_string. The script formats its float32 values with '%f' and reads them back for the
    // same reason: full-precision values could truncate to a neighbouring channel number.
    const OrvTest::ProcessResult numpy = OrvTest::RunPython(R"(
import numpy as np
v = (np.arange(21, dtype=np.float32) * np.float32(0.37) - np.float32(1.0)).astype(np.float32)
v = np.array(['%f' % x for x in v], dtype=np.float32)
t = (v - v.min()) / (v.max() - v.min()) * np.float32(255)
for x in t:
    c = [max(0.0, 255 - 2 * abs(x)), max(0.0, 255 - 2 * abs(x - 255)), max(0.0, 255 - 2 * abs(x - 127.5))]
    print(' '.join(str(int(k)) for k in c) + ' 255')
)");
    ASSERT_EQ(numpy.exitCode, 0) << numpy.output;
    EXPECT_EQ(ours, numpy.output);
}

// The axis choice: set locally and shared, stored, and taken from the session.
TEST_F(PlotTest, AxesAreSetLoadedAndShared)
{
    Visualization plot(m_core.get(), Floats({{"1"}, {"2"}, {"3"}}));
    EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(0, 1, 2, -1));
    // A known value in the session before the refused calls, so that anything sent by them would
    // show.
    World().SetMVDAxisIndex(glm::ivec4(0));
    // Axes run from 0 to 3 and this set's variables from 0 to 2, so axis 4 here and variable 3 in
    // the next call are both out of range and must change nothing.
    plot.SetAxisIndex(1, 4);
    plot.SetAxisIndex(3, 0);
    EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(0, 1, 2, -1));
    EXPECT_EQ(World().GetMVDAxisIndex(), glm::ivec4(0)) << "nothing is sent for a refused change";
    // One variable may serve two axes, here z and colour, and -1 clears an axis. The changes go to
    // the session as they are made, without an Update().
    plot.SetAxisIndex(2, 3);
    plot.SetAxisIndex(-1, 1);
    EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(0, -1, 2, 2));
    EXPECT_EQ(World().GetMVDAxisIndex(), glm::ivec4(0, -1, 2, 2));

    const std::string dir = OrvTest::MakeScratchDir("mvdaxes");
    ProjectIO::DBAccessor db = StoreTest::OpenStore(dir);
    ASSERT_TRUE(db.SetDirectory("default"));
    plot.LoadAxisIndex(db); // absent: unchanged
    EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(0, -1, 2, 2));
    // The stored form is the raw bytes of four int32 values, 16 in all. Variable 5 does not exist
    // in this set of three, so the first axis must end as 0, the value it had before, while the
    // other three entries are taken as stored.
    const int32_t stored[4] = {5, 1, -1, 2};
    ASSERT_TRUE(db.PutRaw("default::mvdAxisIndex", std::string(reinterpret_cast<const char*>(stored), 16)));
    plot.LoadAxisIndex(db);
    EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(0, 1, -1, 2));

    // The session's all-zero axes are "not set"; others are adopted.
    plot.Rebuild();
    World().SetMVDAxisIndex(glm::ivec4(0));
    plot.Update();
    EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(0, 1, -1, 2));
    World().SetMVDAxisIndex(glm::ivec4(2, -1, -1, -1));
    plot.Update();
    EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(2, -1, -1, -1));
    EXPECT_EQ(PointOf(plot, "0").position, glm::vec3(0.0f));
}

// Hover and selection through the point objects' events, as the hand tools
// fire them.
TEST_F(PlotTest, HoverAndSelectionFollowTheEvents)
{
    Visualization plot(m_core.get(), Floats({{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}}));
    std::vector<std::string> hovered, selected;
    // An invalid point is how the plot reports that nothing is hovered or selected any more; it is
    // logged as "-" so that the two lists show the whole sequence of calls.
    plot.SetOnPointHovered([&](const VisualizationPoint& p) { hovered.push_back(p.valid ? p.key : "-"); });
    plot.SetOnPointSelected([&](const VisualizationPoint& p) { selected.push_back(p.valid ? p.key : "-"); });
    plot.Rebuild();
    ObjectScene* scene = m_core->GetObjectScene();
    ASSERT_EQ(scene->GetGroup("MVD").size(), 3u);
    InteractiveObjectPtr a = PointOf(plot, "0").object;
    InteractiveObjectPtr b = PointOf(plot, "1").object;
    EXPECT_TRUE(a->m_hapticFeedback);
    EXPECT_EQ(a->m_priority, 1);

    // The argument names the hand, true for the primary one, and GetHovered() takes the same flag,
    // so the hover of one hand is kept apart from the other's.
    a->m_onHoverEnter(true);
    EXPECT_EQ(plot.GetHovered(true).key, "0");
    EXPECT_NE(plot.GetHovered(true).label.find("<c#FFFF00FF>*v0: </c>1\n"), std::string::npos)
        << plot.GetHovered(true).label;
    // A release on a point with nothing selected selects it and ends its hover in the same step.
    // While a selection stands, hovers are ignored and a release on another point clears it
    // instead of moving it.
    a->m_onRelease();
    EXPECT_EQ(plot.GetSelected().key, "0");
    EXPECT_FALSE(plot.GetHovered(true).valid);
    b->m_onHoverEnter(false); // ignored while selected
    EXPECT_FALSE(plot.GetHovered(false).valid);
    b->m_onRelease(); // deselects, selects nothing
    EXPECT_FALSE(plot.GetSelected().valid);
    EXPECT_EQ(plot.GetPrevious().key, "0");
    a->m_onRelease(); // the previous point again, before any hover ended
    EXPECT_EQ(plot.GetSelected().key, "0");
    a->m_onDeselect();
    EXPECT_FALSE(plot.GetSelected().valid);
    // Selecting ended the hover without a call to the hover callback, and the ignored hover of b
    // made none either, so the list still holds a single entry. The selection callback ran four
    // times: a selected, cleared through b, a selected again, then deselected.
    EXPECT_EQ(hovered, (std::vector<std::string>{"0"}));
    EXPECT_EQ(selected, (std::vector<std::string>{"0", "-", "0", "-"}));

    // Leaving the frame ends the hand's hover on every point.
    a->m_hoveredPrimary = true;
    a->m_onHoverEnter(true);
    plot.GetFrame()->m_onHoverExit(true);
    EXPECT_FALSE(a->m_hoveredPrimary);
    EXPECT_FALSE(plot.GetHovered(true).valid);
    EXPECT_EQ(hovered.back(), "-");

    // Thirty points: no haptic pulse. Plots of one group replace each other's
    // points at a rebuild.
    std::vector<std::string> many(30, "1");
    Visualization big(m_core.get(), Floats({many}));
    big.Rebuild();
    EXPECT_FALSE(big.GetPoints().front().object->m_hapticFeedback);
    EXPECT_EQ(scene->GetGroup("MVD").size(), 30u);
    big.RemoveSceneObjects();
    EXPECT_TRUE(scene->GetGroup("MVD").empty());

    // Plots of two projects file their points in groups of their own: a
    // rebuild or a removal of one leaves the other's points pickable.
    const std::string first = Visualization::NewPickGroup();
    const std::string second = Visualization::NewPickGroup();
    ASSERT_NE(first, second);
    Visualization mine(m_core.get(), Floats({{"1", "2", "3"}}), first);
    Visualization theirs(m_core.get(), Floats({many}), second);
    EXPECT_EQ(mine.GetPickGroup(), first);
    mine.Rebuild();
    theirs.Rebuild();
    EXPECT_EQ(scene->GetGroup(first).size(), 3u);
    EXPECT_EQ(scene->GetGroup(second).size(), 30u);
    theirs.RemoveSceneObjects();
    EXPECT_EQ(scene->GetGroup(first).size(), 3u);
    EXPECT_TRUE(scene->GetGroup(second).empty());
    EXPECT_TRUE(scene->GetGroup("MVD").empty());
    mine.RemoveSceneObjects();

    // Objects that outlive their plot (a hand may still hold one) no longer
    // call into it.
    InteractiveObjectPtr kept;
    // These shared pointers keep a point object and the frame alive past the plot's scope. Their
    // handlers would reach into a destroyed plot if it did not empty them on its way out, which is
    // what the checks after the scope look for.
    std::shared_ptr<InteractiveCuboid> frame;
    {
        Visualization gone(m_core.get(), Floats({{"1", "2", "3"}}));
        gone.Rebuild();
        kept = gone.GetPoints().front().object;
        frame = gone.GetFrame();
    }
    EXPECT_FALSE(kept->m_onHoverEnter || kept->m_onHoverExit || kept->m_onRelease || kept->m_onDeselect);
    EXPECT_FALSE(frame->m_onHoverExit);
    scene->ClearGroup("MVD");
}

// The label has one line per variable, in the set's order, with those on an axis starred and in
// yellow. Floats print with six significant digits, so 3.14159265 becomes 3.14159 and 2 stays "2".
// The point is built by hand with nothing but its key set, since the values are looked up by key.
TEST_F(PlotTest, LabelsListEveryVariable)
{
    auto count = std::make_shared<IntVariable>();
    count->SetName("count");
    count->AddValue("0", "-7");
    auto kind = std::make_shared<TextVariable>();
    kind->SetName("kind");
    kind->AddValue("0", "glia");
    DataSet set = Floats({{"3.14159265"}, {"2"}, {"1"}});
    set.variables.push_back(count);
    set.variables.push_back(kind);
    Visualization plot(m_core.get(), set);
    VisualizationPoint point;
    point.key = "0";
    // The int column is the colour (the fourth default axis): marked too.
    EXPECT_EQ(plot.GetLabelText(point), "<c#FFFF00FF>*v0: </c>3.14159\n<c#FFFF00FF>*v1: </c>2\n"
                                        "<c#FFFF00FF>*v2: </c>1\n<c#FFFF00FF>*count: </c>-7\nkind: glia\n");
    // No variable has a value for row 9: the names and line ends stay, with nothing after the
    // colon. Clearing the colour axis takes the mark off count, while v0 to v2 keep theirs.
    point.key = "9";
    plot.SetAxisIndex(-1, 3);
    EXPECT_EQ(plot.GetLabelText(point), "<c#FFFF00FF>*v0: </c>\n<c#FFFF00FF>*v1: </c>\n"
                                        "<c#FFFF00FF>*v2: </c>\ncount: \nkind: \n");
}

// The frame follows the session unless it is being moved, and shares its
// placement once moved.
TEST_F(PlotTest, PlacementIsSharedBothWays)
{
    Visualization plot(m_core.get(), Floats({{"1"}, {"2"}, {"3"}}));
    const glm::mat4 there = glm::translate(glm::mat4(1.0f), glm::vec3(-2.5f, 0.0f, 0.5f));
    // A zero matrix would collapse the plot, so it serves as the session's "not set" value and the
    // frame keeps its identity placement.
    World().SetMVDTransformation(glm::mat4(0.0f));
    plot.Update();
    EXPECT_EQ(plot.GetFrame()->GetModelMatrix(), glm::mat4(1.0f)) << "all zero is not set";
    World().SetMVDTransformation(there);
    plot.Update();
    EXPECT_EQ(plot.GetFrame()->GetModelMatrix(), there);

    const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    plot.GetFrame()->SetModelMatrix(moved);
    // m_moved turns the direction round: with it set, Update() sends the frame's matrix to the
    // session; without it, the session's matrix overwrites the frame's. The flag has to stay up
    // while the frame is held, or the next Update() could pull it out of the hand.
    plot.GetFrame()->m_moved = true;
    plot.GetFrame()->m_isGrabbed = true;
    plot.Update();
    EXPECT_EQ(World().GetMVDTransformation(), moved);
    EXPECT_TRUE(plot.GetFrame()->m_moved) << "still held";
    plot.GetFrame()->m_isGrabbed = false;
    plot.Update();
    EXPECT_FALSE(plot.GetFrame()->m_moved);
    EXPECT_EQ(plot.GetFrame()->GetModelMatrix(), moved);

    plot.SetVisible(false);
    EXPECT_FALSE(plot.GetFrame()->m_enabled);
    World().SetMVDTransformation(there);
    plot.Update();
    EXPECT_EQ(plot.GetFrame()->GetModelMatrix(), moved) << "a hidden plot does nothing";
}

// One frame's geometry: the grid's 75 lines, the axes, the legend and the
// points, each where numpy maps the unit cube through the frame.
TEST_F(PlotTest, OneFrameQueuesWhatNumpyPredicts)
{
    const int n = 50;
    Visualization plot(m_core.get(), Rows(n));
    // The scale of 2 tells world sizes from plot sizes. Grid lines stay 0.001 wide and points
    // 0.002 across whatever the frame, while the axes' strip grows with it, from 0.005 to the 0.01
    // that the script expects.
    glm::mat4 frame = glm::translate(glm::mat4(1.0f), glm::vec3(-2.5f, 0.0f, 0.5f)) *
                      glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0.0f, 0.0f, 1.0f)) *
                      glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
    World().SetMVDTransformation(frame);
    plot.Rebuild();
    // Writes what is queued in queue order, which the script depends on: cylinder ends 0 to 149
    // are the grid, 150 to 159 the axes, and the last four the legend. The lists hold indices into
    // the shared vertices, so a strip's inner vertex appears twice. The int() casts keep the
    // colour bytes from being printed as characters.
    const auto frameOut = [&](std::ostringstream& out) {
        const GeometryRenderer& g = Geometry();
        out << "cylinders";
        for (int32_t index : g.GetGlowCylinders())
        {
            const GeometryRenderer::Vertex& v = g.GetVertices()[index];
            out << " " << v.position.x << "," << v.position.y << "," << v.position.z << "," << v.size << ","
                << int(v.color.r) << "," << int(v.color.g) << "," << int(v.color.b) << "," << int(v.color.a);
        }
        out << "\nspheres";
        for (int32_t index : g.GetSpheres())
        {
            const GeometryRenderer::Vertex& v = g.GetVertices()[index];
            out << " " << v.position.x << "," << v.position.y << "," << v.position.z << "," << v.size << ","
                << int(v.color.r) << "," << int(v.color.g) << "," << int(v.color.b) << "," << int(v.color.a);
        }
        out << "\nbillboards " << g.GetBillboards().size() << "\n";
    };
    // The queue is emptied before each Update(), otherwise the second dump would hold both frames
    // and the counts would double.
    Geometry().Clear(false);
    plot.Update();
    std::ostringstream plain;
    frameOut(plain);

    // Hovering one point: it grows to 0.008, the others grey at a quarter.
    Geometry().Clear(false);
    // Points stand in byte-wise key order: 0, 1, 10, 11, 12, 13, 14, 15. Index 7 is therefore row
    // 15, which the script finds as order[7].
    plot.GetPoints()[7].object->m_onHoverEnter(true);
    plot.Update();
    std::ostringstream hovering;
    frameOut(hovering);

    const std::string dir = OrvTest::MakeScratchDir("mvdframe");
    OrvTest::WriteFile(dir + "/plain.txt", plain.str());
    OrvTest::WriteFile(dir + "/hovering.txt", hovering.str());
    // The matrix arrives in glm's column order, hence the transpose after reshape. The axes' strip
    // runs 0, x, 0, y, 0, z, so its segments alternate between going out and coming back; stepping
    // by four ends picks the three outward ones.
    const OrvTest::ProcessResult check = OrvTest::RunPython(std::string(R"(
import sys
import numpy as np
)") + kRows + R"(
d = sys.argv[1]
M = np.array([float(x) for x in sys.argv[2].split(',')]).reshape(4, 4).T
def world(p):
    return (M @ np.append(np.asarray(p, float), 1.0))[:3]
def parse(name):
    out = {}
    for line in open(d + '/' + name):
        words = line.split()
        out[words[0]] = [list(map(float, w.split(','))) for w in words[1:]] if words[0] != 'billboards' else int(words[1])
    return out
n = 50
unit, colour, order = rows(n)
problems = []
plain, hover = parse('plain.txt'), parse('hovering.txt')
# segment ends: the grid's 75 lines (150), the axes' strip through 0, x, 0, y, 0, z (5 segments),
# the legend's strip of 3 vertices (2 segments)
cyl = plain['cylinders']
grid = []
for a in range(5):
    for b in range(5):
        A, B = a / 4, b / 4
        grid += [(A, B, 0), (A, B, 1), (0, A, B), (1, A, B), (B, 0, A), (B, 1, A)]
if len(cyl) < 150:
    problems.append('only %d cylinder ends' % len(cyl))
else:
    for k, p in enumerate(grid):
        got = np.array(cyl[k][:3])
        if np.abs(got - world(p)).max() > 1e-4 or abs(cyl[k][3] - 0.001) > 1e-7 or cyl[k][4:] != [35, 35, 35, 35]:
            problems.append('grid end %d: %r vs %r' % (k, cyl[k], world(p)))
            break
axes = cyl[150:160]
for k in range(3):
    if np.abs(np.array(axes[4 * k][:3]) - world((0, 0, 0))).max() > 1e-4 or \
       np.abs(np.array(axes[4 * k + 1][:3]) - world(np.eye(3)[k])).max() > 1e-4 or abs(axes[4 * k][3] - 0.01) > 1e-6:
        problems.append('axis %d: %r' % (k, axes[4 * k:4 * k + 2]))
legend = cyl[160:]
want = [((1, 1, 1), [0, 255, 0, 255]), ((1, 1, 0.5), [0, 0, 255, 255]), ((1, 1, 0.5), [0, 0, 255, 255]),
        ((1, 1, 0), [255, 0, 0, 255])]
if len(legend) != 4:
    problems.append('legend: %d ends' % len(legend))
else:
    for got, (p, c) in zip(legend, want):
        if np.abs(np.array(got[:3]) - world(p)).max() > 1e-4 or got[4:] != c:
            problems.append('legend %r vs %r %r' % (got, world(p), c))
sph = plain['spheres']
if len(sph) != n:
    problems.append('%d spheres' % len(sph))
else:
    for k, row in enumerate(order):
        got = sph[k]
        if np.abs(np.array(got[:3]) - world(unit[row])).max() > 1e-4 or abs(got[3] - 0.002) > 1e-7 or \
           got[4:] != list(colour[row]) + [255]:
            problems.append('point %d: %r vs %r %r' % (row, got, world(unit[row]), colour[row]))
            break
hs = hover['spheres']
big = [s for s in hs if abs(s[3] - 0.008) < 1e-7]
small = [s for s in hs if abs(s[3] - 0.0005) < 1e-7 and s[4:] == [100, 100, 100, 100]]
if len(big) != 1 or len(small) != n - 1 or big[0][4:] != list(colour[order[7]]) + [255]:
    problems.append('hover: %d big %d grey' % (len(big), len(small)))
# labels: 2 per numeric axis, 3 for the legend; the hovered point's label adds one
if plain['billboards'] != 9 or hover['billboards'] != 10:
    problems.append('billboards %d, %d' % (plain['billboards'], hover['billboards']))
print('\n'.join(problems) if problems else 'ok')
)",
                                                            {dir, OrvTest::MatrixText(frame)});
    // "ok" is the last thing the script prints, so a script that stops early fails here too.
    EXPECT_EQ(check.output, "ok\n");
}

// Pins the sizes at single counts. An enlarged point is four times the base size at 100 points
// (0.008 to 0.002) but just 1.1 times at one point (0.0275 to 0.025), where the base is already
// large. The dimmed size for 50 points is a quarter of 0.002.
TEST(PlotSizes, FollowThePointCount)
{
    EXPECT_FLOAT_EQ(Visualization::BaseSize(1), 0.025f);
    EXPECT_FLOAT_EQ(Visualization::BaseSize(100), 0.002f);
    EXPECT_FLOAT_EQ(Visualization::EnlargedSize(100), 0.008f);
    EXPECT_FLOAT_EQ(Visualization::EnlargedSize(1), 0.0275f);
    EXPECT_FLOAT_EQ(Visualization::DimmedSize(50), 0.0005f);
}


namespace
{
// An 8 cm plot seen from 20 cm: points of 2 mm span a few pixels.
const glm::mat4 kSmallPlot = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 1.0f)) *
                             glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0.0f, 0.0f, 1.0f)) *
                             glm::scale(glm::mat4(1.0f), glm::vec3(0.08f));
// The offset is given in world metres, about 0.19 long, and turned into the plot's unit cube
// because Place() expects the eye there. Its w of 0 keeps the plot's translation out of the
// conversion; Place() maps the sum back with w = 1.
const glm::vec3 kSmallEye = glm::vec3(0.5f) + glm::vec3(glm::inverse(kSmallPlot) * glm::vec4(0.09f, -0.15f, 0.08f, 0.0f));

// The plot drawn as the engine draws its geometry, on black.
class PlotPixelTest : public PlotTest
{
protected:
    // The order matters: the base SetUp() provides the engine that the shader lookup, World() and
    // the frame buffer rely on, and Place() fills m_view, whose width and height the target is
    // created with. Create() returns 0 on success.
    void SetUp() override
    {
        PlotTest::SetUp();
        // The text program as the application sets it: labels show text.
        TextEngine::GetInstance()->SetShader(
            QX::ShaderManager::GetInstance()->GetShader("textShader.fs", "textShader.vs", ""));
        Place(kSmallPlot, kSmallEye, glm::vec3(0.5f));
        ASSERT_EQ(m_target.Create(m_view.width, m_view.height, true, false, true, true), 0);
    }

    // The plot's frame, and the camera from eye to target, both in the
    // plot's unit cube.
    void Place(const glm::mat4& frame, const glm::vec3& eye, const glm::vec3& target)
    {
        // Keeps three things in step: the matrix handed to the script, the session's placement
        // that the plot adopts at its next Update(), and the camera in world coordinates. It may
        // be called again within a test, since the new view has the same default size as the
        // target.
        m_frame = frame;
        World().SetMVDTransformation(frame);
        m_view = GeometryTest::View{glm::vec3(frame * glm::vec4(eye, 1.0f)), glm::vec3(frame * glm::vec4(target, 1.0f))};
    }
    void TearDown() override
    {
        // The text engine is a singleton that outlives the fixture, so it gives up the shader
        // before the base class takes the engine down.
        TextEngine::GetInstance()->SetShader(nullptr);
        PlotTest::TearDown();
    }

    OrvTest::Pixels<uint8_t> Draw(Visualization& plot)
    {
        // Update() both adopts the session's placement and queues the frame, so it must come after
        // Place() and before the renderer's Draw().
        Geometry().Clear(false);
        plot.Update();
        m_target.Bind();
        glViewport(0, 0, m_view.width, m_view.height);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClearDepth(1.0);
        // glClear() leaves the depth buffer untouched while depth writes are masked, and an
        // earlier draw may have left them so; old depths would then hide parts of the new picture.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Geometry().Draw(m_view.Camera());
        // Bound again so that the pixels are read from this target, whatever the renderer left
        // bound.
        m_target.Bind();
        return OrvTest::ReadRGBA(0, 0, m_view.width, m_view.height);
    }

    // The script sees img, cam, M and kRows; its extra arguments follow.
    void Check(const std::string& script, const OrvTest::Pixels<uint8_t>& picture,
               std::vector<std::string> extra = {})
    {
        // The picture is the script's first argument, so the camera becomes sys.argv[2], the
        // matrix sys.argv[3], and a test's own arguments start at sys.argv[4]. The helpers are
        // joined in order of need: kCheck's functions call project() and focal(), which come with
        // the projection code.
        extra.insert(extra.begin(), {m_view.Arg(), OrvTest::MatrixText(m_frame)});
        const OrvTest::ProcessResult r = OrvTest::CheckPixels(
            std::string(GeometryTest::kProjection) + PlotPixels::kCheck + kRows +
                "\nimg = np.load(sys.argv[1])\ncam = camera(sys.argv[2])\n"
                "M = vec(sys.argv[3]).reshape(4, 4).T\n" + script,
            picture, extra);
        EXPECT_EQ(r.exitCode, 0) << r.output;
    }

    glm::mat4 m_frame{1.0f};
    GeometryTest::View m_view;
    QX::FrameBuffer m_target;
};
} // namespace

// Fifty points where numpy projects them, in their colours, on the grid's
// lines; hovering one draws it large in colour with its label above and
// greys the others.
TEST_F(PlotPixelTest, PointsGridHoverAndLabelLandWhereNumpyProjectsThem)
{
    Visualization plot(m_core.get(), Rows(50));
    plot.Rebuild();
    const OrvTest::Pixels<uint8_t> plain = Draw(plot);
    Check(R"PY(
unit, colour, order = rows(50)
pts = np.array([world(M, u) for u in unit])
check(point_problems(img, cam, pts, colour, [0.002] * 50) + grid_problems(img, cam, M, pts, [0.002] * 50), 'ok')
)PY",
          plain);

    // The key is the row's number as text, so the script can turn it into an index into unit and
    // colour.
    const VisualizationPoint& hovered = plot.GetPoints()[7];
    hovered.object->m_onHoverEnter(true);
    const OrvTest::Pixels<uint8_t> hovering = Draw(plot);
    // The label check needs a comparison, since white pixels may already stand above the point.
    // The plain picture is saved for the script, which asks for more than five times the earlier
    // white plus 50, and at least 20 yellow pixels for the starred names.
    const std::string plainPath = OrvTest::MakeScratchDir("plotpixels") + "/plain.npy";
    OrvTest::WriteNpy(plainPath, plain);
    Check(R"PY(
k = int(sys.argv[4])
unit, colour, order = rows(50)
pts = np.array([world(M, u) for u in unit])
# The label stands above the hovered point: the points behind it are left out.
x, y, r = radii(cam, pts, [0.0005] * 50)
under = (abs(x - x[k]) < 60) & (y < y[k])
keep = [i for i in range(50) if i == k or not under[i]]
colours = [colour[i] if i == k else None for i in keep]
sizes = [0.008 if i == k else 0.0005 for i in keep]
problems = point_problems(img, cam, pts[keep], colours, sizes)
# Its text: white values and the shown variables' names in yellow, which the
# plain picture does not have there.
def inks(picture):
    part = picture[:max(int(y[k]) - 10, 0), max(int(x[k]) - 60, 0):int(x[k]) + 60, :3].astype(int)
    yellow = (part[..., 0] > 150) & (part[..., 1] > 150) & (part[..., 2] < 80)
    return int((part.min(axis=2) > 150).sum()), int(yellow.sum())
(white, yellow), (before, _) = inks(img), inks(np.load(sys.argv[5]))
if white < 5 * before + 50 or yellow < 20:
    problems.append('label above the point: %d white and %d yellow pixels, %d white before' % (white, yellow, before))
check(problems, 'ok')
)PY",
          hovering, {hovered.key, plainPath});
}

// The legend strip stands at the cube's (1, 1) edge while the ramp colours
// the points; a colouring callback's colours replace it. The strip's width
// follows the plot's scale: a metre's plot, seen from half a metre.
TEST_F(PlotPixelTest, ACustomColouringDrawsItsColoursAndNoLegend)
{
    Place(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 1.0f)) *
              glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0.0f, 0.0f, 1.0f)),
          glm::vec3(1.35f, 1.4f, 0.5f), glm::vec3(1.0f, 1.0f, 0.5f));
    // Used for both cases, chosen by sys.argv[4]. It samples 17 heights along the edge and skips
    // those off the picture or close to a point, since a point's colour would pass for the
    // legend's. At least five must remain; then 70 percent must show colour when the legend is
    // wanted, and none when it is not.
    const char* const legend = R"PY(
want = sys.argv[4] == 'legend'
unit, colour, order = rows(50)
pts = np.array([world(M, u) for u in unit])
x, y, r = radii(cam, pts, [0.002] * 50)
sat = img[..., :3].astype(int).max(axis=2) - img[..., :3].astype(int).min(axis=2)
found = seen = 0
for z in np.linspace(0.1, 0.9, 17):
    (i,), (j,), _ = project(world(M, (1, 1, z)), cam)
    if not (1 <= i < img.shape[1] - 1 and 1 <= j < img.shape[0] - 1) or (np.hypot(x - i, y - j) < r + 3).any():
        continue
    seen += 1
    found += sat[int(j) - 1:int(j) + 2, int(i) - 1:int(i) + 2].max() > 60
problems = [] if (found >= 0.7 * seen if want else found == 0) and seen >= 5 else \
    ['legend colours at %d of %d places' % (found, seen)]
check(problems, 'ok')
)PY";
    Visualization plot(m_core.get(), Rows(50));
    plot.Rebuild();
    Check(legend, Draw(plot), {"legend"});

    plot.SetCustomizeColors([](const std::string&, std::vector<VisualizationPoint>& points) {
        for (VisualizationPoint& point : points)
            point.color = glm::ivec4(250, 200, 0, 255);
        return true;
    });
    plot.Rebuild();
    Check(legend, Draw(plot), {"none"});

    // The callback's colours, on the points of the small plot.
    Place(kSmallPlot, kSmallEye, glm::vec3(0.5f));
    Check(R"PY(
unit, colour, order = rows(50)
pts = np.array([world(M, u) for u in unit])
check(point_problems(img, cam, pts, [(250, 200, 0)] * 50, [0.002] * 50), 'ok')
)PY",
          Draw(plot));
}

// One point is drawn at 2.5 cm, a hundred at 2 mm each.
TEST_F(PlotPixelTest, PointSizesFollowTheirCount)
{
    // With one row no column has a spread, so the point sits at the cube's origin in the ramp's
    // first colour, red. With a hundred, many overlap in the picture; point_problems() leaves
    // those out but demands that at least 50 stand apart.
    for (const auto& [n, size] : {std::pair<int, double>{1, 0.025}, {100, 0.002}})
    {
        SCOPED_TRACE(n);
        Visualization plot(m_core.get(), Rows(n));
        plot.Rebuild();
        Check(R"PY(
n, size = int(sys.argv[4]), float(sys.argv[5])
unit, colour, order = rows(n)
pts = np.array([world(M, u) for u in unit])
check(point_problems(img, cam, pts, colour, [size] * n), 'ok')
)PY",
              Draw(plot), {std::to_string(n), std::to_string(size)});
    }
}
