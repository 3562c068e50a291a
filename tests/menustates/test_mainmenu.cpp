// The main menu in a running engine with its window and the scripted
// headset (Xvfb), over a volume library that python's json writes (entries,
// folders, synced folders, notes, thumbnails from PIL) and projects from
// `orvane convert`: its files, the list (order, sections, the grid, exhibit
// keywords, missing files), the alphabet bar, thumbnails and their
// generations, opening one or two projects by hand (the prompt, the slots,
// damaged files; saved settings read with python3-plyvel), the switches
// (config.xml read with xml.etree), folders and relocating a project file.
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "common/menudriver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "menupanels.h"
#include "menustates/menustatemachine.h"
#include "menustates/playbacklabels.h"
#include "narration/narrationplayer.h"
#include "platform/filedialog/filedialog.h"
#include "presentations/presentationmanager.h"
#include "projectfileio/project/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "projecttestsupport.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "statesync/worldstate.h"
#include "screensaver/screensaver.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"
#include "visualisationfixtures.h"

namespace
{
namespace stdfs = std::filesystem;
using MenuPanels::kMenuView;
using MenuPanels::kPromptView;
using MenuPanels::kRightHand;
using MenuPanels::Text;
using VisFixture::Stored;
using VisFixture::Variable;

// Writes the library file: the body fills folders, synced and entries (with
// entry(...) and png(...)); the paths come as P[0], P[1], ...
const char* const kLibraryPrelude = R"(
import base64, io, json, sys
from PIL import Image
library, P = sys.argv[1], sys.argv[2:]
folders, synced, entries = [], [], []
def entry(name, path, folder='', notes='', thumbnail='', signed=0, kind='dense'):
    return {'name': name, 'path': path, 'displayPath': folder, 'notes': notes, 'thumbnail': thumbnail,
            'signed': signed, 'type': kind, 'voxelSize': '', 'grade': 0, 'local': True, 'mandatory': False,
            'creationDate': '', 'dataType': ''}
def png(w, h, seed, rgba=None):
    picture = Image.new('RGBA', (w, h))
    picture.putdata([((seed * 40 + 11 * i) % 256, (255 - 13 * i) % 256, (37 * i + seed) % 256, 40 + 10 * i)
                     for i in range(w * h)])
    if rgba:
        open(rgba, 'wb').write(picture.tobytes())
    buffer = io.BytesIO()
    picture.save(buffer, 'PNG')
    return buffer.getvalue()
def b64(data):
    return base64.b64encode(data).decode()
)";
// Runs after the body of a test. The projects are stored in a dictionary keyed by name, so of two
// entries with the same name the later one would replace the earlier.
const char* const kLibraryWrite = R"(
with open(library, 'w', encoding='utf-8') as f:
    json.dump({'Version': '1.2', 'Folders': folders, 'SyncedFolders': synced,
               'Projects': {e['name']: e for e in entries}}, f)
)";

// A null element gives an empty list. ConstraintValue then returns its marker value, and a missing
// element shows up as a failed comparison and not as a crash.
std::vector<GUIConstraint> Constraints(GUIElement* element)
{
    return element ? element->GetConstraints() : std::vector<GUIConstraint>();
}

// The value of the first constraint of that kind, or -12345.
float ConstraintValue(GUIElement* element, int32_t kind)
{
    for (const GUIConstraint& c : Constraints(element))
        if (c.kind == kind)
            return c.value;
    // No position or size expected in these tests has this value, so an element without such a
    // constraint cannot pass by chance.
    return -12345.0f;
}

std::shared_ptr<QX::Texture> FirstTexture(GUIElement* element)
{
    const std::shared_ptr<QX::Material> material =
        element ? element->GetRenderProxy().GetMaterial() : std::shared_ptr<QX::Material>();
    // Null comes back for a null element, for one without a material and for a material without
    // textures, so callers can compare the result without checking each step.
    return material && !material->GetTextures().empty() ? material->GetTextures().front() : nullptr;
}

// Reads the texture back from OpenGL as four bytes per pixel, the layout of the files PIL writes.
// It needs the engine's context to be current on the calling thread.
std::string TexturePixels(const std::shared_ptr<QX::Texture>& texture)
{
    // This text cannot equal a picture's bytes, so a missing texture fails the comparison with a
    // message that can be read.
    if (!texture)
        return "<no texture>";
    // OpenGL writes into the buffer without knowing its size, so it has to hold the whole picture.
    // A picture of 5 by 3 pixels takes 60 bytes.
    std::string pixels(static_cast<size_t>(texture->width) * texture->height * 4, '\0');
    texture->Bind(0);
    // Rows have to follow each other without padding. With an alignment of 8, a row of 5 pixels,
    // 20 bytes, would be padded to 24 and no longer match PIL's bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, &pixels[0]);
    texture->Unbind();
    return pixels;
}

std::string ConfigPath()
{
    return QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
}

// A variable of config.xml as python's XML parser reads it.
std::string StoredVariable(const std::string& name)
{
    // Reading the file with another parser shows that the setting has reached the disk, which
    // asking ConfigManager would not. A variable that is absent comes back as "none".
    const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
print(next((e.get('value') for e in ET.parse(sys.argv[1]).getroot() if e.get('name') == sys.argv[2]), 'none'))
)",
                                                          {ConfigPath(), name});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output.substr(0, run.output.find('\n'));
}

// A test first writes the library and then calls Show. After that it presses by hand, or sends
// actions with Act and lets Tick or Frames carry out what they asked for.
class MainMenu : public MenuTest::ToolSession
{
protected:
    void SetUp() override
    {
        MenuTest::ToolSession::SetUp();
        if (HasFatalFailure())
            return;
        // These two settings decide how the list is laid out and what it lists. They are fixed
        // here so that each test starts from a list of projects, whatever was stored before.
        ConfigManager::SetBoolVariable("useProjectGridView", false);
        ConfigManager::SetBoolVariable("showPresentationsInMainMenu", false);
        m_folder = OrvTest::MakeScratchDir("mainmenu");
    }

    void WriteLibrary(const std::string& body, const std::vector<std::string>& paths = {})
    {
        // The library's path is the script's first argument and the given paths follow it, so
        // paths[0] is P[0] in the body.
        std::vector<std::string> args{m_core->GetVolumeLibrary()->GetFilePath()};
        args.insert(args.end(), paths.begin(), paths.end());
        const OrvTest::ProcessResult run =
            OrvTest::RunPython(std::string(kLibraryPrelude) + body + kLibraryWrite, args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // Python has changed the file behind the engine's back, so the library in memory has to be
        // read again before a menu is built from it.
        m_core->GetVolumeLibrary()->ReloadLibrary();
    }
    // The main menu over the idle state, on view 0 in front of the hand.
    void Show()
    {
        m_app->OpenProjectList();
        // The open flag and the view's visibility are separate, and both are set here, so the menu
        // is up for the hand before the frames run.
        m_menus->SetIsMenuOpen(true, true);
        m_display->SetViewVisible(kMenuView, true);
        Frames(3);
        ASSERT_NE(Menu(), nullptr);
    }
    // The front state as the main menu (null for another).
    MainMenuState* Menu() const { return dynamic_cast<MainMenuState*>(m_menus->GetFrontState()); }
    // The search runs from the front menu's root on each call. Rebuilding the list makes new rows,
    // so call this again after a rebuild and do not keep an old pointer.
    GUIElement* Element(const std::string& name) const
    {
        return Menu() && Menu()->GetRoot() ? Menu()->GetRoot()->FindElement(name) : nullptr;
    }
    GUIScrollWindow* List() const { return dynamic_cast<GUIScrollWindow*>(Element("ScrollList")); }
    // The menu handles the action before Dispatch returns, so labels and saved settings can be
    // checked at once. Changes to the list wait for the next tick.
    void Act(const char* name, const std::string& argument = "")
    {
        QX::BasicEvents::GUIAction action;
        action.m_action = name;
        action.m_argument = argument;
        m_core->GetEventManager()->Dispatch(action, 1);
    }
    // Advances the menus by a fixed sixtieth of a second without running a frame, so the result
    // does not depend on how fast the machine is.
    void Tick() { m_menus->OnTick(1.0f / 60.0f, nullptr); }
    // The action only asks for a new list and the tick builds it, so both are needed before
    // looking at the rows.
    void Rebuild()
    {
        Act("mm_refresh_scroll_items");
        Tick();
    }
    // The names in the order in which they are shown. The main menu has to be in front, since
    // Menu() is used here without a check.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const MainMenuState::ListItem& item : Menu()->GetShownItems())
            names.push_back(item.name);
        return names;
    }
    std::vector<int> Types() const
    {
        std::vector<int> types;
        for (const IState* state : m_menus->GetStates())
            types.push_back(state->GetType());
        return types;
    }
    // The text of the shown prompt or notice.
    std::string Notice() const
    {
        GUIElement* root = m_menus->GetPromptRoot();
        GUILabel* title = root ? dynamic_cast<GUILabel*>(root->FindElement("promptTitle")) : nullptr;
        // The prompt's elements keep their last text after it is hidden, so the view has to be
        // visible for the title to count.
        return m_display->IsViewVisible(kPromptView) && title ? title->m_text : std::string("<no notice>");
    }
    // Lets the pool decode and runs the completions.
    static void FinishThumbnails()
    {
        // Wait lets the pool finish decoding but leaves the completions queued. Drain then runs
        // them on this thread, and that is when the items get their textures.
        TaskManager::GetInstance()->Wait();
        TaskManager::GetInstance()->Drain();
    }
    glm::vec2 Surface() const
    {
        // The surface is known in pixels, while the list is laid out in points, so each side is
        // multiplied by its points per pixel.
        const GUILayoutContext s = m_display->GetSurface(0);
        return glm::vec2(static_cast<float>(s.widthPixels) * s.pointsPerPixelX,
                         static_cast<float>(s.heightPixels) * s.pointsPerPixelY);
    }

