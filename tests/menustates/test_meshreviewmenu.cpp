// The mesh review menu in a running engine with its window and the scripted
// headset (Xvfb), over a converted volume whose meshes `orvane mesh import`
// stored from OBJ files python wrote, each tagged with one label: entered as
// the review tool enters it, sorted and picked by a hand, graded as the tool
// grades, left through its button; names fitted by the text engine's
// measure and checked as UTF-8 by python; the visualisation menu building
// itself under it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/menudriver.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/meshset/meshlabelrecord.h"
#include "foundation/meshset/meshset.h"
#include "menupanels.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxscene/renderproxy.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "virtualdisplay/virtualdisplay.h"
#include "visualisationfixtures.h"

namespace
{
using MenuPanels::kMenuView;
using MenuPanels::kRightHand;

// The ellipsis is three bytes long in UTF-8, and the name fitting test relies on that when it
// takes size() - 3 to split a shown name from its mark.
const char* const kUp = "\xE2\x96\xB2";
const char* const kDown = "\xE2\x96\xBC";
const char* const kEllipsis = "\xE2\x80\xA6";

// Needed for words that go into a RunCommand line, which is one shell string; RunPython takes its
// arguments as a vector and gets the paths unquoted.
std::string Q(const std::string& word)
{
    return OrvTest::ShellQuote(word);
}

// A volume converted by `orvane convert` whose meshes, one per label, python
// wrote as OBJ tetrahedra and `orvane mesh import` stored; each mesh is
// tagged with its label through the project's metadata.
std::string ProjectWithLabels(const std::string& name, const std::vector<std::string>& labels)
{
    const std::string orv = VisFixture::EightBit(name);
    // An empty path is handed on so that the caller stops at its own ASSERT_FALSE(path.empty()). A
    // gtest ASSERT cannot stand in a function that returns a value, which is why the steps below
    // use EXPECT and carry on.
    if (orv.empty())
        return std::string();
    const std::string dir = OrvTest::MakeScratchDir(name + "-meshes");
    std::vector<std::string> paths;
    std::string files;
    // The index ties file, mesh and label together: labels[1] belongs to mesh1.obj, and the
    // tagging loop below rebuilds that name from the same index.
    for (size_t i = 0; i < labels.size(); ++i)
    {
        paths.push_back(dir + "/mesh" + std::to_string(i) + ".obj");
        files += " " + Q(paths.back());
    }
    // One tetrahedron a file, each shifted along x by its number.
    const OrvTest::ProcessResult written = OrvTest::RunPython(R"PY(
import sys
for n, path in enumerate(sys.argv[1:]):
    with open(path, "w") as f:
        for v in ((0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)):
            f.write("v %g %g %g\n" % (v[0] + n, v[1], v[2]))
        for t in ((1, 3, 2), (1, 2, 4), (1, 4, 3), (2, 3, 4)):
            f.write("f %d %d %d\n" % t)
)PY",
                                                              paths);
    EXPECT_EQ(written.exitCode, 0) << written.output;
    // Both display variables are removed, so the import runs without a window system. Folding
    // stderr into stdout puts its messages into the failure text below.
    const OrvTest::ProcessResult imported = OrvTest::RunCommand(
        "env -u DISPLAY -u WAYLAND_DISPLAY " + Q(ORV_HOST_PATH) + " mesh " + Q(orv) + " import" + files + " 2>&1");
    EXPECT_EQ(imported.exitCode, 0) << imported.output;
    // Tagging has to follow the import, since it refers to the stored meshes by their file names.
    // The project is closed again before its path goes back, so the engine later opens a file that
    // already holds the tags.
    ProjectIO::Project file = ProjectIO::OpenProject(orv);
    for (size_t i = 0; i < labels.size(); ++i)
    {
        // The tag is created before it is attached to a mesh, both under the group "default".
        EXPECT_TRUE(file.CreateTag("default", labels[i])) << labels[i];
        EXPECT_TRUE(file.AddTagToMesh("default", labels[i], "mesh" + std::to_string(i) + ".obj")) << labels[i];
    }
    file.Close();
    return orv;
}

