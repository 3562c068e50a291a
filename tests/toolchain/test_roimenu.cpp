// The region tool's menu in a running engine with the scripted headset
// (Xvfb) on a converted project, driven with the left hand's laser and
// trigger on the right hand's tool menu: the tabs and the refresh protocol
// between the two hands' menus, the region rows, mask choice and resolution
// controls, the mask and surface settings (python reads config.xml and the
// store), the prompt answers, the proofreading session, and the colour
// picker's arithmetic against python's colorsys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/menudriver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/ovapplication.h"
#include "audio/voiceprompt.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/masks/maskproofing/maskprooflogger.h"
#include "foundation/voxels/masks/slic.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "handsession.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "taskmanager/taskmanager.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guicursorelement.h"
#include "qxframework/qxgui/guidraggable.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "virtualdisplay/virtualdisplay.h"

// Sets the saved regions as the store would give them.
struct ROIManagerTestAccess
{
    static void SetList(ROIManager& roi, const std::vector<ROIManager::RoiMeta>& list) { roi.m_roiList = list; }
};

namespace
{
using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;
using Tab = RoiToolMenuHandler::Tab;

constexpr int kRightMenuView = 4;
const char kSaving[] = "Saving mask blocks, please wait and try again later.";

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

bool Active(GUIElement* element)
{
    const GUICursorElement* widget = dynamic_cast<GUICursorElement*>(element);
    return widget && widget->IsActive();
}

glm::vec4 ColourOf(GUIElement* element)
{
    return element ? element->GetRenderProxy().GetColor() : glm::vec4(-1.0f);
}

glm::vec4 Named(const char* name)
{
    return MenuTest::StoredColour(GUILoader::GetInstance()->GetColorVariable(name));
}

QX::BasicEvents::GUIAction Action(const std::string& name, const std::string& argument = "", bool checked = false,
                                  float value = 0.0f, float value2 = 0.0f)
{
    QX::BasicEvents::GUIAction action;
    action.m_action = name;
    action.m_argument = argument;
    action.m_isChecked = checked;
    action.m_value = value;
    action.m_value2 = value2;
    action.m_isOngoing = false;
    return action;
}

std::vector<float> Numbers(const std::string& text)
{
    std::istringstream in(text);
    std::vector<float> values;
    float v = 0.0f;
    while (in >> v)
        values.push_back(v);
    return values;
}

// The store of a closed project (plyvel, out of its archive): prints the
// values of the named keys of the current experiment, one line each as hex,
// "-" when missing.
const char kStoreKeys[] = R"(
import os
import struct
import sys
import tempfile
import zipfile
import plyvel
folder = tempfile.mkdtemp()
zipfile.ZipFile(sys.argv[1]).extractall(folder)
store = next(root for root, _, files in os.walk(folder) if "CURRENT" in files)
db = plyvel.DB(store, create_if_missing=False)
kv = dict(db.iterator())
db.close()
n = struct.unpack_from("<i", kv.get(b"currentExp", struct.pack("<i", 7) + b"default"))[0]
exp = kv.get(b"currentExp", struct.pack("<i", 7) + b"default")[4:4 + n]
for name in sys.argv[2:]:
    v = kv.get(exp + b"::" + name.encode())
    print('-' if v is None else v.hex())
)";
} // namespace

// ---------------------------------------------------------------- arithmetic

TEST(RoiMenuArithmetic, PickerColoursMatchColorsysAndTheSmoothstepRule)
{
    // Hues and cursors; python computes the saturated colour with colorsys
    // and applies the smoothstep blend.
    const float hues[] = {0.0f, 0.1f, 1.0f / 6.0f, 0.37f, 0.5f, 0.71f, 0.95f};
    const glm::vec2 cursors[] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.5f, 0.5f}, {0.3f, 0.8f}, {0.97f, 0.02f}};
    std::ostringstream args;
    std::vector<glm::vec3> ours;
    for (float h : hues)
        for (const glm::vec2& c : cursors)
        {
            args << h << "," << c.x << "," << c.y << ";";
            ours.push_back(RoiToolMenuHandler::HueColor(h));
            ours.push_back(RoiToolMenuHandler::PickerColor(RoiToolMenuHandler::HueColor(h), c));
        }
    const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import colorsys
import sys
def ss(t):
    t = min(max(t, 0.0), 1.0)
    return t * t * (3 - 2 * t)
out = []
for item in sys.argv[1].strip(';').split(';'):
    h, x, y = map(float, item.split(','))
    hue = colorsys.hsv_to_rgb(h, 1, 1)
    s, v = ss((x - 0.05) / 0.9), ss((y - 0.05) / 0.9)
    out += list(hue) + [(1 + s * (c - 1)) * (1 - v) for c in hue]
print(' '.join('%.6f' % v for v in out))
)",
                                                          {args.str()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<float> expected = Numbers(run.output);
    ASSERT_EQ(expected.size(), ours.size() * 3);
    for (size_t i = 0; i < ours.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(ours[i][k], expected[i * 3 + static_cast<size_t>(k)], 1e-5f) << i << " " << k;

    // Hues of picked colours against colorsys, ties of two maxima included.
    const glm::vec3 colours[] = {{1, 0, 0}, {0.2f, 0.9f, 0.1f}, {0.1f, 0.2f, 0.8f}, {1, 1, 0}, {0, 1, 1},
                                 {1, 0, 1},  {0.5f, 0.2f, 0.4f},  {1, 1, 1}};
    std::ostringstream rgb;
    for (const glm::vec3& c : colours)
        rgb << c.r << "," << c.g << "," << c.b << ";";
    const OrvTest::ProcessResult hues2 = OrvTest::RunPython(R"(
import colorsys
import sys
print(' '.join('%.6f' % colorsys.rgb_to_hsv(*map(float, c.split(',')))[0] for c in sys.argv[1].strip(';').split(';')))
)",
                                                            {rgb.str()});
    const std::vector<float> h = Numbers(hues2.output);
    ASSERT_EQ(h.size(), std::size(colours)) << hues2.output;
    for (size_t i = 0; i < std::size(colours); ++i)
        EXPECT_NEAR(RoiToolMenuHandler::HueOf(colours[i]), h[i], 1e-5f) << i;
}

