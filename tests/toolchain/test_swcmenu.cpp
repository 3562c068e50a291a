// The skeleton tool's menu and the proofreading tool in a running engine with
// the scripted headset (Xvfb) on converted projects holding a skeleton
// imported by `orvane annotations ... import skeletons`: the menu clicked
// with the left hand's laser on the right hand's panel, its settings read
// back from config.xml by python's xml.etree, node types read back from the
// store by plyvel; the proofreading walk with its file read by python's json.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/ovapplication.h"
#include "foundation/swcmanager/swcmanager.h"
#include "handsession.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/proofreadtool/proofreadtoollogic.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/components/swctool/swctoolmenuhandler.h"
#include "virtualdisplay/virtualdisplay.h"

// The project's skeleton manager, to put one in proofreading mode in its
// place.
struct SWCProjectAccess : BaseProject
{
    static std::shared_ptr<SWCManager>& Manager(BaseProject* project)
    {
        return project->*(&SWCProjectAccess::swcManager);
    }
};

namespace
{
using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;
using QX::VR::BUTTON_TOUCHPAD;
using QX::VR::BUTTON_TRIGGER;

constexpr int kRightMenuView = 4;
const std::string kStoreScript = std::string(ORV_ANNOTATION_SCRIPTS) + "/annotationstore.py";

// A Y (root 1, branch point 3, leaves 5 and 7) and a chain of four, in the
// skeleton's frame (centre origin, physical units).
const char kSkeleton[] = "1 1 0 -10 0 1 -1\n"
                         "2 3 0 -5 0 1 1\n"
                         "3 3 0 0 0 1 2\n"
                         "4 3 5 5 0 1 3\n"
                         "5 3 10 10 0 1 4\n"
                         "6 3 -5 5 0 1 3\n"
                         "7 3 -10 10 0 1 6\n"
                         "11 3 -10 -10 10 1 -1\n"
                         "12 3 -5 -10 10 1 11\n"
                         "13 3 0 -10 10 1 12\n"
                         "14 3 5 -10 10 1 13\n";

QX::BasicEvents::GUIAction Action(const std::string& name, const std::string& argument = "", bool checked = false,
                                  float value = 0.0f)
{
    QX::BasicEvents::GUIAction action;
    action.m_action = name;
    action.m_argument = argument;
    action.m_isChecked = checked;
    action.m_value = value;
    action.m_isOngoing = false;
    return action;
}

std::string Text(GUIElement* element)
{
    const GUILabel* label = dynamic_cast<GUILabel*>(element);
    return label ? label->m_text : std::string("<none>");
}

bool Checked(GUIElement* element)
{
    const GUICheckBox* box = dynamic_cast<GUICheckBox*>(element);
    return box && box->IsChecked();
}

glm::vec3 RuntimeFromTracked(const glm::vec3& tracked)
{
    return glm::vec3(tracked.x, tracked.z, -tracked.y);
}

// The per-hand settings as config.xml holds them, read by python.
std::string ConfigValues(const std::vector<std::string>& names)
{
    const std::string config = QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
    std::vector<std::string> args = {config};
    args.insert(args.end(), names.begin(), names.end());
    const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
v = {e.get('name'): e.get('value') for e in root.iter() if e.get('name')}
print(' '.join(str(v.get(n)) for n in sys.argv[2:]))
)",
                                                          args);
    return run.output;
}

