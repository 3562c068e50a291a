// The settings menu in a running engine with its window (Xvfb), as `orvane
// view` shows it: opened with the laser through the navigation bar, its
// tabs and bound actions, every check box and slider as config.xml holds
// them (read by python's XML parser), the group resets against the shipped
// defaults, the stepping rules of the Rendering and Video tabs, the shown
// values, the depth hint on converted projects, the level bars, and the
// pure rules (shared skybox item, device names) against python models.
#include <gtest/gtest.h>

#include <AL/al.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "audio/audiostreamsource.h"
#include "common/menudriver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menupanels.h"
#include "menustates/configmenustate.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "projecttestsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/guitrianglemesh.h"
#include "qxframework/qxgui/keys.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/renderproxy.h"
#include "qxframework/qxtextengine/textengine.h"
#include "screensaver/screensaver.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"
#include "visualisationfixtures.h"

namespace
{
using MenuPanels::kFrontMask;
using MenuPanels::kPromptMask;
using MenuPanels::kPromptView;
using VisFixture::Stored;

// The tests read this file and not the configuration in memory, so a value counts as stored only
// once it has been written out.
std::string ConfigPath()
{
    return QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
}

// name -> value text, as python's XML parser reads the file.
std::map<std::string, std::string> ReadVariables(const std::string& path)
{
    // Python's parser is used so that the file is judged by a reader that shares no code with the
    // engine. The tab between the fields lets values contain blanks; an element without a name is
    // skipped.
    const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
for element in ET.parse(sys.argv[1]).getroot():
    if element.get('name') is not None:
        print(element.tag, element.get('name'), element.get('value'), sep='\t')
)",
                                                          {path});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::map<std::string, std::string> values;
    for (const std::string& line : OrvTest::SplitLines(run.output))
    {
        // Splits tag, name and value at the first two tabs. For "bool\tFXAA\tTrue" a is 4 and b is
        // 9, so the name is the 4 characters from 5 and the value starts at 10. If the first tab
        // is missing the second search fails too and the line is passed over.
        const size_t a = line.find('\t');
        const size_t b = line.find('\t', a + 1);
        // The first entry wins when a name occurs twice. Later ones are left out by the count
        // check.
        if (a != std::string::npos && b != std::string::npos && !values.count(line.substr(a + 1, b - a - 1)))
            values[line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
    }
    return values;
}

std::map<std::string, std::string> StoredVariables()
{
    // Reads and parses the file again on each call, so the result is a snapshot. It costs a python
    // process, which is why longer checks below take one copy and look up many names in it.
    return ReadVariables(ConfigPath());
}

std::map<std::string, std::string> ShippedDefaults()
{
    return ReadVariables(std::string(ORV_RESOURCES_SOURCE) + "/DefaultVarConfig.xml");
}

// Bytes as hex digits without blanks.
std::string Hex(const std::string& bytes)
{
    // The dump separates its bytes with blanks. They are taken out so that one name is one word on
    // a command line and one word when python's answer is split.
    std::string hex = OrvTest::HexDump(bytes);
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    return hex;
}

// Drives the settings menu in two ways: with the laser, as a person does, and by sending the
// actions directly. Stores are checked from both sides, by the change counter for how many there
// were and by the file for what was written.
class SettingsMenu : public MenuTest::MenuSession
{
protected:
    void SetUp() override
    {
        MenuTest::MenuSession::SetUp();
        if (HasFatalFailure())
            return;
        m_menus = m_core->GetMenuStateMachine();
        // Counts the stores the configuration reports. Tests note the counter before an action and
        // compare the difference, so stores made while a tab is opened don't matter.
        ConfigManager::SetVariableChangedCallback([this] { ++m_changes; });
    }
    void TearDown() override
    {
        // The callback holds a pointer to this fixture while the configuration is static and lives
        // on. It must be gone before the fixture is, or a later store would call into a destroyed
        // object.
        ConfigManager::SetVariableChangedCallback(nullptr);
        MenuTest::MenuSession::TearDown();
    }
    ConfigMenuState* Open()
    {
        ConfigMenuState* state = m_menus->PushState<ConfigMenuState>();
        Frames(1);
        return state;
    }
    // Null when the state on top is another kind of menu, such as the main menu after exhibit mode
    // starts. The readers below check for that before they look for an element.
    ConfigMenuState* Front() const { return dynamic_cast<ConfigMenuState*>(m_menus->GetFrontState()); }
    // Sends a finished click or a released slider by default. Ongoing set to true stands for a
    // slider still being dragged. The mask chooses the receiver: the menu in front, or the prompt,
    // which has its own.
    void Act(const std::string& action, bool checked = false, float value = 0.0f, bool ongoing = false,
             const std::string& argument = std::string(), uint64_t mask = kFrontMask)
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        event.m_argument = argument;
        event.m_isChecked = checked;
        event.m_value = value;
        event.m_isOngoing = ongoing;
        m_core->GetEventManager()->Dispatch(event, mask);
    }
    // Pressing a tab builds it anew even if it is the one shown. Tests use this to make the menu
    // show a variable they have stored behind its back.
    void Tab(const char* button) { Act(button); }
    // A missing label gives a text that names it, so the comparison fails with a useful message
    // and doesn't dereference null.
    std::string Text(const std::string& name) const
    {
        GUILabel* label = dynamic_cast<GUILabel*>(Front() ? Front()->FindShown(name) : nullptr);
        return label ? label->m_text : std::string("<no label ") + name + ">";
    }
    bool Checked(const std::string& name) const
    {
        GUICheckBox* box = dynamic_cast<GUICheckBox*>(Front() ? Front()->FindShown(name) : nullptr);
        EXPECT_NE(box, nullptr) << name;
        return box && box->IsChecked();
    }
    // NAN is unequal to everything, itself included, so a missing slider also fails the caller's
    // comparison.
    float SliderValue(const std::string& name) const
    {
        GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(Front() ? Front()->FindShown(name) : nullptr);
        EXPECT_NE(slider, nullptr) << name;
        return slider ? slider->GetValue() : NAN;
    }

    MenuStateMachine* m_menus = nullptr;
    int m_changes = 0;
};

// --- what a person does --------------------------------------------------------

TEST_F(SettingsMenu, TheLaserOpensTheSettingsAndItsBoxFlipsShowBoundingBoxInConfigXml)
{
    // The project is opened before the menu, and the two frames let the engine take it up.
    ASSERT_NE(ProjectTest::OpenCurrentProject(m_core, ProjectTest::WriteSmallProjectFile("laser", 1)), nullptr);
    Frames(2);
    const bool before = ConfigManager::GetBoolVariable("showBoundingBox");
    Tap(QX::KEY_LEFT_CONTROL);
    Frames(6);
    MenuTest::LaserPointer laser(m_driver.get());
    // The first argument is the view: the navigation bar's button is in view 1, the settings it
    // opens are in view 0. The frames before and after give the bar and the menu time to appear.
    ASSERT_TRUE(laser.Click(1, "SettingsButton"));
    Frames(4);
    ASSERT_NE(Front(), nullptr);
    EXPECT_EQ(Front()->GetType(), IState::CONFIG);
    ASSERT_TRUE(laser.Click(0, "check_showBoundingBox"));
    // The old value was read at the start, so the test works whether the box is on or off at
    // first. The file is checked for the store and the box for what the person sees.
    EXPECT_EQ(StoredVariables()["showBoundingBox"], before ? "False" : "True");
    EXPECT_EQ(Checked("check_showBoundingBox"), !before);
}

TEST_F(SettingsMenu, OpensOnGeneralEveryTime)
{
    const glm::vec4 background = Stored(GUILoader::GetInstance()->GetColorVariable("Background"));
    const glm::vec4 transparent = Stored(GUILoader::GetInstance()->GetColorVariable("Transparent"));
    struct Button
    {
        const char* button;
        const char* caption;
        const char* plain;
    };
    const Button buttons[] = {{"button_generalTab", "GeneralLabel", "General"},
                              {"button_octreeTab", "OctreeLabel", "Rendering"},
                              {"button_captureTab", "VideoLabel", "Video"},
                              {"button_audioTab", "AudioLabel", "Audio"},
                              {"button_controllerTab", "ControllerLabel", "Controller"}};
    // The tab shown has the background colour and a bold caption, the other four are transparent
    // and plain. For tab 1 that is "<b>Rendering</b>" beside "General", "Video", "Audio" and
    // "Controller".
    const auto expectShown = [&](int tab) {
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(Front()->FindShown(buttons[i].button)->GetRenderProxy().GetColor(), i == tab ? background : transparent)
                << buttons[i].button;
            EXPECT_EQ(Text(buttons[i].caption),
                      i == tab ? std::string("<b>") + buttons[i].plain + "</b>" : std::string(buttons[i].plain));
        }
        EXPECT_EQ(Front()->GetCurrentTab(), tab);
    };
    Open();
    expectShown(0);
    Tab("button_octreeTab");
    Frames(1);
    expectShown(1);
    // The Rendering tab's list is the one in the frame now.
    EXPECT_NE(Front()->FindShown("label_maxdepth"), nullptr);
    // The search covers what is in the frame, so an element of the General tab is no longer found
    // although its file stays loaded.
    EXPECT_EQ(Front()->FindShown("check_showBoundingBox"), nullptr);
    // The menu is closed while Rendering is shown. Opening it again must start at General, so the
    // tab isn't remembered from one opening to the next.
    m_menus->PopState();
    Frames(2);
    Open();
    expectShown(0);
}