TEST(RoiMenuArithmetic, SessionTimesStrokesAndPackedColours)
{
    const struct
    {
        double seconds;
        const char* text;
    } times[] = {{0.0, "0s"}, {42.0, "42s"}, {59.4, "59s"}, {59.5, "1:0"}, {60.0, "1:0"}, {187.0, "3:7"},
                 {3600.0, "1:0:0"}, {3725.0, "1:2:5"}};
    for (const auto& t : times)
        EXPECT_EQ(RoiToolMenuHandler::SessionTimeText(t.seconds), t.text) << t.seconds;

    const MaskStroke stroke = RoiToolMenuHandler::DeleteMaskStroke(7);
    EXPECT_EQ(stroke.flags, 0x40007u);
    EXPECT_EQ(stroke.radius, 0.0f);
    EXPECT_EQ(stroke.position, glm::vec3(0.0f));
    EXPECT_EQ(stroke.inverseRotation, glm::mat4(1.0f));

    // Truncated bytes, the old top byte kept.
    EXPECT_EQ(RoiToolMenuHandler::PackColor(glm::vec3(1.0f, 0.5f, 0.0f), 0x80123456u), 0x80007FFFu);
    EXPECT_EQ(RoiToolMenuHandler::PackColor(glm::vec3(0.2f, 0.4f, 0.6f), 0u), 0x00996633u);

    // The supervoxel labeller of this system answers the empty raster.
    const Raster block = Raster::ConstructEmpty(Raster::R8, glm::ivec3(4, 4, 4));
    EXPECT_FALSE(SLIC(block, block, glm::vec3(1.0f), 10.0f, 5).Valid());
}

// ---------------------------------------------------------------- sessions

class RoiMenuSession : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        Open(1);
        if (HasFatalFailure())
            return;
        // The menus open, the right hand's tool menu among them.
        m_menus->OnMenuButton();
        m_display->SetViewVisible(kRightMenuView, true);
        m_menus->SetTool(true, "RoiTool");
        Steps(2);
        ASSERT_EQ(ActiveTool()->GetName(), "RoiTool");
        m_handler = ActiveTool()->GetComponent<RoiToolMenuHandler>();
        m_logic = ActiveTool()->GetComponent<RoiToolLogic>();
        ASSERT_NE(m_handler, nullptr);
        ASSERT_NE(m_logic, nullptr);
        ASSERT_NE(Menu(), nullptr);
    }
    void TearDown() override
    {
        for (const char* name : {"eraseCurrentMask", "overwriteExistingMaskOnly", "positiveMask", "mcSingleMask",
                                 "mcConnectedComponents", "mcSimpl", "maskBlank"})
            ConfigManager::ResetVariable(name);
        ConfigManager::ResetVariable("mcDepth");
        ConfigManager::ResetVariable("mcSmoothness");
        HandTest::HandSession::TearDown();
    }
    // The default region around the right hand's tip at the volume's
    // centre, locked, with the mask id painted there.
    void PaintAtTheCentre(uint16_t id)
    {
        ITransformation* transformation = m_project->GetTransformation();
        transformation->SetRotation(glm::mat4(1.0f));
        Steps(1);
        const auto controller = std::dynamic_pointer_cast<ScriptedController>(m_vr->GetHand(HAND_RIGHT));
        ASSERT_NE(controller, nullptr);
        const glm::vec3 offset = m_logic->GetControllerTip(controller) - controller->GetPosition();
        const glm::vec3 world =
            glm::vec3(transformation->GetCorrectedTransform() * glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
        const glm::vec3 tracked = world - offset;
        Pose(HAND_RIGHT, glm::vec3(tracked.x, tracked.z, -tracked.y), HandTest::FacingBack());
        Steps(1);
        const auto trigger = [&](bool pressed) {
            Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, pressed);
            Steps(1);
        };
        trigger(true);
        trigger(false);
        m_logic->SetRoiLocked(true);
        ASSERT_TRUE(m_roi->GetLocked());
        m_logic->SetBrushSizeSteps(3);
        m_project->SetMaskID(id, false);
        m_renderer->SetCurrentMaskID(id);
        trigger(true);
        Steps(2);
        trigger(false);
    }
    // Of the mask file's records (the independent reader): how many hold
    // the id, and the number of problems.
    static std::vector<std::string> RecordsWith(const std::string& ovk, uint16_t id)
    {
        const OrvTest::ProcessResult read = OrvTest::RunCommand(
            "/usr/bin/python3 " + OrvTest::ShellQuote(ORV_ORVREADER) + " " + OrvTest::ShellQuote(ovk) +
            " | /usr/bin/python3 -c \"import json,sys; d=json.load(sys.stdin); "
            "print(sum(" + std::to_string(id) + " in r['ids'] for r in d['records']), len(d['problems']))\" 2>&1");
        EXPECT_EQ(read.exitCode, 0) << read.output;
        return OrvTest::Words(read.output);
    }
    // A converted project of the given channel count, opened as current.
    void Open(int channels)
    {
        const std::string folder = OrvTest::MakeScratchDir("roimenu");
        const std::string name = std::filesystem::path(folder).filename().string();
        const std::string input = folder + "/" + name + ".tif";
        const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
c = int(sys.argv[2])
z, y, x = np.mgrid[0:12, 0:14, 0:16]
v = (40 + (x * 7 + y * 5 + z * 3) % 200).astype(np.uint8)
if c == 1:
    tifffile.imwrite(sys.argv[1], v)
else:
    tifffile.imwrite(sys.argv[1], np.stack([v] * c, axis=1), imagej=True, metadata={'axes': 'ZCYX'})
)",
                                                               {input, std::to_string(channels)});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::string orv = folder + "/out/" + name + ".orv";
        const OrvTest::ProcessResult converted =
            OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(input) +
                                " -o " + OrvTest::ShellQuote(orv) + " 2>&1");
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
        ASSERT_NO_FATAL_FAILURE(OpenInRuntimeRoom(orv, 2));
        m_project = m_core->GetCurrentProject();
        ASSERT_NE(m_project, nullptr);
        m_roi = m_project->GetROIManager();
        m_renderer = m_project->GetDVR().lock();
        ASSERT_NE(m_roi, nullptr);
        ASSERT_NE(m_renderer, nullptr);
        ITransformation* transformation = m_project->GetTransformation();
        transformation->SetScale(0.005f);
        transformation->SetPosition(glm::vec3(0.2f, 0.3f, 1.2f));
    }
    GUIElement* Menu() const { return m_handler->GetMenuRoot(); }
    GUIElement* El(const std::string& name) const { return Menu() ? Menu()->FindElement(name) : nullptr; }
    std::string HudText() const
    {
        const GUILabel* label = dynamic_cast<GUILabel*>(m_core->GetHUD()->GetRoot()->FindElement("HudText"));
        return label ? label->m_text : std::string();
    }
    void ClearHud() { m_core->GetHUD()->ShowText("", 1, true); }
    // The left hand's laser and trigger on an element of the right hand's
    // tool menu.
    void Click(const std::string& name)
    {
        MenuTest::ControllerPointer hand(m_driver.get(), m_vr, HAND_LEFT, glm::vec3(-0.2f, 1.2f, -0.2f));
        ASSERT_TRUE(hand.Click(kRightMenuView, name)) << name;
    }
    void SwitchTo(const char* tabButton, int tab)
    {
        Click(tabButton);
        ASSERT_EQ(m_handler->GetCurrentTab(), tab) << tabButton;
        Steps(1);
    }
    // An action sent to the right hand's menu as its element would.
    void Send(const QX::BasicEvents::GUIAction& action) { m_handler->OnEvent(action); }
    // The prompt's answer buttons.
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
    std::string StorePath() const
    {
        const auto ovk = m_project->GetProjectFile().GetPathToOvkFile();
        return ovk.parent_path().string() + "/" + ovk.stem().string() + ".ovm";
    }
    std::vector<std::string> StoredValues(const std::vector<std::string>& keys)
    {
        const std::string store = StorePath();
        m_core->CloseProjects();
        Steps(1);
        std::vector<std::string> args = {store};
        args.insert(args.end(), keys.begin(), keys.end());
        const OrvTest::ProcessResult run = OrvTest::RunPython(kStoreKeys, args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return OrvTest::Words(run.output);
    }
    // A region saved around the volume's middle; its id.
    int SaveRoi(float fraction)
    {
        const std::pair<glm::vec3, glm::vec3> box = m_project->GetTransformation()->GetBoundingBox();
        m_roi->SetRoiBB(box.first * fraction, box.second * fraction, true);
        m_roi->SetLocked(true);
        m_roi->SaveRoiMeta(false);
        return m_roi->GetSelectedRoiID();
    }

    VoxelProject* m_project = nullptr;
    ROIManager* m_roi = nullptr;
    std::shared_ptr<DenseVoxelRenderer> m_renderer;
    RoiToolMenuHandler* m_handler = nullptr;
    RoiToolLogic* m_logic = nullptr;
};

