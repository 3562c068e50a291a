// The settings menu in a running engine with its window (Xvfb), as `orvane
// view` shows it: opened with the laser through the navigation bar, its
// tabs and bound actions, every check box and slider as config.xml holds
// them (read by python's XML parser), the group resets against the shipped
// defaults, the stepping rules of the Rendering and Video tabs, the shown
// values, the depth hint on converted projects, the level bars, and the
// pure rules (shared skybox item, device names) against python models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/menudriver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/configmenustate.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "projecttestsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/basicevents.h"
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

namespace
{
constexpr uint64_t kFrontMask = 1;
constexpr uint64_t kPromptMask = 128;

std::string ConfigPath()
{
    return QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
}

// name -> value text, as python's XML parser reads the file.
std::map<std::string, std::string> ReadVariables(const std::string& path)
{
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
        const size_t a = line.find('\t');
        const size_t b = line.find('\t', a + 1);
        if (a != std::string::npos && b != std::string::npos && !values.count(line.substr(a + 1, b - a - 1)))
            values[line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
    }
    return values;
}

std::map<std::string, std::string> StoredVariables()
{
    return ReadVariables(ConfigPath());
}

std::map<std::string, std::string> ShippedDefaults()
{
    return ReadVariables(std::string(ORV_RESOURCES_SOURCE) + "/DefaultVarConfig.xml");
}

glm::vec4 Stored(const glm::vec4& colour)
{
    QX::RenderProxy proxy;
    proxy.SetColor(colour);
    return proxy.GetColor();
}

class SettingsMenu : public MenuTest::MenuSession
{
protected:
    void SetUp() override
    {
        MenuTest::MenuSession::SetUp();
        if (HasFatalFailure())
            return;
        m_menus = m_core->GetMenuStateMachine();
        ConfigManager::SetVariableChangedCallback([this] { ++m_changes; });
    }
    void TearDown() override
    {
        ConfigManager::SetVariableChangedCallback(nullptr);
        MenuTest::MenuSession::TearDown();
    }
    ConfigMenuState* Open()
    {
        ConfigMenuState* state = m_menus->PushState<ConfigMenuState>();
        Frames(1);
        return state;
    }
    ConfigMenuState* Front() const { return dynamic_cast<ConfigMenuState*>(m_menus->GetFrontState()); }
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
    void Tab(const char* button) { Act(button); }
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
    ASSERT_NE(ProjectTest::OpenCurrentProject(m_core, ProjectTest::WriteSmallProjectFile("laser", 1)), nullptr);
    Frames(2);
    const bool before = ConfigManager::GetBoolVariable("showBoundingBox");
    Tap(QX::KEY_LEFT_CONTROL);
    Frames(6);
    MenuTest::LaserPointer laser(m_driver.get());
    ASSERT_TRUE(laser.Click(1, "SettingsButton"));
    Frames(4);
    ASSERT_NE(Front(), nullptr);
    EXPECT_EQ(Front()->GetType(), IState::CONFIG);
    ASSERT_TRUE(laser.Click(0, "check_showBoundingBox"));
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
    EXPECT_EQ(Front()->FindShown("check_showBoundingBox"), nullptr);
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
    EXPECT_EQ(all.size(), 88u);