TEST_F(SettingsMenu, ABuildBindsTheFrameAndTheShownTabOnly)
{
    Open();
    const char* const tabs[] = {"button_generalTab", "button_octreeTab", "button_captureTab", "button_audioTab",
                                "button_controllerTab"};
    // As the tabs' tables list them: fifteen on the Video tab, twelve on the
    // Controller tab.
    const size_t counts[] = {27, 35, 21, 11, 18};
    // Each count above is the frame's six actions (close and five tabs) plus those of the tab:
    // General 21, Rendering 29, Video 15, Audio 5, Controller 12. A new action on a tab changes
    // its count and the total of 88.
    std::vector<std::string> all;
    for (int tab = 0; tab < 5; ++tab)
    {
        Tab(tabs[tab]);
        EXPECT_EQ(Front()->GetActionTable().size(), counts[tab]) << tabs[tab];
        for (const auto& entry : Front()->GetActionTable())
            all.push_back(entry.first);
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    // The frame's six are in every table but count once here: 6 + 21 + 29 + 15 + 5 + 12 = 88. The
    // total also shows that no action name is used on two tabs.
    EXPECT_EQ(all.size(), 88u);

    // "enableFXAA" belongs to the hidden Rendering tab: reported, nothing
    // stored.
    Tab("button_generalTab");
    // The whole file is compared byte by byte, so a store of any variable would be noticed, not
    // just one of FXAA.
    const std::string before = OrvTest::ReadFile(ConfigPath());
    const int changes = m_changes;
    OrvTest::LogCapture log;
    // Sends the opposite of the stored value: sending the same one could be stored without leaving
    // a trace in the file.
    Act("enableFXAA", !ConfigManager::GetBoolVariable("FXAA"));
    EXPECT_NE(log.Text().find("Unknown event: enableFXAA"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("File:sources/menustates/configmenustate\nline:"), std::string::npos) << log.Text();
    EXPECT_EQ(OrvTest::ReadFile(ConfigPath()), before);
    EXPECT_EQ(m_changes, changes);
}

// Each file passes xmllint, loads, and has the elements and exactly the
// actions its tab names.
TEST_F(SettingsMenu, MenuFilesHoldTheirElementsAndActions)
{
    struct File
    {
        const char* file;
        std::vector<std::string> elements;
        std::vector<std::string> actions;
    };
    const std::vector<File> files = {
        {"ConfigMenu.xml",
         {"TabContent", "button_generalTab", "GeneralLabel", "button_octreeTab", "OctreeLabel", "button_captureTab",
          "VideoLabel", "button_audioTab", "AudioLabel", "button_controllerTab", "ControllerLabel"},
         {"close_menu", "button_generalTab", "button_octreeTab", "button_captureTab", "button_audioTab",
          "button_controllerTab"}},
        {"ConfigMenu_General.xml",
         {"ScrollingList", "AvatarInMirror", "AvatarName", "AvatarAffiliation", "AvatarColor", "MicrophoneName",
          "MicrophoneFill1", "MicrophoneFill5", "check_component_color", "showScaleBar", "distanceFade",
          "RenderToolsForScreenshot", "demoMode", "check_showBoundingBox", "check_showCitation", "check_watertight",
          "check_colorBlind", "button_startExhibitMode", "check_pdbChainColoring", "check_enablePDBInteraction",
          "check_cutplaneMaskInteraction", "check_enableSubtitles", "RadiusSizeSlider", "radius_multiplier_value",
          "CutSurfaceOffsetSlider", "surfaceCutOffset_label", "menuBrightnessSlider", "menuBrightnessValue",
          "headClippingRadiusSlider", "headClippingRadiusValue", "check_useDifferenceShader",
          "useDifferenceShaderLabel"},
         {"single_color_swc", "showScaleBar", "distanceFade", "RenderToolsForScreenshot", "demoMode",
          "enablePDBInteraction", "cutplaneMaskInteraction", "enableSubtitles", "pdbChainColoring", "colorBlind",
          "useDifferenceShader", "showBoundingBox", "showCitation", "watertightROI", "radiusMultiplier",
          "surfaceCutOffset", "menuBrightness", "headClippingRadius", "button_startExhibitMode", "general_saveLoadout",
          "general_resetDefaults"}},
        {"ConfigMenu_Octree.xml",
         {"ScrollingList", "label_workingset_size", "label_maxdepth", "check_showSubBoundingBoxes",
          "check_forceIsotropicity", "check_enable_greenscreen", "check_keepTVandFloor", "check_showRoom",
          "label_skybox_name", "check_enable_fxaa", "check_enable_msaa", "check_manual_brightness",
          "skyboxBrightnessSlider", "roomBrightnessSlider", "label_foveation_quality", "label_foveation_option",
          "check_interpolateVoxels", "check_renderInsideOfMeshes", "check_enableTexMeshShading",
          "check_enableShinySurfaces", "MaxDepthHint", "skyboxBrightnessValue", "roomBrightnessValue", "label_table",
          "chair_label"},
         {"volaction_inc_workingset", "volaction_dec_workingset", "volaction_inc_maxdepth", "volaction_dec_maxdepth",
          "showSubBoundingBoxes", "forceIsotropicity", "skybox_next", "skybox_prev", "table_next", "table_prev",
          "add_chair", "remove_chair", "skyboxBrightness", "roomBrightness", "autoBrightness", "enableGreenScreen",
          "enableFXAA", "enableMSAA", "showRoom", "keepTVandFloor", "foveation_prev", "foveation_next",
          "foveation_quality_prev", "foveation_quality_next", "interpolateVoxels", "renderInsideOfMeshes",
          "enableTexMeshShading", "shinySurfaces", "octree_resetDefaults"}},
        {"ConfigMenu_VideoCapture.xml",
         {"ScrollingList", "capture_bitRate_value", "BitRateSlider", "camera_smoothing_value", "CameraSmoothingSlider",
          "check_dataQuality", "check_msaa", "scaleBar", "scale_bar_placement_label", "label_current_capture_mode",
          "label_current_resolution", "label_current_framerate"},
         {"scale_bar_switch_placement", "stereoResolution", "captureResolution", "captureBitRate",
          "captureCameraSmoothing", "captureDataQuality", "useMSAA", "vidcapture_increase_resolution",
          "vidcapture_decrease_resolution", "vidcapture_increase_state", "vidcapture_decrease_state",
          "vidcapture_increase_framerate", "vidcapture_decrease_framerate", "scaleBar", "video_resetDefaults"}},
        {"ConfigMenu_Audio.xml",
         {"ScrollingList", "global_volume_slider", "check_useSpatialAudio", "audio_input_list_container",
          "audio_output_list_container", "input1", "input2", "input3", "input4", "input5"},
         {"useSpatialAudio", "global_volume", "button_audioOutputTest"}},
        {"ConfigMenu_Controller.xml",
         {"ScrollingList", "controllerSmoothingSlider", "controllerSmoothingValue", "option_label_hand",
          "check_showButtonLabels", "check_primarySwipeToRotate", "check_secondarySwipeToRotate",
          "check_primaryTeleport", "check_secondaryTeleport", "check_primaryFreeFly", "check_secondaryFreeFly",
          "check_primaryRadialMenuTouchpadMode", "check_secondaryRadialMenuTouchpadMode"},
         {"controllerSmoothingSlider", "switch_hand", "showButtonLabels", "primarySwipeToRotate",
          "secondarySwipeToRotate", "primaryTeleport", "secondaryTeleport", "primaryFreeFly", "secondaryFreeFly",
          "primaryRadialMenuTouchpadMode", "secondaryRadialMenuTouchpadMode", "controller_resetDefaults"}},
        {"AudioInputListItem.xml", {"item_root", "item_name"}, {"select_audio_input"}},
        {"AudioOutputListItem.xml", {"item_root", "item_name"}, {"select_audio_output"}},
    };
    for (const File& f : files)
    {
        const std::string path = std::string(ORV_RESOURCES_SOURCE) + "/Menus/" + f.file;
        EXPECT_EQ(OrvTest::RunCommand("xmllint --noout " + OrvTest::ShellQuote(path)).exitCode, 0) << f.file;
        // The loader hands over a raw pointer, which the test owns and deletes. The file is loaded
        // outside any menu, so the tree is as the file describes it.
        std::unique_ptr<GUIElement> root(GUILoader::GetInstance()->LoadDOC(f.file));
        ASSERT_NE(root, nullptr) << f.file;
        for (const std::string& name : f.elements)
            EXPECT_NE(root->FindElement(name), nullptr) << f.file << ": " << name;
        std::vector<std::string> actions;
        // Walks the whole tree and gathers the actions of buttons and sliders. It is a
        // std::function because a lambda can't call itself by its own name.
        std::function<void(GUIElement*)> collect = [&](GUIElement* element) {
            if (GUIButton* button = dynamic_cast<GUIButton*>(element))
                actions.push_back(button->GetAction());
            if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(element))
                actions.push_back(slider->GetAction());
            for (const auto& child : element->GetChildren())
                collect(child.get());
        };
        collect(root.get());
        std::sort(actions.begin(), actions.end());
        // Several buttons can share an action, as the resolution options do, so repeats are
        // dropped on this side. The expected list is sorted but not thinned out and must name each
        // action once.
        actions.erase(std::unique(actions.begin(), actions.end()), actions.end());
        std::vector<std::string> expected = f.actions;
        std::sort(expected.begin(), expected.end());
        // Equality works in both directions: an action in the file that the table above lacks
        // fails just like one that is missing from the file.
        EXPECT_EQ(actions, expected) << f.file;
    }
    // The resolution options carry whole numbers.
    std::unique_ptr<GUIElement> video(GUILoader::GetInstance()->LoadDOC("ConfigMenu_VideoCapture.xml"));
    int options = 0;
    std::function<void(GUIElement*)> look = [&](GUIElement* element) {
        if (GUIButton* button = dynamic_cast<GUIButton*>(element))
            if (button->GetAction() == "stereoResolution" || button->GetAction() == "captureResolution")
            {
                ++options;
                // An empty argument also has no character that isn't a digit and would pass this
                // check, hence the next one. The stepping test below shows why it matters: the
                // menu ignores arguments that aren't whole numbers.
                EXPECT_EQ(button->GetArgument().find_first_not_of("0123456789"), std::string::npos);
                EXPECT_FALSE(button->GetArgument().empty());
            }
        for (const auto& child : element->GetChildren())
            look(child.get());
    };
    look(video.get());
    EXPECT_GE(options, 2);
}

// --- stores -------------------------------------------------------------------------

TEST_F(SettingsMenu, EachBoxAndSliderCommitStoresItsVariableOnce)
{
    // The names in a row often differ: the box "check_watertight" sends "watertightROI" and stores
    // "watertight". Each row therefore ties together what is seen, what is sent and what is
    // written.
    struct Box
    {
        const char* tab;
        const char* element;
        const char* action;
        const char* variable;
    };
    const Box boxes[] = {
        {"button_generalTab", "check_component_color", "single_color_swc", "componentColoring"},
        {"button_generalTab", "distanceFade", "distanceFade", "distanceFade"},
        {"button_generalTab", "RenderToolsForScreenshot", "RenderToolsForScreenshot", "RenderToolsForScreenshot"},
        {"button_generalTab", "demoMode", "demoMode", "demoMode"},
        {"button_generalTab", "check_showBoundingBox", "showBoundingBox", "showBoundingBox"},
        {"button_generalTab", "check_showCitation", "showCitation", "showCitation"},
        {"button_generalTab", "check_watertight", "watertightROI", "watertight"},
        {"button_generalTab", "check_colorBlind", "colorBlind", "useColorBlindMode"},
        {"button_generalTab", "showScaleBar", "showScaleBar", "scaleBar"},
        {"button_generalTab", "check_pdbChainColoring", "pdbChainColoring", "pdbChainColoring"},
        {"button_generalTab", "check_enablePDBInteraction", "enablePDBInteraction", "enablePDBInteraction"},
        {"button_generalTab", "check_cutplaneMaskInteraction", "cutplaneMaskInteraction", "cutplaneMaskInteraction"},
        {"button_generalTab", "check_enableSubtitles", "enableSubtitles", "enableSubtitles"},
        {"button_octreeTab", "check_showSubBoundingBoxes", "showSubBoundingBoxes", "showSubBoundBoxs"},
        {"button_octreeTab", "check_forceIsotropicity", "forceIsotropicity", "forceIsotropicity"},
        {"button_octreeTab", "check_enable_fxaa", "enableFXAA", "FXAA"},
        {"button_octreeTab", "check_enable_msaa", "enableMSAA", "MSAA"},
        {"button_octreeTab", "check_renderInsideOfMeshes", "renderInsideOfMeshes", "renderMeshBackFaces"},
        {"button_octreeTab", "check_enableTexMeshShading", "enableTexMeshShading", "meshTexLuminanceOn"},
        {"button_octreeTab", "check_enableShinySurfaces", "shinySurfaces", "shinySurfaces"},
        {"button_octreeTab", "check_interpolateVoxels", "interpolateVoxels", "interpolateVoxels"},
        {"button_octreeTab", "check_manual_brightness", "autoBrightness", "useAutoRoomBrightness"},
        {"button_captureTab", "check_msaa", "useMSAA", "useMSAA"},
        {"button_captureTab", "scaleBar", "scaleBar", "renderScaleBar"},
        {"button_captureTab", "check_dataQuality", "captureDataQuality", "useHighDataQuality"},
        {"button_audioTab", "check_useSpatialAudio", "useSpatialAudio", "useSpatialAudio"},
        {"button_controllerTab", "check_showButtonLabels", "showButtonLabels", "showButtonLabels"},
        {"button_controllerTab", "check_primarySwipeToRotate", "primarySwipeToRotate", "primarySwipeToRotate"},
        {"button_controllerTab", "check_secondarySwipeToRotate", "secondarySwipeToRotate", "secondarySwipeToRotate"},
        {"button_controllerTab", "check_primaryTeleport", "primaryTeleport", "primaryTeleport"},
        {"button_controllerTab", "check_secondaryTeleport", "secondaryTeleport", "secondaryTeleport"},
        {"button_controllerTab", "check_primaryFreeFly", "primaryFreeFly", "primaryFreeFly"},
        {"button_controllerTab", "check_secondaryFreeFly", "secondaryFreeFly", "secondaryFreeFly"},
        {"button_controllerTab", "check_primaryRadialMenuTouchpadMode", "primaryRadialMenuTouchpadMode",
         "primaryRadialMenuTouchpadMode"},
        {"button_controllerTab", "check_secondaryRadialMenuTouchpadMode", "secondaryRadialMenuTouchpadMode",
         "secondaryRadialMenuTouchpadMode"},
    };
    Open();
    // Collects what the file must hold at the end. It is checked after all the tabs have been
    // visited, so a later build or store that puts an earlier variable back would show.
    std::map<std::string, std::string> expected;
    for (const Box& box : boxes)
    {
        Tab(box.tab);
        const bool stored = ConfigManager::GetBoolVariable(box.variable);
        // The build shows the stored state.
        EXPECT_EQ(Checked(box.element), stored) << box.element;
        const int changes = m_changes;
        // Sends the opposite of the stored state, so every box makes a real change whatever the
        // configuration held before.
        Act(box.action, !stored);
        EXPECT_EQ(m_changes - changes, 1) << box.action;
        expected[box.variable] = stored ? "False" : "True";
    }
    std::map<std::string, std::string> stored = StoredVariables();
    for (const auto& entry : expected)
        EXPECT_EQ(stored[entry.first], entry.second) << entry.first;

    struct Slider
    {
        const char* tab;
        const char* action;
        const char* variable;
        const char* slider;
        const char* label;
        float value;
        const char* text;
    };
    // The texts also fix the rounding. 3.46 shows as 3.5 and 4.04 as 4.0, while 2.25, which a
    // float holds exactly, lies halfway and shows as 2.2. Percentages are whole: 0.734 becomes
    // 73%.
    const Slider sliders[] = {
        {"button_generalTab", "radiusMultiplier", "radiusMultiplier", "RadiusSizeSlider", "radius_multiplier_value",
         2.25f, "2.2x"},
        {"button_generalTab", "surfaceCutOffset", "surfaceCutOffset", "CutSurfaceOffsetSlider",
         "surfaceCutOffset_label", 3.46f, "3.5"},
        {"button_generalTab", "menuBrightness", "menuBrightness", "menuBrightnessSlider", "menuBrightnessValue", 0.734f,
         "73%"},
        {"button_generalTab", "headClippingRadius", "headClippingRadius", "headClippingRadiusSlider",
         "headClippingRadiusValue", 1.5f, "1.5x"},
        {"button_octreeTab", "skyboxBrightness", "skyboxBrightness", "skyboxBrightnessSlider", "skyboxBrightnessValue",
         1.25f, "125%"},
        {"button_captureTab", "captureCameraSmoothing", "cameraSmoothing", "CameraSmoothingSlider",
         "camera_smoothing_value", 4.04f, "4.0"},
        {"button_captureTab", "captureBitRate", "captureBitRateMbps", "BitRateSlider", "capture_bitRate_value", 42.5f,
         "42.5 Mbps"},
        {"button_controllerTab", "controllerSmoothingSlider", "controllerSmoothing", "controllerSmoothingSlider",
         "controllerSmoothingValue", 7.0f, "7.0"},
    };
    for (const Slider& slider : sliders)
    {
        Tab(slider.tab);
        const int changes = m_changes;
        // Sent as a release, since ongoing is left at false. The label and the slider are then
        // read twice: once as the action has updated them, and once after the tab is built anew
        // from the stored value.
        Act(slider.action, false, slider.value);
        EXPECT_EQ(m_changes - changes, 1) << slider.action;
        EXPECT_EQ(Text(slider.label), slider.text) << slider.action;
        EXPECT_FLOAT_EQ(SliderValue(slider.slider), slider.value) << slider.action;
        // A fresh build shows the stored value.
        Tab(slider.tab);
        EXPECT_EQ(Text(slider.label), slider.text) << slider.action;
        EXPECT_FLOAT_EQ(SliderValue(slider.slider), slider.value) << slider.action;
    }

    stored = StoredVariables();
    // Compared as numbers, because the file may write a float with more digits than the table has.
    for (const Slider& slider : sliders)
        EXPECT_FLOAT_EQ(std::stof(stored[slider.variable]), slider.value) << slider.variable;

    // The room's slider also switches automatic brightness off.
    Tab("button_octreeTab");
    // The room's slider isn't in the table above because its release writes a second variable,
    // which doesn't fit the count of one store. Automatic brightness is switched on first so that
    // switching it off can be seen.
    Act("autoBrightness", true);
    EXPECT_TRUE(Checked("check_manual_brightness"));
    // While the slider is dragged the automatic stays on in the file. The release in the next step
    // is what turns it off.
    Act("roomBrightness", false, 0.6f, true);
    EXPECT_EQ(StoredVariables()["useAutoRoomBrightness"], "True");
    Act("roomBrightness", false, 0.6f, false);
    stored = StoredVariables();
    EXPECT_EQ(stored.at("useAutoRoomBrightness"), "False");
    EXPECT_FLOAT_EQ(std::stof(stored.at("roomBrightness")), 0.6f);
    EXPECT_FALSE(Checked("check_manual_brightness"));
    EXPECT_EQ(Text("roomBrightnessValue"), "60%");
}

TEST_F(SettingsMenu, DraggingMenuBrightnessStoresOnlyAtTheRelease)
{
    ConfigManager::SetFloatVariable("menuBrightness", 0.5f);
    Open();
    EXPECT_EQ(Text("menuBrightnessValue"), "50%");
    const int changes = m_changes;
    for (float value : {0.6f, 0.7f, 0.8f})
    {
        Act("menuBrightness", false, value, true);
        // Rounded and not just cut, since a product such as 0.7f * 100 may come out slightly below
        // the whole number and would lose one percent.
        EXPECT_EQ(Text("menuBrightnessValue"), std::to_string(static_cast<int>(std::lround(value * 100))) + "%");
        EXPECT_FLOAT_EQ(SliderValue("menuBrightnessSlider"), value);
        // During the drag the label and the slider follow the hand, while the file keeps the value
        // from before.
        EXPECT_FLOAT_EQ(std::stof(StoredVariables()["menuBrightness"]), 0.5f);
    }
    EXPECT_EQ(m_changes, changes);
    Act("menuBrightness", false, 0.8f, false);
    EXPECT_EQ(m_changes - changes, 1);
    EXPECT_FLOAT_EQ(std::stof(StoredVariables()["menuBrightness"]), 0.8f);
}

TEST_F(SettingsMenu, FlippingButtonsAndTheHeldCheckBoxes)
{
    Open();
    Tab("button_captureTab");
    // Either placement may be stored at the start, so the expected texts are derived from it. The
    // second press below must lead back to the first text.
    const bool right = ConfigManager::GetBoolVariable("scaleBarRightEdge");
    const std::string first = Text("scale_bar_placement_label");
    EXPECT_EQ(first, right ? "Bottom-Right" : "Bottom-Left");
    Act("scale_bar_switch_placement");
    EXPECT_EQ(StoredVariables()["scaleBarRightEdge"], right ? "False" : "True");
    EXPECT_EQ(Text("scale_bar_placement_label"), right ? "Bottom-Left" : "Bottom-Right");
    Act("scale_bar_switch_placement");
    EXPECT_EQ(Text("scale_bar_placement_label"), first);

    Tab("button_controllerTab");
    // The tab is built, the variable set and the tab built again: the label takes its text from
    // the variable at the build. False shows as "Right" and true as "Left".
    ConfigManager::SetBoolVariable("isPrimaryWristHand", false);
    Tab("button_controllerTab");
    EXPECT_EQ(Text("option_label_hand"), "Right");
    Act("switch_hand");
    EXPECT_EQ(StoredVariables()["isPrimaryWristHand"], "True");
    EXPECT_EQ(Text("option_label_hand"), "Left");

    // Exhibit mode already on: the box is ticked again and the menu stays.
    Tab("button_generalTab");
    m_core->GetScreenSaver()->SetIsExhibitMode(true);
    Act("button_startExhibitMode", false);
    EXPECT_TRUE(Checked("button_startExhibitMode"));
    ASSERT_NE(Front(), nullptr);
}

// The colour-blind box acts on the project that is current when it is
// clicked, not on the one (here none) of the tab's build.
TEST_F(SettingsMenu, ColourBlindColoursTheProjectCurrentAtTheClick)
{
    // The menu is opened before there is a project, so its General tab was built without one. The
    // click below must look the project up at that moment.
    Open();
    VoxelProject* project = ProjectTest::OpenCurrentProject(m_core, ProjectTest::WriteSmallProjectFile("colourblind", 3));
    ASSERT_NE(project, nullptr);
    Frames(2);
    // The project has three channels, but the colours of four are compared below: the action sets
    // the fourth as well.
    ASSERT_EQ(project->GetChannelCount(), 3);
    Act("colorBlind", true);
    const int on[4] = {VoxelProject::Violet, VoxelProject::Yellow, VoxelProject::LightBlue, VoxelProject::Blue};
    for (unsigned c = 0; c < 4; ++c)
        EXPECT_EQ(project->GetColorIdForChannel(c), on[c]) << c;
    Act("colorBlind", false);
    // Switching the box off sets the usual order of red, green, blue and violet. These aren't
    // colours remembered from before the first click.
    const int off[4] = {VoxelProject::Red, VoxelProject::Green, VoxelProject::Blue, VoxelProject::Violet};
    for (unsigned c = 0; c < 4; ++c)
        EXPECT_EQ(project->GetColorIdForChannel(c), off[c]) << c;
    EXPECT_EQ(StoredVariables()["useColorBlindMode"], "False");
}

TEST_F(SettingsMenu, ExhibitModeLeavesForTheMainMenu)
{
    Open();
    // The depth is the same afterwards although another state is on top. The settings are thus
    // replaced by the main menu and aren't left beneath it.
    const size_t depth = m_menus->GetStates().size();
    Act("button_startExhibitMode", true);
    EXPECT_TRUE(m_core->GetScreenSaver()->GetIsExhibitMode());
    EXPECT_EQ(m_menus->GetStates().size(), depth);
    EXPECT_EQ(m_menus->GetFrontState()->GetType(), IState::MAIN_MENU);
    Frames(2);
}

// --- resets ---------------------------------------------------------------------------

TEST_F(SettingsMenu, ResetsRestoreTheirGroupAfterThePromptOnly)
{
    // The variables a reset must restore, per tab. A setting added to a group has to be added here
    // as well, or its reset goes unchecked.
    struct Group
    {
        const char* tab;
        const char* action;
        const char* name;
        std::vector<std::string> variables;
    };
    const std::vector<Group> groups = {
        {"button_octreeTab", "octree_resetDefaults", "Rendering",
         {"blockStop", "maxLevel", "showSubBoundBoxs", "forceIsotropicity", "skyboxID", "FXAA", "MSAA",
          "useAutoRoomBrightness", "skyboxBrightness", "roomBrightness", "voxel_render_target_size",
          "interpolateVoxels", "renderMeshBackFaces", "meshTexLuminanceOn", "shinySurfaces"}},
        {"button_captureTab", "video_resetDefaults", "Video",
         {"captureBitRateMbps", "cameraSmoothing", "useHighDataQuality", "renderScaleBar", "captureFrameRate",
          "videoCaptureMode", "videoCaptureResolution", "scaleBarRightEdge"}},
        {"button_controllerTab", "controller_resetDefaults", "Controller",
         {"controllerSmoothing", "isPrimaryWristHand", "showButtonLabels", "primarySwipeToRotate",
          "secondarySwipeToRotate", "primaryTeleport", "secondaryTeleport", "primaryFreeFly", "secondaryFreeFly",
          "primaryRadialMenuTouchpadMode", "secondaryRadialMenuTouchpadMode"}},
        {"button_generalTab", "general_resetDefaults", "General",
         {"surfaceCutOffset", "componentColoring", "scaleBar", "distanceFade", "RenderToolsForScreenshot", "demoMode",
          "showBoundingBox", "showCitation", "watertight", "useColorBlindMode", "pdbChainColoring",
          "enablePDBInteraction", "cutplaneMaskInteraction", "radiusMultiplier", "menuBrightness",
          "headClippingRadius", "tool_0_primary", "tool_1_primary", "tool_2_primary", "tool_0_secondary",
          "tool_1_secondary", "tool_2_secondary"}},
    };
    const std::map<std::string, std::string> defaults = ShippedDefaults();
    // Every variable of every group moved off its default, and one that
    // belongs to no group.
    const auto spoil = [&] {
        // The element's tag in the defaults file is the variable's type. It is read here so that
        // each variable is changed through the setter of its type.
        const OrvTest::ProcessResult kinds = OrvTest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
for element in ET.parse(sys.argv[1]).getroot():
    if element.get('name') is not None:
        print(element.tag, element.get('name'))
)",
                                                                {std::string(ORV_RESOURCES_SOURCE) + "/DefaultVarConfig.xml"});
        std::map<std::string, std::string> kind;
        for (const std::string& line : OrvTest::SplitLines(kinds.output))
        {
            const std::vector<std::string> words = OrvTest::Words(line);
            if (words.size() == 2)
                kind[words[1]] = words[0];
        }
        for (const Group& group : groups)
            for (const std::string& name : group.variables)
            {
                const char* n = name.c_str();
                // Every branch ends at a value that differs from the default: the opposite for a
                // bool, 3 more for an int, 0.5 more for a float and an added "x" for a text. A
                // default of 0.5 becomes 1.0.
                if (kind[name] == "bool")
                    ConfigManager::SetBoolVariable(n, defaults.at(name) != "True");
                else if (kind[name] == "int")
                    ConfigManager::SetIntVariable(n, std::stoi(defaults.at(name)) + 3);
                else if (kind[name] == "float")
                    ConfigManager::SetFloatVariable(n, std::stof(defaults.at(name)) + 0.5f);
                else
                    ConfigManager::SetStringVariable(n, defaults.at(name) + "x");
            }
        // Belongs to no group, so it must still be "Off" after each of the four resets.
        ConfigManager::SetStringVariable("foveatedRendering", "Off");
    };
    for (const Group& group : groups)
    {
        // All groups are moved off their defaults again in each round, so a group can't pass on
        // what the reset before it has restored.
        spoil();
        Open();
        Tab(group.tab);
        // Taken after the menu and the tab are open, so a store made by building them couldn't be
        // blamed on Cancel.
        const std::map<std::string, std::string> spoilt = StoredVariables();
        Act(group.action);
        GUIElement* prompt = m_menus->GetPromptRoot();
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(dynamic_cast<GUILabel*>(prompt->FindElement("promptTitle"))->m_text, "Reset to defaults?");
        EXPECT_EQ(dynamic_cast<GUILabel*>(prompt->FindElement("promptLabel"))->m_text,
                  std::string("This will change all <b>") + group.name + "</b> settings back to their defaults.");
        // Option 1 is Cancel and option 2 confirms. Both go out with the prompt's mask, because
        // the prompt and not the menu in front has to receive them.
        Act("promptOption1", false, 0.0f, false, "", kPromptMask);
        Frames(3);
        EXPECT_EQ(StoredVariables(), spoilt) << group.name << ": Cancel changed something";

        Act(group.action);
        Act("promptOption2", false, 0.0f, false, "", kPromptMask);
        Frames(3);
        const std::map<std::string, std::string> stored = StoredVariables();
        for (const std::string& name : group.variables)
        {
            // A default made of digits with a point is compared as a number, since the file may
            // write 0.5 with other digits after the reset. Whole numbers, bools and texts must
            // match exactly.
            if (defaults.at(name).find_first_not_of("-0123456789.") == std::string::npos &&
                defaults.at(name).find('.') != std::string::npos)
                EXPECT_FLOAT_EQ(std::stof(stored.at(name)), std::stof(defaults.at(name))) << name;
            else
                EXPECT_EQ(stored.at(name), defaults.at(name)) << group.name << " " << name;
        }
        EXPECT_EQ(stored.at("foveatedRendering"), "Off") << group.name;
        // The notice, and the tab shows the defaults.
        prompt = m_menus->GetPromptRoot();
        ASSERT_NE(prompt, nullptr);
        bool notice = false;
        // Searches the prompt's whole tree for the notice and so doesn't depend on which label
        // shows it.
        std::function<void(GUIElement*)> look = [&](GUIElement* element) {
            if (GUILabel* label = dynamic_cast<GUILabel*>(element))
                notice = notice || label->m_text == std::string("<b>") + group.name + "</b> settings restored to defaults.";
            for (const auto& child : element->GetChildren())
                look(child.get());
        };
        look(prompt);
        EXPECT_TRUE(notice) << group.name;
        if (std::string(group.name) == "Rendering")
        {
            // Builds the label's text from the shipped value with three decimals and a blank
            // behind it, so 0.5 is expected as "0.500 ". It shows that the open tab was refreshed
            // and not only the file.
            std::ostringstream text;
            text.setf(std::ios::fixed);
            text.precision(3);
            text << std::stod(defaults.at("blockStop")) << ' ';
            EXPECT_EQ(Text("label_workingset_size"), text.str());
        }
        m_menus->PopState();
        // The notice stays up for its time and no prompt opens over it: the
        // next group's prompt waits until it is gone (frames are slow under
        // load).
        VirtualDisplay* display = m_core->GetVirtualDisplay();
        // Runs frames until the prompt's view is hidden, 1000 at most. The bound turns a notice
        // that stays into a failure and not an endless loop.
        for (int i = 0; i < 1000 && display->IsViewVisible(kPromptView); ++i)
            Frames(1);
        ASSERT_FALSE(display->IsViewVisible(kPromptView)) << group.name << ": the notice never went";
    }
}