TEST_F(RoiMenuSession, TabsSwitchAndShowWhatTheyMust)
{
    // General after CreateMenu; its button "Background", the others
    // "Transparent" from the next update on.
    EXPECT_EQ(m_handler->GetCurrentTab(), RoiToolMenuHandler::ROI_TAB_GENERAL);
    EXPECT_EQ(Text(El("GeneralLabel")), "<b>General</b>");
    EXPECT_TRUE(El("generalTabContent")->m_visible);
    EXPECT_EQ(ColourOf(El("generalTab")), Named("Background"));
    for (const char* other : {"masksTab", "meshesTab", "2DSegTab"})
        EXPECT_EQ(ColourOf(El(other)), Named("Transparent")) << other;

    const struct
    {
        const char* button;
        int tab;
        const char* content;
        const char* label;
        const char* text;
    } tabs[] = {
        {"masksTab", RoiToolMenuHandler::ROI_TAB_MASKS, "masksTabContent", "MasksLabel", "<b>Masks</b>"},
        {"meshesTab", RoiToolMenuHandler::ROI_TAB_MESHES, "meshesTabContent", "MeshesLabel", "<b>Meshes</b>"},
        {"2DSegTab", RoiToolMenuHandler::ROI_TAB_PROOF, "2DSegTabContent", "2DSegLabel", "<b>Proof</b>"},
        {"generalTab", RoiToolMenuHandler::ROI_TAB_GENERAL, "generalTabContent", "GeneralLabel", "<b>General</b>"},
    };
    for (const auto& t : tabs)
    {
        SwitchTo(t.button, t.tab);
        EXPECT_TRUE(El(t.content)->m_visible) << t.button;
        EXPECT_EQ(Text(El(t.label)), t.text) << t.button;
        for (const auto& o : tabs)
            if (o.tab != t.tab)
            {
                EXPECT_FALSE(El(o.content)->m_visible) << t.button << " " << o.content;
                EXPECT_EQ(ColourOf(El(o.button)), Named("Transparent")) << t.button << " " << o.button;
            }
        EXPECT_EQ(ColourOf(El(t.button)), Named("Background")) << t.button;
    }

    // Without torch mode renaming (dictation) is hidden on the Masks tab.
    ASSERT_FALSE(m_core->GetTorchMode());
    SwitchTo("masksTab", RoiToolMenuHandler::ROI_TAB_MASKS);
    EXPECT_FALSE(El("rename_mask_btn")->m_visible);

    // A General action while Masks is current is ignored: "mask" (the
    // Masks tab has no such action) selects nothing.
    const uint16_t before = m_roi->GetMaskID();
    Send(Action("mask", "9"));
    EXPECT_EQ(m_roi->GetMaskID(), before);
    EXPECT_FALSE(m_handler->IsMenuDirty());
    SwitchTo("generalTab", RoiToolMenuHandler::ROI_TAB_GENERAL);
    Send(Action("mask", "9"));
    EXPECT_EQ(m_roi->GetMaskID(), 9);

    // The menu files pass xmllint and load with their elements.

    const std::string folder = std::string(ORV_RESOURCES_SOURCE) + "/Menus";
    MenuTest::ExpectMenuFile(folder, "RoiToolMenu.xml",
                             {"generalTab", "masksTab", "meshesTab", "2DSegTab", "generalTabContent",
                              "masksTabContent", "meshesTabContent", "2DSegTabContent", "roi_list_container",
                              "lock_roi_checkbox", "fixed_res_checkbox", "max_resolution_slider", "resolution_value",
                              "roi_save_button", "roi_reset_button", "roi_delete_button", "radio_buttons_brush_options",
                              "rename_mask_btn", "current_mask_hidden", "current_mask_swatch", "current_mask_label",
                              "view_mask_colors_checkbox", "MC_CheckboxList", "MC_Segmentation", "mc_smoothness_slider",
                              "mc_depth_slider", "precision_warning_text", "mc_seg_count_label",
                              "supervoxelLoadingIcon", "segmentCompactnessSlider", "segmentCountSlider",
                              "start_logging_button", "stop_logging_button", "pause_logging_button",
                              "session_time_label", "merge_count_label", "deletion_count_label",
                              "total_additions_label", "launch_countdown_button"});
    MenuTest::ExpectMenuFile(folder, "RoiItemTemplate.xml", {"item_root", "item_name"});
    MenuTest::ExpectMenuFile(folder, "ColorPickerPrompt.xml",
                             {"HueSlider", "ColorPicker", "ColorPickerCursor", "ColorPreview", "ColorPreviewSave_0",
                              "ColorPreviewBorderSave_0", "Option1Button", "Option2Button"});
    MenuTest::ExpectMenuFile(folder, "ProofreadingDivisionPrompt.xml",
                             {"Label_x_value", "Label_y_value", "Label_z_value", "Option1Button", "Option2Button"});
}