// A null element and an element of another type both fail the cast, so a missing label shows up as
// a readable mismatch in a comparison instead of a null dereference.
std::string LabelText(GUIElement* element)
{
    GUILabel* label = dynamic_cast<GUILabel*>(element);
    return label ? label->m_text : std::string("<no label>");
}

// The fallback has -1 in all four channels, which equals none of the colours the tests expect.
glm::ivec4 LabelColour(GUIElement* element)
{
    GUILabel* label = dynamic_cast<GUILabel*>(element);
    return label ? label->m_colour : glm::ivec4(-1);
}

// Drives the review menu through a real project. Open comes first because it fills m_project;
// BeginReview then puts the menu in front, and the readers below look the elements up afresh at
// each call, so they follow rebuilt rows and return null or empty results once another state is in
// front.
class MeshReviewMenu : public MenuTest::ToolSession
{
protected:
    // Opened as `orvane view` opens it: the viewer and the visualisation
    // menu on top.
    VoxelProject* Open(const std::string& path)
    {
        // Only an EXPECT, since a pointer is returned; the tests compare that pointer with nullptr
        // and stop there if no project came up.
        EXPECT_TRUE(m_app->OpenProjectByPath(path));
        Frames(2);
        m_project = m_core->GetCurrentProject();
        return m_project;
    }
    // As the review tool begins: the visualisation menu on top, the stored
    // review loaded, review mode on, this menu pushed; the menu view shown.
    MeshReviewMenuState* BeginReview()
    {
        // The visualisation menu must already be on the stack when review mode goes on. One built
        // while the mode is on puts a review menu above itself, and the explicit push below would
        // then add a second.
        EXPECT_NE(m_menus->GetDenseVoxelActionMenuState(), nullptr);
        m_project->GetMeshReviewPointManager()->LoadFromDB(m_project);
        Set().SetReviewMode(true);
        auto* menu = m_menus->PushState<MeshReviewMenuState>();
        m_display->SetViewVisible(kMenuView, true);
        m_menus->SetIsMenuOpen(true, true);
        Frames(2);
        return menu;
    }
    // Dereferences the project and its mesh set unchecked, so it may be used only after a
    // successful Open.
    MeshSet& Set() const { return *m_project->GetMeshSetPtr(); }
    std::shared_ptr<MeshLabelRecord> Record(const std::string& label) const
    {
        // Looked up with at(), so the label has to exist; the record is shared with the manager,
        // which lets tests compare records by pointer.
        return m_project->GetMeshManager()->GetLabelRecords().at(label);
    }
    // Found by cast and not by type, because this menu reports IState::IDLE, the same value the
    // state at the bottom of the stack reports.
    MeshReviewMenuState* Menu() const { return dynamic_cast<MeshReviewMenuState*>(m_menus->GetFrontState()); }
    // Gives null when the review menu is not in front, has no root or lacks the element; List and
    // LabelText both accept that null.
    GUIElement* Element(const std::string& name) const
    {
        MeshReviewMenuState* menu = Menu();
        return menu && menu->GetRoot() ? menu->GetRoot()->FindElement(name) : nullptr;
    }
    GUIScrollWindow* List() const { return dynamic_cast<GUIScrollWindow*>(Element("ScrollList")); }
    // Each row as "name status".
    std::vector<std::string> Rows() const
    {
        // Rows share the same element names, so the search starts at the row and not at the menu's
        // root. The result keeps the list's child order, which is what the sorting checks compare,
        // for example "c Good" before "b Unreviewed".
        std::vector<std::string> rows;
        if (GUIScrollWindow* list = List())
            for (const auto& row : list->GetChildren())
                rows.push_back(LabelText(row->FindElement("ButtonLabel")) + " " +
                               LabelText(row->FindElement("ButtonStatusLabel")));
        return rows;
    }
    // The names of the rows drawn in the accent colour.
    std::vector<std::string> Accented() const
    {
        std::vector<std::string> names;
        // The comparison below is exact, without a tolerance, so the theme colour first goes
        // through StoredColour before it is held against the render proxy's colour.
        const glm::vec4 accent = MenuTest::StoredColour(GUILoader::GetInstance()->GetColorVariable("Accent"));
        if (GUIScrollWindow* list = List())
            for (const auto& row : list->GetChildren())
                if (row->FindElement("Button")->GetRenderProxy().GetColor() == accent)
                    names.push_back(LabelText(row->FindElement("ButtonLabel")));
        return names;
    }
    std::string Progress() const { return LabelText(Element("ProgressLabel")); }
    bool Click(const std::string& element)
    {
        // Each click uses a fresh pointer for the right hand and then runs one frame, so callers
        // can check the outcome at once. The result says whether the click itself succeeded, not
        // whether an action followed.
        MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, kRightHand);
        const bool clicked = hand.Click(kMenuView, element);
        Frames(1);
        return clicked;
    }
    // A GUI action to every receiver, as the review tool sends its own.
    void Broadcast(const std::string& name, const std::string& argument = std::string())
    {
        // The mask addresses all receivers, so a paused menu underneath may get the action too.
        // Dispatching runs no frame; tests call Frames afterwards where the rows or the progress
        // have to follow.
        QX::BasicEvents::GUIAction action;
        action.m_action = name;
        action.m_argument = argument;
        m_core->GetEventManager()->Dispatch(action, QX::k_allEventsMask);
    }
    std::vector<int> Types() const
    {
        // Listed from the bottom of the stack to the top: the last entry is the front state.
        std::vector<int> types;
        for (const IState* state : m_menus->GetStates())
            types.push_back(state->GetType());
        return types;
    }

    // Null until Open sets it; Set, Record and BeginReview use it without a check.
    VoxelProject* m_project = nullptr;
};