TEST_F(SettingsMenu, SavingTheLoadoutWritesTheSixSlots)
{
    // All six keys start with a name the test recognises, so a slot that was written can be told
    // from one that was left alone.
    for (const char* slot : {"tool_0_primary", "tool_1_primary", "tool_2_primary", "tool_0_secondary",
                             "tool_1_secondary", "tool_2_secondary"})
        ConfigManager::SetStringVariable(slot, "Nothing");
    Open();
    Act("general_saveLoadout");
    // Saving asks first, like the resets, and option 2 confirms it.
    Act("promptOption2", false, 0.0f, false, "", kPromptMask);
    Frames(3);
    const std::map<std::string, std::string> stored = StoredVariables();
    const std::shared_ptr<Toolchain>& tools = m_menus->GetToolchain();
    ASSERT_TRUE(tools);
    // Three slots for each of the two hands give the six keys, from "tool_0_primary" to
    // "tool_2_secondary". The stored text is the name of the tool in that slot.
    for (int slot = 0; slot < 3; ++slot)
        for (bool primary : {true, false})
        {
            const std::string key =
                "tool_" + std::to_string(slot) + (primary ? "_primary" : "_secondary");
            const std::shared_ptr<Tool> tool = tools->GetSlotTool(primary, static_cast<uint64_t>(slot));
            // An empty slot keeps its key.
            EXPECT_EQ(stored.at(key), tool ? tool->GetName() : std::string("Nothing")) << key;
        }
}