TEST_F(RoiMenuSession, BothHandsAgreeAndClosingRefreshesOnce)
{
    // The left hand carries the tool too; its menu is built on demand.
    m_menus->SetTool(false, "RoiTool");
    Steps(2);
    RoiToolMenuHandler* left = ActiveTool(false)->GetComponent<RoiToolMenuHandler>();
    ASSERT_NE(left, nullptr);
    ASSERT_NE(left->GetMenuRoot(), nullptr);
    Steps(2);
    // Selecting a region with the right hand's row refreshes the left menu
    // at its next update, once.
    const int id = SaveRoi(0.5f);
    m_roi->SelectRoiByID(0);
    m_roi->SetAreMenusDirty(true, true);
    Steps(2);
    ASSERT_NE(El("item_root_" + std::to_string(id)), nullptr);
    const int leftBefore = left->GetRefreshCount();
    Click("item_root_" + std::to_string(id));
    EXPECT_EQ(m_roi->GetSelectedRoiID(), id);
    Steps(2);
    const int leftAfter = left->GetRefreshCount();
    EXPECT_GT(leftAfter, leftBefore);
    EXPECT_EQ(ColourOf(left->GetMenuRoot()->FindElement("item_root_" + std::to_string(id))), Named("Background"));
    // Between requests nothing is rebuilt.
    Steps(3);
    EXPECT_EQ(left->GetRefreshCount(), leftAfter);
    // And back: the left menu's change refreshes the right one only.
    const int rightBefore = m_handler->GetRefreshCount();
    left->OnEvent(Action("dilate_current", "", true));
    EXPECT_EQ(m_roi->GetAreMenusDirty(), std::make_pair(true, false));
    Steps(2);
    EXPECT_EQ(m_handler->GetRefreshCount(), rightBefore + 1);
    EXPECT_EQ(left->GetRefreshCount(), leftAfter);
    ConfigManager::ResetVariable("dilateCurrentMask");

    // Mesh work seen running, then ended: the first menu to update clears
    // the shared flag, so the surfaces are reported at most once.
    RoiToolMenuHandler::s_meshTasksWereBusy = true;
    m_handler->Update(0.03f);
    EXPECT_FALSE(RoiToolMenuHandler::s_meshTasksWereBusy);

    // Closing the project refreshes each menu once, with no rows.
    const int count = m_handler->GetRefreshCount();
    m_core->CloseProjects();
    Steps(3);
    EXPECT_EQ(m_handler->GetRefreshCount(), count + 1);
    EXPECT_TRUE(El("roi_list_container")->GetChildren().empty());
    EXPECT_FALSE(Active(El("roi_reset_button")));
    EXPECT_FALSE(Active(El("roi_delete_button")));
    const GUICheckBox* colours = dynamic_cast<GUICheckBox*>(El("view_mask_colors_checkbox"));
    ASSERT_NE(colours, nullptr);
    EXPECT_FALSE(colours->IsChecked());
    EXPECT_FALSE(colours->IsEnabled());
    // The Proof tab without a project shows the no-session buttons.
    SwitchTo("2DSegTab", RoiToolMenuHandler::ROI_TAB_PROOF);
    EXPECT_TRUE(Active(El("start_logging_button")));
    EXPECT_FALSE(Active(El("stop_logging_button")));
    EXPECT_FALSE(Active(El("pause_logging_button")));
    Send(Action("start_logging"));
    EXPECT_EQ(HudText(), "No project open. Aborting.");
    Send(Action("create_proofreading_rois"));
    EXPECT_EQ(HudText(), "Open a project before creating ROIs.");
}

TEST_F(RoiMenuSession, GeneralRowsSelectionAndMaskChoice)
{
    // Regions 7, 0 and -3 in the manager's order.
    const std::pair<glm::vec3, glm::vec3> box = m_project->GetTransformation()->GetBoundingBox();
    std::vector<ROIManager::RoiMeta> records(3);
    const int ids[] = {7, 0, -3};
    for (size_t i = 0; i < 3; ++i)
    {
        records[i].id = ids[i];
        records[i].bb.min = box.first * 0.5f;
        records[i].bb.max = box.second * 0.5f;
    }
    ROIManagerTestAccess::SetList(*m_roi, records);
    m_roi->SetSelectedRoiID(0);
    m_handler->RefreshMenu();
    GUIScrollWindow* list = dynamic_cast<GUIScrollWindow*>(El("roi_list_container"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetChildren().size(), 3u);
    const char* names[] = {"<b>#7</b>", "<b>OV#0</b>", "<b>OV#3</b>"};
    for (size_t i = 0; i < 3; ++i)
    {
        GUIElement* row = list->GetChildren()[i].get();
        float top = -1.0f;
        for (const GUIConstraint& c : row->GetConstraints())
            if (c.kind == GUI_CONSTRAINT_TOP && c.unit == GUI_UNIT_PT)
                top = c.value;
        EXPECT_FLOAT_EQ(top, 90.0f * static_cast<float>(i)) << i;
        EXPECT_EQ(Text(row->FindElement("item_name")), names[i]) << i;
        GUIElement* button = row->FindElement("item_root_" + std::to_string(ids[i]));
        ASSERT_NE(button, nullptr) << i;
        EXPECT_EQ(dynamic_cast<GUIButton*>(button)->GetArgument(), std::to_string(ids[i]));
        EXPECT_EQ(ColourOf(button), Named(ids[i] == 0 ? "Background" : "Transparent")) << i;
    }
    EXPECT_FLOAT_EQ(list->GetInternalLength(), 270.0f);
    EXPECT_FLOAT_EQ(list->GetSnapSpacing(), 90.0f);

    // "roi" with the selected id changes and refreshes nothing.
    const int count = m_handler->GetRefreshCount();
    Send(Action("roi", "0"));
    EXPECT_FALSE(m_handler->IsMenuDirty());
    Steps(2);
    EXPECT_EQ(m_handler->GetRefreshCount(), count);
    // Not a number: ignored.
    Send(Action("roi", "7x"));
    EXPECT_EQ(m_roi->GetSelectedRoiID(), 0);

    // While the driver writes mask blocks a switch is refused.
    OctreeDriver* octree = m_project->GetOctree();
    octree->SetIsSavingMaskBlock(true);
    ClearHud();
    Send(Action("roi", "7"));
    EXPECT_EQ(m_roi->GetSelectedRoiID(), 0);
    EXPECT_EQ(HudText(), kSaving);
    ClearHud();
    Send(Action("deselect_roi"));
    EXPECT_EQ(HudText(), kSaving);
    octree->SetIsSavingMaskBlock(false);

    // "mask" takes the 16-bit id: 300 selects 300; 0 and 70000 nothing.
    const struct
    {
        const char* argument;
        uint16_t id;
    } masks[] = {{"300", 300}, {"0", 300}, {"70000", 300}, {"abc", 300}, {"65535", 65535}, {"12", 12}};
    for (const auto& m : masks)
    {
        Send(Action("mask", m.argument));
        EXPECT_EQ(m_roi->GetMaskID(), m.id) << m.argument;
    }
}

TEST_F(RoiMenuSession, ResolutionSliderAndRefusals)
{
    OctreeDriver* octree = m_project->GetOctree();
    m_renderer->SetMasksEnabled(true);
    m_roi->SetEnableResizingForMaskOctree(false);
    SaveRoi(0.5f);
    octree->SetResolutionMode(1);
    octree->UpdateFixedLevel(0, true);
    const float level = static_cast<float>(octree->GetFixedLevel() + 1);
    GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(El("max_resolution_slider"));
    ASSERT_NE(slider, nullptr);
    // L + 0.5 is kept, L + 1 is set back to L.
    slider->SetValue(level + 0.5f);
    m_handler->RefreshMenu();
    EXPECT_FLOAT_EQ(slider->GetValue(), level + 0.5f);
    EXPECT_EQ(Text(El("resolution_value")), std::to_string(static_cast<int>(level)));
    slider->SetValue(level + 1.0f);
    m_handler->RefreshMenu();
    EXPECT_FLOAT_EQ(slider->GetValue(), level);
    EXPECT_FLOAT_EQ(slider->GetMin(), 1.0f);
    EXPECT_FLOAT_EQ(slider->GetMax(), static_cast<float>(m_project->GetProjectFile().GetPyramidHeight() + 1) + 0.5f);

    // A level the driver refuses: the text depends on the mode.
    const struct
    {
        int mode;
        const char* text;
    } refusals[] = {{1, "Higher levels are prohibited due to the ROI's dimensions."},
                    {0, "Higher levels are prohibited.\nEnable the \"Fixed\" mode and try again."}};
    for (const auto& r : refusals)
    {
        octree->SetResolutionMode(r.mode);
        ClearHud();
        Send(Action("set_max_block_level", "", false, 40.0f));
        EXPECT_NE(octree->GetFixedLevel() + 1, 40);
        EXPECT_EQ(HudText(), r.text) << r.mode;
        EXPECT_EQ(m_roi->GetAreMenusDirty(), std::make_pair(true, true));
        m_roi->SetAreMenusDirty(false, false);
    }
}

TEST_F(RoiMenuSession, DeletingARegionErasesItsRecord)
{
    const int id = SaveRoi(0.5f);
    ASSERT_GE(id, 1);
    m_handler->RefreshMenu();
    Send(Action("delete_roi"));
    EXPECT_EQ(PromptTitle(), "Delete ROI?");
    Answer("promptOption2");
    EXPECT_EQ(m_roi->GetSelectedRoiID(), 0);
    EXPECT_TRUE(m_roi->GetRoiList().empty());
    const std::vector<std::string> stored = StoredValues({"roiMeta::" + std::to_string(id)});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], "-");
}