    // The list asks only whether a project's file is there: a file that is
    // no project stands in where nothing is opened.
    std::string StandIn() const
    {
        const std::string path = m_folder + "/standin.orv";
        OrvTest::WriteFile(path, "orva");
        return path;
    }
    // The title of the last prompt or notice, shown or gone.
    std::string LastPromptTitle() const
    {
        GUIElement* root = m_menus->GetPromptRoot();
        GUILabel* title = root ? dynamic_cast<GUILabel*>(root->FindElement("promptTitle")) : nullptr;
        return title ? title->m_text : std::string("<no prompt>");
    }

    std::string m_folder;
};

class MainMenuFiles : public MenuTest::MenuSession
{
};
} // namespace

TEST_F(MainMenuFiles, TheFilesPassXmllintHoldTheirElementsAndSendTheSeventeenActions)
{
    const std::string menus = std::string(ORV_RESOURCES_SOURCE) + "/Menus";
    MenuTest::ExpectMenuFile(menus, "MainMenu.xml",
                             {"ScrollList", "AlphabetContent", "BackButton", "CurrentDirLabel", "Background",
                              "SortingButtons", "filterContainer", "ButtonIconCheckBox", "ViewLabel",
                              "ViewPresentationsSwitchCheckBox", "ProjectsPresentationsLabel",
                              "TwoVolumeSelectionCheckbox", "TwoVolumeLabel", "ButtonSelectMultiple", "ConfirmButton",
                              "FirstProjectButton", "SecondProjectButton", "FirstProjectIcon", "SecondProjectIcon"});
    MenuTest::ExpectMenuFile(menus, "MainMenuButtonTemplate.xml",
                             {"Button", "thumbnailContainer", "thumbnail", "Number", "lock", "ButtonLabel"});
    MenuTest::ExpectMenuFile(menus, "AlphabetButtonTemplate.xml", {"Button", "ButtonLabel"});
    MenuTest::ExpectMenuFile(menus, "FilterCheckBoxTemplate.xml", {});
    std::unique_ptr<GUIElement> item(GUILoader::GetInstance()->LoadDOC("MainMenuButtonTemplate.xml"));
    EXPECT_EQ(dynamic_cast<GUIButton*>(item->FindElement("Button"))->GetAction(), "dense_voxel_action");
    std::unique_ptr<GUIElement> letter(GUILoader::GetInstance()->LoadDOC("AlphabetButtonTemplate.xml"));
    EXPECT_EQ(dynamic_cast<GUIButton*>(letter->FindElement("Button"))->GetAction(), "letter");

    // The files' actions, with the two the list sets on folders and
    // presentations, are the table's seventeen.
    const OrvTest::ProcessResult actions = OrvTest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
found = set(['folder_action', 'presentation_action'])
for path in sys.argv[1:]:
    found |= {e.get('action') for e in ET.parse(path).iter('element') if e.get('action')}
print(' '.join(sorted(found)))
)",
                                                              {menus + "/MainMenu.xml", menus + "/MainMenuButtonTemplate.xml",
                                                               menus + "/AlphabetButtonTemplate.xml",
                                                               menus + "/FilterCheckBoxTemplate.xml"});
    ASSERT_EQ(actions.exitCode, 0) << actions.output;
    // The whole line is compared, so an action added to a menu file or dropped from one fails here
    // until this list is changed with it.
    EXPECT_EQ(actions.output,
              "bad_dense_voxel_path close_menu confirm_selection dense_voxel_action first_project folder_action "
              "icon_view letter mm_config mm_help mm_refresh_scroll_items presentation_action previous_dir "
              "projects_presentations_switch second_project select_multiple sort_name\n");
    // The list asks for these pictures by name while it is built, so each has to be found among
    // the resources.
    for (const char* texture :
         {"defaultProjectThumbnail.pvr", "folderClosed.pvr", "folderClosedSynced.pvr", "lock.pvr", "ovGuy.pvr"})
        EXPECT_NE(QX::TextureManager::GetInstance()->GetTexture(texture, true), nullptr) << texture;
}

TEST_F(MainMenu, FoldersComeFirstNamesSortWithoutCaseSectionsAreIndexedAndMissingFilesAreLeftOut)
{
    const std::string orv = VisFixture::EightBit("sorted");
    ASSERT_FALSE(orv.empty());
    // This file exists while the library is written and loaded and is deleted before the menu
    // opens. The entry is then still in the library but has no file behind it.
    const std::string gone = m_folder + "/gone.orv";
    stdfs::copy_file(orv, gone);
    // This file stays in place, yet neither order below contains MouseLight. Its absence therefore
    // has nothing to do with the rule that drops projects whose file is missing.
    const std::string sample = QX::FileSystem::GetAbsolutePath("MouseLight.orv", QX::Location::ProgramData).string();
    stdfs::copy_file(orv, sample);
    // 'Nested' and the folder 'A\\inner' lie inside A, so the list at the root must show neither.
    // Only 'Alpha' is signed, which the lock is checked against further down.
    WriteLibrary(R"(
folders = ['b', 'A', 'A\\inner']
entries = [entry('beta', P[0]), entry('Alpha', P[0], signed=1), entry('42', P[0]), entry('gone', P[1]),
           entry('MouseLight', P[2]), entry('Nested', P[0], folder='A')]
)",
                 {orv, gone, sample});
    stdfs::remove(gone);
    Show();
    EXPECT_FALSE(Element("BackButton")->m_visible);
    EXPECT_EQ(Text(Element("CurrentDirLabel")), "");

    // Two folders fill the rows at 0 and 85, so the first project starts at 170. Sections count
    // projects alone: "A" points to Alpha at 255, not to the folder A. In descending order the
    // folders are reversed too but stay in front.
    const struct
    {
        int descending;
        std::vector<std::string> names;
        std::map<std::string, float> sections;
    } orders[] = {
        {0, {"A", "b", "42", "Alpha", "beta"}, {{"#", 170.0f}, {"A", 255.0f}, {"B", 340.0f}, {"^", 0.0f}}},
        {1, {"b", "A", "beta", "Alpha", "42"}, {{"B", 170.0f}, {"A", 255.0f}, {"#", 340.0f}, {"^", 0.0f}}},
    };
    for (const auto& order : orders)
    {
        // The menu starts in ascending order, so the action is sent for the second case alone.
        // Sending it each time would swap the two expectations.
        if (order.descending != Menu()->GetSortDescending())
        {
            Act("sort_name");
            Tick();
        }
        ASSERT_EQ(Menu()->GetSortDescending(), order.descending);
        EXPECT_EQ(Names(), order.names);
        EXPECT_EQ(Menu()->GetLetterPositions(), order.sections);
        ASSERT_EQ(List()->GetChildren().size(), order.names.size());
        for (size_t i = 0; i < order.names.size(); ++i)
        {
            GUIElement* row = List()->GetChildren()[i].get();
            const std::string& name = order.names[i];
            EXPECT_EQ(ConstraintValue(row, GUI_CONSTRAINT_TOP), 85.0f * static_cast<float>(i)) << name;
            EXPECT_EQ(Text(row->FindElement("ButtonLabel")), name);
            // The button is renamed to the project or folder, which is how the hand and the other
            // tests find it. Its argument carries the same name to the action.
            GUIButton* button = dynamic_cast<GUIButton*>(row->FindElement(name));
            ASSERT_NE(button, nullptr) << name;
            const bool folder = name == "A" || name == "b";
            EXPECT_EQ(button->GetAction(), folder ? "folder_action" : "dense_voxel_action") << name;
            EXPECT_EQ(button->GetArgument(), name);
            EXPECT_FALSE(row->FindElement("Number")->m_visible) << name;
            EXPECT_EQ(row->FindElement("lock")->m_visible, name == "Alpha") << name;
            // Two pointers are compared, not two pictures. It works because the texture manager
            // hands out the same object for the same file name.
            EXPECT_EQ(FirstTexture(row->FindElement("thumbnail")),
                      QX::TextureManager::GetInstance()->GetTexture(
                          folder ? "folderClosed.pvr" : "defaultProjectThumbnail.pvr", true))
                << name;
        }
    }
    // "sort_name" twice is ascending again; five rows of 85 points, snapping
    // to rows.
    Act("sort_name");
    Tick();
    EXPECT_EQ(Names(), orders[0].names);
    EXPECT_EQ(List()->GetInternalLength(), 425.0f);
    EXPECT_EQ(List()->GetSnapSpacing(), 85.0f);
}