// --- stepping --------------------------------------------------------------------------

TEST_F(SettingsMenu, RenderingStepsFollowTheirTables)
{
    Open();
    Tab("button_octreeTab");
    // Working set, wrapping at its ends.
    struct Step
    {
        const char* action;
        float from;
        float to;
        const char* text;
    };
    // Steps are 0.1 wide between 0.1 and 2.0 and lead from one end to the other. The variable is
    // set without building the tab again, so the action has to start from the stored value and not
    // from the one last shown.
    for (const Step& step : {Step{"volaction_inc_workingset", 2.0f, 0.1f, "0.100 "},
                             Step{"volaction_dec_workingset", 0.1f, 2.0f, "2.000 "},
                             Step{"volaction_inc_workingset", 0.5f, 0.6f, "0.600 "}})
    {
        ConfigManager::SetFloatVariable("blockStop", step.from);
        Act(step.action);
        // Compared with a tolerance, since steps of 0.1 aren't exact in a float.
        EXPECT_NEAR(std::stof(StoredVariables()["blockStop"]), step.to, 1e-6f) << step.action << " " << step.from;
        EXPECT_EQ(Text("label_workingset_size"), step.text);
    }
    // Depth, 0 to 10, 0 shown as "None".
    struct Depth
    {
        const char* action;
        int from;
        int to;
        const char* text;
    };
    // Depth doesn't wrap: 10 stays 10. The step comes before the limit, so -3 goes to -2 and is
    // then raised to 0; limiting first would have given 1.
    for (const Depth& step : {Depth{"volaction_inc_maxdepth", 10, 10, "10"}, Depth{"volaction_dec_maxdepth", 1, 0, "None"},
                              Depth{"volaction_inc_maxdepth", -3, 0, "None"}, Depth{"volaction_inc_maxdepth", 6, 7, "7"}})
    {
        ConfigManager::SetIntVariable("maxLevel", step.from);
        Act(step.action);
        EXPECT_EQ(StoredVariables()["maxLevel"], std::to_string(step.to)) << step.action << " " << step.from;
        EXPECT_EQ(Text("label_maxdepth"), step.text);
    }
    // Skybox cycle; green screen stops it; an id with no name counts as none.
    struct Sky
    {
        const char* action;
        int from;
        int to;
        const char* text;
    };
    // The cycle has nine places, -1 for none and the ids 0 to 7, so 7 is followed by -1 and -1 by
    // 0. An id with no name steps as if it were -1: from 12 the next is 0, and from -9 the
    // previous is 7.
    for (const Sky& step : {Sky{"skybox_next", 7, -1, "None"}, Sky{"skybox_next", -1, 0, "Nebulae"},
                            Sky{"skybox_prev", 0, -1, "None"}, Sky{"skybox_prev", -1, 7, "Courtroom"},
                            Sky{"skybox_next", 4, 5, "Beach"}, Sky{"skybox_next", 12, 0, "Nebulae"},
                            Sky{"skybox_prev", -9, 7, "Courtroom"}})
    {
        ConfigManager::SetIntVariable("skyboxID", step.from);
        Act(step.action);
        EXPECT_EQ(StoredVariables()["skyboxID"], std::to_string(step.to)) << step.action << " " << step.from;
        EXPECT_EQ(Text("label_skybox_name"), step.text) << step.action << " " << step.from;
    }
    ConfigManager::SetIntVariable("skyboxID", -2);
    // With the green screen on, both arrows do nothing. The counter shows that the id isn't even
    // stored again.
    const int changes = m_changes;
    Act("skybox_next");
    Act("skybox_prev");
    EXPECT_EQ(m_changes, changes);
    EXPECT_EQ(StoredVariables()["skyboxID"], "-2");
    // Switching the green screen off leads to no skybox, -1, and not back to one chosen earlier.
    Act("enableGreenScreen", false);
    EXPECT_EQ(StoredVariables()["skyboxID"], "-1");
    EXPECT_EQ(Text("label_skybox_name"), "None");
    Act("enableGreenScreen", true);
    EXPECT_EQ(StoredVariables()["skyboxID"], "-2");
    EXPECT_EQ(Text("label_skybox_name"), "Green Screen");
    // A fresh build has to derive the tick of the green screen box from the stored id.
    Tab("button_octreeTab");
    EXPECT_TRUE(Checked("check_enable_greenscreen"));
    // A stored id outside the names shows as none.
    ConfigManager::SetIntVariable("skyboxID", 99);
    Tab("button_octreeTab");
    EXPECT_EQ(Text("label_skybox_name"), "None");
    EXPECT_FALSE(Checked("check_enable_greenscreen"));

    // Foveation mode and quality.
    struct Text3
    {
        const char* action;
        const char* from;
        const char* to;
    };
    // The order is Auto, Off, On and round again. A stored word that isn't one of the three goes
    // to Auto with the next step.
    for (const Text3& step : {Text3{"foveation_next", "Auto", "Off"}, Text3{"foveation_next", "Off", "On"},
                              Text3{"foveation_next", "On", "Auto"}, Text3{"foveation_prev", "Auto", "On"},
                              Text3{"foveation_prev", "On", "Off"}, Text3{"foveation_prev", "Off", "Auto"},
                              Text3{"foveation_next", "sometimes", "Auto"}})
    {
        ConfigManager::SetStringVariable("foveatedRendering", step.from);
        Act(step.action);
        EXPECT_EQ(StoredVariables()["foveatedRendering"], step.to) << step.action << " " << step.from;
        EXPECT_EQ(Text("label_foveation_option"), step.to);
    }
    // The sizes 512, 720 and 1080 are Low, Mid and High and wrap at both ends. A size outside the
    // table is no obstacle: 300 goes back to 720.
    for (const Depth& step : {Depth{"foveation_quality_next", 1080, 512, "Low"}, Depth{"foveation_quality_next", 512, 720, "Mid"},
                              Depth{"foveation_quality_next", 720, 1080, "High"}, Depth{"foveation_quality_prev", 512, 1080, "High"},
                              Depth{"foveation_quality_prev", 720, 512, "Low"}, Depth{"foveation_quality_prev", 300, 720, "Mid"}})
    {
        ConfigManager::SetIntVariable("voxel_render_target_size", step.from);
        Act(step.action);
        EXPECT_EQ(StoredVariables()["voxel_render_target_size"], std::to_string(step.to)) << step.action << " " << step.from;
        EXPECT_EQ(Text("label_foveation_quality"), step.text);
    }
}