class SWCMenuSession : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        m_types = ConfigManager::GetStringVariable("swcTypes");
        UseTool("SWCTool");
    }
    void TearDown() override
    {
        for (const char* name : {"swcCutR", "swcCutL", "lockRadiusR", "lockRadiusL"})
            ConfigManager::SetBoolVariable(name, false);
        ConfigManager::SetIntVariable("assistedTracingCh.R", 0);
        ConfigManager::SetIntVariable("assistedTracingCh.L", 0);
        ConfigManager::SetFloatVariable("patchSizeR", 32.0f);
        ConfigManager::SetStringVariable("swcTypes", m_types);
        HandTest::HandSession::TearDown();
    }
    void UseTool(const char* name)
    {
        m_menus->SetTool(true, name);
        m_menus->SetIsMenuOpen(true, true);
        m_display->SetViewVisible(kRightMenuView, true);
        Steps(2);
        ASSERT_EQ(ActiveTool()->GetName(), name);
        m_handler = ActiveTool()->GetComponent<SWCToolMenuHandler>();
        m_logic = ActiveTool()->GetComponent<SWCToolLogic>();
        m_controller = std::dynamic_pointer_cast<ScriptedController>(m_vr->GetHand(HAND_RIGHT));
        m_tipSource = m_logic;
    }
    // A converted project of that many channels with the skeleton imported.
    void Open(int channels)
    {
        m_folder = OrvTest::MakeScratchDir("swcmenu");
        const std::string name = std::filesystem::path(m_folder).filename().string();
        const std::string input = m_folder + "/" + name + ".tif";
        const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
c = int(sys.argv[2])
v = np.full((32, 32, 32), 30, np.uint8)
if c == 1:
    tifffile.imwrite(sys.argv[1], v)
else:
    tifffile.imwrite(sys.argv[1], np.stack([v] * c, axis=1), imagej=True, metadata={'axes': 'ZCYX'})
)",
                                                               {input, std::to_string(channels)});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::string orv = m_folder + "/out/" + name + ".orv";
        m_orv = orv;
        const std::string host = OrvTest::ShellQuote(ORV_HOST_PATH);
        const OrvTest::ProcessResult converted = OrvTest::RunCommand(
            host + " convert " + OrvTest::ShellQuote(input) + " -o " + OrvTest::ShellQuote(orv) + " 2>&1");
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
        const std::string swc = m_folder + "/cells.swc";
        std::ofstream(swc) << kSkeleton;
        const OrvTest::ProcessResult imported = OrvTest::RunCommand(host + " annotations " + OrvTest::ShellQuote(orv) +
                                                                    " import skeletons " + OrvTest::ShellQuote(swc) +
                                                                    " 2>&1");
        ASSERT_EQ(imported.exitCode, 0) << imported.output;
        ASSERT_NO_FATAL_FAILURE(OpenInRuntimeRoom(orv, 2));
        m_project = m_core->GetCurrentProject();
        ASSERT_NE(m_project, nullptr);
        m_swc = m_project->GetSWCManager();
        ITransformation* transformation = m_project->GetTransformation();
        transformation->SetScale(0.005f);
        transformation->SetRotation(glm::mat4(1.0f));
        transformation->SetPosition(glm::vec3(0.2f, 0.3f, 1.2f));
        Steps(1);
    }
    GUIElement* El(const std::string& name) const
    {
        GUIElement* root = m_handler ? m_handler->GetMenuRoot() : nullptr;
        return root ? root->FindElement(name) : nullptr;
    }
    GUIRadioButton* Radio(const char* name) const { return dynamic_cast<GUIRadioButton*>(El(name)); }
    std::vector<std::string> Items(const char* name) const
    {
        std::vector<std::string> items;
        if (GUIRadioButton* radio = Radio(name))
            for (int i = 0; i < radio->GetCount(); ++i)
                items.push_back(Text(radio->GetItemLabel(i)));
        return items;
    }
    MenuTest::ControllerPointer LeftHand()
    {
        return MenuTest::ControllerPointer(m_driver.get(), m_vr, HAND_LEFT, glm::vec3(-0.2f, 1.2f, -0.2f));
    }
    void Click(const std::string& name)
    {
        MenuTest::ControllerPointer hand = LeftHand();
        ASSERT_TRUE(hand.Click(kRightMenuView, name)) << name;
        Steps(1);
    }
    // An item's check box is given a name the laser can aim at.
    void ClickItem(const char* radio, int index)
    {
        ASSERT_NE(Radio(radio), nullptr) << radio;
        GUICheckBox* box = Radio(radio)->GetItemCheckBox(index);
        ASSERT_NE(box, nullptr) << radio << " " << index;
        const std::string name = std::string(radio) + "_item_" + std::to_string(index);
        box->SetName(name);
        Click(name);
    }
    void Answer(const char* option)
    {
        m_core->GetEventManager()->Dispatch(Action(option), 128);
        TaskManager::GetInstance()->Update();
        Steps(2);
    }
    std::string PromptTitle() const
    {
        GUIElement* root = m_menus->GetPromptRoot();
        return root && m_display->IsViewVisible(7) ? Text(root->FindElement("promptTitle")) : std::string();
    }
    // The right hand held so that the controller tip lies at a project point
    // (the tip's offset from the hand measured once).
    void TipAt(const glm::vec3& project)
    {
        const glm::quat facing = HandTest::FacingBack();
        if (!m_tipMeasured)
        {
            Pose(HAND_RIGHT, m_hand, facing);
            Step(0.0305f);
            m_tipOffset = m_tipSource->GetControllerTip(m_controller) -
                          m_controller->GetPosition();
            m_tipMeasured = true;
        }
        const glm::vec3 world(m_project->GetTransformation()->GetCorrectedTransform() * glm::vec4(project, 1.0f));
        Pose(HAND_RIGHT, RuntimeFromTracked(world - m_tipOffset), facing);
        Step(0.0305f);
    }
    // A skeleton point's place in the project.
    glm::vec3 Placed(const glm::vec3& skeleton) const
    {
        return glm::vec3(m_swc->GetTransform() * glm::vec4(skeleton, 1.0f));
    }
    std::string StorePath() const
    {
        const auto ovk = m_project->GetProjectFile().GetPathToOvkFile();
        return ovk.parent_path().string() + "/" + ovk.stem().string() + ".ovm";
    }

    std::string m_types;
    std::string m_folder;
    std::string m_orv;
    VoxelProject* m_project = nullptr;
    SWCManager* m_swc = nullptr;
    SWCToolMenuHandler* m_handler = nullptr;
    SWCToolLogic* m_logic = nullptr;
    std::shared_ptr<ScriptedController> m_controller;
    ToolComponent* m_tipSource = nullptr;
    bool m_tipMeasured = false;
    glm::vec3 m_tipOffset = glm::vec3(0.0f);
};

