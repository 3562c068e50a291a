// The multivariate data tool in a running engine with the scripted headset
// (Xvfb), on a converted project with a 12-column table imported by
// `orvane annotations ... import multivariate`: when the tool is offered,
// the radial menu's show and hide, the source stepping with its labels, the
// axis table with its swaps, what goes to the session's state, and the
// spheres redrawn where numpy maps the chosen columns.
#include <gtest/gtest.h>

// First: it brings GL through epoxy.
#include "geometryrenderer/gldrawsupport.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/matrixtext.h"
#include "common/testsupport.h"
#include "foundation/multivariatedata/mvddataset.h"
#include "foundation/multivariatedata/visualization/mvdvisualization.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "handsession.h"
#include "interactiveobject/objectscene.h"
#include "multiplayer/multiplayerclient.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "statesync/worldstate.h"
#include "toolchain/components/multivariatedata/multivariatedatatoollogic.h"
#include "toolchain/components/multivariatedata/multivariatedatatoolmenuhandler.h"

namespace
{
using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;

const std::vector<std::string> kColumns = {"area",  "cell_volume", "x_pos",      "y_pos",     "z_pos", "class_id",
                                           "intensity", "elongation", "sphericity", "neighbours", "depth", "score"};

// The table: 14 rows (so that the row keys' byte order differs from their
// number order) of seeded decimals.
const char* const kMakeScript = R"PY(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:11, 0:14, 0:17]
tifffile.imwrite(sys.argv[1], (40 + (x * 7 + y * 5 + z * 3) % 200).astype(np.uint8))
names = sys.argv[3].split(',')
rng = np.random.default_rng(173)
rows = np.round(rng.uniform(-50, 400, size=(14, len(names))), 3)
with open(sys.argv[2], 'w') as f:
    # no line feed after the last row: that would be a fifteenth, empty row
    f.write(','.join(names) + '\n' + '\n'.join(','.join('%.3f' % v for v in r) for r in rows))
)PY";

// numpy's plot of the table for an axis index: each row's point in the unit
// cube (0 on an empty axis) mapped by the frame, and its colour (the ramp
// of the colour column, or the default colour). Rows are stored in key
// order, numbered afresh when read and plotted in key order again.
const char* const kPlotScript = R"PY(
import json, sys
import numpy as np
d = json.loads(sys.argv[2])
rows = np.loadtxt(sys.argv[1], delimiter=',', skiprows=1)
order = sorted(range(len(rows)), key=lambda k: str(k))
plotted = rows[order][order]
axes, M = d['axes'], np.array(d['frame'], float).reshape(4, 4).T
unit = np.zeros((len(rows), 3))
for i in range(3):
    if axes[i] >= 0:
        col = rows[:, axes[i]]
        unit[:, i] = (plotted[:, axes[i]] - col.min()) / (col.max() - col.min())
want = (M @ np.c_[unit, np.ones(len(rows))].T).T[:, :3]
if axes[3] >= 0:
    col = rows[:, axes[3]]
    t = (plotted[:, axes[3]] - col.min()) / (col.max() - col.min()) * 255
    colour = np.stack([np.maximum(0, 255 - 2 * abs(t)), np.maximum(0, 255 - 2 * abs(t - 255)),
                       np.maximum(0, 255 - 2 * abs(t - 127.5))], axis=1).astype(int)
else:
    colour = np.tile([255, 30, 10], (len(rows), 1))
got = np.array(d['spheres'], float).reshape(-1, 3)
got_colour = np.array(d['colours'], int).reshape(-1, 3)
problems = []
if got.shape != want.shape:
    problems.append('%d spheres drawn for %d rows' % (len(got), len(want)))
elif np.abs(got - want).max() > 1e-5:
    problems.append('spheres off by %g' % np.abs(got - want).max())
if got_colour.shape != colour.shape or np.abs(got_colour - colour).max() > 1:
    problems.append('colours %r want %r' % (got_colour.tolist(), colour.tolist()))
print('; '.join(problems) or 'ok')
)PY";