TEST_F(MainMenu, TheGridFollowsTheSurfaceWidthAndRebuildsOnlyWhenItChanges)
{
    // A column needs 200.5 points: 1000 holds four, 401 just two, 400 one, and even 0 gives one.
    // With several columns the rest is spread between them, so four columns over 1000 give (1000 -
    // 200.5) / 3 = 266.5.
    const struct
    {
        float usable;
        int columns;
        float pitch;
    } layouts[] = {{1000.0f, 4, 266.5f}, {400.0f, 1, 200.5f}, {401.0f, 2, 200.5f}, {0.0f, 1, 200.5f}};
    for (const auto& l : layouts)
    {
        const MainMenuState::GridLayout grid = MainMenuState::ComputeGrid(l.usable);
        EXPECT_EQ(grid.columns, l.columns) << l.usable;
        EXPECT_FLOAT_EQ(grid.pitch, l.pitch) << l.usable;
    }

    const std::string orv = StandIn();
    WriteLibrary(R"(
entries = [entry(n, P[0]) for n in ('P1', 'P2', 'P3', 'P4', 'P5', 'P6_with_a_long_name')]
)",
                 {orv});
    ConfigManager::SetBoolVariable("useProjectGridView", true);
    Show();
    QX::FrameBuffer* surface = m_display->GetFrameBuffer(0);
    int width = 0;
    int height = 0;
    surface->GetSize(width, height);
    // The widths below are given in pixels and the expected positions in points. They can be
    // compared because one pixel is one point across.
    ASSERT_EQ(Surface().x, static_cast<float>(width));

    // Four fifths of the width is usable, so 1250 gives 1000 points and 500 gives 400. In one
    // column the sixth item completes its row, so y has already moved on to 1253, and the length
    // is 1056.5. With four columns the second row is unfinished, y is still 316.5, and the length
    // is 186.
    const struct
    {
        int pixels;
        std::vector<std::pair<float, float>> cells;
        float length;
    } widths[] = {
        // Usable width 1000 points: 4 columns 266.5 apart, the fifth item
        // starting the second row.
        {1250, {{0.0f, 50.0f}, {266.5f, 50.0f}, {533.0f, 50.0f}, {799.5f, 50.0f}, {0.0f, 316.5f}, {266.5f, 316.5f}},
         // y + pitch - (0.8 x 1024 - 25) / 2, with y of the unfinished row.
         316.5f + 266.5f - 397.0f},
        // Below 401 points: one column, 200.5 points a row.
        {500,
         {{0.0f, 50.0f}, {0.0f, 250.5f}, {0.0f, 451.0f}, {0.0f, 651.5f}, {0.0f, 852.0f}, {0.0f, 1052.5f}},
         1253.0f + 200.5f - 397.0f},
    };
    for (const auto& w : widths)
    {
        surface->Resize(w.pixels, height);
        // The generation counts on across lists and menus, so the tests compare it with a value
        // taken just before and not with a fixed number.
        const uint64_t before = MainMenuState::GetGenerationID();
        Tick();
        EXPECT_EQ(MainMenuState::GetGenerationID(), before + 1) << w.pixels;
        // The second tick sees the same width. Without that comparison a grid would be rebuilt,
        // and its thumbnails decoded again, in every frame.
        Tick();
        EXPECT_EQ(MainMenuState::GetGenerationID(), before + 1) << "an unchanged width rebuilds nothing";
        ASSERT_EQ(List()->GetChildren().size(), w.cells.size());
        for (size_t i = 0; i < w.cells.size(); ++i)
        {
            GUIElement* row = List()->GetChildren()[i].get();
            // An item's place is split over two elements: the row holds the distance from the top,
            // and the named button inside it holds the distance from the left.
            GUIElement* button = row->FindElement(Names()[i]);
            EXPECT_FLOAT_EQ(ConstraintValue(button, GUI_CONSTRAINT_LEFT), w.cells[i].first) << w.pixels << " " << i;
            EXPECT_FLOAT_EQ(ConstraintValue(row, GUI_CONSTRAINT_TOP), w.cells[i].second) << w.pixels << " " << i;
            EXPECT_EQ(ConstraintValue(button, GUI_CONSTRAINT_WIDTH), 180.0f);
        }
        EXPECT_FLOAT_EQ(List()->GetInternalLength(), w.length) << w.pixels;
        // A spacing this small is no visible step, so the grid scrolls freely where the list snaps
        // to rows of 85 points.
        EXPECT_EQ(List()->GetSnapSpacing(), 1.1754944e-38f);
    }
    GUILabel* label = dynamic_cast<GUILabel*>(List()->GetChildren()[5]->FindElement("ButtonLabel"));
    // In the grid a long name is cut to its first twelve characters, so it fits below the picture.
    EXPECT_EQ(label->m_text, "P6_with_a_lo");
    EXPECT_EQ(label->m_alignment, 10);
    surface->Resize(width, height);
}

TEST_F(MainMenu, ExhibitModeShowsOnlyProjectsWhoseNotesHoldAKeyword)
{
    const std::string orv = StandIn();
    // The notes differ in the ways that matter: one keyword, the other, both, a keyword in
    // capitals, and no notes at all.
    WriteLibrary(R"(
folders = ['Shelf']
entries = [entry('brain', P[0], notes='a mouse brain'), entry('head', P[0], notes='ct of a head'),
           entry('scan', P[0], notes='CT scan'), entry('both', P[0], notes='mouse ct'), entry('bare', P[0])]
)",
                 {orv});
    Show();
    // One matching keyword is enough, and case counts, so 'CT scan' is left out for "ct". An empty
    // keyword list filters nothing, outside exhibit mode the keywords are ignored, and the folder
    // stays in every case.
    const struct
    {
        bool exhibit;
        const char* keywords;
        std::vector<std::string> names;
    } cases[] = {
        {true, "mouse,ct", {"Shelf", "both", "brain", "head"}},
        {true, "", {"Shelf", "bare", "both", "brain", "head", "scan"}},
        {true, "zebra", {"Shelf"}},
        {false, "mouse,ct", {"Shelf", "bare", "both", "brain", "head", "scan"}},
    };
    for (const auto& c : cases)
    {
        // The mode and the keywords come from different places and take effect when the list is
        // built, so both are set before the rebuild.
        m_core->GetScreenSaver()->SetIsExhibitMode(c.exhibit);
        ConfigManager::SetStringVariable("exhibitModeKeywords", c.keywords);
        Rebuild();
        EXPECT_EQ(Names(), c.names) << c.exhibit << " " << c.keywords;
    }
    // Three projects of a list: 255 points, snapping to 85.
    m_core->GetScreenSaver()->SetIsExhibitMode(true);
    ConfigManager::SetStringVariable("exhibitModeKeywords", "mouse,ct");
    // Without the folder the three matching projects are the whole list, and its length has to
    // follow the filtered rows: 3 x 85 = 255.
    m_core->GetVolumeLibrary()->DeleteFolder("Shelf", false);
    Rebuild();
    ASSERT_EQ(Names(), std::vector<std::string>({"both", "brain", "head"}));
    EXPECT_EQ(List()->GetInternalLength(), 255.0f);
    EXPECT_EQ(List()->GetSnapSpacing(), 85.0f);
    m_core->GetScreenSaver()->SetIsExhibitMode(false);
}

TEST_F(MainMenu, TheAlphabetBarIsPlacedFollowsTheScrollAndJumpsToTheNextSection)
{
    const std::string orv = StandIn();
    // Twenty names under Z follow the three other sections, which makes the list long enough to
    // scroll down to the Z section at its top.
    WriteLibrary(R"(
entries = [entry(n, P[0]) for n in ['7seas', 'alpha', 'Delta'] + ['Zulu%02d' % i for i in range(20)]]
)",
                 {orv});
    Show();
    // A name that starts with a digit goes under "#". The three single rows put Z at 3 x 85 = 255,
    // and "^" stands for the top of the list.
    EXPECT_EQ(Menu()->GetLetterPositions(),
              (std::map<std::string, float>{{"#", 0.0f}, {"A", 85.0f}, {"D", 170.0f}, {"Z", 255.0f}, {"^", 0.0f}}));
    GUIElement* alphabet = Element("AlphabetContent");
    // Twenty-six letters with "#" and "^" make 28 buttons, whether or not a section exists for
    // them.
    ASSERT_EQ(alphabet->GetChildren().size(), 28u);
    // The buttons fill two columns, at 2 and 6, row by row. Each row is 35 x 0.20408164, about
    // 7.14, below the last. Z is button 27 counted from zero, so it lies in row 13 on the right,
    // at about 94.27.
    const struct
    {
        const char* key;
        float left;
        float top;
    } placed[] = {{"^", 2.0f, 1.4081633f},
                  {"#", 6.0f, 1.4081633f},
                  {"A", 2.0f, 35.0f * 0.20408164f + 0.40816328f + 1.0f},
                  {"B", 6.0f, 35.0f * 0.20408164f + 0.40816328f + 1.0f},
                  {"C", 2.0f, 2.0f * 35.0f * 0.20408164f + 0.40816328f + 1.0f},
                  {"Z", 6.0f, 13.0f * 35.0f * 0.20408164f + 0.40816328f + 1.0f}};
    for (const auto& p : placed)
    {
        GUIButton* button = dynamic_cast<GUIButton*>(alphabet->FindElement(p.key));
        ASSERT_NE(button, nullptr) << p.key;
        EXPECT_EQ(button->GetAction(), "letter");
        EXPECT_EQ(button->GetArgument(), p.key);
        for (const GUIConstraint& c : button->GetConstraints())
            if (c.kind == GUI_CONSTRAINT_LEFT || c.kind == GUI_CONSTRAINT_TOP)
            {
                EXPECT_EQ(c.unit, GUI_UNIT_REL) << p.key;
                EXPECT_FLOAT_EQ(c.value, c.kind == GUI_CONSTRAINT_LEFT ? p.left : p.top) << p.key;
            }
    }

    // The hand presses "D": the list scrolls to the D section.
    const float height = Surface().y;
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, kRightHand);
    ASSERT_TRUE(hand.Click(kMenuView, "D"));
    // Scroll offsets are measured with the surface's height as 2, so 170 points become 340 divided
    // by the height.
    EXPECT_NEAR(List()->GetScrollOffset(), 2.0f * 170.0f / height, 1e-4f);
    // A letter without a section goes on to the next one that exists: B and C to D at 170, and E
    // to Z at 255.
    const struct
    {
        const char* key;
        float points;
    } jumps[] = {{"A", 85.0f}, {"C", 170.0f}, {"E", 255.0f}, {"#", 0.0f}, {"^", 0.0f}, {"B", 170.0f}};
    for (const auto& j : jumps)
    {
        Act("letter", j.key);
        EXPECT_NEAR(List()->GetScrollOffset(), 2.0f * j.points / height, 1e-5f) << j.key;
    }

    // The section in view is bold, the others plain.
    const struct
    {
        float points;
        const char* bold;
    } views[] = {{0.0f, "#"}, {100.0f, "A"}, {200.0f, "D"}, {254.0f, "D"}};
    for (const auto& v : views)
    {
        List()->SetScrollOffset(2.0f * v.points / height);
        // Scrolling alone does not change the letters. The tick compares the offset with the
        // sections and rewrites the labels.
        Tick();
        for (const char* key : {"#", "A", "D", "Z"})
            EXPECT_EQ(Text(alphabet->FindElement(key)->FindElement("ButtonLabel")),
                      key == std::string(v.bold) ? std::string("<b>") + key + "</b>"
                                                 : std::string("<c#ffffff99>") + key + "</c>")
                << v.points << " " << key;
        // B has a button but no section, so it stays plain wherever the list stands.
        EXPECT_EQ(Text(alphabet->FindElement("B")->FindElement("ButtonLabel")), "<c#ffffff99>B</c>");
    }
}