TEST(SWCMenuTypes, TheTypeListSkipsEntriesWithoutAnId)
{
    const struct
    {
        const char* types;
        const char* parsed; // id:name, space separated
        bool logged;
    } cases[] = {
        {"0:Undefined;1:Soma", "0:Undefined 1:Soma", false},
        {"3:Basal:extra;7:Custom", "3:Basal 7:Custom", false},
        {"x:soma;2:Axon", "2:Axon", true},
        {"Soma;4:Apical", "4:Apical", true},
        {"", "", true},
        {" 5:Fork;99999999999:big;6:End", "6:End", true},
    };
    for (const auto& c : cases)
    {
        OrvTest::LogCapture log;
        std::string parsed;
        for (const SWCToolMenuHandler::NodeType& t : SWCToolMenuHandler::ParseTypes(c.types))
            parsed += (parsed.empty() ? "" : " ") + std::to_string(t.id) + ":" + t.name;
        EXPECT_EQ(parsed, c.parsed) << c.types;
        EXPECT_EQ(log.Text().find("swcTypes") != std::string::npos, c.logged) << c.types << ": " << log.Text();
    }
}

TEST_F(SWCMenuSession, SettingsPerHandChannelsTabsAndTypes)
{
    ASSERT_NE(m_handler, nullptr);
    ASSERT_NE(m_handler->GetMenuRoot(), nullptr);
    // Without a project: only "None"; the radius slider springs back to 1.
    EXPECT_EQ(Items("swc_channel_radio_button"), (std::vector<std::string>{"None"}));
    Click("assistedTab");
    ASSERT_EQ(m_handler->GetCurrentTab(), 1);
    EXPECT_EQ(Text(El("AssistedLabel")), "<b>Assisted</b>");
    EXPECT_EQ(Text(El("ManualLabel")), "Manual");
    EXPECT_FALSE(El("manualTabContent")->m_visible);
    MenuTest::ControllerPointer hand = LeftHand();
    ASSERT_TRUE(hand.Drag(kRightMenuView, "knn_slider", glm::vec2(-0.9f, 0.0f), glm::vec2(0.5f, 0.0f)));
    Steps(1);
    EXPECT_EQ(dynamic_cast<GUISlider*>(El("knn_slider"))->GetValue(), 1.0f);
    Click("manualTab");
    ASSERT_EQ(m_handler->GetCurrentTab(), 0);

    // A two-channel project: the menus are reloaded; both hands' channels go
    // back to none.
    ConfigManager::SetIntVariable("assistedTracingCh.L", 4);
    ConfigManager::SetIntVariable("assistedTracingCh.R", 3);
    Open(2);
    m_menus->ReloadProjectDependentMenus(m_project->GetChannelCount());
    Steps(2);
    UseTool("SWCTool");
    EXPECT_EQ(ConfigValues({"assistedTracingCh.R", "assistedTracingCh.L"}), "0 0\n");
    EXPECT_EQ(Items("swc_channel_radio_button"), (std::vector<std::string>{"None", "Ch. 1", "Ch. 2"}));

    // The primary hand's channel, patch size and cut.
    ClickItem("swc_channel_radio_button", 2);
    EXPECT_EQ(ConfigValues({"assistedTracingCh.R", "assistedTracingCh.L"}), "2 0\n");
    ASSERT_TRUE(LeftHand().Drag(kRightMenuView, "patch_size_slider", glm::vec2(-0.9f, 0.0f), glm::vec2(0.1f, 0.0f)));
    Steps(1);
    const float patch = dynamic_cast<GUISlider*>(El("patch_size_slider"))->GetValue();
    EXPECT_GT(patch, 0.05f);
    EXPECT_LT(patch, 0.45f);
    EXPECT_EQ(ConfigManager::GetFloatVariable("patchSizeR"), patch);
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", patch);
    EXPECT_EQ(Text(El("patch_size_value")), text);
    EXPECT_NEAR(std::stof(ConfigValues({"patchSizeR"})), patch, 1e-5f);
    Click("trace_cut_checkbox");
    Click("swctool_lockRadius");
    EXPECT_EQ(ConfigValues({"swcCutR", "lockRadiusR", "swcCutL", "lockRadiusL"}), "True True False False\n");

    // The secondary hand's menu sets the L names.
    m_menus->SetTool(false, "SWCTool");
    Steps(2);
    SWCToolMenuHandler* left = ActiveTool(false)->GetComponent<SWCToolMenuHandler>();
    ASSERT_NE(left, nullptr);
    ASSERT_NE(left, m_handler);
    left->OnEvent(Action("swctool_snapping", "1"));
    EXPECT_EQ(ConfigValues({"assistedTracingCh.R", "assistedTracingCh.L"}), "2 1\n");

    // Arguments the menu never sends change nothing.
    for (const auto& bad : {Action("swctool_snapping", "x"), Action("swctool_snapping", ""),
                            Action("select_swc_color", "99"), Action("select_swc_color", "-1"),
                            Action("select_swc_color", "x")})
    {
        OrvTest::LogCapture log;
        const int type = m_logic->GetNodeType();
        m_handler->OnEvent(bad);
        EXPECT_EQ(m_logic->GetNodeType(), type) << bad.m_argument;
        EXPECT_NE(log.Text().find(bad.m_action), std::string::npos) << log.Text();
    }
    EXPECT_EQ(ConfigValues({"assistedTracingCh.R"}), "2\n");

    // Two entries with one id: the later one is shown selected.
    ConfigManager::SetStringVariable("swcTypes", "0:Undefined;3:Basal;5:Fork;3:Again");
    UseTool("SWCTool");
    EXPECT_EQ(Items("swc_color_radio_button"), (std::vector<std::string>{"Undefined", "Basal", "Fork", "Again"}));
    ClickItem("swc_color_radio_button", 2);
    EXPECT_EQ(m_logic->GetNodeType(), 5);
    ClickItem("swc_color_radio_button", 1);
    EXPECT_EQ(m_logic->GetNodeType(), 3);
    m_handler->CreateMenu();
    EXPECT_EQ(Radio("swc_color_radio_button")->GetSelectedIndex(), 3);

    // On the assisted tab a manual action is ignored; the radius shows whole.
    m_swc->SetHelperGraphRadius(2.7f);
    UseTool("SWCTool");
    Click("assistedTab");
    ASSERT_EQ(m_handler->GetCurrentTab(), 1);
    EXPECT_EQ(Text(El("knn_value")), "2");
    EXPECT_EQ(dynamic_cast<GUISlider*>(El("knn_slider"))->GetValue(), 2.0f);
    m_handler->OnEvent(Action("swctool_cut", "", false));
    EXPECT_EQ(ConfigValues({"swcCutR"}), "True\n");

    // A reload, with the secondary hand's menu too.
    m_menus->ReloadProjectDependentMenus(m_project->GetChannelCount());
    Steps(2);
    EXPECT_EQ(ConfigValues({"assistedTracingCh.R", "assistedTracingCh.L"}), "0 0\n");

    const std::string folder = std::string(ORV_RESOURCES_SOURCE) + "/Menus";
    MenuTest::ExpectMenuFile(folder, "SWCToolMenu.xml",
                             {"trace_cut_checkbox", "edit_node_type_checkbox", "linker_type_checkbox",
                              "show_counting_points_checkbox", "sholl_analysis_checkbox", "swctool_lockRadius",
                              "swc_channel_radio_button", "patch_size_slider", "patch_size_value",
                              "swc_types_scrollwindow", "swc_color_radio_button", "ManualLabel", "AssistedLabel",
                              "manualTab", "assistedTab", "manualTabContent", "assistedTabContent", "knn_value",
                              "knn_slider", "calculate_nodes", "clear_nodes"});
}