TEST_F(RoiMenuSession, MaskOptionsExcludeEachOtherWithOneSave)
{
    SwitchTo("masksTab", RoiToolMenuHandler::ROI_TAB_MASKS);
    const std::string config = QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
    const auto read = [&] {
        const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import os
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
v = {e.get('name'): e.get('value') for e in root.iter() if e.get('name')}
print(str(v.get('eraseCurrentMask')).lower(), str(v.get('overwriteExistingMaskOnly')).lower())
)",
                                                              {config});
        return OrvTest::Words(run.output);
    };
    ConfigManager::SetBoolVariable("eraseCurrentMask", false);
    ConfigManager::SetBoolVariable("overwriteExistingMaskOnly", false);
    Steps(1);
    m_roi->SetAreMenusDirty(false, false);
    // Checked while the other is off: saved, the other hand's menu marked.
    Click("erase_current_checkbox");
    std::vector<std::string> v = read();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], "true");
    EXPECT_EQ(v[1], "false");
    EXPECT_EQ(m_roi->GetAreMenusDirty(), std::make_pair(false, true));
    // Checked while the other is on: that one goes off, in the same save.
    Click("overwrite_existing_only_checkbox");
    v = read();
    EXPECT_EQ(v[0], "false");
    EXPECT_EQ(v[1], "true");
    Steps(1);
    EXPECT_FALSE(Checked(El("erase_current_checkbox")));
    EXPECT_TRUE(Checked(El("overwrite_existing_only_checkbox")));
}

TEST_F(RoiMenuSession, MaskNavigationVisibilityAndColour)
{
    SwitchTo("masksTab", RoiToolMenuHandler::ROI_TAB_MASKS);
    const struct
    {
        uint16_t from;
        const char* button;
        uint16_t to;
    } steps[] = {{1, "previous_mask_btn", 65535}, {65535, "next_mask_btn", 1}, {0, "previous_mask_btn", 65535},
                 {41, "next_mask_btn", 42}};
    for (const auto& s : steps)
    {
        m_project->SetMaskID(s.from, false);
        m_roi->SetAreMenusDirty(false, false);
        Click(s.button);
        EXPECT_EQ(m_roi->GetMaskID(), s.to) << s.from << " " << s.button;
        // Both asked; this hand's own request is served by its update.
        EXPECT_TRUE(m_roi->GetAreMenusDirty().second);
    }

    // Nothing is painted yet: mask 3 does not exist, so it can be neither
    // hidden, renamed nor reset, and its colour stays.
    m_project->SetMaskID(3, false);
    ASSERT_EQ(m_roi->GetNextUnusedMaskID(2), 3);
    const uint32_t colour = m_roi->GetMaskColorByID(3);
    ClearHud();
    Send(Action("toggle_mask_visibility"));
    EXPECT_EQ(HudText(), "Only existing masks can be hidden.<n>Apply this mask to some region before hiding.");
    EXPECT_EQ(m_roi->GetMaskColorByID(3), colour);
    Send(Action("rename_mask"));
    EXPECT_EQ(HudText(), "Only existing masks can be renamed.<n>Apply this mask to some region before renaming.");
    Send(Action("reset_mask_name"));
    EXPECT_EQ(HudText(), "Only existing mask names can be reset.");
    EXPECT_FALSE(m_display->IsViewVisible(7));
}