TEST_F(MeshReviewMenu, RowsSortByNameAndStatusAndCountTheGraded)
{
    // Stored as b, A, c, which is neither sorted order: ascending gives A, b, c and descending c,
    // b, A, so leaving the rows in stored order would fail both checks.
    const std::string path = ProjectWithLabels("sorting", {"b", "A", "c"});
    ASSERT_FALSE(path.empty());
    ASSERT_NE(Open(path), nullptr);
    ASSERT_EQ(m_project->GetMeshManager()->GetLabelRecords().size(), 3u);
    MeshReviewMenuState* menu = BeginReview();
    ASSERT_EQ(Menu(), menu);
    EXPECT_EQ(menu->GetType(), IState::IDLE);

    // Without regard to case, ascending; the name header sorted.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A Unreviewed", "b Unreviewed", "c Unreviewed"}));
    EXPECT_EQ(Progress(), "Progress Reviewed: 0 / 3");
    EXPECT_EQ(LabelText(Element("TextName")), std::string("<b>Name</b> ") + kUp);
    EXPECT_EQ(LabelText(Element("TextType")), "<b>Status</b> ");
    GUIScrollWindow* list = List();
    ASSERT_NE(list, nullptr);
    // Three rows of 60 points make 180; the snap spacing equals one row, so scrolling can rest on
    // row boundaries.
    EXPECT_EQ(list->GetInternalLength(), 180.0f);
    EXPECT_EQ(list->GetSnapSpacing(), 60.0f);
    // Rows hang 60 points apart, each 0.15 units high.
    for (size_t r = 0; r < 3; ++r)
    {
        // Gathered into a map by kind, so the order in which the constraints were added does not
        // matter. For the third row, r = 2, the top is 120; the height of 0.15 gives the half size
        // of 0.075 checked below.
        GUIElement* row = list->GetChildren()[r].get();
        std::map<int, float> placed;
        for (const GUIConstraint& c : row->GetConstraints())
            placed[c.kind] = c.value;
        EXPECT_EQ(placed, (std::map<int, float>{{GUI_CONSTRAINT_LEFT, 0.0f}, {GUI_CONSTRAINT_TOP, 60.0f * r},
                                                {GUI_CONSTRAINT_RIGHT, 0.0f}, {GUI_CONSTRAINT_HEIGHT, 0.15f}}))
            << r;
        EXPECT_NEAR(row->m_halfSize.y, 0.075f, 1e-5f) << r;
    }
    // The argument is the label itself and not a row number, so a press still names the right mesh
    // after the rows are sorted another way.
    const GUIButton* first = dynamic_cast<GUIButton*>(list->GetChildren()[0]->FindElement("Button"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetAction(), "mesh_action");
    EXPECT_EQ(first->GetArgument(), "A");
    // Each row's icon has a material of its own drawing the mesh icon.
    const auto& icon0 = list->GetChildren()[0]->FindElement("icon1")->GetRenderProxy().GetMaterial();
    const auto& icon1 = list->GetChildren()[1]->FindElement("icon1")->GetRenderProxy().GetMaterial();
    ASSERT_TRUE(icon0 && icon1);
    EXPECT_NE(icon0, icon1);
    ASSERT_EQ(icon0->GetTextures().size(), 1u);
    EXPECT_EQ(icon0->GetTextures()[0], QX::TextureManager::GetInstance()->GetTexture("someMeshIcon.pvr", true));

    // The name column is already the sorted one, so pressing its header turns the direction round
    // and the arrow with it. The sorted header is drawn white and the other one dimmed.
    ASSERT_TRUE(Click("SortNameButton"));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"c Unreviewed", "b Unreviewed", "A Unreviewed"}));
    EXPECT_EQ(LabelText(Element("TextName")), std::string("<b>Name</b> ") + kDown);
    EXPECT_EQ(LabelColour(Element("TextName")), glm::ivec4(255, 255, 255, 255));
    EXPECT_EQ(LabelColour(Element("TextType")), glm::ivec4(150, 150, 150, 200));

    // Graded as the tool grades: the label under review, then its update.
    Set().SetCurrentReviewMesh(Record("c"));
    // The grade goes to whichever mesh is under review, so each record must be set before its
    // grade. The rows below show 1 as Good and 2 as Bad.
    Set().SetCurrentReviewMeshGrade(1);
    Set().SetCurrentReviewMesh(Record("A"));
    Set().SetCurrentReviewMeshGrade(2);
    Frames(1);
    EXPECT_EQ(Progress(), "Progress Reviewed: 0 / 3") << "nothing changes before the update";
    // The setters leave the menu as it was; this action is what makes it read the grades again.
    Broadcast("meshReview_update");
    Frames(1);
    // Good and Bad both count as reviewed, so c and A give 2 of 3.
    EXPECT_EQ(Progress(), "Progress Reviewed: 2 / 3");
    // The refresh keeps the chosen order, here names descending, while the status texts change.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"c Good", "b Unreviewed", "A Bad"}));

    // By status from the name column: ascending first, then turned round.
    ASSERT_TRUE(Click("SortTypeButton"));
    // Ascending status follows the alphabet of the words, Bad, Good, Unreviewed, so grade 2 comes
    // before grade 1.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A Bad", "c Good", "b Unreviewed"}));
    EXPECT_EQ(LabelText(Element("TextType")), std::string("<b>Status</b> ") + kUp);
    EXPECT_EQ(LabelText(Element("TextName")), "<b>Name</b> ");
    EXPECT_EQ(LabelColour(Element("TextType")), glm::ivec4(255, 255, 255, 255));
    EXPECT_EQ(LabelColour(Element("TextName")), glm::ivec4(150, 150, 150, 200));
    ASSERT_TRUE(Click("SortTypeButton"));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"b Unreviewed", "c Good", "A Bad"}));
    EXPECT_EQ(LabelText(Element("TextType")), std::string("<b>Status</b> ") + kDown);
    // Back to the name column: ascending again.
    ASSERT_TRUE(Click("SortNameButton"));
    // The name column was descending when it was left; changing columns starts at ascending again
    // and does not restore the earlier direction.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A Bad", "b Unreviewed", "c Good"}));
}