TEST_F(MainMenu, AThumbnailBecomesTheItemsTextureAndABadOneKeepsThePlaceholder)
{
    const std::string orv = StandIn();
    const std::string rgba = m_folder + "/pic.rgba";
    const std::string photo = m_folder + "/photo.rgba";
    // The JPEG fuzz finding as the library would hold it.
    const std::string finding = std::string(ORV_THUMBNAIL_CORPUS) + "/regress-huffman-read.jpg.b64";
    // 'cut' is half a PNG, 'huge' is a header claiming 100000 by 100000 pixels with nothing behind
    // it, 'junk' is not base64, and 'cutphoto' lacks its last 40 bytes. The picture expected for
    // 'photo' is written from the finished JPEG, because the compression has already changed the
    // pixels.
    WriteLibrary(R"(
import struct, zlib
good = png(5, 3, 1, P[1])
ihdr = struct.pack('>IIBBBBB', 100000, 100000, 8, 6, 0, 0, 0)
huge = b'\x89PNG\r\n\x1a\n' + struct.pack('>I', len(ihdr)) + b'IHDR' + ihdr + struct.pack('>I', zlib.crc32(b'IHDR' + ihdr))
buffer = io.BytesIO()
Image.open(io.BytesIO(png(7, 4, 3))).convert('RGB').save(buffer, 'JPEG', quality=90)
jpeg = buffer.getvalue()
open(P[2], 'wb').write(Image.open(io.BytesIO(jpeg)).convert('RGBA').tobytes())
entries = [entry('pic', P[0], thumbnail=b64(good)), entry('cut', P[0], thumbnail=b64(good[:len(good) // 2])),
           entry('huge', P[0], thumbnail=b64(huge)), entry('plain', P[0]), entry('junk', P[0], thumbnail='!!!!'),
           entry('photo', P[0], thumbnail=b64(jpeg)), entry('finding', P[0], thumbnail=open(P[3]).read()),
           entry('cutphoto', P[0], thumbnail=b64(jpeg[:len(jpeg) - 40]))]
)",
                 {orv, rgba, photo, finding});
    // The capture starts before the menu is shown, since showing it queues the decoding whose
    // messages are counted below.
    OrvTest::LogCapture log;
    Show();
    FinishThumbnails();
    const std::shared_ptr<QX::Texture> placeholder =
        QX::TextureManager::GetInstance()->GetTexture("defaultProjectThumbnail.pvr", true);
    // Each refused picture is logged once with why; the finding is refused
    // for its Huffman table, before any coded data is read.
    const std::string logged = log.Text();
    for (const char* name : {"cut", "huge", "junk", "finding", "cutphoto"})
    {
        const std::string line = std::string("The thumbnail of project \"") + name + "\" is not shown: ";
        const size_t at = logged.find(line);
        EXPECT_NE(at, std::string::npos) << name << "\n" << logged;
        // Searching again from just behind the first hit finds a repeated message, so a bad
        // picture may be reported once and not more.
        EXPECT_EQ(logged.find(line, at + 1), std::string::npos) << name;
    }
    EXPECT_NE(logged.find("\"finding\" is not shown: JPEG: Bogus Huffman table definition"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("\"cutphoto\" is not shown: JPEG: Premature end of JPEG file"), std::string::npos)
        << logged;
    // The two good pictures and the project without one must cause no message. Having no thumbnail
    // is not an error.
    for (const char* name : {"pic", "photo", "plain"})
        EXPECT_EQ(logged.find(std::string("\"") + name + "\" is not shown"), std::string::npos) << name;
    std::vector<QX::Material*> materials;
    for (const std::string& name : Names())
    {
        GUIElement* thumbnail = Element(name)->FindElement("thumbnail");
        materials.push_back(thumbnail->GetRenderProxy().GetMaterial().get());
        const std::shared_ptr<QX::Texture> texture = FirstTexture(thumbnail);
        // The refused pictures and the project without a thumbnail keep the very same placeholder
        // object, so a blank texture in its place would be noticed.
        if (name != "pic" && name != "photo")
        {
            EXPECT_EQ(texture, placeholder) << name;
            continue;
        }
        // PIL's pixels, the JPEG's as PIL decodes them.
        ASSERT_NE(texture, placeholder) << name;
        ASSERT_EQ(texture->width, name == "pic" ? 5u : 7u) << name;
        ASSERT_EQ(texture->height, name == "pic" ? 3u : 4u) << name;
        EXPECT_EQ(TexturePixels(texture), OrvTest::ReadFile(name == "pic" ? rgba : photo)) << name;
    }
    // Every item has a material of its own.
    std::sort(materials.begin(), materials.end());
    // Equal pointers lie side by side after sorting, so unique finds any material that two items
    // share. With a shared one, setting the picture of one item would change the other as well.
    EXPECT_EQ(std::unique(materials.begin(), materials.end()), materials.end());
    EXPECT_EQ(materials.size(), 8u);
}

// The frames hand thumbnails over a few at a time (here one a frame, the
// pool's budget at zero): every one still lands, on its own item, with the
// picture PIL wrote.
TEST_F(MainMenu, ThumbnailsSpreadOverFramesEachLandOnItsOwnItem)
{
    // The budget belongs to the one task manager that all tests share. The destructor puts it back
    // even when a failed ASSERT leaves the test early.
    struct Budget
    {
        std::chrono::microseconds kept = TaskManager::GetInstance()->GetCompletionBudget();
        ~Budget() { TaskManager::GetInstance()->SetCompletionBudget(kept); }
    } restore;
    constexpr int kCount = 24;
    std::vector<std::string> paths{StandIn()};
    for (int i = 0; i < kCount; ++i)
        paths.push_back(m_folder + "/" + std::to_string(i) + ".rgba");
    WriteLibrary(R"(
entries = [entry('p%02d' % i, P[0], thumbnail=b64(png(6, 4, i + 1, P[1 + i]))) for i in range(len(P) - 1)]
)",
                 paths);
    const std::shared_ptr<QX::Texture> placeholder =
        QX::TextureManager::GetInstance()->GetTexture("defaultProjectThumbnail.pvr", true);
    // Counts the items that no longer show the placeholder. An item that cannot be found counts as
    // not landed, so the loop below keeps waiting for it.
    const auto landed = [&] {
        int on = 0;
        for (int i = 0; i < kCount; ++i)
        {
            char name[8];
            std::snprintf(name, sizeof(name), "p%02d", i);
            GUIElement* item = Element(name);
            on += item && FirstTexture(item->FindElement("thumbnail")) != placeholder ? 1 : 0;
        }
        return on;
    };
    // A budget of zero still lets one completion run in each frame. If it let none run, the
    // thumbnails would never arrive.
    TaskManager::GetInstance()->SetCompletionBudget(std::chrono::microseconds(0));
    Show();
    ASSERT_EQ(Names().size(), static_cast<size_t>(kCount));
    // A list of its own, every picture decoded: their completions (and any
    // left of the first list's) wait for the frames.
    Rebuild();
    // Wait without Drain: the pictures are decoded, but nothing has handed them over yet. That is
    // why the count below has to be 0.
    TaskManager::GetInstance()->Wait();
    int on = landed();
    EXPECT_EQ(on, 0);
    // Twenty-four frames would do for this list alone. The limit of 96 leaves room for completions
    // left from the first list, which use up frames without adding a picture here.
    for (int frame = 0; frame < 4 * kCount && on < kCount; ++frame)
    {
        Frames(1);
        const int now = landed();
        // A frame may bring one picture or none, as a completion of the older list uses up its
        // turn.
        EXPECT_LE(now - on, 1) << "frame " << frame << " ran more than its budget allows";
        on = now;
    }
    EXPECT_EQ(on, kCount);
    for (int i = 0; i < kCount; ++i)
    {
        char name[8];
        std::snprintf(name, sizeof(name), "p%02d", i);
        const std::shared_ptr<QX::Texture> texture = FirstTexture(Element(name)->FindElement("thumbnail"));
        ASSERT_NE(texture, placeholder) << name;
        EXPECT_EQ(texture->width, 6u) << name;
        EXPECT_EQ(texture->height, 4u) << name;
        // The pictures differ by their seed, so two thumbnails that changed places would fail here
        // although their sizes agree.
        EXPECT_EQ(TexturePixels(texture), OrvTest::ReadFile(paths[static_cast<size_t>(i) + 1])) << name;
    }
}

// A long list's pictures do not take the whole pool: a task queued just
// after the rebuild is handed over before most of them, not behind all of
// them, and every picture still lands. One worker, held while the list is
// rebuilt, takes the queue in its order.
TEST_F(MainMenu, ALongListsThumbnailsLeaveThePoolToWorkQueuedAfterThem)
{
    TaskManager* pool = TaskManager::GetInstance();
    // Remembers the number of workers before it is changed and sets it again on the way out, since
    // later tests use the same pool.
    struct Workers
    {
        TaskManager* pool;
        unsigned count;
        ~Workers() { pool->SetThreadCount(count); }
    } restore{pool, static_cast<unsigned>(pool->GetThreadIds().size())};
    // With a single worker the tasks end in the order in which they were taken, so the count below
    // does not depend on timing.
    pool->SetThreadCount(1);
    const int count = 24;
    WriteLibrary("entries = [entry('p%03d' % i, P[0], thumbnail=b64(png(6, 4, i + 1))) for i in range(" +
                     std::to_string(count) + ")]\n",
                 {StandIn()});
    Show();
    // The pictures of the first list are finished first, so that the queue examined below holds
    // the work of one rebuild.
    FinishThumbnails();
    ASSERT_EQ(Names().size(), static_cast<size_t>(count));
    const std::shared_ptr<QX::Texture> placeholder =
        QX::TextureManager::GetInstance()->GetTexture("defaultProjectThumbnail.pvr", true);
    const auto landed = [&] {
        int on = 0;
        for (const std::string& name : Names())
        {
            GUIElement* item = Element(name);
            on += item && FirstTexture(item->FindElement("thumbnail")) != placeholder ? 1 : 0;
        }
        return on;
    };

    std::promise<void> release;
    const std::shared_future<void> held = release.get_future().share();
    // This task keeps the only worker busy until the promise is fulfilled. The rebuild and the
    // probe can then fill the queue before any of it runs.
    pool->AddTask(new TaskManager::Task([held](std::function<void()>&) { held.wait(); }));
    Rebuild();
    EXPECT_EQ(landed(), 0);
    int landedBefore = -1;
    // The probe's completion notes how many pictures are on the items when its turn comes. It runs
    // in Drain on this thread, where the menu's elements may be read.
    pool->AddTask(new TaskManager::Task(
        [&](std::function<void()>& completion) { completion = [&] { landedBefore = landed(); }; }));
    // The worker has to be released before FinishThumbnails, which would otherwise wait for a task
    // that is itself waiting.
    release.set_value();
    // The completions run in the order their tasks ended.
    FinishThumbnails();
    // A value of -1 would mean that the probe never ran. Fewer than 12 of the 24 pictures may come
    // before it, and the last line makes sure that the others still follow.
    EXPECT_GE(landedBefore, 0);
    EXPECT_LT(landedBefore, count / 2);
    EXPECT_EQ(landed(), count);
}

TEST_F(MainMenu, ThumbnailsOfAnOlderListAreDroppedEvenAfterHundredsOfRebuilds)
{
    const std::string orv = StandIn();
    WriteLibrary(R"(
entries = [entry('one', P[0], thumbnail=b64(png(4, 4, 1))), entry('two', P[0], thumbnail=b64(png(3, 2, 2)))]
)",
                 {orv});
    Show();
    FinishThumbnails();
    const std::shared_ptr<QX::Texture> placeholder =
        QX::TextureManager::GetInstance()->GetTexture("defaultProjectThumbnail.pvr", true);

    // Two rebuilds before the pool's results come back: only the second's
    // land.
    uint64_t dropped = MainMenuState::GetDroppedThumbnails();
    Rebuild();
    Rebuild();
    FinishThumbnails();
    // Each rebuild asks for two pictures. The two of the first rebuild belong to a list that is
    // gone, so they are dropped and the other two land.
    EXPECT_EQ(MainMenuState::GetDroppedThumbnails(), dropped + 2);
    for (const char* name : {"one", "two"})
        EXPECT_NE(FirstTexture(Element(name)->FindElement("thumbnail")), placeholder) << name;

    // A grid that is resized rebuilds every tick: 300 rebuilds, one list
    // left. The 256 after a list would bring an 8-bit generation round to
    // it again.
    ConfigManager::SetBoolVariable("useProjectGridView", true);
    QX::FrameBuffer* surface = m_display->GetFrameBuffer(0);
    int width = 0;
    int height = 0;
    surface->GetSize(width, height);
    dropped = MainMenuState::GetDroppedThumbnails();
    const uint64_t generation = MainMenuState::GetGenerationID();
    for (int i = 0; i < 300; ++i)
    {
        // The width switches between 10 and 20 pixels more than at the start. No two ticks see the
        // same width, and each one rebuilds the grid.
        surface->Resize(width + 10 * (i % 2 + 1), height);
        Tick();
    }
    EXPECT_EQ(MainMenuState::GetGenerationID(), generation + 300);
    FinishThumbnails();
    // Of the 300 lists 299 are out of date, with two pictures each, which makes 598 dropped.
    EXPECT_EQ(MainMenuState::GetDroppedThumbnails(), dropped + 2 * 299);
    for (const char* name : {"one", "two"})
        EXPECT_NE(FirstTexture(Element(name)->FindElement("thumbnail")), placeholder) << name;
    surface->Resize(width, height);

    // Leaving the menu drops what is still on its way.
    Rebuild();
    dropped = MainMenuState::GetDroppedThumbnails();
    // The menu leaves the stack while two pictures are still being decoded. Their completions must
    // notice this and not touch items that belonged to it.
    m_menus->PopState();
    FinishThumbnails();
    EXPECT_EQ(MainMenuState::GetDroppedThumbnails(), dropped + 2);
}

TEST_F(MainMenu, APressOpensTheProjectOverTheMainMenuAndAnOpenOneIsLeftThroughThePrompt)
{
    const std::string first = VisFixture::EightBit("First");
    const std::string second = VisFixture::EightBit("Second");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    WriteLibrary("entries = [entry('First', P[0]), entry('Second', P[1])]\n", {first, second});
    // Sums up the stored render settings in one line: how many there are, whether any belong to
    // the MultipurposeShader, and a hash over the sorted keys and values. Two equal lines mean
    // that nothing was changed.
    const std::string renders = R"(
import hashlib
found = sorted((k, v) for k, v in db if k.startswith(key('renders')))
shader = any(k.startswith(key('renders::MultipurposeShader::')) for k, v in found)
problems.append('%d %s %s' % (len(found), shader, hashlib.sha256(repr(found).encode()).hexdigest()))
)";
    // LevelDB lets one opener at a time use a store, so the project is closed again before
    // returning. For the same reason each call below comes while the engine does not have that
    // file open.
    const auto storeOf = [&](const std::string& path) {
        ProjectIO::Project project = ProjectIO::OpenProject(path);
        const std::string result = ProjectTest::OnStore(project, renders);
        project.Close();
        return result;
    };
    const std::string firstBefore = storeOf(first);
    const std::string secondBefore = storeOf(second);
    Show();

    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, kRightHand);
    ASSERT_TRUE(hand.Click(kMenuView, "First"));
    Frames(2);
    // The project's two states go on top of the main menu, which stays below them on the stack.
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::MAIN_MENU, IState::PROJECT_VIEWER,
                                         IState::DENSE_VOXEL_ACTION}));
    EXPECT_FALSE(m_display->IsViewVisible(kMenuView));
    ASSERT_NE(m_core->GetCurrentProject(), nullptr);
    EXPECT_EQ(m_core->GetCurrentProject()->GetProjectName(), "First");
    EXPECT_TRUE(m_core->GetCurrentProject()->IsOpen());

    // The main menu again, over the open project.
    const auto showAgain = [this] {
        m_menus->PopToBase();
        m_menus->PushState<MainMenuState>();
        m_menus->SetIsMenuOpen(true, true);
        m_display->SetViewVisible(kMenuView, true);
        Frames(3);
    };
    showAgain();
    // Kept to check after Cancel that the very same project object is still open, and not one
    // opened again from the same file.
    VoxelProject* open = m_core->GetCurrentProject();
    ASSERT_TRUE(hand.Click(kMenuView, "Second"));
    Frames(1);
    EXPECT_EQ(Notice(), "Save visualization settings?");
    ASSERT_TRUE(hand.Click(kPromptView, "Option1Button"));
    Frames(2);
    EXPECT_EQ(m_core->GetCurrentProject(), open);
    EXPECT_NE(Menu(), nullptr);

    ASSERT_TRUE(hand.Click(kMenuView, "Second"));
    Frames(1);
    ASSERT_TRUE(hand.Click(kPromptView, "Option2Button"));
    Frames(2);
    ASSERT_NE(m_core->GetCurrentProject(), nullptr);
    EXPECT_EQ(m_core->GetCurrentProject()->GetProjectName(), "Second");
    EXPECT_EQ(m_menus->GetFrontState()->GetType(), IState::DENSE_VOXEL_ACTION);
    // "Exit" saved nothing of the first project.
    EXPECT_EQ(storeOf(first), firstBefore);

    // "Save & Exit", pressed as the prompt sends it; the notice's second is
    // counted in ticks, not in the frames' real time.
    showAgain();
    ASSERT_TRUE(hand.Click(kMenuView, "First"));
    Frames(1);
    ASSERT_EQ(Notice(), "Save visualization settings?");
    QX::BasicEvents::GUIAction option;
    option.m_action = "promptOption3";
    // The prompt listens on mask 128, not on the menu's 1, so the front menu does not receive this
    // option.
    m_core->GetEventManager()->Dispatch(option, 128);
    TaskManager::GetInstance()->Update();
    EXPECT_EQ(Notice(), "Settings saved");
    ASSERT_NE(m_core->GetCurrentProject(), nullptr);
    EXPECT_EQ(m_core->GetCurrentProject()->GetProjectName(), "First");
    // The notice goes after its second.
    for (int i = 0; i < 30; ++i)
        m_menus->OnTick(0.05f, nullptr);
    EXPECT_FALSE(m_display->IsViewVisible(kPromptView));
    const std::string secondAfter = storeOf(second);
    // The line has to differ from the one before, and " True " in it means that shader settings
    // were among what was saved.
    EXPECT_NE(secondAfter, secondBefore);
    EXPECT_NE(secondAfter.find(" True "), std::string::npos) << secondAfter;
}