// A renderer's lists drawn alone through the view into a black sRGB target
// with depth, as the scene's target keeps them.
OrvTest::Pixels<uint8_t> DrawAlone(GeometryRenderer& renderer, const GeometryTest::View& view)
{
    QX::FrameBuffer target;
    GeometryTest::BlackTarget(target, view.width, view.height, true);
    renderer.Draw(view.Camera(), glm::mat4(1.0f));
    glFinish();
    const OrvTest::Pixels<uint8_t> picture = OrvTest::ReadRGBA(0, 0, view.width, view.height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return picture;
}

int LitPixels(const OrvTest::Pixels<uint8_t>& picture)
{
    int lit = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            lit += picture.At(x, y, 0) + picture.At(x, y, 1) + picture.At(x, y, 2) > 30;
    return lit;
}

class ScatterSession : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        const std::string folder = OrvTest::MakeScratchDir("mvdtool");
        m_csv = folder + "/cells.csv";
        std::string names;
        for (const std::string& column : kColumns)
            names += (names.empty() ? "" : ",") + column;
        const OrvTest::ProcessResult made = OrvTest::RunPython(kMakeScript, {folder + "/cells.tif", m_csv, names});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::string orv = folder + "/out/cells.orv";
        const std::string host = OrvTest::ShellQuote(ORV_HOST_PATH);
        for (const std::string& command :
             {host + " convert " + OrvTest::ShellQuote(folder + "/cells.tif") + " -o " + OrvTest::ShellQuote(orv),
              host + " annotations " + OrvTest::ShellQuote(orv) + " import multivariate " + OrvTest::ShellQuote(m_csv)})
        {
            const OrvTest::ProcessResult run = OrvTest::RunCommand(command + " 2>&1");
            ASSERT_EQ(run.exitCode, 0) << command << "\n" << run.output;
        }
        ASSERT_NO_FATAL_FAILURE(OpenInRuntimeRoom(orv, 2));
        m_project = m_core->GetCurrentProject();
        // Small, out of the pointers' way to the menus.
        ITransformation* transformation = m_project->GetTransformation();
        transformation->SetScale(0.005f);
        transformation->SetRotation(glm::mat4(1.0f));
        transformation->SetPosition(glm::vec3(0.2f, 0.3f, 1.2f));
        ASSERT_EQ(m_core->GetWorldState()->GetMVDSource(), MVD::ANNOTATION);
        for (bool primary : {true, false})
            m_menus->SetTool(primary, "MultivariateDataTool");
        m_menus->SetIsMenuOpen(true, true);
        Steps(3);
        for (bool primary : {true, false})
        {
            ASSERT_EQ(ActiveTool(primary)->GetName(), "MultivariateDataTool");
            ASSERT_NE(Menu(primary), nullptr);
            ASSERT_NE(Menu(primary)->GetMenuRoot(), nullptr);
        }
    }
    MultivariateDataToolLogic* Logic(bool primary = true) const
    {
        return ActiveTool(primary)->GetComponent<MultivariateDataToolLogic>();
    }
    MultivariateDataToolMenuHandler* Menu(bool primary) const
    {
        return dynamic_cast<MultivariateDataToolMenuHandler*>(ActiveTool(primary)->GetComponent<ToolMenuHandler>());
    }
    RadialMenuComponent* Radial() const { return ActiveTool(true)->GetComponent<RadialMenuComponent>(); }
    std::shared_ptr<MVD::Visualization> Plot(int source) const
    {
        return m_project->GetMultivariateDataMap()[static_cast<MVD::DataSource>(source)];
    }
    GUIElement* Find(bool primary, const std::string& name) const
    {
        GUIElement* root = Menu(primary)->GetMenuRoot();
        return root ? root->FindElement(name) : nullptr;
    }
    std::string SourceText(bool primary) const
    {
        const GUILabel* label = dynamic_cast<GUILabel*>(Find(primary, "label_source"));
        return label ? label->m_text : "<no label>";
    }
    GUIScrollWindow* List(bool primary) const
    {
        return dynamic_cast<GUIScrollWindow*>(Find(primary, "variables_scrollwindow"));
    }
    GUIRadioButton* Radio(bool primary, const std::string& variable) const
    {
        GUIScrollWindow* list = List(primary);
        if (!list)
            return nullptr;
        for (const std::unique_ptr<GUIElement>& child : list->GetChildren())
            if (child->GetName() == variable)
                return dynamic_cast<GUIRadioButton*>(child->FindElement("radio_button"));
        return nullptr;
    }
    // The menu's action as the item's check box sends it, then the radio
    // button's own move to the clicked item, as a click ends.
    void Choose(bool primary, const std::string& variable, int item)
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = "var_" + variable;
        event.m_argument = std::to_string(item);
        m_core->GetEventManager()->Dispatch(event, primary ? 8 : 16);
        if (GUIRadioButton* radio = Radio(primary, variable))
            radio->SetSelectedIndex(item);
    }
    void Send(bool primary, const char* action)
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        m_core->GetEventManager()->Dispatch(event, primary ? 8 : 16);
    }
    int FiledInDefault(const std::shared_ptr<MVD::Visualization>& plot) const
    {
        const std::vector<InteractiveObjectPtr> group = m_core->GetObjectScene()->GetGroup("Default");
        return static_cast<int>(std::count(group.begin(), group.end(), plot->GetFrame()));
    }
    // The plot's frame of drawing alone in the emptied renderer.
    GeometryRenderer& DrawPlot(const std::shared_ptr<MVD::Visualization>& plot)
    {
        GeometryRenderer& geometry = *m_core->GetGeometryRenderer();
        geometry.Clear(false);
        plot->Update();
        return geometry;
    }
    // The drawn spheres and the points' colours against numpy's plot of the
    // table for the plot's axes, and the session's items against the plot.
    void ExpectShared(const std::shared_ptr<MVD::Visualization>& plot)
    {
        const StateSync::WorldState& state = *m_core->GetWorldState();
        EXPECT_EQ(state.GetMVDAxisIndex(), plot->GetAxisIndex());
        EXPECT_EQ(state.GetMVDTransformation(), plot->GetFrame()->GetModelMatrix());
    }
    void ExpectPublished(const std::shared_ptr<MVD::Visualization>& plot)
    {
        ExpectShared(plot);
        const GeometryRenderer& geometry = DrawPlot(plot);
        std::vector<float> spheres;
        for (int32_t index : geometry.GetSpheres())
        {
            const glm::vec3& p = geometry.GetVertices()[index].position;
            spheres.insert(spheres.end(), {p.x, p.y, p.z});
        }
        std::string colours;
        for (const MVD::VisualizationPoint& point : plot->GetPoints())
            colours += (colours.empty() ? "" : ",") + std::to_string(point.color.r) + "," +
                       std::to_string(point.color.g) + "," + std::to_string(point.color.b);
        const glm::ivec4 axes = plot->GetAxisIndex();
        const std::string json = "{\"axes\":[" + std::to_string(axes.x) + "," + std::to_string(axes.y) + "," +
                                 std::to_string(axes.z) + "," + std::to_string(axes.w) + "],\"frame\":[" +
                                 OrvTest::MatrixText(plot->GetFrame()->GetModelMatrix()) + "],\"spheres\":[" +
                                 HandTest::Floats(spheres) + "],\"colours\":[" + colours + "]}";
        const OrvTest::ProcessResult run = OrvTest::RunPython(kPlotScript, {m_csv, json});
        EXPECT_EQ(run.output, "ok\n") << run.output;
    }

    VoxelProject* m_project = nullptr;
    std::string m_csv;
};