TEST_F(SWCMenuSession, ModesFromTheMenuAndTheHelperGraph)
{
    Open(1);
    UseTool("SWCTool");
    ConfigManager::SetStringVariable("swcTypes", "0:Undefined;1:Soma;2:Axon;3:Basal Dendrite;4:Apical Dendrite");
    UseTool("SWCTool");
    // Type editing with type 4 (Apical Dendrite): the trigger held over the
    // leaves 5 and 7 retypes them.
    ClickItem("swc_color_radio_button", 4);
    ASSERT_EQ(m_logic->GetNodeType(), 4);
    Click("edit_node_type_checkbox");
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_EDIT_TYPE);
    EXPECT_TRUE(Checked(El("edit_node_type_checkbox")));
    TipAt(Placed({10.0f, 10.0f, 0.0f}));
    Press(HAND_RIGHT, BUTTON_TRIGGER, true);
    Steps(3);
    TipAt(Placed({-10.0f, 10.0f, 0.0f}));
    Steps(3);
    Press(HAND_RIGHT, BUTTON_TRIGGER, false);
    Steps(1);
    Pose(HAND_RIGHT, m_hand, HandTest::FacingBack());
    Steps(1);
    // Sholl analysis takes over; the boxes follow. A press on the branch
    // point sets the origin, the drag 8.6 away a step of 4 x round(8.6 / 4),
    // the release writes the table.
    ConfigManager::SetIntVariable("shollRadiusInterval", 4);
    Click("sholl_analysis_checkbox");
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_SHOLL);
    EXPECT_FALSE(Checked(El("edit_node_type_checkbox")));
    EXPECT_TRUE(Checked(El("sholl_analysis_checkbox")));
    const std::string documents = QX::FileSystem::GetLocationRoot(QX::Location::Documents).string();
    const auto tables = [&] {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(documents, ec))
            if (entry.path().filename().string().rfind("sholl_", 0) == 0 && entry.path().extension() == ".csv")
                found.push_back(entry.path().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> old = tables();
    TipAt(Placed({0.0f, 0.0f, 0.0f}));
    Press(HAND_RIGHT, BUTTON_TRIGGER, true);
    Steps(2);
    EXPECT_EQ(m_swc->GetShollOrigin().x, 0.0f);
    TipAt(Placed({8.6f, 0.0f, 0.0f}));
    Steps(2);
    EXPECT_EQ(m_swc->GetShollRadius(), 8.0f);
    Press(HAND_RIGHT, BUTTON_TRIGGER, false);
    Steps(2);
    ConfigManager::ResetVariable("shollRadiusInterval");
    std::string table;
    for (const std::string& path : tables())
        if (std::find(old.begin(), old.end(), path) == old.end())
            table = path;
    ASSERT_FALSE(table.empty());
    Pose(HAND_RIGHT, m_hand, HandTest::FacingBack());
    Steps(1);
    Click("sholl_analysis_checkbox");
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_IDLE);
    EXPECT_FALSE(Checked(El("sholl_analysis_checkbox")));

    // Linking: mode 8, the calculation runs without counting points and ends;
    // the controls are enabled again once it has.
    Click("assistedTab");
    Click("linker_type_checkbox");
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_LINKING);
    EXPECT_TRUE(Checked(El("linker_type_checkbox")));
    StepsWhile([&] { return m_logic->IsCalculating(); });
    Steps(2);
    EXPECT_FALSE(m_logic->IsCalculating());
    for (const char* name : {"edit_node_type_checkbox", "sholl_analysis_checkbox", "linker_type_checkbox"})
        EXPECT_TRUE(dynamic_cast<GUICheckBox*>(El(name))->IsEnabled()) << name;
    // The logic's own disabling reaches the six controls.
    m_handler->SetControlsEnabled(false);
    for (const char* name : {"edit_node_type_checkbox", "sholl_analysis_checkbox", "linker_type_checkbox"})
        EXPECT_FALSE(dynamic_cast<GUICheckBox*>(El(name))->IsEnabled()) << name;
    for (const char* name : {"knn_slider", "calculate_nodes", "clear_nodes"})
        EXPECT_FALSE(dynamic_cast<GUICursorElement*>(El(name))->IsActive()) << name;
    m_handler->SetControlsEnabled(true);

    // Recalculating keeps linking.
    Click("calculate_nodes");
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_LINKING);
    StepsWhile([&] { return m_logic->IsCalculating(); });
    // "Delete" of the prompt stops the tool and hides the helper graph.
    m_swc->SetVisualizeHelperGraph(true);
    Click("clear_nodes");
    EXPECT_EQ(PromptTitle(), "Delete all nodes?");
    Answer("promptOption1");
    EXPECT_TRUE(m_swc->GetVisualizeHelperGraph());
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_LINKING);
    Click("clear_nodes");
    Answer("promptOption2");
    EXPECT_FALSE(m_swc->GetVisualizeHelperGraph());
    EXPECT_EQ(m_logic->GetMode(), SWCToolLogic::MODE_IDLE);
    EXPECT_FALSE(Checked(El("linker_type_checkbox")));
    EXPECT_EQ(m_swc->GetHelperNodeCount(), 0);

    const std::string store = StorePath();
    m_core->CloseProjects();
    Steps(1);
    const OrvTest::ProcessResult r = OrvTest::RunPython(OrvTest::ReadFile(kStoreScript) + R"PY(
unpack_archive(sys.argv[1], sys.argv[2])
kv = Store(sys.argv[2]).kv
types = {}
for key, value in kv.items():
    if key.startswith(b'default::swcVertices::'):
        v = struct.unpack('<qdddfBi', value)
        types[(round(v[1]), round(v[2]), round(v[3]))] = v[6]
print(len(types), types.get((10, 10, 0)), types.get((-10, 10, 0)), types.get((0, 0, 0)), types.get((0, -10, 0)))
)PY",
                                                        {store, OrvTest::MakeScratchDir("swcmenustore")});
    EXPECT_EQ(r.output, "11 4 4 3 1\n");

    // The table against numpy's count of shell crossings over the exported
    // skeleton's edges, in the origin's component.
    const std::string exported = OrvTest::MakeScratchDir("swcmenuexport") + "/cells.swc";
    const OrvTest::ProcessResult out =
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " annotations " + OrvTest::ShellQuote(m_orv) +
                            " export skeletons " + OrvTest::ShellQuote(exported) + " 2>&1");
    ASSERT_EQ(out.exitCode, 0) << out.output;
    const OrvTest::ProcessResult sholl = OrvTest::RunPython(R"PY(
import csv
import glob
import os
import sys
import numpy as np
origin = None
for name in sorted(glob.glob(os.path.join(os.path.dirname(sys.argv[1]), 'cells*.swc'))):
    rows = [l.split() for l in open(name) if l.strip() and not l.startswith('#')]
    pos = {int(r[0]): np.array([float(v) for v in r[2:5]], np.float32) for r in rows}
    edges = [(int(r[0]), int(r[6])) for r in rows if int(r[6]) != -1]
    for n, p in pos.items():
        if np.abs(p).max() < 1e-3:
            origin, points, links = p, pos, edges
lines = [l for l in open(sys.argv[2]) if not l.startswith('#')]
table = list(csv.reader(lines[1:], skipinitialspace=True))
problems = []
if origin is None or len(table) == 0:
    problems.append('origin %r, %d rows' % (origin, len(table)))
for k, radius, count in table:
    R = np.float32(radius)
    want = sum((np.linalg.norm(points[a] - origin) < R) != (np.linalg.norm(points[b] - origin) < R) for a, b in links)
    if int(count) != want:
        problems.append('shell %s: %s, numpy %d' % (k, count, want))
print('\n'.join(problems) or 'ok %d' % len(table))
)PY",
                                                            {exported, table});
    EXPECT_EQ(sholl.output, "ok 2\n");
}