TEST_F(SettingsMenu, VideoStepsFollowTheirTables)
{
    Open();
    Tab("button_captureTab");
    struct Rate
    {
        const char* action;
        int from;
        int to;
    };
    // The rates wrap between 24 and 60. 50 isn't in the table and steps as if it were the first
    // entry, 24: up leads to 30 and down to 60.
    for (const Rate& step : {Rate{"vidcapture_increase_framerate", 60, 24}, Rate{"vidcapture_decrease_framerate", 24, 60},
                             Rate{"vidcapture_increase_framerate", 30, 45}, Rate{"vidcapture_increase_framerate", 50, 30},
                             Rate{"vidcapture_decrease_framerate", 50, 60}})
    {
        ConfigManager::SetIntVariable("captureFrameRate", step.from);
        Act(step.action);
        EXPECT_EQ(StoredVariables()["captureFrameRate"], std::to_string(step.to)) << step.action << " " << step.from;
        EXPECT_EQ(Text("label_current_framerate"), std::to_string(step.to));
    }

    // Resolutions of the flat list, three steps up.
    ConfigManager::SetStringVariable("videoCaptureMode", "Normal");
    // The stored number is the height, here that of "1920 x 1080". The tab is built again
    // afterwards so that its list fits the mode that was set directly.
    ConfigManager::SetIntVariable("videoCaptureResolution", 1080);
    Tab("button_captureTab");
    EXPECT_EQ(Text("label_current_resolution"), "1920 x 1080");
    for (const char* label : {"2560 x 1440", "3840 x 2160", "1280 x 720"})
    {
        Act("vidcapture_increase_resolution");
        EXPECT_EQ(Text("label_current_resolution"), label);
    }
    // The third step went over the end of the list, from 2160 to 720, and the step back returns
    // the same way.
    EXPECT_EQ(StoredVariables()["videoCaptureResolution"], "720");
    Act("vidcapture_decrease_resolution");
    EXPECT_EQ(StoredVariables()["videoCaptureResolution"], "2160");
    // Stereo 180 has one entry.
    ConfigManager::SetStringVariable("videoCaptureMode", "Stereo 180");
    ConfigManager::SetIntVariable("videoCaptureResolution", 7200);
    Tab("button_captureTab");
    // In a list with one entry both directions lead back to it, with the stored height and the
    // label unchanged.
    for (const char* action : {"vidcapture_increase_resolution", "vidcapture_decrease_resolution"})
    {
        Act(action);
        EXPECT_EQ(StoredVariables()["videoCaptureResolution"], "7200");
        EXPECT_EQ(Text("label_current_resolution"), "3600 x 7200");
    }

    // Modes: the new mode's first resolution.
    struct Mode
    {
        const char* action;
        const char* from;
        int stored;
        const char* to;
        int height;
        const char* label;
    };
    // A change of mode drops the stored height for the first one of the new mode: from Normal at
    // 1080 back to Anaglyph gives 720. "Cinema" is no known mode and steps as Normal does, forward
    // to Stereo 360 and back to Anaglyph.
    for (const Mode& step :
         {Mode{"vidcapture_increase_state", "Normal", 1080, "Stereo 360", 4096, "4096 x 4096"},
          Mode{"vidcapture_increase_state", "Anaglyph", 1080, "Normal", 720, "1280 x 720"},
          Mode{"vidcapture_decrease_state", "Normal", 1080, "Anaglyph", 720, "1280 x 720"},
          Mode{"vidcapture_increase_state", "Stereo 360", 4096, "Stereo 180", 7200, "3600 x 7200"},
          Mode{"vidcapture_increase_state", "Stereo 180", 7200, "Mono 360", 2048, "4096 x 2048"},
          Mode{"vidcapture_increase_state", "Cinema", 1080, "Stereo 360", 4096, "4096 x 4096"},
          Mode{"vidcapture_decrease_state", "Cinema", 1080, "Anaglyph", 720, "1280 x 720"}})
    {
        ConfigManager::SetStringVariable("videoCaptureMode", step.from);
        ConfigManager::SetIntVariable("videoCaptureResolution", step.stored);
        Act(step.action);
        const std::map<std::string, std::string> stored = StoredVariables();
        EXPECT_EQ(stored.at("videoCaptureMode"), step.to) << step.action << " " << step.from;
        EXPECT_EQ(stored.at("videoCaptureResolution"), std::to_string(step.height)) << step.from;
        EXPECT_EQ(Text("label_current_capture_mode"), step.to);
        EXPECT_EQ(Text("label_current_resolution"), step.label);
    }
    // A shown mode outside the list, and a height no entry has.
    ConfigManager::SetStringVariable("videoCaptureMode", "Anaglyph");
    ConfigManager::SetIntVariable("videoCaptureResolution", 999);
    Tab("button_captureTab");
    // A height that the mode doesn't offer shows as the first entry of its list, which has four
    // entries for Anaglyph.
    EXPECT_EQ(Text("label_current_resolution"), "1280 x 720");
    EXPECT_EQ(Front()->GetResolutions().size(), 4u);

    // Option arguments: whole numbers only.
    ConfigManager::SetIntVariable("stereoResolution", 2048);
    ConfigManager::SetIntVariable("captureResolution", 1080);
    Act("stereoResolution", false, 0.0f, false, "4096");
    Act("captureResolution", false, 0.0f, false, "2160");
    const int changes = m_changes;
    // An argument counts as a whole or not at all: "12abc" isn't read as 12, nor "1e3" as 1 or
    // 1000. A blank at the end is refused as well, and 99999999999 is too large for a 32-bit int.
    for (const char* bad : {"", "12abc", "4096 ", "x", "99999999999", "1e3"})
    {
        Act("stereoResolution", false, 0.0f, false, bad);
        Act("captureResolution", false, 0.0f, false, bad);
    }
    EXPECT_EQ(m_changes, changes);
    const std::map<std::string, std::string> stored = StoredVariables();
    // The last good arguments are still stored after the twelve bad ones.
    EXPECT_EQ(stored.at("stereoResolution"), "4096");
    EXPECT_EQ(stored.at("captureResolution"), "2160");
}