TEST_F(MeshReviewMenu, APressedRowGoesUnderReviewAndTakesTheAccent)
{
    const std::string path = ProjectWithLabels("picking", {"b", "A", "c"});
    ASSERT_FALSE(path.empty());
    ASSERT_NE(Open(path), nullptr);
    BeginReview();
    // A mesh is already under review on entry, before any press. Which one is not assumed: the
    // test reads it and then picks a different label.
    ASSERT_NE(Set().GetCurrentReviewMesh(), nullptr);
    const std::string current = Set().GetCurrentReviewMesh()->label;
    EXPECT_EQ(Accented(), std::vector<std::string>{current});

    // Differs from the current label in each case: A if b is current, and b if A or c is.
    const std::string other = current == "b" ? "A" : "b";
    // A row can be found under "MeshRow:" followed by its label.
    ASSERT_TRUE(Click("MeshRow:" + other));
    // Compares pointers, so it must be the manager's own record and not an equal copy.
    EXPECT_EQ(Set().GetCurrentReviewMesh(), Record(other));
    EXPECT_EQ(Accented(), std::vector<std::string>{other});

    // A name no label has changes nothing.
    Broadcast("mesh_action", "no such label");
    Frames(2);
    EXPECT_EQ(Set().GetCurrentReviewMesh(), Record(other));
    EXPECT_EQ(Accented(), std::vector<std::string>{other});

    // Graded by the tool: the row says so at the next tick.
    Set().SetCurrentReviewMeshGrade(1);
    Broadcast("meshReview_update");
    Frames(1);
    EXPECT_EQ(Progress(), "Progress Reviewed: 1 / 3");
}