class ProofreadSession : public SWCMenuSession
{
protected:
    // The project's skeleton in proofreading mode, as the engine would load it.
    void Proofread()
    {
        Open(1);
        std::shared_ptr<SWCManager>& slot = SWCProjectAccess::Manager(m_project);
        auto manager = std::make_shared<SWCManager>(true);
        manager->SetTransform(slot->GetTransform());
        manager->InjectDB(m_project->GetProjectFile().GetDBAccessor());
        manager->ReadJSON(m_project);
        slot = manager;
        m_swc = manager.get();
        m_menus->SetIsMenuOpen(false, true);
        m_menus->SetTool(true, "ProofreadTool");
        Steps(2);
        ASSERT_EQ(ActiveTool()->GetName(), "ProofreadTool");
        m_proof = ActiveTool()->GetComponent<ProofreadToolLogic>();
        ASSERT_NE(m_proof, nullptr);
        m_tipSource = m_proof;
        m_controller = std::dynamic_pointer_cast<ScriptedController>(m_vr->GetHand(HAND_RIGHT));
    }
    // The tip outside a node's surface by that many world units.
    void Near(const glm::vec3& skeleton, float world)
    {
        const glm::vec3 centre = Placed(skeleton);
        glm::vec3 q = centre;
        const float radius = m_swc->GetNearestNode(q).second.x;
        TipAt(centre + glm::vec3(0.0f, 0.0f, radius + world / 0.005f));
        Steps(1);
    }
    int64_t IdAt(const glm::vec3& skeleton)
    {
        glm::vec3 q = Placed(skeleton);
        return m_swc->GetNearestNode(q).first;
    }
    std::string File() const
    {
        const std::string path = std::string(std::getenv("XDG_DATA_HOME")) + "/Orvane/" +
                                 m_project->GetProjectName() + "_proofread.json";
        return OrvTest::RunPython("import json, sys\n"
                                  "print([e['id'] for e in (json.load(open(sys.argv[1]))['visitedNodes'] or [])])\n",
                                  {path})
            .output;
    }
    void Hold(int button, int frames)
    {
        Press(HAND_RIGHT, button, true);
        Steps(frames);
        Press(HAND_RIGHT, button, false);
        Steps(1);
    }