TEST_F(RoiMenuSession, ColourPickerAndAcceptedColourKeepTheHiddenBit)
{
    SwitchTo("masksTab", RoiToolMenuHandler::ROI_TAB_MASKS);
    m_project->SetMaskID(5, false);
    m_roi->SetMaskColorByID(0x80000000u, 5);
    Send(Action("set_mask_color"));
    ASSERT_EQ(PromptTitle(), "Mask colour");
    const std::vector<glm::vec3>& customs = m_handler->GetCustomColors();
    ASSERT_FALSE(customs.empty());
    // An index beyond the custom colours is ignored.
    RoiToolMenuHandler::s_setterPromptState.pickedColor = glm::vec3(0.25f, 0.5f, 0.75f);
    m_handler->UpdateColorPicker(Action("prompt_setter", "select_custom_" + std::to_string(customs.size())));
    EXPECT_EQ(RoiToolMenuHandler::s_setterPromptState.pickedColor, glm::vec3(0.25f, 0.5f, 0.75f));
    m_handler->UpdateColorPicker(Action("prompt_setter", "select_custom_x_y"));
    EXPECT_EQ(RoiToolMenuHandler::s_setterPromptState.pickedColor, glm::vec3(0.25f, 0.5f, 0.75f));
    // No stored palette gives white custom colours: picking one puts the
    // cursor at (-0.7, 0.7) and the hue at 0.
    ASSERT_EQ(customs[0], glm::vec3(1.0f));
    EXPECT_EQ(m_handler->GetSelectedCustomColor(), 0);
    GUIValueSlider* hue = dynamic_cast<GUIValueSlider*>(m_menus->GetPromptRoot()->FindElement("HueSlider"));
    ASSERT_NE(hue, nullptr);
    hue->SetValue(0.4f);
    m_handler->UpdateColorPicker(Action("prompt_setter", "select_custom_0"));
    EXPECT_FLOAT_EQ(hue->GetValue(), 0.0f);
    GUIDraggable* cursor = dynamic_cast<GUIDraggable*>(m_menus->GetPromptRoot()->FindElement("ColorPickerCursor"));
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetOffset(), glm::vec2(-0.7f, 0.7f));
    EXPECT_EQ(RoiToolMenuHandler::s_setterPromptState.hueColor, glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(RoiToolMenuHandler::s_setterPromptState.pickedColor, glm::vec3(1.0f));
    // Hue and drag as the prompt's controls send them.
    m_handler->UpdateColorPicker(Action("prompt_setter", "slide_hue", false, 0.5f));
    m_handler->UpdateColorPicker(Action("prompt_setter", "drag_color", false, 0.6f, 0.2f));
    const glm::vec3 picked = RoiToolMenuHandler::s_setterPromptState.pickedColor;
    EXPECT_EQ(picked, RoiToolMenuHandler::PickerColor(glm::vec3(0.0f, 1.0f, 1.0f), glm::vec2(0.8f, 0.7f)));
    Answer("promptOption2");
    const uint32_t colour = m_roi->GetMaskColorByID(5);
    EXPECT_EQ(colour, RoiToolMenuHandler::PackColor(picked, 0x80000000u));
    EXPECT_NE(colour & 0x80000000u, 0u);
    // The stored colour map 1 holds the texel (python, plyvel).
    const std::vector<std::string> stored = StoredValues({"maskColorMap::1"});
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_NE(stored[0], "-");
    const std::string bytes = OrvTest::FromHex(stored[0]);
    ASSERT_GE(bytes.size(), 256u * 256u * 4u);
    const size_t texel = bytes.size() - 256u * 256u * 4u + 4u * 5u;
    EXPECT_EQ(static_cast<uint8_t>(bytes[texel]), colour & 0xFFu);
    EXPECT_EQ(static_cast<uint8_t>(bytes[texel + 1]), (colour >> 8) & 0xFFu);
    EXPECT_EQ(static_cast<uint8_t>(bytes[texel + 2]), (colour >> 16) & 0xFFu);
}

TEST_F(RoiMenuSession, MeshSettingsInterlockAndSliders)
{
    SwitchTo("meshesTab", RoiToolMenuHandler::ROI_TAB_MESHES);
    MeshManager* meshes = m_project->GetMeshManager();
    const auto set = [](bool positive, bool single, bool components) {
        ConfigManager::SetBoolVariable("positiveMask", positive);
        ConfigManager::SetBoolVariable("mcSingleMask", single);
        ConfigManager::SetBoolVariable("mcConnectedComponents", components);
    };
    const struct
    {
        const char* action;
        bool checked;
        bool segmentationBefore;
        bool positive, single, components, segmentation;
    } rows[] = {
        {"positive_mask", false, false, false, false, true, false},
        {"positive_mask", true, false, true, true, true, false},
        {"mc_segmentations", true, false, true, false, false, true},
        {"mc_singleMask", true, true, true, true, false, false},
        {"mc_singleMask", false, false, true, false, true, false},
        {"separate_components", true, true, true, false, true, false},
    };
    for (const auto& r : rows)
    {
        set(true, true, true);
        meshes->SetCreateByIntensity(r.segmentationBefore);
        Send(Action(r.action, "", r.checked));
        EXPECT_EQ(ConfigManager::GetBoolVariable("positiveMask"), r.positive) << r.action << r.checked;
        EXPECT_EQ(ConfigManager::GetBoolVariable("mcSingleMask"), r.single) << r.action << r.checked;
        EXPECT_EQ(ConfigManager::GetBoolVariable("mcConnectedComponents"), r.components) << r.action << r.checked;
        EXPECT_EQ(meshes->GetCreateByIntensity(), r.segmentation) << r.action << r.checked;
    }
    meshes->SetCreateByIntensity(false);

    const struct
    {
        const char* argument;
        float value;
        const char* variable;
        float stored;
    } sliders[] = {{"mc_smoothness", 12.7f, "mcSmoothness", 12.0f},
                   {"mc_smoothness", 3.5f, "mcSmoothness", 4.0f},
                   {"mc_smoothness", -2.0f, "mcSmoothness", 0.0f},
                   {"mc_depth", 2.4f, "mcDepth", 2.0f},
                   {"mc_depth", 0.3f, "mcDepth", 0.3f}};
    for (const auto& s : sliders)
    {
        Send(Action("mc_sliders", s.argument, false, s.value));
        EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable(s.variable), s.stored) << s.argument << s.value;
    }
    EXPECT_EQ(Text(El("smoothness_selection_label")), "0");
    // The depth label against the pyramid height.
    const int height = m_project->GetProjectFile().GetPyramidHeight();
    for (float depth : {0.0f, 0.3f, 1.0f, 2.0f})
    {
        Send(Action("mc_sliders", "mc_depth", false, depth));
        const int n = static_cast<int>(std::round(depth * static_cast<float>(height) * 0.5f + 1.0f));
        EXPECT_EQ(Text(El("depth_selection_label")), std::to_string(n)) << depth;
        EXPECT_EQ(El("precision_warning_text")->m_visible, n > 2) << depth;
    }
    // One channel: the list hidden, the single-channel element shown.
    Steps(1);
    EXPECT_FALSE(El("MC_CheckboxList")->m_visible);
    EXPECT_TRUE(El("MC_Segmentation")->m_visible);

    // Creating surfaces with an invalid region does nothing after saving the
    // two settings; a locked valid region makes meshes and asks to save.
    GUIValueSlider* depth = dynamic_cast<GUIValueSlider*>(El("mc_depth_slider"));
    GUIValueSlider* smooth = dynamic_cast<GUIValueSlider*>(El("mc_smoothness_slider"));
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(smooth, nullptr);
    depth->SetValue(1.0f);
    smooth->SetValue(2.5f);
    m_roi->SetLocked(false);
    Send(Action("create_mesh"));
    EXPECT_EQ(PromptTitle(), "Create surfaces?");
    Answer("promptOption2");
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("mcSmoothness"), 3.0f);
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("mcDepth"), 1.0f);
    EXPECT_FALSE(meshes->GetHasRunningTasks());
    EXPECT_FALSE(RoiToolLogic::s_surfacesRequested);

    // Locked over the whole volume: the marching-cubes settings follow the
    // sliders (depth: pyramid height x 1 x 0.5, halves away from zero) and
    // the tool waits for the surfaces.
    const std::pair<glm::vec3, glm::vec3> box = m_project->GetTransformation()->GetBoundingBox();
    m_roi->SetRoiBB(box.first, box.second, true);
    m_roi->SetLocked(true);
    ASSERT_TRUE(m_roi->IsRoiValid());
    Send(Action("create_mesh"));
    Answer("promptOption2");
    EXPECT_EQ(meshes->GetMarchingCubesSmoothness(), 3);
    EXPECT_EQ(meshes->GetMarchingCubesDepth(), static_cast<int>(std::round(static_cast<float>(height) * 0.5f)));
    EXPECT_TRUE(m_roi->GetLocked());
    EXPECT_TRUE(RoiToolLogic::s_surfacesRequested);
    StepsWhile([&] { return meshes->GetHasRunningTasks(); });
    RoiToolLogic::s_surfacesRequested = false;
}