// --- shown values -----------------------------------------------------------------------

TEST_F(SettingsMenu, ShownValuesOfTheRenderingTab)
{
    Open();
    struct Shown
    {
        std::function<void()> set;
        const char* label;
        const char* text;
    };
    // The quality is also named for sizes the arrows don't offer: 768 shows as Mid and 1024 and
    // 2048 as High. Small doesn't mean Low, since 256 shows as Mid while 512 shows as Low.
    const std::vector<Shown> cases = {
        {[] { ConfigManager::SetIntVariable("maxLevel", 0); }, "label_maxdepth", "None"},
        {[] { ConfigManager::SetIntVariable("maxLevel", 7); }, "label_maxdepth", "7"},
        {[] { ConfigManager::SetFloatVariable("blockStop", 0.5f); }, "label_workingset_size", "0.500 "},
        {[] { ConfigManager::SetIntVariable("voxel_render_target_size", 512); }, "label_foveation_quality", "Low"},
        {[] { ConfigManager::SetIntVariable("voxel_render_target_size", 256); }, "label_foveation_quality", "Mid"},
        {[] { ConfigManager::SetIntVariable("voxel_render_target_size", 768); }, "label_foveation_quality", "Mid"},
        {[] { ConfigManager::SetIntVariable("voxel_render_target_size", 1024); }, "label_foveation_quality", "High"},
        {[] { ConfigManager::SetIntVariable("voxel_render_target_size", 2048); }, "label_foveation_quality", "High"},
        {[] { ConfigManager::SetIntVariable("skyboxID", -1); }, "label_skybox_name", "None"},
        {[] { ConfigManager::SetIntVariable("skyboxID", -2); }, "label_skybox_name", "Green Screen"},
        {[] { ConfigManager::SetIntVariable("skyboxID", 6); }, "label_skybox_name", "Field"},
        // No project: no hint.
        {[] {}, "MaxDepthHint", ""},
    };
    for (const Shown& shown : cases)
    {
        // The variable is set directly, so the tab must be built again before its label can show
        // it.
        shown.set();
        Tab("button_octreeTab");
        EXPECT_EQ(Text(shown.label), shown.text) << shown.label;
    }
    // Without a current project the difference shader's box is gone for
    // good and its caption hidden.
    Tab("button_generalTab");
    EXPECT_EQ(Front()->FindShown("check_useDifferenceShader"), nullptr);
    // The caption is still in the tree, unlike the box, so it can be looked up and asked whether
    // it is visible. The frames afterwards run the menu with the box missing.
    EXPECT_FALSE(Front()->FindShown("useDifferenceShaderLabel")->m_visible);
    Frames(2);
}

TEST_F(SettingsMenu, TheDepthHintNamesEachOpenedProject)
{
    // A block side is at most 2048 voxels: the longer stack has one level
    // above its full resolution, the short one none.
    const std::string first = ProjectTest::ConvertStack("hintfirst", 40, 30, 20);
    const std::string second = ProjectTest::ConvertStack("hintsecond", 2100, 2, 2);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // The deeper stack is opened alone first, to get the sentence for one project.
    ASSERT_TRUE(m_app->OpenProjectByPath(second, ""));
    Frames(3);
    ASSERT_NE(m_core->GetCurrentProject(), nullptr);
    Open();
    Tab("button_octreeTab");
    EXPECT_EQ(Text("MaxDepthHint"), "<c#ffffff99>The opened project has a max depth of 2.</c>");
    // The menu is closed before the projects change. It is opened again afterwards, so the hint
    // comes from a new build.
    m_menus->PopToBase();
    Frames(2);

    // The second path is opened as the attached project. The hint names the current project's
    // depth first, which gives "1 and 2" and not the order of size.
    ASSERT_TRUE(m_app->OpenProjectByPath(first, second));
    Frames(3);
    ASSERT_NE(m_core->GetAttachedProject(), nullptr);
    Open();
    Tab("button_octreeTab");
    EXPECT_EQ(Text("MaxDepthHint"), "<c#ffffff99>The opened projects have max depths of 1 and 2.</c>");
}