    ProofreadToolLogic* m_proof = nullptr;
};

TEST_F(ProofreadSession, VisitsMoveOnAndHoldsUndo)
{
    Proofread();
    const int64_t branch = IdAt({0.0f, 0.0f, 0.0f});
    const int64_t leaf = IdAt({10.0f, 10.0f, 0.0f});
    const int64_t other = IdAt({-10.0f, 10.0f, 0.0f});
    const int64_t root = IdAt({0.0f, -10.0f, 0.0f});
    // The chain's root is the end that is not ready; roots count as visited.
    const int64_t chainEnd = IdAt({-10.0f, -10.0f, 10.0f});
    const int64_t chainRoot = m_swc->IsReady(chainEnd) ? IdAt({5.0f, -10.0f, 10.0f}) : chainEnd;
    const auto ids = [&](std::vector<int64_t> visited) {
        visited.push_back(root);
        visited.push_back(chainRoot);
        std::sort(visited.begin(), visited.end());
        std::string text;
        for (int64_t id : visited)
            text += (text.empty() ? "" : ", ") + std::to_string(id);
        return "[" + text + "]\n";
    };
    ASSERT_TRUE(m_swc->IsReady(branch));
    ASSERT_FALSE(m_swc->IsReady(leaf));
    // The ready branch point within 0.01 of its surface, not at 0.02; the
    // leaf, not ready, not even at its centre.
    Near({0.0f, 0.0f, 0.0f}, 0.005f);
    EXPECT_EQ(m_proof->GetHoveredNode(), branch);
    Near({0.0f, 0.0f, 0.0f}, 0.02f);
    EXPECT_EQ(m_proof->GetHoveredNode(), -1);
    Near({10.0f, 10.0f, 0.0f}, -0.005f);
    EXPECT_EQ(m_proof->GetHoveredNode(), -1);

    // A click on the branch point: saved, nothing moves.
    ITransformation* placement = m_project->GetTransformation();
    Near({0.0f, 0.0f, 0.0f}, 0.005f);
    glm::mat4 before = placement->GetMatrix();
    Hold(BUTTON_TRIGGER, 2);
    EXPECT_EQ(File(), ids({branch}));
    EXPECT_EQ(placement->GetMatrix(), before);
    // A click on a leaf: saved and moved on.
    Near({10.0f, 10.0f, 0.0f}, 0.005f);
    ASSERT_EQ(m_proof->GetHoveredNode(), leaf);
    before = placement->GetMatrix();
    Hold(BUTTON_TRIGGER, 2);
    EXPECT_EQ(File(), ids({branch, leaf}));
    EXPECT_NE(placement->GetMatrix(), before);
    // Back where it was: in front of the eyes it would slow every frame.
    placement->SetMatrix(before);
    // A trigger held 1.5 s visits nothing.
    Near({-10.0f, 10.0f, 0.0f}, 0.005f);
    ASSERT_EQ(m_proof->GetHoveredNode(), other);
    const int32_t visited = m_swc->GetVisitedCount();
    Hold(BUTTON_TRIGGER, 50);
    EXPECT_EQ(m_swc->GetVisitedCount(), visited);

    // The touchpad held 1.6 s undoes two visits, two strong pulses, and the
    // release moves nothing.
    Pose(HAND_RIGHT, m_hand, HandTest::FacingBack());
    Steps(1);
    const size_t pulses = m_controller->GetVibrations().size();
    before = placement->GetMatrix();
    Hold(BUTTON_TOUCHPAD, 53);
    EXPECT_EQ(File(), ids({}));
    std::vector<std::pair<float, int>> strong;
    for (size_t i = pulses; i < m_controller->GetVibrations().size(); ++i)
        if (m_controller->GetVibrations()[i].first == 2.0f)
            strong.push_back(m_controller->GetVibrations()[i]);
    EXPECT_EQ(strong.size(), 2u);
    EXPECT_EQ(placement->GetMatrix(), before);
    // Nothing left to undo: no pulse.
    const size_t now = m_controller->GetVibrations().size();
    Hold(BUTTON_TOUCHPAD, 30);
    EXPECT_EQ(m_controller->GetVibrations().size(), now);
    // A click moves on.
    before = placement->GetMatrix();
    Hold(BUTTON_TOUCHPAD, 2);
    EXPECT_NE(placement->GetMatrix(), before);
}
} // namespace