// Offered with one variable in any source, refused without a project or
// with four empty sources; without a project a touchpad press leaves the
// radial menu as it was and the menu shows no source and no list.
TEST_F(ScatterSession, TheToolIsOfferedWhileASourceHasAVariable)
{
    const auto offered = [this] {
        m_tools->RefreshDisabledTools();
        const std::vector<std::string> disabled = m_tools->GetDisabledToolNames();
        EXPECT_EQ(Logic()->IsDisabled(),
                  std::find(disabled.begin(), disabled.end(), "Multivariate Data") != disabled.end());
        return !Logic()->IsDisabled();
    };
    EXPECT_TRUE(offered());
    for (int source = 0; source < 4; ++source)
        Plot(source)->SetDataSet(MVD::DataSet());
    EXPECT_FALSE(offered());
    for (int source = 0; source < 4; ++source)
    {
        SCOPED_TRACE(source);
        Plot(source)->SetDataSet(MVD::DataSet("one", {std::make_shared<MVD::FloatVariable>("only")}));
        EXPECT_TRUE(offered());
        Plot(source)->SetDataSet(MVD::DataSet());
    }

    m_core->CloseProjects();
    m_project = nullptr;
    Step(0.0305f);
    EXPECT_FALSE(offered());
    Radial()->SetLabel(0, "Before");
    Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, true);
    Step(0.0305f);
    Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, false);
    Step(0.0305f);
    EXPECT_EQ(Radial()->GetLabel(0), "Before");
    EXPECT_EQ(SourceText(true), "");
    EXPECT_TRUE(List(true)->GetChildren().empty());
    m_menus->SetTool(true, "MultivariateDataTool");
    Step(0.0305f);
    EXPECT_EQ(SourceText(true), "");
    EXPECT_TRUE(List(true)->GetChildren().empty());
}