TEST_F(RoiMenuSession, PromptAnswersNamesAndDivisionCounts)
{
    // Division counts stay within 1 and 8.
    SwitchTo("2DSegTab", RoiToolMenuHandler::ROI_TAB_PROOF);
    Send(Action("create_proofreading_rois"));
    EXPECT_TRUE(m_display->IsViewVisible(7));
    const struct
    {
        const char* argument;
        int times;
        int x, y, z;
    } presses[] = {{"1", 10, 8, 1, 1}, {"0", 3, 5, 1, 1}, {"2", 4, 5, 1, 1}, {"5", 2, 5, 1, 3},
                   {"6", 1, 5, 1, 3},  {"-1", 1, 5, 1, 3}, {"z", 1, 5, 1, 3}};
    for (const auto& p : presses)
    {
        for (int i = 0; i < p.times; ++i)
            m_handler->UpdateDivisionCounts(Action("prompt_setter", p.argument));
        const int* counts = RoiToolMenuHandler::s_setterPromptState.counts;
        EXPECT_EQ(glm::ivec3(counts[0], counts[1], counts[2]), glm::ivec3(p.x, p.y, p.z)) << p.argument;
    }
    EXPECT_EQ(Text(m_menus->GetPromptRoot()->FindElement("Label_x_value")), "5");
    EXPECT_EQ(Text(m_menus->GetPromptRoot()->FindElement("Label_z_value")), "3");
    Answer("promptOption2");
    EXPECT_EQ(HudText(), "Created proofreading ROIs.");
    EXPECT_EQ(m_roi->GetRoiList().size(), 15u);

    // An empty dictation renames nothing; a filtered one does; a reset
    // name leaves the store.
    VoicePrompt* voice = m_core->GetVoicePrompt();
    m_roi->UpdateExistingMaskName(4, "4");
    m_handler->RenameCurrentMask(4);
    EXPECT_EQ(m_roi->GetMaskNameByID(4), "4");
    // The name is what the shown prompt's box holds.
    voice->Show();
    ASSERT_TRUE(voice->IsShown());
    voice->SetEnteredText("Nucleus");
    m_handler->RenameCurrentMask(4);
    EXPECT_EQ(m_roi->GetMaskNameByID(4), "Nucleus");
    Answer("promptOption1");
    EXPECT_FALSE(voice->IsShown());
    m_handler->RenameCurrentMask(6);
    m_handler->ResetCurrentMaskName(6);
    EXPECT_EQ(m_roi->GetMaskNameByID(6), "6");
    const std::vector<std::string> stored = StoredValues({"mask::4", "mask::6"});
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_NE(OrvTest::FromHex(stored[0]).find("Nucleus"), std::string::npos) << stored[0];
    EXPECT_EQ(stored[1], "-");
}

TEST_F(RoiMenuSession, ProofreadingSessionsWithAFakeClock)
{
    SwitchTo("2DSegTab", RoiToolMenuHandler::ROI_TAB_PROOF);
    const std::shared_ptr<MaskProofLogger> logger = m_renderer->GetMaskProofLogger();
    std::time_t now = 1000000;
    logger->SetClock([&now] { return now; });
    const auto buttons = [&] {
        return std::string(Active(El("start_logging_button")) ? "1" : "0") +
               (Active(El("stop_logging_button")) ? "1" : "0") + (Active(El("pause_logging_button")) ? "1" : "0");
    };
    EXPECT_EQ(buttons(), "100");
    Click("start_logging_button");
    EXPECT_EQ(HudText(), "Proofing session started.");
    EXPECT_EQ(logger->GetSessionState(), MaskProofLogger::SESSION_RUNNING);
    EXPECT_EQ(buttons(), "011");
    EXPECT_EQ(Text(El("total_additions_label")), "<b><c#FFFFFF88>Total Additions: </c></b>");
    const struct
    {
        int seconds;
        const char* text;
    } times[] = {{42, "42s"}, {60, "1:0"}, {187, "3:7"}};
    const std::time_t start = now;
    for (const auto& t : times)
    {
        now = start + t.seconds;
        Steps(1);
        EXPECT_EQ(Text(El("session_time_label")), std::string("<b><c#FFFFFF88>Session Time: </c></b>") + t.text);
    }
    EXPECT_EQ(Text(El("merge_count_label")), "<b><c#FFFFFF88>Merge Count: </c></b>0");
    EXPECT_EQ(Text(El("deletion_count_label")), "<b><c#FFFFFF88>Deletions Count: </c></b>0");
    // Start while running changes nothing.
    ClearHud();
    Send(Action("start_logging"));
    EXPECT_EQ(HudText(), "");
    Click("pause_logging_button");
    EXPECT_EQ(HudText(), "Proofing session paused.");
    EXPECT_EQ(buttons(), "110");
    Click("start_logging_button");
    EXPECT_EQ(HudText(), "Proofing session unpaused.");
    EXPECT_EQ(buttons(), "011");
    Click("stop_logging_button");
    EXPECT_EQ(HudText(), "Proofing session finished.");
    EXPECT_EQ(buttons(), "100");
    EXPECT_EQ(Text(El("total_additions_label")), "<b><c#FFFFFF88>Total Additions: </c></b>" +
                                                       std::to_string(logger->GetTotalAdditions()));
    // An unknown state leaves the buttons.
    m_handler->UpdateLoggingButtons(7);
    EXPECT_EQ(buttons(), "100");
}