TEST_F(MainMenu, TwoSlotsFillInTurnExchangeOnRequestAndOpenBoundAndAttached)
{
    const std::string three = VisFixture::SixteenBitThreeChannels("A");
    const std::string one = VisFixture::EightBit("B");
    ASSERT_FALSE(three.empty());
    ASSERT_FALSE(one.empty());
    // A has three channels and B has one, which the log check at the end depends on. C uses the
    // same file as B but has its own picture, so the slots' icons can be told apart.
    WriteLibrary(R"(
entries = [entry('A', P[0], thumbnail=b64(png(4, 4, 1))), entry('B', P[1], thumbnail=b64(png(4, 4, 2))),
           entry('C', P[1], thumbnail=b64(png(4, 4, 3)))]
)",
                 {three, one});
    Show();
    FinishThumbnails();
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, kRightHand);
    ASSERT_TRUE(hand.Click(kMenuView, "ButtonSelectMultiple"));
    Frames(1);
    // The textures are fetched just below to be compared with the icons, so no picture may still
    // be on its way.
    FinishThumbnails();
    ASSERT_TRUE(Menu()->IsTwoVolumeMode());
    EXPECT_TRUE(dynamic_cast<GUICheckBox*>(Element("TwoVolumeSelectionCheckbox"))->IsChecked());
    EXPECT_EQ(Text(Element("TwoVolumeLabel")), "Open one project");
    for (const char* name : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"})
        EXPECT_TRUE(Element(name)->m_visible) << name;

    const auto thumbnailOf = [this](const std::string& name) {
        return FirstTexture(Element(name)->FindElement("thumbnail"));
    };
    const std::shared_ptr<QX::Texture> a = thumbnailOf("A");
    const std::shared_ptr<QX::Texture> b = thumbnailOf("B");
    const std::shared_ptr<QX::Texture> c = thumbnailOf("C");
    // If two pictures were the same object, the icon checks could not tell which project a slot
    // shows.
    ASSERT_NE(a, b);
    ASSERT_NE(b, c);
    // A press fills the slot whose turn it is and passes the turn on: A goes to the first, B to
    // the second, then C replaces A in the first. Each row gives the whole state after its step
    // and builds on the row above.
    const struct
    {
        const char* step; // a project's name, or the action
        std::map<std::string, std::string> marks;
        std::string first;
        std::string second;
        bool selectingFirst;
        std::shared_ptr<QX::Texture> firstIcon;
        std::shared_ptr<QX::Texture> secondIcon;
    } steps[] = {
        {"A", {{"A", "1"}}, "A", "", false, a, nullptr},
        {"B", {{"A", "1"}, {"B", "2"}}, "A", "B", true, a, b},
        {"C", {{"C", "1"}, {"B", "2"}}, "C", "B", false, c, b},
        {"A", {{"C", "1"}, {"A", "2"}}, "C", "A", true, c, a},
        {"first_project", {{"C", "1"}, {"A", "2"}}, "C", "A", true, c, a},
        // The second slot's project pressed while the first is filled: the
        // two change places, their icons too.
        {"A", {{"A", "1"}, {"C", "2"}}, "A", "C", false, a, c},
        {"second_project", {{"A", "1"}, {"C", "2"}}, "A", "C", false, a, c},
        // The project already in the slot being filled stays there.
        {"C", {{"A", "1"}, {"C", "2"}}, "A", "C", true, a, c},
        {"A", {{"A", "1"}, {"C", "2"}}, "A", "C", false, a, c},
        {"B", {{"A", "1"}, {"B", "2"}}, "A", "B", true, a, b},
    };
    const glm::vec4 accent = Stored(Variable("Accent"));
    for (const auto& s : steps)
    {
        const std::string step = s.step;
        if (step == "first_project" || step == "second_project")
            ASSERT_TRUE(hand.Click(kMenuView, step == "first_project" ? "FirstProjectButton" : "SecondProjectButton"));
        else
            ASSERT_TRUE(hand.Click(kMenuView, step));
        Frames(1);
        EXPECT_EQ(Menu()->GetFirstProject(), s.first) << step;
        EXPECT_EQ(Menu()->GetSecondProject(), s.second) << step;
        EXPECT_EQ(Menu()->IsSelectingFirst(), s.selectingFirst) << step;
        EXPECT_EQ(Menu()->IsSelectingSecond(), !s.selectingFirst) << step;
        for (const char* name : {"A", "B", "C"})
        {
            GUIElement* number = Element(name)->FindElement("Number");
            const auto mark = s.marks.find(name);
            // A project that is missing from the marks must have no number, so one pushed out of
            // its slot has to lose its mark.
            EXPECT_EQ(number->m_visible, mark != s.marks.end()) << step << " " << name;
            if (mark != s.marks.end())
            {
                EXPECT_EQ(Text(number), mark->second) << step << " " << name;
                EXPECT_EQ(Element(name)->FindElement("thumbnailContainer")->GetRenderProxy().GetColor(), accent)
                    << step << " " << name;
            }
        }
        EXPECT_EQ(FirstTexture(Element("FirstProjectIcon")), s.firstIcon) << step;
        // After the first step the second slot is still empty and its icon is left unchecked.
        if (s.secondIcon)
        {
            EXPECT_EQ(FirstTexture(Element("SecondProjectIcon")), s.secondIcon) << step;
        }
    }
    // C held a slot during the steps and lost it to B in the last one, so its frame has to be back
    // in the plain colour.
    EXPECT_EQ(Element("C")->FindElement("thumbnailContainer")->GetRenderProxy().GetColor(),
              Stored(Variable("TransparentGray")));

    // Started after the choices are made, so the menu reloads counted below are those caused by
    // opening the pair.
    OrvTest::LogCapture log;
    ASSERT_TRUE(hand.Click(kMenuView, "ConfirmButton"));
    Frames(2);
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::MAIN_MENU, IState::PROJECT_VIEWER,
                                         IState::DENSE_VOXEL_ACTION}));
    ASSERT_NE(m_core->GetProject(), nullptr);
    ASSERT_NE(m_core->GetAttachedProject(), nullptr);
    // The first slot becomes the bound project and the second the attached one, in the order of
    // the numbers shown on the items.
    EXPECT_EQ(m_core->GetProject()->GetProjectName(), "A");
    EXPECT_EQ(m_core->GetAttachedProject()->GetProjectName(), "B");
    int reloads = 0;
    for (const std::string& piece : log.Pieces())
    {
        if (piece.find("menus are reloaded") == std::string::npos)
            continue;
        ++reloads;
        EXPECT_NE(piece.find("for 3 channels"), std::string::npos) << piece;
    }
    // Two reloads are expected, and both have to speak of 3 channels. That is the count of A, so
    // attaching B with its single channel must not change the menus.
    EXPECT_EQ(reloads, 2) << log.Text();
}