// Each touchpad press binds direction 0 to the plot's visibility of that
// moment; choosing it hides the plot's pixels, the next shows them again.
TEST_F(ScatterSession, TheTouchpadBindsHideOrShowAndChoosingItHidesThePixels)
{
    EXPECT_EQ(Radial()->GetLabel(0), "Hide Scatter Plot");
    ASSERT_NE(Logic()->m_showIcon, nullptr);
    ASSERT_NE(Logic()->m_hideIcon, nullptr);
    EXPECT_NE(Logic()->m_showIcon, Logic()->m_hideIcon);
    const std::shared_ptr<MVD::Visualization> plot = Plot(MVD::ANNOTATION);
    const glm::vec3 corner(-2.5f, 0.0f, 0.5f);
    const GeometryTest::View view{corner + glm::vec3(0.5f, -1.6f, 0.6f), corner + glm::vec3(0.5f, 0.5f, 0.5f), 60.0f,
                                  160, 120};
    const int shown = LitPixels(DrawAlone(DrawPlot(plot), view));
    ASSERT_GT(shown, 50);
    const struct
    {
        const char* label;
        bool visibleAfter;
    } steps[] = {{"Hide Scatter Plot", false}, {"Show Scatter Plot", true}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.label);
        Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, true);
        Step(0.0305f);
        EXPECT_EQ(Radial()->GetLabel(0), step.label);
        Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, false);
        Step(0.0305f);
        HandTest::RadialAccess::Run(Radial(), 0);
        EXPECT_EQ(plot->IsVisible(), step.visibleAfter);
        const int lit = LitPixels(DrawAlone(DrawPlot(plot), view));
        if (step.visibleAfter)
            EXPECT_EQ(lit, shown);
        else
            EXPECT_EQ(lit, 0);
    }
    // A source without a plot: nothing bound.
    m_project->GetMultivariateDataMap()[MVD::MASK_STATISTICS].reset();
    m_core->GetMultiplayerClient()->UpdateMVDSource(MVD::MASK_STATISTICS);
    Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, true);
    Step(0.0305f);
    Press(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, false);
    Step(0.0305f);
    EXPECT_EQ(Radial()->GetLabel(0), "");
}

// Stepping the source wraps at both ends past "None" (no source to show),
// labels it, switches volume counting on for the mask sources, moves the
// plot's node in the group "Default" and tells the session; the built menu
// names source 3 "Masks Annotations".
TEST_F(ScatterSession, SourcesStepWithTheirLabelsAndWrap)
{
    const struct
    {
        int from;
        const char* action;
        int to;
        const char* label;
    } steps[] = {
        {3, "next_source", 1, "Annotation"},
        {1, "previous_source", 3, "Mask Annotation"},
        {0, "previous_source", 3, "Mask Annotation"},
        {1, "next_source", 2, "Mask Statistics"},
        {2, "previous_source", 1, "Annotation"},
        {2, "next_source", 3, "Mask Annotation"},
        {0, "next_source", 1, "Annotation"},
    };
    OctreeDriver* octree = m_project->GetOctree();
    for (const auto& step : steps)
    {
        SCOPED_TRACE(std::to_string(step.from) + " " + step.action);
        m_core->GetMultiplayerClient()->UpdateMVDSource(static_cast<uint8_t>(step.from));
        octree->SetCountVolume(false);
        Send(true, step.action);
        EXPECT_EQ(m_core->GetWorldState()->GetMVDSource(), step.to);
        EXPECT_EQ(SourceText(true), step.label);
        EXPECT_EQ(octree->GetCountVolume(), step.to >= 2);
        EXPECT_EQ(FiledInDefault(Plot(step.from)), step.from == step.to ? 1 : 0);
        EXPECT_EQ(FiledInDefault(Plot(step.to)), 1);
        EXPECT_EQ(Plot(step.to)->GetToolFlags(), std::make_pair(true, true));
        // The imported table's plot is drawn anew; the others hold no rows.
        if (step.to == MVD::ANNOTATION)
            ExpectPublished(Plot(step.to));
        else
            ExpectShared(Plot(step.to));
        // Both lists list the new source's variables after their update.
        Step(0.0305f);
        for (bool primary : {true, false})
        {
            std::vector<std::string> listed, want;
            for (const std::unique_ptr<GUIElement>& child : List(primary)->GetChildren())
                listed.push_back(child->GetName());
            for (const MVD::VariablePtr& variable : Plot(step.to)->GetDataSet().variables)
                want.push_back(variable->GetName());
            EXPECT_EQ(listed, want) << (primary ? "right" : "left");
        }
    }
    m_core->GetMultiplayerClient()->UpdateMVDSource(MVD::MASKS_ANNOTATIONS);
    m_menus->SetTool(true, "MultivariateDataTool");
    Step(0.0305f);
    EXPECT_EQ(SourceText(true), "Masks Annotations");
}