TEST_F(MeshReviewMenu, TenLabelsScrollInRowsAndANewLabelWaitsForTheNextEntry)
{
    // Byte order would put every capital first.
    const std::vector<std::string> labels = {"Zeta",    "alpha", "Beta", "gamma", "Delta",
                                             "epsilon", "Eta",   "theta", "Iota", "kappa"};
    // The mixed capitals tell the two orders apart: bytewise, Zeta would come before alpha, while
    // here it comes last.
    const std::string path = ProjectWithLabels("ten", labels);
    ASSERT_FALSE(path.empty());
    ASSERT_NE(Open(path), nullptr);
    BeginReview();
    ASSERT_NE(List(), nullptr);
    EXPECT_EQ(List()->GetChildren().size(), 10u);
    EXPECT_EQ(List()->GetInternalLength(), 600.0f);
    EXPECT_EQ(List()->GetSnapSpacing(), 60.0f);
    EXPECT_EQ(Progress(), "Progress Reviewed: 0 / 10");
    std::vector<std::string> names;
    // Cuts the status off at the first space, which works because none of these labels contains
    // one.
    for (const std::string& row : Rows())
        names.push_back(row.substr(0, row.find(' ')));
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Delta", "epsilon", "Eta", "gamma", "Iota", "kappa",
                                               "theta", "Zeta"}));

    // A label the project gains meanwhile: the menu keeps its labels.
    ProjectIO::Project file = m_project->GetProjectFile();
    ASSERT_TRUE(file.CreateTag("default", "late"));
    // Makes the manager read the labels again. The count of 11 is asserted next, so the ten rows
    // further down show the menu keeping its own list and not a manager that missed the tag.
    m_project->GetMeshManager()->InjectDB(file.GetDBAccessor(), file.GetPathToMeshes(), file.IsSigned());
    ASSERT_EQ(m_project->GetMeshManager()->GetLabelRecords().size(), 11u);
    Broadcast("meshReview_update");
    Frames(1);
    // The update refreshes grades and progress but does not collect labels, so the total stays at
    // 10 as well.
    EXPECT_EQ(List()->GetChildren().size(), 10u);
    EXPECT_EQ(Progress(), "Progress Reviewed: 0 / 10");

    // Left and entered again, it is there.
    ASSERT_TRUE(Click("ReturnButton"));
    // With the mode off and the visualisation menu back in front, BeginReview can run a second
    // time. The new menu gathers the labels on entry; "late" gets a row although no mesh carries
    // it, and 11 rows of 60 make 660.
    EXPECT_FALSE(Set().GetReviewMode());
    BeginReview();
    EXPECT_EQ(List()->GetChildren().size(), 11u);
    EXPECT_EQ(Progress(), "Progress Reviewed: 0 / 11");
    EXPECT_EQ(List()->GetInternalLength(), 660.0f);
}