TEST_F(RoiMenuSession, SupervoxelsWithoutLabelsLeaveTheMasks)
{
    SwitchTo("meshesTab", RoiToolMenuHandler::ROI_TAB_MESHES);
    m_roi->SetLocked(true);
    const std::shared_ptr<Raster> paint = m_renderer->GetPaintMaskRaster();
    const uint64_t paintSize = paint ? paint->GetDataSize() : 0;
    m_handler->ApplySupervoxels(Raster());
    EXPECT_FALSE(m_renderer->HasPaintRequest());
    EXPECT_FALSE(El("supervoxelLoadingIcon")->m_visible);
    if (paint)
    {
        EXPECT_EQ(m_renderer->GetPaintMaskRaster()->GetDataSize(), paintSize);
    }
}

TEST_F(RoiMenuSession, DeletingAMaskRemovesItsVoxelsFromTheMaskFile)
{
    ConfigManager::SetBoolVariable("maskBlank", true);
    ASSERT_NO_FATAL_FAILURE(PaintAtTheCentre(7));
    const std::string ovk = m_project->GetProjectFile().GetPathToOvkFile().string();
    const auto readRecordsWith7 = [&] { return RecordsWith(ovk, 7); };
    // Unlocking saves the mask blocks.
    const auto recordsWith7 = [&] {
        m_logic->SetRoiLocked(false);
        m_roi->WaitForTasks();
        Steps(1);
        return readRecordsWith7();
    };
    std::vector<std::string> found = recordsWith7();
    ASSERT_EQ(found.size(), 2u);
    ASSERT_NE(found[0], "0");
    EXPECT_EQ(found[1], "0");

    // Locked again. Mask 7 exists now: hiding it twice gives its colour
    // back (no colour: bit 31 alone, then 0).
    m_logic->SetRoiLocked(true);
    Steps(2);
    SwitchTo("masksTab", RoiToolMenuHandler::ROI_TAB_MASKS);
    m_project->SetMaskID(7, false);
    ASSERT_NE(m_roi->GetNextUnusedMaskID(6), 7);
    const uint32_t first = m_roi->GetMaskColorByID(7);
    Send(Action("toggle_mask_visibility"));
    EXPECT_EQ(m_roi->GetMaskColorByID(7), first ^ 0x80000000u);
    EXPECT_EQ(El("current_mask_hidden")->m_visible, (first & 0x80000000u) == 0);
    Send(Action("toggle_mask_visibility"));
    EXPECT_EQ(m_roi->GetMaskColorByID(7), first);
    SwitchTo("generalTab", RoiToolMenuHandler::ROI_TAB_GENERAL);

    // "Delete" of the current mask's prompt clears it in the next frame,
    // without a stroke or probe, and closing the project saves the cleared
    // blocks.
    m_roi->SetAreMenusDirty(true, true);
    Steps(1);
    ASSERT_EQ(dynamic_cast<GUIButton*>(El("roi_delete_button"))->GetArgument(), "7");
    Send(Action("delete_mask", "7"));
    EXPECT_EQ(PromptTitle(), "Delete mask?");
    m_core->GetEventManager()->Dispatch(Action("promptOption2"), 128);
    TaskManager::GetInstance()->Update();
    Steps(1);
    EXPECT_EQ(m_roi->GetNextUnusedMaskID(6), 7);
    ASSERT_TRUE(m_roi->GetLocked());
    m_core->CloseProjects();
    Steps(1);
    found = readRecordsWith7();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], "0");
    EXPECT_EQ(found[1], "0");
    ConfigManager::ResetVariable("maskBlank");
}

// A mask deleted from the menu with the project closed before the next frame
// draws the delete into the blocks: the close applies it, and no record of
// the mask file holds the mask.
TEST_F(RoiMenuSession, AMaskDeletedJustBeforeTheCloseLeavesTheMaskFile)
{
    ConfigManager::SetBoolVariable("maskBlank", true);
    ASSERT_NO_FATAL_FAILURE(PaintAtTheCentre(7));
    const std::string ovk = m_project->GetProjectFile().GetPathToOvkFile().string();
    m_logic->SetRoiLocked(false);
    m_roi->WaitForTasks();
    Steps(1);
    std::vector<std::string> found = RecordsWith(ovk, 7);
    ASSERT_EQ(found.size(), 2u);
    ASSERT_NE(found[0], "0");
    m_logic->SetRoiLocked(true);
    Steps(2);
    m_handler->DeleteCurrentMask("7");
    ASSERT_TRUE(m_renderer->GetIdPairMode());
    m_core->CloseProjects();
    found = RecordsWith(ovk, 7);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], "0");
    EXPECT_EQ(found[1], "0");
}

// The hand's laser pointed at the middle of each listed region and clicked
// selects that region, on the list at rest and on a longer one scrolled by
// rows.
TEST_F(RoiMenuSession, ALaserClickOnARowSelectsThatRegion)
{
    const std::pair<glm::vec3, glm::vec3> box = m_project->GetTransformation()->GetBoundingBox();
    const auto show = [&](int count) {
        std::vector<ROIManager::RoiMeta> records(count);
        for (int i = 0; i < count; ++i)
        {
            records[i].id = i + 1;
            records[i].bb.min = box.first * 0.5f;
            records[i].bb.max = box.second * 0.5f;
        }
        ROIManagerTestAccess::SetList(*m_roi, records);
        m_roi->SetSelectedRoiID(0);
        m_handler->RefreshMenu();
        Steps(2);
    };
    show(3);
    for (int id : {3, 1, 2})
    {
        Click("item_root_" + std::to_string(id));
        Steps(2);
        EXPECT_EQ(m_roi->GetSelectedRoiID(), id);
    }

    show(10);
    GUIScrollWindow* list = dynamic_cast<GUIScrollWindow*>(El("roi_list_container"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetChildren().size(), 10u);
    list->SetScrollOffset(0.0f);
    Steps(2);
    const float row = list->GetChildren()[0]->m_center.y - list->GetChildren()[1]->m_center.y;
    ASSERT_GT(row, 0.0f);
    list->SetScrollOffset(3.0f * row);
    Steps(30);
    for (int id : {5, 4, 6})
    {
        Click("item_root_" + std::to_string(id));
        Steps(2);
        EXPECT_EQ(m_roi->GetSelectedRoiID(), id);
    }
}