// The menu files; the list: one row per variable, numbered "i/12", i x 175
// points down, each radio showing the variable's first slot.
TEST_F(ScatterSession, TheListHasARowPerVariableAtItsPitch)
{
    MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", "MultivariateDataToolMenu.xml",
                             {"label_source", "variables_scrollwindow", "previous_source_button", "next_source_button"});
    MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", "MultivariateDataItemTemplate.xml",
                             {"item_root", "var_name", "var_number", "radio_button"});
    GUIScrollWindow* list = List(true);
    ASSERT_EQ(list->GetChildren().size(), kColumns.size());
    EXPECT_EQ(list->GetInternalLength(), 12.0f * 175.0f);
    for (size_t i = 0; i < kColumns.size(); ++i)
    {
        SCOPED_TRACE(kColumns[i]);
        GUIElement* item = list->GetChildren()[i].get();
        EXPECT_EQ(item->GetName(), kColumns[i]);
        const GUILabel* number = dynamic_cast<GUILabel*>(item->FindElement("var_number"));
        const GUILabel* name = dynamic_cast<GUILabel*>(item->FindElement("var_name"));
        ASSERT_NE(number, nullptr);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(number->m_text, std::to_string(i + 1) + "/12");
        EXPECT_EQ(name->m_text, kColumns[i]);
        float top = -1.0f;
        for (const GUIConstraint& constraint : item->GetConstraints())
            if (constraint.kind == GUI_CONSTRAINT_TOP)
            {
                EXPECT_EQ(constraint.unit, GUI_UNIT_PT);
                top = constraint.value;
            }
        EXPECT_EQ(top, static_cast<float>(i) * 175.0f);
        GUIRadioButton* radio = Radio(true, kColumns[i]);
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->GetCount(), 5);
        EXPECT_EQ(radio->GetAction(), "var_" + kColumns[i]);
        EXPECT_EQ(radio->GetSelectedIndex(), i < 4 ? static_cast<int>(i) + 1 : 0);
    }
}