TEST_F(MeshReviewMenu, ReturnEndsTheReviewAndPops)
{
    const std::string path = ProjectWithLabels("leaving", {"x"});
    ASSERT_FALSE(path.empty());
    ASSERT_NE(Open(path), nullptr);
    BeginReview();
    ASSERT_NE(Menu(), nullptr);
    ASSERT_TRUE(Set().GetReviewMode());
    ASSERT_TRUE(Click("ReturnButton"));
    EXPECT_FALSE(Set().GetReviewMode());
    // The button takes away this menu alone and leaves the visualisation menu in front.
    EXPECT_EQ(Types(), (std::vector<int>{IState::IDLE, IState::PROJECT_VIEWER, IState::DENSE_VOXEL_ACTION}));

    // A close request leaves it together with the menu under it; review
    // mode stays.
    BeginReview();
    ASSERT_NE(Menu(), nullptr);
    // Unlike the button, this path does not touch review mode, so whoever closes the menu this way
    // still finds the mode on. The frame after it lets the states go before the stack is read.
    Menu()->OnCloseRequested();
    Frames(1);
    EXPECT_EQ(Types(), (std::vector<int>{IState::IDLE, IState::PROJECT_VIEWER}));
    EXPECT_TRUE(Set().GetReviewMode());
}

TEST_F(MeshReviewMenu, TheVisualisationMenuInReviewModeIsBuiltUnderIt)
{
    const std::string path = ProjectWithLabels("underneath", {"b", "A"});
    ASSERT_FALSE(path.empty());
    ASSERT_NE(Open(path), nullptr);
    Set().SetReviewMode(true);
    // The visualisation menu that came with the project was built before the mode went on. It is
    // popped so that a new one is built with the mode already set.
    m_menus->PopState();
    Frames(1);
    ASSERT_EQ(Types(), (std::vector<int>{IState::IDLE, IState::PROJECT_VIEWER}));

    m_menus->PushState<DenseVoxelActionMenuState>();
    // One push yields two states: the visualisation menu at index 2 and the review menu, reporting
    // IDLE, above it.
    ASSERT_EQ(Types(),
              (std::vector<int>{IState::IDLE, IState::PROJECT_VIEWER, IState::DENSE_VOXEL_ACTION, IState::IDLE}));
    ASSERT_NE(Menu(), nullptr);
    auto* visualisation = dynamic_cast<DenseVoxelActionMenuState*>(m_menus->GetStates()[2]);
    ASSERT_NE(visualisation, nullptr);
    ASSERT_NE(visualisation->GetRoot(), nullptr);
    // Being covered at once does not cut its construction short: the panel and the whole action
    // table are there, ready for when the review ends.
    EXPECT_NE(visualisation->GetRoot()->FindElement("FrameSlider"), nullptr);
    EXPECT_EQ(visualisation->GetActionTable().size(), 45u);
    // Paused underneath, its buttons take no input.
    auto* save = dynamic_cast<GUICursorElement*>(visualisation->GetRoot()->FindElement("SaveButton"));
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->IsRegistered());
    // It hears the wrist menu only, as a paused visualisation menu does.
    {
        // A receiver that does not know an action logs its own name, so made-up actions reveal who
        // was listening. The two dispatches differ in their last argument, 1 and 32, which selects
        // the receivers.
        OrvTest::LogCapture log;
        VisFixture::Dispatch(m_core->GetEventManager(), "no_such_panel_action", "", false, 0.0f, 0.0f, false, 1);
        EXPECT_EQ(log.Text().find("densevoxelactionmenustate"), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find("meshreviewmenustate"), std::string::npos) << log.Text();
        // Drops the lines of the first dispatch so that the next search can match only what the
        // second one caused.
        log.Clear();
        VisFixture::Dispatch(m_core->GetEventManager(), "no_such_wrist_action", "", false, 0.0f, 0.0f, false, 32);
        EXPECT_NE(log.Text().find("densevoxelactionmenustate"), std::string::npos) << log.Text();
    }

    m_display->SetViewVisible(kMenuView, true);
    m_menus->SetIsMenuOpen(true, true);
    Frames(2);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A Unreviewed", "b Unreviewed"}));
    ASSERT_TRUE(Click("ReturnButton"));
    // The same object as before is in front again, not a rebuilt one, and its buttons take input
    // once more.
    EXPECT_EQ(m_menus->GetFrontState(), visualisation);
    EXPECT_TRUE(save->IsRegistered());
}