TEST_F(MainMenu, AProjectThatDoesNotOpenLeavesTheMainMenuWithANotice)
{
    const std::string good = VisFixture::EightBit("Good");
    ASSERT_FALSE(good.empty());
    const std::string broken = m_folder + "/broken.orv";
    OrvTest::WriteFile(broken, std::string("orva") + std::string(60, '\0'));
    WriteLibrary("entries = [entry('Good', P[0]), entry('Broken', P[1])]\n", {good, broken});
    Show();
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, kRightHand);
    ASSERT_TRUE(hand.Click(kMenuView, "Broken"));
    Frames(2);
    // The notice may have had its time in the frames' real time already.
    EXPECT_EQ(LastPromptTitle(), "Broken could not be opened");
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::MAIN_MENU}));
    EXPECT_EQ(m_core->GetProject(), nullptr);
    EXPECT_TRUE(m_display->IsViewVisible(kMenuView));
    // Shown for three seconds.
    for (int i = 0; i < 80; ++i)
        m_menus->OnTick(0.05f, nullptr);
    ASSERT_FALSE(m_display->IsViewVisible(kPromptView));
    // Sent as an action and not pressed by hand, so that no frame's real time is taken off the
    // notice's three seconds.
    Act("dense_voxel_action", "Broken");
    EXPECT_EQ(Notice(), "Broken could not be opened");
    // 59 ticks of 0.05 make 2.95 seconds, so the notice is still there. The tick of 0.06 brings it
    // to 3.01 and it goes.
    for (int i = 0; i < 59; ++i)
        m_menus->OnTick(0.05f, nullptr);
    EXPECT_EQ(Notice(), "Broken could not be opened");
    m_menus->OnTick(0.06f, nullptr);
    EXPECT_FALSE(m_display->IsViewVisible(kPromptView));

    // An attached project that does not open is dropped; the bound one stays.
    Act("select_multiple");
    Act("dense_voxel_action", "Good");
    Act("dense_voxel_action", "Broken");
    Act("confirm_selection");
    EXPECT_EQ(Notice(), "Broken could not be opened");
    Frames(2);
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::MAIN_MENU, IState::PROJECT_VIEWER,
                                         IState::DENSE_VOXEL_ACTION}));
    ASSERT_NE(m_core->GetProject(), nullptr);
    EXPECT_EQ(m_core->GetProject()->GetProjectName(), "Good");
    EXPECT_EQ(m_core->GetAttachedProject(), nullptr);
}