// OpenAL Soft with its wave back end only: without a file it offers no
// device at all; read once, before the engine starts.
class SettingsMenuWithoutDevices : public SettingsMenu
{
protected:
    void SetUp() override
    {
        // The environment must be complete before the base's SetUp, which starts the engine and
        // with it the audio library.
        setenv("ALSOFT_DRIVERS", "wave", 1);
        setenv("ALSOFT_CONF", "/dev/null", 1);
        // The fixture below sets this variable and it outlives its test, so a run of both in one
        // process needs it cleared here.
        unsetenv("ORVANE_MICROPHONE");
        SettingsMenu::SetUp();
    }
};

// The wave back end writing to a file, and a WAV file as the microphone.
class SettingsMenuOnWaveOutput : public SettingsMenu
{
protected:
    void SetUp() override
    {
        const std::string folder = OrvTest::MakeScratchDir("waveoutput");
        m_output = folder + "/device.wav";
        // The device writes one channel of 16-bit samples at 48000 Hz to the file. The python
        // check at the end depends on this: it treats the samples as a single row and its
        // threshold is in 16-bit units.
        OrvTest::WriteFile(folder + "/alsoft.conf", "[general]\ndrivers=wave\nchannels=mono\nsample-type=int16\n"
                                                    "frequency=48000\n[wave]\nfile=" + m_output + "\n");
        setenv("ALSOFT_CONF", (folder + "/alsoft.conf").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        const std::string microphone = folder + "/voice.wav";
        // The microphone's file is silence: 9600 zero bytes are 4800 samples of two bytes, or 0.1
        // s at 48000 Hz.
        ASSERT_EQ(OrvTest::RunPython("import sys, wave\nw = wave.open(sys.argv[1], 'wb'); w.setnchannels(1); "
                                     "w.setsampwidth(2); w.setframerate(48000); w.writeframes(bytes(9600)); w.close()\n",
                                     {microphone})
                      .exitCode,
                  0);
        setenv("ORVANE_MICROPHONE", microphone.c_str(), 1);
        // Comes last because the engine it starts reads the variables and files prepared above.
        SettingsMenu::SetUp();
    }
    // Path of the device's file, kept for the test to read after the engine has ended.
    std::string m_output;
};

// The output in use picked with the laser on the Audio tab: the context is
// dirty until the next update has made the sources anew, a tone then plays
// on the new device (numpy reads its file), and the name is saved.
TEST_F(SettingsMenuOnWaveOutput, PickingTheOutputRebuildsTheSourcesAndSavesIt)
{
    AudioDeviceSelector* devices = m_core->GetAudioDeviceSelector();
    ASSERT_NE(devices, nullptr);
    const std::vector<std::string> outputs = devices->GetAvailableOutputDeviceNames();
    ASSERT_EQ(outputs.size(), 1u);
    // A file used as microphone appears under "WAV: " and its file name without the folder.
    EXPECT_EQ(devices->GetAvailableInputDeviceNames(), std::vector<std::string>{"WAV: voice.wav"});
    Tap(QX::KEY_LEFT_CONTROL);
    Frames(6);
    MenuTest::LaserPointer laser(m_driver.get());
    ASSERT_TRUE(laser.Click(1, "SettingsButton"));
    Frames(4);
    ASSERT_NE(Front(), nullptr);
    ASSERT_TRUE(laser.Click(0, "button_audioTab"));
    // Two device checks apart (0.2 s each) the lists are there.
    for (int i = 0; i < 2; ++i)
        Front()->OnTick(0.25f);
    Frames(2);
    glm::vec3 point;
    // Makes sure the device's row exists and can be pointed at before the click, so a missing row
    // fails here. The point itself isn't used.
    ASSERT_TRUE(MenuTest::ElementPoint(m_core, 0, "item_root_" + outputs[0], point));
    // The menu saves the name right after the switch: the context is dirty
    // then, and clean again once the frame's update has run.
    bool dirtyWhenSaved = false;
    // Takes the place of the fixture's counter for this one click, because the state has to be
    // caught at the moment of the store: after the click's frames the context is already clean.
    ConfigManager::SetVariableChangedCallback([&] { dirtyWhenSaved = devices->GetIsContextDirty(); });
    ASSERT_TRUE(laser.Click(0, "item_root_" + outputs[0]));
    // The callback refers to locals of this test and must be removed before they go.
    ConfigManager::SetVariableChangedCallback(nullptr);
    EXPECT_TRUE(dirtyWhenSaved);
    EXPECT_FALSE(devices->GetIsContextDirty());
    EXPECT_EQ(StoredVariables()["defaultAudioOutput"], outputs[0]);

    AudioScene* scene = m_core->GetAudioScene();
    ASSERT_NE(scene->GetToneSource(), nullptr);
    // OpenAL keeps an error until it is asked for. Reading it here clears an older one, so the
    // check after the tone speaks of the tone alone.
    alGetError();
    scene->QueueTone(false);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    ALint queued = 0;
    // The queue is asked through the source the scene has now, after the rebuild. One buffer in it
    // means the tone reached the new source.
    alGetSourcei(scene->GetToneSource()->GetSource(), AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 1);
    // The tone plays in real time, so the test has to wait for its samples to reach the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // Ends the engine, which closes the device and completes its file before python opens it. The
    // scene, the devices and the menu belong to that engine and must not be touched from here on.
    m_driver.reset();
    // The join tone rises from 600 * pi / 12000 * 12000 / (2 pi) = 300 Hz.
    const OrvTest::ProcessResult heard = OrvTest::RunPython(R"(
import sys, numpy as np
from scipy.io import wavfile
rate, s = wavfile.read(sys.argv[1])
s = s.astype(float)
loud = np.nonzero(np.abs(s) > 4000)[0]
print(len(loud) > 0 and (loud[-1] - loud[0]) / rate > 0.3)
)",
                                                            {m_output});
    // True means that the first and the last loud sample are more than 0.3 s apart. A file without
    // a loud sample gives False, so a short click or silence doesn't pass.
    EXPECT_EQ(heard.output, "True\n");
}

TEST_F(SettingsMenuWithoutDevices, AudioTabBarsAndListsWithoutAnyAmplitudeOrDevice)
{
    Open();
    // The General tab's meter: amplitude 0 counts as 1, below every step.
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(Front()->FindShown("MicrophoneFill" + std::to_string(i))->m_visible) << i;
    // With no input device the colour tag is still there and encloses an empty name.
    EXPECT_EQ(Text("MicrophoneName"), "<c#186484ff></c>");
    Tab("button_audioTab");
    EXPECT_FLOAT_EQ(dynamic_cast<GUIValueSlider*>(Front()->FindShown("global_volume_slider"))->GetMax(), 4.0f);
    // Two device checks apart (0.2 s each).
    for (int i = 0; i < 2; ++i)
        Front()->OnTick(0.25f);
    const float expected[5] = {5.03f, 5.06f, 5.09f, 5.06f, 5.03f};
    for (int i = 0; i < 5; ++i)
    {
        GUIElement* bar = Front()->FindShown("input" + std::to_string(i + 1));
        ASSERT_NE(bar, nullptr);
        // A bar may have more than one height constraint, so the one in relative units is picked
        // out. The -1 stays when there is none and is far from the expected heights.
        float height = -1.0f;
        for (const GUIConstraint& constraint : bar->GetConstraints())
            if (constraint.kind == GUI_CONSTRAINT_HEIGHT && constraint.unit == GUI_UNIT_REL)
                height = constraint.value;
        EXPECT_NEAR(height, expected[i], 1e-4f) << "input" << i + 1;
    }
    // No devices: empty lists that do not scroll.
    for (const char* name : {"audio_input_list_container", "audio_output_list_container"})
    {
        GUIScrollWindow* list = dynamic_cast<GUIScrollWindow*>(Front()->FindShown(name));
        ASSERT_NE(list, nullptr) << name;
        EXPECT_TRUE(list->GetChildren().empty()) << name;
        EXPECT_EQ(list->GetInternalLength(), 0.0f) << name;
    }
}

TEST_F(SettingsMenu, EveryTabsListIsDestroyedOnceAndTheMirrorKeepsItsRenderer)
{
    Open();
    GUITriangleMesh* mirror = dynamic_cast<GUITriangleMesh*>(Front()->FindShown("AvatarInMirror"));
    ASSERT_NE(mirror, nullptr);
    // The renderer's address is kept to recognise the same object after the tabs have been
    // changed.
    QX::SceneRenderer* renderer = mirror->GetRenderer(0);
    ASSERT_NE(renderer, nullptr);
    // General is left and entered again between the others, so its list goes into the frame and
    // back more than once.
    for (const char* tab : {"button_octreeTab", "button_generalTab", "button_captureTab", "button_generalTab",
                            "button_audioTab", "button_controllerTab"})
    {
        Tab(tab);
        Frames(1);
    }
    Tab("button_generalTab");
    EXPECT_EQ(dynamic_cast<GUITriangleMesh*>(Front()->FindShown("AvatarInMirror"))->GetRenderer(0), renderer);
    // Each tab file holds its own list again once another is shown.
    Tab("button_audioTab");
    // The list of the tab shown is moved into the frame and goes back to its own root when another
    // tab takes its place. With Audio shown, tab 3 is therefore the one whose root has no list.
    for (int tab : {0, 1, 2, 4})
        EXPECT_NE(Front()->GetTabRoot(tab)->FindElement("ScrollingList"), nullptr) << tab;
    EXPECT_EQ(Front()->GetTabRoot(3)->FindElement("ScrollingList"), nullptr);
    // The menu is destroyed while one list is in the frame and four are in their own roots. Each
    // must have a single owner at this point, and the frames run on after it.
    m_menus->PopState();
    Frames(2);
}