TEST_F(MeshReviewMenu, WithoutAProjectNoRowsAndEveryActionIsUnknown)
{
    // The stack is set up by hand because no project is opened here; m_project stays null, so the
    // helpers that need it are not used.
    m_menus->Reset();
    m_menus->PushState<IdleMenuState>();
    MeshReviewMenuState* menu = m_menus->PushState<MeshReviewMenuState>();
    ASSERT_NE(menu->GetRoot(), nullptr);
    Frames(2);
    // The panel itself loads without a project; just the rows are absent, and no rebuild is left
    // pending.
    ASSERT_NE(List(), nullptr);
    EXPECT_TRUE(List()->GetChildren().empty());
    EXPECT_FALSE(menu->IsRebuildRequested());
    for (const char* name : {"meshReview_update", "mesh_action", "sort_name", "sort_type", "meshReview_return"})
    {
        // A new capture for each name, so one action's message cannot satisfy the check of the
        // next.
        OrvTest::LogCapture log;
        Broadcast(name, "A");
        EXPECT_NE(log.Text().find(std::string("W: Unknown event: ") + name), std::string::npos) << log.Text();
        // The text stops at "line:" before any number, so edits that move code within the menu's
        // source do not break this check.
        EXPECT_NE(log.Text().find("File:sources/menustates/meshreviewmenustate\nline:"), std::string::npos)
            << log.Text();
    }
    Frames(1);
    // Even the return action is unknown without a project, so the menu has not popped itself.
    EXPECT_EQ(m_menus->GetFrontState(), menu);
    EXPECT_TRUE(List()->GetChildren().empty());
}