TEST_F(MainMenu, TheSwitchesAreSavedAtOnceAndExhibitModeKeepsTheMenusClosed)
{
    const std::string orv = StandIn();
    WriteLibrary("entries = [entry('Only', P[0])]\n", {orv});
    Show();
    // The label names the view that a press would switch to, so a list shows "Grid view" and a
    // grid "List view".
    EXPECT_EQ(Text(Element("ViewLabel")), "Grid view");
    EXPECT_EQ(Text(Element("ProjectsPresentationsLabel")), "Narrations");

    uint64_t generation = MainMenuState::GetGenerationID();
    // The setting is in the file and the label is changed before any tick runs. The list itself
    // follows in the next tick, as the generation shows.
    Act("icon_view");
    EXPECT_EQ(StoredVariable("useProjectGridView"), "True");
    EXPECT_EQ(Text(Element("ViewLabel")), "List view");
    Tick();
    EXPECT_EQ(MainMenuState::GetGenerationID(), generation + 1);
    // The width of 180 points is that of a grid cell, so it shows that the rebuild used the new
    // setting.
    EXPECT_EQ(ConstraintValue(Element("Only"), GUI_CONSTRAINT_WIDTH), 180.0f);
    Act("icon_view");
    EXPECT_EQ(StoredVariable("useProjectGridView"), "False");
    EXPECT_EQ(Text(Element("ViewLabel")), "Grid view");

    // Presentations switch two-project selection off; switching back leaves
    // it off.
    Act("select_multiple");
    ASSERT_TRUE(Menu()->IsTwoVolumeMode());
    Act("projects_presentations_switch");
    EXPECT_EQ(StoredVariable("showPresentationsInMainMenu"), "True");
    EXPECT_FALSE(Menu()->IsTwoVolumeMode());
    EXPECT_FALSE(dynamic_cast<GUICheckBox*>(Element("TwoVolumeSelectionCheckbox"))->IsChecked());
    EXPECT_EQ(Text(Element("TwoVolumeLabel")), "Open two projects");
    EXPECT_EQ(Text(Element("ProjectsPresentationsLabel")), "Projects");
    for (const char* name : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"})
        EXPECT_FALSE(Element(name)->m_visible) << name;
    EXPECT_EQ(Element("ButtonSelectMultiple")->GetRenderProxy().GetColor(), Stored(Variable("InactiveLightGray")));
    Tick();
    EXPECT_TRUE(Names().empty()) << "no presentation yet";
    // While presentations are listed the choice of two projects is inactive, so the action has to
    // leave the mode off. The button's grey colour above says the same to the user.
    Act("select_multiple");
    EXPECT_FALSE(Menu()->IsTwoVolumeMode());
    Act("projects_presentations_switch");
    EXPECT_EQ(StoredVariable("showPresentationsInMainMenu"), "False");
    EXPECT_FALSE(Menu()->IsTwoVolumeMode());
    EXPECT_EQ(Element("ButtonSelectMultiple")->GetRenderProxy().GetColor(), Stored(Variable("Button")));
    EXPECT_EQ(Element("TwoVolumeSelectionCheckbox")->GetRenderProxy().GetColor(), Stored(Variable("White")));
    Tick();
    EXPECT_EQ(Names(), std::vector<std::string>{"Only"});

    // An unknown action is reported with the menu's place.
    {
        OrvTest::LogCapture log;
        Act("no_such_main_menu_action");
        EXPECT_NE(log.Text().find("W: Unknown event: no_such_main_menu_action"), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find("File:sources/menustates/mainmenustate\nline:162\n"), std::string::npos)
            << log.Text();
    }

    // Settings and help open outside exhibit mode only; closing works in both.
    Act("mm_config");
    EXPECT_EQ(m_menus->GetFrontState()->GetType(), IState::CONFIG);
    m_menus->PopState();
    Act("mm_help");
    EXPECT_EQ(m_menus->GetFrontState()->GetType(), IState::HELP);
    m_menus->PopState();
    Frames(1);
    m_core->GetScreenSaver()->SetIsExhibitMode(true);
    Act("mm_config");
    Act("mm_help");
    // Neither action may push a state in exhibit mode, so the main menu is still in front.
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::MAIN_MENU}));
    Act("close_menu");
    EXPECT_FALSE(m_display->IsViewVisible(kMenuView));
    m_core->GetScreenSaver()->SetIsExhibitMode(false);
}

// A lesson package imported as a user does (`orvane presentations import`):
// the Narrations view lists its presentation by name and its folder, and the
// item's texture holds the picture the index caches, as PIL decodes it (the
// raster's rows, the PNG's last row first).
TEST_F(MainMenu, AnImportedPresentationShowsWithItsThumbnailInTheNarrationsView)
{
    // The package holds two presentations made by the helper module. Only Lesson has a preview
    // picture, which is what the texture is compared with.
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys, zipfile
sys.path.insert(0, sys.argv[2])
import presentationlibrary as pl
with zipfile.ZipFile(sys.argv[1] + '/lesson.ovz', 'w') as z:
    z.writestr('Lesson.ovp', pl.presentation(5, 'Lesson', preview=pl.raster(6, 4, 3)))
    z.writestr('Later.ovp', pl.presentation(5, 'Later'))
)",
                                                           {m_folder, ORV_PRESENTATION_SCRIPTS});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // Error output is joined to the normal output, so that a failed import explains itself in the
    // test's message.
    const OrvTest::ProcessResult imported = OrvTest::RunCommand(
        OrvTest::ShellQuote(ORV_HOST_PATH) + " presentations import " + OrvTest::ShellQuote(m_folder + "/lesson.ovz") +
        " 2>&1");
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    PresentationLibrary* presentations = m_core->GetPresentationLibrary();
    // The import ran in a process of its own, so this engine has to read the index again to learn
    // of the new files.
    presentations->ReloadLibrary();
    // Later is moved into a folder, so the root shows that folder in place of it. The list
    // expected below is therefore the folder first, then Lesson.
    presentations->ChangeFileLocation("Later.ovp", "Year 1");
    ConfigManager::SetBoolVariable("showPresentationsInMainMenu", true);
    Show();
    EXPECT_EQ(Text(Element("ProjectsPresentationsLabel")), "Projects");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Year 1", "Lesson"}));
    FinishThumbnails();
    const std::shared_ptr<QX::Texture> texture = FirstTexture(Element("Lesson")->FindElement("thumbnail"));
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->width, 6u);
    ASSERT_EQ(texture->height, 4u);
    // Takes the cached picture from the index, reads its rows from the last to the first and
    // checks them against the raster the lesson was made from. Each pixel then gets an alpha of
    // 255, which gives 6 x 4 x 4 = 96 bytes, printed as hex.
    const OrvTest::ProcessResult expected = OrvTest::RunPython(R"(
import base64, io, json, sys
from PIL import Image
sys.path.insert(0, sys.argv[2])
import presentationlibrary as pl
entry = next(e for e in json.load(open(sys.argv[1]))['Presentations'] if e['FileName'] == 'Lesson.ovp')
picture = Image.open(io.BytesIO(base64.b64decode(entry['Thumbnail']))).convert('RGB')
rows = [picture.crop((0, y, picture.width, y + 1)).tobytes() for y in reversed(range(picture.height))]
assert rows == pl.raster_rows(6, 4, 3)
sys.stdout.write(b''.join(bytes(r[i:i + 3]) + b'\xff' for r in rows for i in range(0, len(r), 3)).hex())
)",
                                                               {QX::FileSystem::GetAbsolutePath(
                                                                    "presentationLibrary.json", QX::Location::ProgramData)
                                                                    .string(),
                                                                ORV_PRESENTATION_SCRIPTS});
    ASSERT_EQ(expected.exitCode, 0) << expected.output;
    EXPECT_EQ(TexturePixels(texture), OrvTest::FromHex(expected.output));
    ConfigManager::SetBoolVariable("showPresentationsInMainMenu", false);
}

// As a user plays a lesson: imported with `orvane presentations import`,
// chosen in the Narrations view, its two scenes replay their records into
// the room one after the other, and the end says so.
TEST_F(MainMenu, AnImportedPresentationPlaysFromTheNarrationsView)
{
    // Each record is a time, a length and one value, with the times half a second apart. Three
    // values end at 1.0 and two at 0.5, which are the durations expected below.
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import struct, sys
sys.path.insert(0, sys.argv[2])
import presentationlibrary as pl
def recording(values):
    out = b''
    for k, v in enumerate(values):
        item = struct.pack('<If', 235, v)  # RoomBrightness
        out += struct.pack('<dI', 0.5 * k, len(item)) + item
    return out
lesson = pl.presentation(5, 'Played', narrations=2, recordings=[recording([11, 12, 13]), recording([17, 18])])
open(sys.argv[1] + '/Played.ovp', 'wb').write(lesson)
)",
                                                           {m_folder, ORV_PRESENTATION_SCRIPTS});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const OrvTest::ProcessResult imported = OrvTest::RunCommand(
        OrvTest::ShellQuote(ORV_HOST_PATH) + " presentations import " + OrvTest::ShellQuote(m_folder + "/Played.ovp") +
        " 2>&1");
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    m_core->GetPresentationLibrary()->ReloadLibrary();
    ConfigManager::SetBoolVariable("showPresentationsInMainMenu", true);
    Show();
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, kRightHand);
    ASSERT_TRUE(hand.Click(kMenuView, "Played"));
    Frames(1);
    PresentationManager* presentations = m_core->GetPresentationManager();
    NarrationPlayer* player = m_core->GetNarrationPlayer();
    // State 1 lasts while the presentation plays and turns to 0 at its end. The loop below depends
    // on this.
    ASSERT_EQ(presentations->GetState(), 1);
    EXPECT_EQ(presentations->GetCurrentPresentationNarrationDurations(), (std::vector<float>{1.0f, 0.5f}));
    // The viewer podium's seek bar: a span per scene, as long as its
    // narration, in order.
    const std::vector<SeekSegment>& spans = m_core->GetMenuStateMachine()->GetSeekSegments();
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_FLOAT_EQ(spans[0].start, 0.0f);
    EXPECT_LE(spans[0].end, spans[1].start);
    EXPECT_NEAR(spans[1].end, 1.0f, 0.01f);
    // The first scene lasts 1.0 and the second 0.5 seconds, so its span has to be about twice as
    // long. The tolerances leave room for small gaps between the spans.
    EXPECT_NEAR((spans[0].end - spans[0].start) / (spans[1].end - spans[1].start), 2.0f, 0.1f);
    std::vector<std::string> scenes;
    std::vector<float> brightness;
    // Played in real time: until it ends, however fast the frames come.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (presentations->GetState() == 1 && std::chrono::steady_clock::now() < bound)
    {
        // A scene's name is added when it differs from the last one, so the many frames of a scene
        // leave one entry and the order of the scenes remains.
        if (player->GetState() == NarrationPlayer::Playing &&
            (scenes.empty() || scenes.back() != player->GetPlayingNarrationName()))
            scenes.push_back(player->GetPlayingNarrationName());
        const float b = m_core->GetWorldState()->GetGlobalRecord()->RoomBrightness;
        // Repeated values are skipped in the same way, as the brightness stays the same over many
        // frames.
        if (brightness.empty() || brightness.back() != b)
            brightness.push_back(b);
        Frames(1);
    }
    // Tells a presentation that ended by itself from one that the time limit cut off.
    EXPECT_EQ(presentations->GetState(), 0);
    EXPECT_EQ(scenes, (std::vector<std::string>{"Scene 0", "Scene 1"}));
    // Every recorded value reached the room, in order (a scene starts from
    // the default state).
    std::vector<float> recorded;
    // The recorded values run from 11 to 18, so the limit of 10 separates them from the brightness
    // the room has between the scenes.
    for (float b : brightness)
        if (b > 10.0f)
            recorded.push_back(b);
    EXPECT_EQ(recorded, (std::vector<float>{11.0f, 12.0f, 13.0f, 17.0f, 18.0f}));
    ConfigManager::SetBoolVariable("showPresentationsInMainMenu", false);
}