// --- pure rules against python ------------------------------------------------------------

// The shared skybox item against C's truncating division, modelled in
// python.
TEST(SettingsRules, SharedSkyboxRoundTripsEveryIdWithEitherFlag)
{
    // Python's own % and // round down, which differs from C++ below zero, so the model uses fmod
    // and int(), which cut towards zero. For -10 that gives the id -2 and the quotient -1, so the
    // flag is set; rounding down would give 6 and -2.
    const OrvTest::ProcessResult model = OrvTest::RunPython(R"(
import math
for ident in range(-2, 8):
    for keep in (0, 1):
        shared = ident ^ (8 if keep else 0)
        back = int(math.fmod(shared, 8))
        flag = int(shared / 8) != 0
        print(ident, keep, shared, back, int(flag))
for shared in (11, -10, -2, 13):
    print('decode', shared, int(math.fmod(shared, 8)), int(int(shared / 8) != 0))
)");
    ASSERT_EQ(model.exitCode, 0) << model.output;
    int rows = 0;
    for (const std::string& line : OrvTest::SplitLines(model.output))
    {
        const std::vector<std::string> w = OrvTest::Words(line);
        int id = 0;
        bool keep = false;
        // These rows have a shared value but no id to start from, so they test the decoding alone.
        if (w[0] == "decode")
        {
            ConfigMenuState::DecodeSharedSkybox(std::stoi(w[1]), id, keep);
            EXPECT_EQ(id, std::stoi(w[2])) << line;
            EXPECT_EQ(keep, w[3] == "1") << line;
            continue;
        }
        ++rows;
        const int shared = ConfigMenuState::EncodeSharedSkybox(std::stoi(w[0]), w[1] == "1");
        EXPECT_EQ(shared, std::stoi(w[2])) << line;
        ConfigMenuState::DecodeSharedSkybox(shared, id, keep);
        EXPECT_EQ(id, std::stoi(w[3])) << line;
        // The second comparison is with the id that went in: both flags must come back with every
        // id from -2 to 7.
        EXPECT_EQ(id, std::stoi(w[0])) << line;
        EXPECT_EQ(keep, w[4] == "1") << line;
    }
    // Ten ids with two flags each. The count keeps the test from passing when the model prints too
    // little.
    EXPECT_EQ(rows, 20);
    // Connected at 13 (Beach, kept): the next skybox is sent as 14.
    int id = 0;
    bool keep = false;
    ConfigMenuState::DecodeSharedSkybox(13, id, keep);
    // 13 is id 5 with the flag, as 5 xor 8 is 13. The next id is 6, and 6 xor 8 is 14.
    EXPECT_EQ(ConfigMenuState::EncodeSharedSkybox(ConfigMenuState::NextSkybox(id), keep), 14);
    // Green screen with the flag while recording: -10.
    EXPECT_EQ(ConfigMenuState::EncodeSharedSkybox(-2, true), -10);
    // Shared values whose id has no name read as no skybox.
    struct Shared
    {
        int shared;
        int id;
        const char* name;
    };
    // -5 leaves -5 after the division by 8 and so does -13; neither has a name, so both become -1.
    // 30 leaves 6, which is "Field".
    for (const Shared& c : {Shared{-5, -1, "None"}, Shared{-13, -1, "None"}, Shared{30, 6, "Field"}})
    {
        ConfigMenuState::DecodeSharedSkybox(c.shared, id, keep);
        EXPECT_EQ(id, c.id) << c.shared;
        EXPECT_EQ(ConfigMenuState::SkyboxName(id), c.name) << c.shared;
    }
}

TEST(SettingsRules, TableModesAndChairs)
{
    struct Step
    {
        uint8_t mode;
        bool next;
        uint8_t to;
    };
    // The four modes 0 to 3 form a ring: after 3 comes 0, and before 0 comes 3.
    for (const Step& step : {Step{3, true, 0}, Step{0, false, 3}, Step{1, true, 2}, Step{2, false, 1}, Step{0, true, 1}})
        EXPECT_EQ(ConfigMenuState::StepTableMode(step.mode, step.next), step.to) << int(step.mode) << step.next;
    // The caps are 0 chairs for mode 0, 10 for mode 1, 12 for mode 2 and 2 for mode 3. A count
    // below the cap stays as it is, so mode 1 keeps 7, and a mode outside the four, such as 7, has
    // no cap.
    struct Chairs
    {
        uint8_t mode;
        int count;
        int allowed;
    };
    // Removing a chair from 0 wraps to 255 and the mode's cap applies.
    for (const Chairs& c : {Chairs{2, 255, 12}, Chairs{1, 255, 10}, Chairs{0, 255, 0}, Chairs{2, 13, 12},
                            Chairs{3, 13, 2}, Chairs{1, 7, 7}, Chairs{2, 20, 12}, Chairs{7, 20, 20}})
        EXPECT_EQ(ConfigMenuState::ChairsForMode(c.mode, c.count), c.allowed) << int(c.mode) << " " << c.count;
    EXPECT_EQ(ConfigMenuState::TableModeName(3), "Interview");
    EXPECT_EQ(ConfigMenuState::TableModeName(0), "OFF");
    EXPECT_EQ(ConfigMenuState::TableModeName(2), "Round Table");
}

// Device names shortened as python's re does with the input pattern
// "\(.*\)?" and the output pattern "\(.*\)".
TEST(SettingsRules, DeviceNamesAsPythonsRegularExpressionsCutThem)
{
    // The names cover missing, nested, repeated and empty brackets, text beyond ASCII, and line
    // ends. In python's patterns the dot stops at a line feed but not at a carriage return, so "A
    // (b\n(c) d" and "cr (a\r) b" are cut by different rules.
    const std::vector<std::string> names = {"Mic (Array) 2", "Speakers", "Headset (USB (2)) left", "(Front)",
                                            "Line (in", "A (b\n(c) d", "Wide (\xc3\xa9t\xc3\xa9)", "()",
                                            "x (", "two (a) and (b)", "cr (a\r) b", "(\n)"};
    // The names travel as hex because they contain blanks and line ends, which would be lost when
    // the list is split into arguments.
    std::string joined;
    for (const std::string& name : names)
        joined += Hex(name) + " ";
    // Both patterns are greedy. For "Headset (USB (2)) left" the input pattern runs to the end of
    // the line and leaves "USB (2)) left", while the output pattern ends at the last bracket and
    // leaves "USB (2)". An empty result is printed as "-", since an empty word would vanish when
    // the line is split.
    const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import re, sys
for h in sys.argv[1:]:
    name = bytes.fromhex(h).decode()
    out = []
    for pattern in (r'\(.*\)?', r'\(.*\)'):
        m = re.search(pattern, name)
        text = ''
        if m:
            text = m.group(0)[1:]
            if text.endswith(')'):
                text = text[:-1]
        out.append(text.encode().hex() or '-')
    print(*out)
)",
                                                          OrvTest::Words(joined));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(run.output);
    // Checked before the loop, which takes name i and line i as a pair.
    ASSERT_EQ(lines.size(), names.size()) << run.output;
    for (size_t i = 0; i < names.size(); ++i)
    {
        const std::vector<std::string> w = OrvTest::Words(lines[i]);
        ASSERT_EQ(w.size(), 2u);
        // False selects the rule for inputs and true the one for outputs, in the order in which
        // python prints the two.
        EXPECT_EQ(ConfigMenuState::DeviceDisplayName(names[i], false), w[0] == "-" ? "" : OrvTest::FromHex(w[0]))
            << Hex(names[i]);
        EXPECT_EQ(ConfigMenuState::DeviceDisplayName(names[i], true), w[1] == "-" ? "" : OrvTest::FromHex(w[1]))
            << Hex(names[i]);
    }
    // The same name under both rules, written out so that the difference can be read without
    // python: the input rule keeps what follows the bracket.
    EXPECT_EQ(ConfigMenuState::DeviceDisplayName("Mic (Array) 2", false), "Array) 2");
    EXPECT_EQ(ConfigMenuState::DeviceDisplayName("Mic (Array) 2", true), "Array");
}

// A long name loses whole characters from its end, never half of one: what
// is left decodes as UTF-8 in python.
TEST(SettingsRules, LongNamesAreCutByWholeCharacters)
{
    // One unit per character, counted as python counts code points.
    const auto measure = [](const std::string& text) {
        // Counts the bytes that begin a character. In UTF-8 the following bytes of a character
        // have the form 10xxxxxx, which the mask 0xC0 turns into 0x80, so the euro sign with its
        // three bytes counts as 1.
        int count = 0;
        for (unsigned char c : text)
            count += (c & 0xC0) != 0x80;
        return count;
    };
    // 24 characters in 34 bytes, with characters of one, two, three and four bytes. Cutting by
    // bytes would therefore soon land inside one of them.
    const std::string name = "Mikrofon \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x82\xac\xe2\x82\xac \xf0\x9f\x8e\xa4 Studio";
    // 30 leaves the name whole. The others cut it behind characters of different lengths, 17 right
    // after the four-byte one and 14 between the two euro signs, and 0 leaves nothing but the
    // dots. The three dots come on top of the limit: 3 gives "Mik...".
    for (int limit : {30, 17, 14, 12, 11, 10, 3, 0})
    {
        const std::string cut = ConfigMenuState::ShortenToWidth(name, measure, limit);
        const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import sys
name = bytes.fromhex(sys.argv[1]).decode()
limit = int(sys.argv[2])
cut = name if len(name) <= limit else name[:limit] + '...'
print(cut.encode().hex())
)",
                                                              {Hex(name), std::to_string(limit)});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(Hex(cut), OrvTest::Words(run.output)[0]) << limit;
    }
}
} // namespace