// Names measured by the text engine in the rows' font: whole up to 540,
// else cut at a character to at most 509 with "…" after it; python decodes
// what is shown.
TEST_F(MeshReviewMenu, NamesAreFittedAtWholeCharacters)
{
    TextEngine* engine = TextEngine::GetInstance();
    // Must be the style the rows use, or the widths measured here would not be those the menu
    // compares.
    const int style = engine->GetFontStyleIndex("Large");
    const auto measure = [engine, style](const std::string& text) {
        return engine->GetTextSize(text, glm::ivec4(255), style).x;
    };
    // The engine's widths are odd: 540 itself only comes from a measure.
    const auto exactly = [](int width) { return [width](const std::string&) { return width; }; };
    EXPECT_EQ(MeshReviewMenuState::FitLabelText("name", exactly(540)), "name");
    EXPECT_EQ(MeshReviewMenuState::FitLabelText("name", exactly(541)), kEllipsis);

    // The longest run of letters the engine measures at most 540 wide, and
    // one letter more.
    std::string fits;
    // Stops when one more letter would pass the limit, so fits is the longest run that stays whole
    // and fits + "m" is the shortest that must be cut.
    while (measure(fits + "m") <= MeshReviewMenuState::k_fullNameWidth)
        fits += "m";
    ASSERT_GT(fits.size(), 3u);
    MenuStateMachine* machine = m_menus;
    // Built directly and never pushed: fitting with one argument needs the text engine but no
    // place on the stack.
    MeshReviewMenuState state(machine);
    EXPECT_EQ(state.FitLabelText(fits), fits);

    const std::string greek = "Αβγδεζηθικλμνξοπρστυφχψω Ελληνικά ";
    const std::string cyrillic = "Кириллица съешь же ещё этих мягких французских булок ";
    // Greek and Cyrillic letters take two bytes each in UTF-8, so a cut made at a byte position
    // could split one; the Latin case sits one letter over the limit. The repeats make the other
    // two too wide, which is asserted before use.
    const struct
    {
        const char* what;
        std::string name;
    } cases[] = {{"latin", fits + "m"}, {"greek", greek + greek + greek}, {"cyrillic", cyrillic + cyrillic}};
    const std::string dir = OrvTest::MakeScratchDir("fitted");
    for (const auto& c : cases)
    {
        ASSERT_GT(measure(c.name), MeshReviewMenuState::k_fullNameWidth) << c.what;
        const std::string shown = state.FitLabelText(c.name);
        ASSERT_GE(shown.size(), 3u) << c.what;
        ASSERT_EQ(shown.substr(shown.size() - 3), kEllipsis) << c.what;
        const std::string kept = shown.substr(0, shown.size() - 3);
        // Widths are whole numbers, so below 510 means at most 509; the ellipsis is left out of
        // this measure.
        EXPECT_LT(measure(kept), 510) << c.what;
        EXPECT_EQ(c.name.compare(0, kept.size(), kept), 0) << c.what << ": a beginning of the name";
        // Both strings go through files, so python reads the exact bytes. Its strict decoding
        // raises an error on a split character, which ends the script with a nonzero exit code.
        OrvTest::WriteFile(dir + "/" + c.what, shown);
        OrvTest::WriteFile(dir + "/" + c.what + ".name", c.name);
        const OrvTest::ProcessResult decoded = OrvTest::RunPython(R"PY(
import sys
shown = open(sys.argv[1], "rb").read().decode("utf-8")
name = open(sys.argv[1] + ".name", "rb").read().decode("utf-8")
assert shown.endswith("\u2026"), shown
kept = shown[:-1]
assert name.startswith(kept) and len(kept) < len(name), (kept, name)
print(len(kept))
)PY",
                                                                  {dir + "/" + c.what});
        EXPECT_EQ(decoded.exitCode, 0) << c.what << ": " << decoded.output;
    }
}

TEST_F(MeshReviewMenu, MenuFilesPassXmllintAndLoadWithTheirElements)
{
    // Checked twice: first as files in the source tree, then below through the loader by bare
    // name, as the running menu would get them.
    MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", "MeshReviewMenu.xml",
                             {"ScrollList", "ProgressLabel", "TextName", "TextType", "SortNameButton",
                              "SortTypeButton", "ReturnButton"});
    MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", "MeshReviewButtonTemplate.xml",
                             {"icon1", "Button", "ButtonLabel", "ButtonStatusLabel"});
    // The loader returns a raw pointer; the unique_ptr takes it over and frees the tree when the
    // test ends.
    std::unique_ptr<GUIElement> menu(GUILoader::GetInstance()->LoadDOC("MeshReviewMenu.xml"));
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(dynamic_cast<GUIScrollWindow*>(menu->FindElement("ScrollList")), nullptr);
    // These strings join the XML to the menu's code: a button whose action differs from the
    // handled name would still press but end as an unknown event.
    const struct
    {
        const char* button;
        const char* action;
    } buttons[] = {{"SortNameButton", "sort_name"}, {"SortTypeButton", "sort_type"},
                   {"ReturnButton", "meshReview_return"}};
    for (const auto& b : buttons)
    {
        const GUIButton* button = dynamic_cast<GUIButton*>(menu->FindElement(b.button));
        ASSERT_NE(button, nullptr) << b.button;
        EXPECT_EQ(button->GetAction(), b.action);
    }
    EXPECT_NE(QX::TextureManager::GetInstance()->GetTexture("someMeshIcon.pvr", true), nullptr);
}
} // namespace