TEST_F(MainMenu, FoldersAreWalkedDownAndBackAndEveryEntryStartsAtTheRoot)
{
    const std::string orv = StandIn();
    WriteLibrary(R"(
folders = ['Scans', 'Scans\\Sub', 'Other']
synced = ['Shared']
entries = [entry('top', P[0]), entry('scan', P[0], folder='Scans'), entry('deep', P[0], folder='Scans\\Sub')]
)",
                 {orv});
    Show();
    // The synced folder is sorted in among the others by name and differs from them in its picture
    // alone. What lies inside Scans does not appear here.
    const std::vector<std::string> root = {"Other", "Scans", "Shared", "top"};
    EXPECT_EQ(Names(), root);
    EXPECT_EQ(FirstTexture(Element("Shared")->FindElement("thumbnail")),
              QX::TextureManager::GetInstance()->GetTexture("folderClosedSynced.pvr", true));
    EXPECT_EQ(dynamic_cast<GUIButton*>(Element("Shared"))->GetAction(), "folder_action");

    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, kRightHand);
    ASSERT_TRUE(hand.Click(kMenuView, "Scans"));
    Frames(1);
    EXPECT_EQ(Menu()->GetCurrentFolder(), "Scans");
    // Each step starts where the one before ended. A folder's name is added to the current path
    // with a backslash, and going back takes one name off. At the root going back stays at the
    // root but still builds the list again.
    const struct
    {
        const char* action;
        const char* argument;
        std::string folder;
        std::vector<std::string> names;
    } steps[] = {
        {"folder_action", "Sub", "Scans\\Sub", {"deep"}},
        {"previous_dir", "", "Scans", {"Sub", "scan"}},
        {"previous_dir", "", "", root},
        {"previous_dir", "", "", root},
    };
    for (const auto& s : steps)
    {
        const uint64_t generation = MainMenuState::GetGenerationID();
        Act(s.action, s.argument);
        Tick();
        EXPECT_EQ(MainMenuState::GetGenerationID(), generation + 1) << s.action;
        EXPECT_EQ(Menu()->GetCurrentFolder(), s.folder) << s.action;
        EXPECT_EQ(Names(), s.names) << s.folder;
        // There is nothing above the root, so the button that leads back is shown inside folders
        // alone.
        EXPECT_EQ(Element("BackButton")->m_visible, !s.folder.empty()) << s.folder;
        EXPECT_EQ(Text(Element("CurrentDirLabel")), s.folder);
    }

    // Entering again starts at the root in ascending order.
    Act("folder_action", "Scans");
    Act("sort_name");
    Tick();
    m_menus->PopState();
    m_menus->PushState<MainMenuState>();
    Frames(2);
    EXPECT_EQ(Menu()->GetCurrentFolder(), "");
    EXPECT_EQ(Menu()->GetSortDescending(), 0);
    EXPECT_EQ(Names(), root);
}

namespace
{
// A file dialog that wanders off to another folder before it answers.
class WanderingDialog : public Platform::IFileDialogProvider
{
public:
    WanderingDialog(std::string folder, std::string answer) : m_folder(std::move(folder)), m_answer(std::move(answer))
    {
    }
    // Notes what it was asked, changes the working directory of the whole process and then
    // answers. The directory changes before a cancelled answer too, so the caller has to restore
    // it in both cases.
    bool Show(const Platform::FileDialogRequest& request, std::string& path) override
    {
        ++shown;
        title = request.title;
        filters = request.filters;
        EXPECT_EQ(chdir(m_folder.c_str()), 0);
        // An empty answer plays the user who cancels: false is returned and the path is left as it
        // was.
        if (m_answer.empty())
            return false;
        path = m_answer;
        return true;
    }
    int shown = 0;
    std::string title;
    std::vector<std::pair<std::string, std::string>> filters;

private:
    std::string m_folder;
    std::string m_answer;
};
} // namespace

TEST_F(MainMenu, AMovedProjectIsPointedToItsNewPlaceAndTheWorkingDirectoryComesBack)
{
    const std::string orv = StandIn();
    // No file is ever written at this path. The project is therefore in the library but not in the
    // list, like one whose file was moved away.
    const std::string old = m_folder + "/old/moved.orv";
    WriteLibrary("entries = [entry('Moved', P[0]), entry('Stays', P[1])]\n", {old, orv});
    Show();
    EXPECT_EQ(Names(), std::vector<std::string>{"Stays"});
    const std::string library = m_core->GetVolumeLibrary()->GetFilePath();
    // Reads the path from the library file itself, which shows that the change was saved and not
    // merely made in memory.
    const auto pathInFile = [&](const char* name) {
        const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import json, sys
print(json.load(open(sys.argv[1], encoding='utf-8'))['Projects'][sys.argv[2]]['path'])
)",
                                                              {library, name});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return run.output.substr(0, run.output.find('\n'));
    };
    const std::string elsewhere = OrvTest::MakeScratchDir("dialogfolder");
    const stdfs::path working = stdfs::current_path();

    // Cancelled, and a name the library lacks: nothing changes.
    auto cancelled = std::make_shared<WanderingDialog>(elsewhere, "");
    Platform::SetFileDialogProvider(cancelled);
    // The whole file is kept, so a cancelled dialog that wrote the library again with any
    // difference at all would be noticed.
    const std::string before = OrvTest::ReadFile(library);
    Act("bad_dense_voxel_path", "NoSuchProject");
    // For a name the library does not have the user must not be asked, as there is no entry a new
    // path could go to.
    EXPECT_EQ(cancelled->shown, 0);
    Act("bad_dense_voxel_path", "Moved");
    EXPECT_EQ(cancelled->shown, 1);
    EXPECT_EQ(cancelled->title, "Open dialog");
    EXPECT_EQ(stdfs::current_path(), working);
    EXPECT_EQ(OrvTest::ReadFile(library), before);

    auto chosen = std::make_shared<WanderingDialog>(elsewhere, orv);
    Platform::SetFileDialogProvider(chosen);
    Act("bad_dense_voxel_path", "Moved");
    EXPECT_EQ(chosen->shown, 1);
    // The filter the dialog starts with lets the user pick the moved file and
    // the other kinds of project file, and nothing else that ends in .json,
    // matched as a file chooser matches names (python's fnmatch).
    ASSERT_FALSE(chosen->filters.empty());
    // The starting filter is a list of patterns split at semicolons. It must name zarr.json itself
    // and not every file ending in .json, or library.json would be offered as a project.
    const OrvTest::ProcessResult offered = OrvTest::RunPython(R"(
import fnmatch, sys
patterns = [p for p in sys.argv[1].split(';') if p]
for name in sys.argv[2:]:
    print(name, any(fnmatch.fnmatchcase(name, p) for p in patterns))
)",
                                                              {chosen->filters[0].second,
                                                               stdfs::path(orv).filename().string(), "scan.ims",
                                                               ".zattrs", "zarr.json", "library.json"});
    EXPECT_EQ(offered.exitCode, 0) << offered.output;
    EXPECT_EQ(offered.output,
              stdfs::path(orv).filename().string() + " True\nscan.ims True\n.zattrs True\nzarr.json True\n"
                                                     "library.json False\n");
    EXPECT_EQ(stdfs::current_path(), working);
    EXPECT_EQ(pathInFile("Moved"), orv);
    EXPECT_EQ(pathInFile("Stays"), orv);
    // The new path only asks for a rebuild, so Moved appears in the list after the tick that
    // follows.
    EXPECT_TRUE(Menu()->IsRefreshRequested());
    Tick();
    EXPECT_EQ(Names(), std::vector<std::string>({"Moved", "Stays"}));
    // The provider is shared by the whole process, so the dialog is taken out again at the end.
    Platform::SetFileDialogProvider(nullptr);
}

TEST_F(MainMenu, SaveAndExitWhoseWriteFailsSaysSoAndLeavesNothing)
{
    const std::string orv = VisFixture::EightBit("Saving");
    ASSERT_FALSE(orv.empty());
    WriteLibrary("entries = [entry('Saving', P[0]), entry('Other', P[1])]\n", {orv, StandIn()});
    Show();
    Act("dense_voxel_action", "Saving");
    VoxelProject* project = m_core->GetCurrentProject();
    ASSERT_NE(project, nullptr);
    // The project stays open while a new main menu is put on the base, so choosing another project
    // brings up the prompt.
    m_menus->PopToBase();
    m_menus->PushState<MainMenuState>();
    Frames(2);
    // A store that refuses writes.
    ProjectIO::Project file = project->GetProjectFile();
    ProjectIO::DBAccessor db = file.GetDBAccessor();
    db.Close();
    Act("dense_voxel_action", "Other");
    ASSERT_EQ(Notice(), "Save visualization settings?");
    QX::BasicEvents::GUIAction option;
    option.m_action = "promptOption3";
    m_core->GetEventManager()->Dispatch(option, 128);
    // The notice is looked at after this update, just as in the test where saving succeeds.
    TaskManager::GetInstance()->Update();
    EXPECT_EQ(Notice(), "Settings could not be saved");
    // A failed save stops the change of project: the same object stays open, the other one is not
    // opened, and the user can choose again from the main menu.
    EXPECT_EQ(m_core->GetCurrentProject(), project);
    EXPECT_EQ(m_menus->GetFrontState()->GetType(), IState::MAIN_MENU);
    // The store is opened again so that the project can be closed as usual afterwards. It exists
    // by now, and LevelDB refuses to open an existing store when error_if_exists is set.
    leveldb::Options options = db.GetOptions();
    options.error_if_exists = false;
    ASSERT_TRUE(db.Open(options));
}