// The axis table: a swap with the variable on the chosen slot, a move to an
// empty slot that keeps the old one, a clear that waits for the next
// rebuild, an underscore name; each published change reaches the session
// and the redrawn plot, and the other hand's list at its next update.
TEST_F(ScatterSession, TheAxisTableMovesSwapsAndClearsVariables)
{
    const std::shared_ptr<MVD::Visualization> plot = Plot(MVD::ANNOTATION);
    ASSERT_EQ(plot->GetAxisIndex(), glm::ivec4(0, 1, 2, 3));
    const struct
    {
        bool primary;
        const char* variable;
        int item;
        glm::ivec4 axes;
        bool published;
        const char* otherVariable; // a row whose radio must show
        int otherItem;
    } steps[] = {
        // A (area, slot 0) to slot 1 where B (cell_volume) is: they swap.
        {true, "area", 2, {1, 0, 2, 3}, true, "cell_volume", 1},
        // Item 0 of a variable on no slot: nothing.
        {true, "intensity", 0, {1, 0, 2, 3}, false, "intensity", 0},
        // Item 0 of x_pos (slot 2): cleared, not published.
        {false, "x_pos", 0, {1, 0, -1, 3}, false, "x_pos", 0},
        // A (slot 1) to the empty slot 2: A on both.
        {true, "area", 3, {1, 0, 0, 3}, true, "cell_volume", 1},
        // An underscore in the name, to the colour slot: y_pos gives way
        // to cell_volume's old slot 0.
        {false, "cell_volume", 4, {3, 0, 0, 1}, true, "y_pos", 1},
        {true, "score", 1, {11, 0, 0, 1}, true, "y_pos", 0},
        // area gives way with the clicked row's old item, 0, though it stays on
        // slot 1 until the next refresh shows it.
        {true, "depth", 3, {11, 0, 10, 1}, true, "area", 0},
        {false, "elongation", 4, {11, 0, 10, 7}, true, "cell_volume", 0},
    };
    int published = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(std::string(step.primary ? "right " : "left ") + step.variable + " " + std::to_string(step.item));
        const std::vector<MVD::VisualizationPoint> before = plot->GetPoints();
        Choose(step.primary, step.variable, step.item);
        EXPECT_EQ(plot->GetAxisIndex(), step.axes);
        GUIRadioButton* other = Radio(step.primary, step.otherVariable);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->GetSelectedIndex(), step.otherItem);
        if (step.published)
        {
            ++published;
            EXPECT_EQ(plot->GetToolFlags(), std::make_pair(true, true));
            ExpectPublished(plot);
        }
        else
        {
            // This hand's list shows the change already; only the other's
            // must follow. The plot waits for the next rebuild.
            EXPECT_EQ(plot->GetToolFlags(), std::make_pair(!step.primary, step.primary));
            ASSERT_EQ(plot->GetPoints().size(), before.size());
            for (size_t k = 0; k < before.size(); ++k)
                EXPECT_EQ(plot->GetPoints()[k].position, before[k].position) << k;
            EXPECT_EQ(m_core->GetWorldState()->GetMVDAxisIndex(), step.axes);
        }
        // The other hand's list shows the first slot of every variable at
        // its next update.
        Step(0.0305f);
        for (const std::string& column : kColumns)
        {
            int want = 0;
            for (int slot = 3; slot >= 0; --slot)
                if (step.axes[slot] >= 0 && kColumns[step.axes[slot]] == column)
                    want = slot + 1;
            ASSERT_NE(Radio(!step.primary, column), nullptr) << column;
            EXPECT_EQ(Radio(!step.primary, column)->GetSelectedIndex(), want) << column;
        }
        EXPECT_EQ(plot->GetToolFlags(), std::make_pair(false, false));
    }
    EXPECT_GE(published, 5);
    EXPECT_EQ(FiledInDefault(plot), 1);
    // An item that is no number from 0 to 4 changes nothing.
    for (const char* bad : {"5", "-1", "x", ""})
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = "var_area";
        event.m_argument = bad;
        m_core->GetEventManager()->Dispatch(event, 8);
        EXPECT_EQ(plot->GetAxisIndex(), steps[7].axes) << bad;
    }
}

// Each hand clears only its own flag: a change flagged for both waits for
// the hand that has not updated yet, even when the other updates first.
TEST_F(ScatterSession, EachHandClearsOnlyItsOwnFlag)
{
    const std::shared_ptr<MVD::Visualization> plot = Plot(MVD::ANNOTATION);
    m_menus->SetTool(false, "transformTool");
    Step(0.0305f);
    plot->SetAxisIndex(5, 0);
    plot->SetToolFlags(true, true);
    Step(0.0305f);
    EXPECT_EQ(plot->GetToolFlags(), std::make_pair(false, true));
    EXPECT_EQ(Radio(true, "neighbours")->GetSelectedIndex(), 0);
    EXPECT_EQ(Radio(true, "class_id")->GetSelectedIndex(), 1);
    m_menus->SetTool(false, "MultivariateDataTool");
    Step(0.0305f);
    EXPECT_EQ(Radio(false, "class_id")->GetSelectedIndex(), 1);
    EXPECT_EQ(plot->GetToolFlags(), std::make_pair(false, false));
}
} // namespace