    // "enableFXAA" belongs to the hidden Rendering tab: reported, nothing
    // stored.
    Tab("button_generalTab");
    const std::string before = OrvTest::ReadFile(ConfigPath());
    const int changes = m_changes;
    OrvTest::LogCapture log;
    Act("enableFXAA", !ConfigManager::GetBoolVariable("FXAA"));
    EXPECT_NE(log.Text().find("Unknown event: enableFXAA"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("File:sources/menustates/configmenustate\nline:"), std::string::npos) << log.Text();
    EXPECT_EQ(OrvTest::ReadFile(ConfigPath()), before);
    EXPECT_EQ(m_changes, changes);
}

// --- stores -------------------------------------------------------------------------

TEST_F(SettingsMenu, EachBoxAndSliderCommitStoresItsVariableOnce)
{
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
    std::map<std::string, std::string> expected;
    for (const Box& box : boxes)
    {
        Tab(box.tab);
        const bool stored = ConfigManager::GetBoolVariable(box.variable);
        // The build shows the stored state.
        EXPECT_EQ(Checked(box.element), stored) << box.element;
        const int changes = m_changes;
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
    for (const Slider& slider : sliders)
        EXPECT_FLOAT_EQ(std::stof(stored[slider.variable]), slider.value) << slider.variable;

    // The room's slider also switches automatic brightness off.
    Tab("button_octreeTab");
    Act("autoBrightness", true);
    EXPECT_TRUE(Checked("check_manual_brightness"));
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
        EXPECT_EQ(Text("menuBrightnessValue"), std::to_string(static_cast<int>(std::lround(value * 100))) + "%");
        EXPECT_FLOAT_EQ(SliderValue("menuBrightnessSlider"), value);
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
    const bool right = ConfigManager::GetBoolVariable("scaleBarRightEdge");
    const std::string first = Text("scale_bar_placement_label");
    EXPECT_EQ(first, right ? "Bottom-Right" : "Bottom-Left");
    Act("scale_bar_switch_placement");
    EXPECT_EQ(StoredVariables()["scaleBarRightEdge"], right ? "False" : "True");
    EXPECT_EQ(Text("scale_bar_placement_label"), right ? "Bottom-Left" : "Bottom-Right");
    Act("scale_bar_switch_placement");
    EXPECT_EQ(Text("scale_bar_placement_label"), first);

    Tab("button_controllerTab");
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

TEST_F(SettingsMenu, ExhibitModeLeavesForTheMainMenu)
{
    Open();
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
                if (kind[name] == "bool")
                    ConfigManager::SetBoolVariable(n, defaults.at(name) != "True");
                else if (kind[name] == "int")
                    ConfigManager::SetIntVariable(n, std::stoi(defaults.at(name)) + 3);
                else if (kind[name] == "float")
                    ConfigManager::SetFloatVariable(n, std::stof(defaults.at(name)) + 0.5f);
                else
                    ConfigManager::SetStringVariable(n, defaults.at(name) + "x");
            }
        ConfigManager::SetStringVariable("foveatedRendering", "Off");
    };
    for (const Group& group : groups)
    {
        spoil();
        Open();
        Tab(group.tab);
        const std::map<std::string, std::string> spoilt = StoredVariables();
        Act(group.action);
        GUIElement* prompt = m_menus->GetPromptRoot();
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(dynamic_cast<GUILabel*>(prompt->FindElement("promptTitle"))->m_text, "Reset to defaults?");
        EXPECT_EQ(dynamic_cast<GUILabel*>(prompt->FindElement("promptLabel"))->m_text,
                  std::string("This will change all <b>") + group.name + "</b> settings back to their defaults.");
        Act("promptOption1", false, 0.0f, false, "", kPromptMask);
        Frames(3);
        EXPECT_EQ(StoredVariables(), spoilt) << group.name << ": Cancel changed something";

        Act(group.action);
        Act("promptOption2", false, 0.0f, false, "", kPromptMask);
        Frames(3);
        const std::map<std::string, std::string> stored = StoredVariables();
        for (const std::string& name : group.variables)
        {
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
            std::ostringstream text;
            text.setf(std::ios::fixed);
            text.precision(3);
            text << std::stod(defaults.at("blockStop")) << ' ';
            EXPECT_EQ(Text("label_workingset_size"), text.str());
        }
        m_menus->PopState();
        Frames(2);
    }
}

TEST_F(SettingsMenu, SavingTheLoadoutWritesTheSixSlots)
{
    for (const char* slot : {"tool_0_primary", "tool_1_primary", "tool_2_primary", "tool_0_secondary",
                             "tool_1_secondary", "tool_2_secondary"})
        ConfigManager::SetStringVariable(slot, "Nothing");
    Open();
    Act("general_saveLoadout");
    Act("promptOption2", false, 0.0f, false, "", kPromptMask);
    Frames(3);
    const std::map<std::string, std::string> stored = StoredVariables();
    const std::shared_ptr<Toolchain>& tools = m_menus->GetToolchain();
    ASSERT_TRUE(tools);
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
} // namespace
