// The onion tracker and the point tracer in a running engine with the
// scripted headset (Xvfb) on a converted time series of 20 frames of 32^3
// (tifffile): placing, dragging and erasing onion points with the frame
// advance, the series prompt, select and colour-series modes, the onion dial
// and tablet (PIL), the two hands' menus; trace points placed, replaced and
// erased, the neighbour lines of a partly pulled trigger, the radial menu,
// and the point tracer's dial against a Python simulation of its equations;
// the stored records read back with plyvel and struct and the exported
// tables with python's csv.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "tabletscreen.h"
#include "engine/ovapplication.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "handsession.h"
#include "hud/hud.h"
#include "interactiveobject/interactiveobject.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/oniontrackertool/oniontrackertoollogic.h"
#include "toolchain/components/oniontrackertool/oniontrackertoolmenuhandler.h"
#include "toolchain/components/oniontrackertool/oniontrackertoolscene.h"
#include "toolchain/components/pointtracertool/pointtracerlogic.h"
#include "toolchain/components/pointtracertool/pointtracertoolscene.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;
using HandTest::RadialAccess;
using HandTest::RuntimeFromTracked;
using QX::VR::BUTTON_GRIP;
using QX::VR::BUTTON_TOUCHPAD;
using QX::VR::BUTTON_TRIGGER;

constexpr uint64_t kRightToolMenu = 8;
constexpr uint64_t kLeftToolMenu = 16;
constexpr int kFrames = 20;
constexpr float kDt = 0.0305f;

std::string Numbers(const std::vector<float>& values)
{
    std::ostringstream out;
    out.precision(9);
    for (size_t i = 0; i < values.size(); ++i)
        out << (i ? "," : "") << values[i];
    return out.str();
}

// Writes frames of 32^3 (seeded noise over a moving bright cube) as one
// TIFF per frame and converts the first; the import takes the series.
std::string ConvertSeries(const std::string& tag, int frames)
{
    const std::string folder = OrvTest::MakeScratchDir(tag);
    const std::string name = std::filesystem::path(folder).filename().string();
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
rng = np.random.default_rng(116)
for t in range(int(sys.argv[2])):
    v = rng.integers(0, 40, size=(32, 32, 32), dtype=np.uint8)
    v[8:14, 10 + t // 2:16 + t // 2, 9:15] = 220
    tifffile.imwrite('%s/t%02d.tif' % (sys.argv[1], t), v)
)",
                                                           {folder, std::to_string(frames)});
    if (made.exitCode != 0)
        return ADD_FAILURE() << made.output, "";
    const std::string orv = folder + "/out/" + name + ".orv";
    const OrvTest::ProcessResult converted =
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(folder + "/t00.tif") +
                            " -o " + OrvTest::ShellQuote(orv) + " 2>&1");
    if (converted.exitCode != 0)
        return ADD_FAILURE() << converted.output, "";
    return orv;
}

class TimeSession : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        m_orv = ConvertSeries("timetracking", kFrames);
        ASSERT_FALSE(m_orv.empty());
        Open(m_orv);
        ASSERT_EQ(m_project->GetFrameCount(), kFrames);
    }
    void TearDown() override
    {
        for (const char* name : {"advanceFrameOnRelease", "eraseEntireOnionSeries"})
            ConfigManager::SetBoolVariable(name, false);
        for (const char* name : {"showOnionSeriesNumbers", "showOnionTrails"})
            ConfigManager::SetBoolVariable(name, true);
        HandTest::HandSession::TearDown();
    }
    void Open(const std::string& orv)
    {
        ASSERT_NO_FATAL_FAILURE(OpenInRuntimeRoom(orv, 3));
        m_project = m_core->GetCurrentProject();
        ASSERT_NE(m_project, nullptr);
        ITransformation* transformation = m_project->GetTransformation();
        transformation->SetScale(0.005f);
        transformation->SetRotation(glm::mat4(1.0f));
        transformation->SetPosition(glm::vec3(0.2f, 0.3f, 1.2f));
    }
    void UseTool(const char* name, bool right = true)
    {
        m_menus->SetTool(right, name);
        Steps(2);
        ASSERT_EQ(ActiveTool(right)->GetName(), name);
        m_controller = std::dynamic_pointer_cast<ScriptedController>(m_vr->GetHand(HAND_RIGHT));
        ASSERT_NE(m_controller, nullptr);
        ToolComponent* scene = ActiveTool()->GetComponent<DefaultToolScene>();
        ASSERT_NE(scene, nullptr);
        m_component = scene;
        m_tipOffset = scene->GetControllerTip(m_controller) - m_controller->GetPosition();
    }
    void Frame(float seconds = kDt) { Step(seconds); }
    // Frames until the loaded frame is complete.
    void Settle()
    {
        StepsWhile([&] { return m_project->IsBusy(); });
        ASSERT_FALSE(m_project->IsBusy());
    }
    void GoTo(int frame)
    {
        m_project->LoadFrame(frame, true);
        Settle();
        ASSERT_EQ(m_project->GetCurrentFrameId(), frame);
    }
    glm::vec3 World(const glm::vec3& project) const { return m_project->GetTransformation()->ModelToWorld(project); }
    void TipAt(const glm::vec3& project)
    {
        const glm::vec3 world = World(project);
        Pose(HAND_RIGHT, RuntimeFromTracked(world - m_tipOffset), HandTest::FacingBack());
        Frame();
        ASSERT_LT(glm::distance(m_component->GetControllerTip(m_controller), world), 1e-4f);
    }
    void Button(int button, bool pressed)
    {
        Press(HAND_RIGHT, button, pressed);
        Frame();
    }
    void Click(int button)
    {
        Button(button, true);
        Button(button, false);
    }
    void Act(const std::string& action, const std::string& argument = "", bool checked = false, float value = 0.0f,
             bool right = true)
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        event.m_argument = argument;
        event.m_isChecked = checked;
        event.m_value = value;
        event.m_isOngoing = false;
        m_core->GetEventManager()->Dispatch(event, right ? kRightToolMenu : kLeftToolMenu);
    }
    RadialMenuBase* Radial() const { return ActiveTool()->GetComponent<RadialMenuComponent>(); }
    // The radial labels Up, Down, Left, Right after a touchpad click.
    std::vector<std::string> RadialLabels()
    {
        Button(BUTTON_TOUCHPAD, true);
        std::vector<std::string> out;
        for (int direction = 0; direction < 4; ++direction)
            out.push_back(Radial()->GetLabel(direction));
        Button(BUTTON_TOUCHPAD, false);
        return out;
    }
    void Answer(const char* option)
    {
        QX::BasicEvents::GUIAction action;
        action.m_action = option;
        m_core->GetEventManager()->Dispatch(action, 128);
        TaskManager::GetInstance()->Update();
        Frame();
    }
    std::string PromptText(const char* element) const
    {
        GUIElement* root = m_menus->GetPromptRoot();
        GUILabel* label = root ? dynamic_cast<GUILabel*>(root->FindElement(element)) : nullptr;
        return m_display->IsViewVisible(7) && label ? label->m_text : std::string("<no prompt>");
    }
    // The thumb on the touchpad at an angle (radians, counter-clockwise from
    // +x), radius 0.8.
    void Thumb(float angle) { Stick(HAND_RIGHT, 0.8f * std::cos(angle), 0.8f * std::sin(angle)); }

    OnionTrackingManager* Onions() const { return m_project->GetOnionTrackingManager(); }
    PointTraceManager* Traces() const { return m_project->GetPointTraceManager(); }

    std::string m_orv;
    VoxelProject* m_project = nullptr;
    ToolComponent* m_component = nullptr;
    std::shared_ptr<ScriptedController> m_controller;
    glm::vec3 m_tipOffset = glm::vec3(0.0f);
};

std::vector<int> FramesOf(const OnionTrackingManager& manager, int id)
{
    std::vector<int> out;
    const auto found = manager.GetSeries().find(id);
    if (found != manager.GetSeries().end())
        for (const auto& point : found->second.m_framePositions)
            out.push_back(point.first);
    return out;
}

// The onion positions are compared in project units (4 units are 0.02 m).
TEST_F(TimeSession, OnionNewTrackPlacesDragsAdvancesAndErases)
{
    UseTool("OnionTrackerTool");
    auto* logic = ActiveTool()->GetComponent<OnionTrackerToolLogic>();
    auto* scene = ActiveTool()->GetComponent<OnionTrackerToolScene>();
    OnionTrackingManager* manager = Onions();
    ASSERT_TRUE(logic && scene && manager);
    // Series 1 and 2 exist; the next free id is 3.
    for (int id : {1, 2})
    {
        manager->SetCurrentSeriesID(id);
        manager->CreatePointSeries(0, glm::vec3(-10.0f, 8.0f * static_cast<float>(id), 0.0f), GetOnionColorValue(id));
    }
    GoTo(2);
    EXPECT_EQ(RadialLabels()[3], "New Track");
    RadialAccess::Run(Radial(), RadialDirection::Right);
    EXPECT_EQ(manager->GetCurrentSeriesID(), 3);
    EXPECT_FALSE(manager->DoesMapContainID(3));

    const glm::vec3 a(2.0f, 3.0f, -1.0f), b(5.0f, 1.0f, 2.0f), c(-3.0f, -2.0f, 4.0f);
    TipAt(a);
    Button(BUTTON_TRIGGER, true);
    ASSERT_TRUE(manager->DoesMapContainID(3));
    EXPECT_EQ(FramesOf(*manager, 3), std::vector<int>{2});
    EXPECT_TRUE(logic->IsDragging());
    // The point follows the tip while the trigger is held.
    TipAt(b);
    EXPECT_LT(glm::distance(manager->GetSeries().at(3).m_framePositions.at(2), b), 1e-3f);
    Button(BUTTON_TRIGGER, false);
    EXPECT_FALSE(logic->IsDragging());
    EXPECT_EQ(m_project->GetCurrentFrameId(), 2);

    // A later frame adds that frame's point to the same series.
    GoTo(5);
    TipAt(c);
    Click(BUTTON_TRIGGER);
    EXPECT_EQ(FramesOf(*manager, 3), (std::vector<int>{2, 5}));
    EXPECT_LT(glm::distance(manager->GetSeries().at(3).m_framePositions.at(5), c), 1e-3f);

    // Advancing: a placed point moves forward by the skip, an erased one back.
    ConfigManager::SetBoolVariable("advanceFrameOnRelease", true);
    Act("onion_frame_skip", "", false, 2.0f);
    EXPECT_EQ(scene->GetFrameSkip(), 2);
    Click(BUTTON_TRIGGER);
    EXPECT_EQ(m_project->GetCurrentFrameId(), 7);
    Settle();
    Click(BUTTON_TRIGGER);
    EXPECT_EQ(FramesOf(*manager, 3), (std::vector<int>{2, 5, 7}));
    EXPECT_EQ(m_project->GetCurrentFrameId(), 9);
    GoTo(7);
    Frame();
    Button(BUTTON_GRIP, true);
    EXPECT_EQ(scene->GetColor(), OnionTrackerToolScene::kEraser);
    Frame();
    ASSERT_NE(logic->GetHoveredHandle(), nullptr);
    Click(BUTTON_TRIGGER);
    EXPECT_EQ(FramesOf(*manager, 3), (std::vector<int>{2, 5}));
    EXPECT_EQ(m_project->GetCurrentFrameId(), 5);
    Button(BUTTON_GRIP, false);
    EXPECT_EQ(scene->GetColor(), 0);

    // Never below frame 0.
    ConfigManager::SetBoolVariable("advanceFrameOnRelease", false);
    GoTo(1);
    TipAt(a);
    Click(BUTTON_TRIGGER);
    ConfigManager::SetBoolVariable("advanceFrameOnRelease", true);
    Settle();
    Button(BUTTON_GRIP, true);
    Frame();
    Click(BUTTON_TRIGGER);
    Button(BUTTON_GRIP, false);
    EXPECT_EQ(FramesOf(*manager, 3), (std::vector<int>{2, 5}));
    EXPECT_EQ(m_project->GetCurrentFrameId(), 0);
    // In erase mode nothing under the tip erases nothing.
    TipAt(glm::vec3(14.0f, -14.0f, 14.0f));
    Button(BUTTON_GRIP, true);
    Click(BUTTON_TRIGGER);
    Button(BUTTON_GRIP, false);
    EXPECT_EQ(FramesOf(*manager, 3), (std::vector<int>{2, 5}));
}

TEST_F(TimeSession, OnionEraseWholeSeriesAsksFirst)
{
    UseTool("OnionTrackerTool");
    OnionTrackingManager* manager = Onions();
    const glm::vec3 at(3.0f, 3.0f, 3.0f);
    for (int id : {1, 2, 3})
    {
        manager->SetCurrentSeriesID(id);
        manager->CreatePointSeries(0, id == 3 ? at : glm::vec3(-12.0f, 4.0f * static_cast<float>(id), 0.0f),
                                   GetOnionColorValue(id));
    }
    GoTo(0);
    ConfigManager::SetBoolVariable("eraseEntireOnionSeries", true);
    ConfigManager::SetBoolVariable("advanceFrameOnRelease", true);
    TipAt(at);
    Button(BUTTON_GRIP, true);
    Frame();
    Click(BUTTON_TRIGGER);
    EXPECT_EQ(PromptText("promptTitle"), "Delete Series?");
    EXPECT_EQ(PromptText("promptLabel"), "Are you sure you want to delete series 3?");
    // The prompt's buttons run from the right: "promptOption1" is Cancel.
    Answer("promptOption1");
    EXPECT_TRUE(manager->DoesMapContainID(3));
    Click(BUTTON_TRIGGER);
    Answer("promptOption2");
    Button(BUTTON_GRIP, false);
    EXPECT_FALSE(manager->DoesMapContainID(3));
    EXPECT_TRUE(manager->DoesMapContainID(1) && manager->DoesMapContainID(2));
    // Deleting a series leaves the frame.
    EXPECT_EQ(m_project->GetCurrentFrameId(), 0);
}

TEST_F(TimeSession, OnionSelectRecolourAndHiddenPoints)
{
    UseTool("OnionTrackerTool");
    auto* logic = ActiveTool()->GetComponent<OnionTrackerToolLogic>();
    OnionTrackingManager* manager = Onions();
    const glm::vec3 first(-6.0f, 0.0f, 0.0f), second(6.0f, 0.0f, 0.0f);
    for (int id : {1, 2})
    {
        manager->SetCurrentSeriesID(id);
        manager->CreatePointSeries(0, id == 1 ? first : second, GetOnionColorValue(0));
    }
    GoTo(0);
    EXPECT_EQ(RadialLabels(), (std::vector<std::string>{"Hide Tracking Points", "", "Select Track", "New Track"}));
    RadialAccess::Run(Radial(), RadialDirection::Left);
    EXPECT_TRUE(logic->GetSelectMode());
    EXPECT_EQ(RadialLabels()[2], "Stop Selecting");
    // Nothing under the tip: select mode stays.
    TipAt(glm::vec3(0.0f, 12.0f, 0.0f));
    Click(BUTTON_TRIGGER);
    EXPECT_TRUE(logic->GetSelectMode());
    TipAt(first);
    Click(BUTTON_TRIGGER);
    EXPECT_EQ(manager->GetCurrentSeriesID(), 1);
    EXPECT_FALSE(logic->GetSelectMode());
    EXPECT_EQ(FramesOf(*manager, 1), std::vector<int>{0});

    // Colour-series mode recolours what the trigger touches; the Left entry
    // keeps what it showed.
    Act("onion_color_series", "", true);
    EXPECT_TRUE(logic->GetColorSeriesMode());
    Act("select_onion_color", "4");
    TipAt(second);
    Click(BUTTON_TRIGGER);
    EXPECT_EQ(manager->GetSeries().at(2).m_color, GetOnionColorValue(4));
    EXPECT_LT(glm::distance(manager->GetSeries().at(2).m_framePositions.at(0), second), 1e-3f);
    EXPECT_EQ(RadialLabels()[2], "Stop Selecting");
    Act("onion_color_series", "", false);
    EXPECT_EQ(RadialLabels()[2], "Select Track");

    // Hidden points are shown by a press, which still places.
    manager->SetShowPoints(false);
    EXPECT_EQ(RadialLabels()[0], "Show Tracking Points");
    TipAt(glm::vec3(1.0f, 9.0f, 1.0f));
    Click(BUTTON_TRIGGER);
    EXPECT_TRUE(manager->GetShowPoints());
    GUILabel* hudText = dynamic_cast<GUILabel*>(m_core->GetHUD()->GetRoot()->FindElement("HudText"));
    ASSERT_NE(hudText, nullptr);
    EXPECT_EQ(hudText->m_text, "Showing tracking points");
    EXPECT_LT(glm::distance(manager->GetSeries().at(1).m_framePositions.at(0), glm::vec3(1.0f, 9.0f, 1.0f)), 1e-3f);
}

TEST_F(TimeSession, AOneFrameProjectDoesNotOfferTheTools)
{
    const auto disabled = [&] {
        m_tools->RefreshDisabledTools();
        std::vector<std::string> names = m_tools->GetDisabledToolNames();
        std::vector<std::string> ours;
        for (const std::string& name : names)
            if (name == "Onion Tracker" || name == "Point Tracer")
                ours.push_back(name);
        std::sort(ours.begin(), ours.end());
        return ours;
    };
    EXPECT_EQ(disabled(), std::vector<std::string>{});
    const std::string single = ConvertSeries("oneframe", 1);
    ASSERT_FALSE(single.empty());
    Open(single);
    ASSERT_EQ(m_project->GetFrameCount(), 1);
    EXPECT_EQ(disabled(), (std::vector<std::string>{"Onion Tracker", "Point Tracer"}));
}

// Every detent change must move the frame by one skip, in the sense the
// detents run, across 7 and 0 too.
TEST_F(TimeSession, OnionDialDetentsStepBySkipAndTheTabletCountsFromOne)
{
    UseTool("OnionTrackerTool");
    auto* scene = ActiveTool()->GetComponent<OnionTrackerToolScene>();
    Act("onion_frame_skip", "", false, 3.0f);
    GoTo(3);
    for (const float direction : {-1.0f, 1.0f})
    {
        float angle = 1.0f;
        Thumb(angle);
        Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
        Frame();
        int detent = scene->m_dial.currentDetent[0];
        int frame = m_project->GetCurrentFrameId();
        int steps = 0;
        bool wrapped = false;
        // 0.12 rad of thumb is 0.048 of dial: about 16 frames per detent;
        // then the thumb rests, so that the dial does not coast on.
        for (int i = 0; i < 90; ++i)
        {
            if (i < 80)
                angle += direction * 0.12f;
            Thumb(angle);
            Frame();
            const int now = scene->m_dial.currentDetent[0];
            if (now == detent)
            {
                EXPECT_EQ(m_project->GetCurrentFrameId(), frame) << i;
                continue;
            }
            wrapped = wrapped || std::abs(now - detent) == 7;
            // Clockwise (decreasing angle) is forward; a frame outside the
            // series leaves the volume where it is.
            const int wanted = frame + (direction < 0 ? 3 : -3);
            EXPECT_EQ(m_project->GetCurrentFrameId(), wanted >= 0 && wanted < kFrames ? wanted : frame)
                << "detent " << detent << " to " << now;
            detent = now;
            frame = m_project->GetCurrentFrameId();
            ++steps;
        }
        Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
        Steps(10);
        EXPECT_GE(steps, 3);
        EXPECT_TRUE(wrapped) << direction;
        Settle();
    }
    // Frames counted from 1 on the tablet, the current series and the skip.
    Onions()->SetCurrentSeriesID(4);
    GoTo(12);
    Frame();
    ToolTest::ExpectScreen(scene->m_display, "DejaVuSans.ttf", 11, {"Current Track: 4", "Frame: 13", "Frame Skip: 3"});
}

TEST_F(TimeSession, OnionMenusShareSettingsAndKeepTheirOwn)
{
    UseTool("OnionTrackerTool");
    m_menus->SetTool(false, "OnionTrackerTool");
    m_menus->SetIsMenuOpen(true, true);
    Steps(3);
    const auto menu = [&](bool right) {
        return m_tools->GetActiveTool(right)->GetComponent<OnionTrackerToolMenuHandler>();
    };
    ASSERT_NE(menu(false), nullptr);
    ASSERT_NE(menu(false)->GetMenuRoot(), nullptr);
    ASSERT_NE(menu(true)->GetMenuRoot(), nullptr);
    for (const char* name : {"show_series_numbers_checkbox", "onion_trails_checkbox", "advance_frame_checkbox",
                             "erase_mode_checkbox", "color_series_checkbox", "frame_skip_slider",
                             "frame_skip_value", "onion_color_radio_button"})
        EXPECT_NE(menu(false)->GetMenuRoot()->FindElement(name), nullptr) << name;
    GUICheckBox* leftTrails =
        dynamic_cast<GUICheckBox*>(menu(false)->GetMenuRoot()->FindElement("onion_trails_checkbox"));
    ASSERT_NE(leftTrails, nullptr);
    EXPECT_TRUE(leftTrails->IsChecked());
    Act("onion_trails", "", false);
    EXPECT_FALSE(ConfigManager::GetBoolVariable("showOnionTrails"));
    EXPECT_TRUE(leftTrails->IsChecked());
    Frame();
    EXPECT_FALSE(leftTrails->IsChecked());

    // Per hand: the colour-series mode, the skip and the colour.
    auto* rightLogic = m_tools->GetActiveTool(true)->GetComponent<OnionTrackerToolLogic>();
    auto* leftLogic = m_tools->GetActiveTool(false)->GetComponent<OnionTrackerToolLogic>();
    auto* rightScene = m_tools->GetActiveTool(true)->GetComponent<OnionTrackerToolScene>();
    auto* leftScene = m_tools->GetActiveTool(false)->GetComponent<OnionTrackerToolScene>();
    Act("onion_color_series", "", true);
    Act("onion_frame_skip", "", false, 4.0f);
    Act("select_onion_color", "5");
    Frame();
    EXPECT_TRUE(rightLogic->GetColorSeriesMode());
    EXPECT_FALSE(leftLogic->GetColorSeriesMode());
    EXPECT_EQ(rightScene->GetFrameSkip(), 4);
    EXPECT_EQ(leftScene->GetFrameSkip(), 1);
    EXPECT_EQ(rightScene->GetColor(), 5);
    EXPECT_EQ(leftScene->GetColor(), 0);
    GUILabel* value = dynamic_cast<GUILabel*>(menu(true)->GetMenuRoot()->FindElement("frame_skip_value"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->m_text, " 4 ");

    // Texts that are no colour change nothing, in either tool.
    for (const char* bad : {"x", "9", "99999999999", "", "-1"})
    {
        Act("select_onion_color", bad);
        EXPECT_EQ(rightScene->GetColor(), 5) << bad;
    }
    UseTool("PointTracerTool");
    auto* tracer = ActiveTool()->GetComponent<PointTracerToolScene>();
    Act("select_tracer_color", "3");
    for (const char* bad : {"x", "9", "99999999999", "", "-1"})
    {
        Act("select_tracer_color", bad);
        EXPECT_EQ(tracer->GetColor(), 3) << bad;
    }
}

// The GUI loader needs the engine's resources and templates: a running engine.
class TimeTrackingMenus : public MenuTest::MenuSession
{
};

TEST_F(TimeTrackingMenus, TheMenuFilesHoldTheirElements)
{
    MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", "OnionTrackerToolMenu.xml",
                             {"show_series_numbers_checkbox", "onion_trails_checkbox", "advance_frame_checkbox",
                              "erase_mode_checkbox", "color_series_checkbox", "frame_skip_slider", "frame_skip_value",
                              "onion_color_radio_button"});
    MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", "PointTracerToolMenu.xml",
                             {"tracer_color_radio_button"});
}

// 0.01 world units are 2 project units at scale 0.005.
TEST_F(TimeSession, TracerReleasesPlaceReplaceAndErase)
{
    UseTool("PointTracerTool");
    auto* scene = ActiveTool()->GetComponent<PointTracerToolScene>();
    PointTraceManager* traces = Traces();
    GoTo(4);
    Act("select_tracer_color", "2");
    const glm::vec3 a(3.0f, -2.0f, 1.0f), b(-4.0f, 2.0f, 5.0f);
    TipAt(a);
    Button(BUTTON_TRIGGER, true);
    EXPECT_TRUE(traces->GetTraces()[2].pointMap.empty());
    Button(BUTTON_TRIGGER, false);
    ASSERT_EQ(traces->GetTraces()[2].pointMap.size(), 1u);
    EXPECT_LT(glm::distance(traces->GetTraces()[2].pointMap.at(4), a), 1e-3f);
    TipAt(b);
    Click(BUTTON_TRIGGER);
    ASSERT_EQ(traces->GetTraces()[2].pointMap.size(), 1u);
    EXPECT_LT(glm::distance(traces->GetTraces()[2].pointMap.at(4), b), 1e-3f);

    // Erase mode from the radial menu; the eraser reaches any colour and
    // frame within 0.01 world units.
    const glm::vec3 q(8.0f, 8.0f, -6.0f);
    traces->InsertPoint(5, 9, q);
    EXPECT_EQ(RadialLabels(), (std::vector<std::string>{"Hide Points", "Erase Mode", "Previous Frame", "Next Frame"}));
    RadialAccess::Run(Radial(), RadialDirection::Down);
    EXPECT_EQ(scene->GetColor(), PointTracerToolScene::kEraser);
    EXPECT_EQ(Radial()->GetLabel(RadialDirection::Down), "Draw Mode");
    TipAt(q + glm::vec3(2.3f, 0.0f, 0.0f));
    Click(BUTTON_TRIGGER);
    EXPECT_EQ(traces->GetTraces()[5].pointMap.size(), 1u);
    TipAt(q + glm::vec3(1.5f, 0.5f, 0.0f));
    Click(BUTTON_TRIGGER);
    EXPECT_TRUE(traces->GetTraces()[5].pointMap.empty());
    EXPECT_EQ(traces->GetTraces()[2].pointMap.size(), 1u);
    RadialAccess::Run(Radial(), RadialDirection::Down);
    EXPECT_EQ(scene->GetColor(), 2);
    EXPECT_EQ(Radial()->GetLabel(RadialDirection::Down), "Erase Mode");

    // Next and Previous step the frame; Up hides the points.
    RadialAccess::Run(Radial(), RadialDirection::Right);
    EXPECT_EQ(m_project->GetCurrentFrameId(), 5);
    RadialAccess::Run(Radial(), RadialDirection::Left);
    EXPECT_EQ(m_project->GetCurrentFrameId(), 4);
    RadialAccess::Run(Radial(), RadialDirection::Up);
    EXPECT_FALSE(traces->GetShowPoints());
    EXPECT_EQ(RadialLabels()[0], "Show Points");
}

// The dashes are the only vertices of the trace's colour at alpha 100 (or
// half of it); they lie on the lines from the neighbouring frames' points
// to the tip, one starting at each.
TEST_F(TimeSession, APartlyPulledTriggerDrawsDashesFromTheNeighbouringFrames)
{
    UseTool("PointTracerTool");
    auto* logic = ActiveTool()->GetComponent<PointTracerLogic>();
    PointTraceManager* traces = Traces();
    Act("select_tracer_color", "3");
    const glm::vec3 before(-8.0f, 0.0f, 0.0f), after(8.0f, 6.0f, 0.0f), tip(0.0f, -6.0f, 2.0f);
    traces->InsertPoint(3, 2, before);
    traces->InsertPoint(3, 7, after);
    traces->InsertPoint(1, 3, glm::vec3(0.0f, 10.0f, 0.0f));
    GoTo(4);
    TipAt(tip);
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    const auto dashes = [&](float trigger) {
        EXPECT_TRUE(m_vr->SetAxis(HAND_RIGHT, 1, trigger, 0.0f));
        Frame();
        geometry->Clear(false);
        logic->Update(kDt);
        std::vector<glm::vec3> out;
        // Dashes alternate between half and full colour.
        const glm::ivec4 full(PointTraceManager::GetColorByID(3), 100);
        for (const GeometryRenderer::Vertex& v : geometry->GetVertices())
            if (glm::ivec4(v.color) == full || glm::ivec4(v.color) == full / 2)
                out.push_back(v.position);
        return out;
    };
    EXPECT_TRUE(dashes(0.0f).empty());
    const std::vector<glm::vec3> lines = dashes(0.3f);
    ASSERT_FALSE(lines.empty());
    const glm::vec3 end = m_component->GetControllerTip(m_controller);
    const glm::vec3 starts[] = {World(before), World(after)};
    int near[2] = {0, 0};
    for (const glm::vec3& p : lines)
    {
        bool onALine = false;
        for (int i = 0; i < 2; ++i)
        {
            const glm::vec3 d = glm::normalize(end - starts[i]);
            const glm::vec3 off = (p - starts[i]) - glm::dot(p - starts[i], d) * d;
            if (glm::length(off) < 1e-4f)
            {
                onALine = true;
                near[i] += glm::distance(p, starts[i]) < 1e-4f ? 1 : 0;
            }
        }
        EXPECT_TRUE(onALine) << p.x << "," << p.y << "," << p.z;
    }
    EXPECT_EQ(near[0], 1);
    EXPECT_EQ(near[1], 1);
    ASSERT_TRUE(m_vr->SetAxis(HAND_RIGHT, 1, 0.0f, 0.0f));
}

// The dial's angle frame by frame against numpy's float32 run of the same
// equations.
TEST_F(TimeSession, TracerDialMatchesItsEquationsAndSpringsBack)
{
    UseTool("PointTracerTool");
    auto* scene = ActiveTool()->GetComponent<PointTracerToolScene>();
    m_project->SetFrameHzIndex(7, false);
    ASSERT_GT(m_project->GetFrameHzValue(), static_cast<float>(kFrames));
    GoTo(10);
    Steps(5);
    ASSERT_EQ(scene->GetTargetFrame(), 10);
    const float start = scene->GetDialAngle();
    // 100 degrees in five frames, held still for fifteen, then let go.
    std::vector<float> xs, ys, angles;
    std::vector<int> targets;
    const auto record = [&](bool touched, float angle) {
        if (touched)
            Thumb(angle);
        xs.push_back(touched ? 0.8f * std::cos(angle) : NAN);
        ys.push_back(touched ? 0.8f * std::sin(angle) : NAN);
        Frame();
        angles.push_back(scene->GetDialAngle() - start);
        targets.push_back(scene->GetTargetFrame());
    };
    Thumb(0.0f);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
    for (int i = 0; i <= 5; ++i)
        record(true, glm::radians(20.0f * static_cast<float>(i)));
    for (int i = 0; i < 15; ++i)
        record(true, glm::radians(100.0f));
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    for (int i = 0; i < 40; ++i)
        record(false, 0.0f);
    // Two steps back (counter-clockwise), the rest sprung back.
    EXPECT_EQ(targets.back(), 8);
    EXPECT_EQ(m_project->GetCurrentFrameId(), 8);
    EXPECT_NEAR(angles.back(), glm::radians(90.0f), 0.035f);
    const OrvTest::ProcessResult simulated = OrvTest::RunPython(R"(
import sys
import numpy as np
f = np.float32
xs = [float(v) for v in sys.argv[1].split(',')]
ys = [float(v) for v in sys.argv[2].split(',')]
dt = f(float(sys.argv[3]))
angle = f(0); step = f(0); velocity = f(0); last = None; target = 10; touched_before = False
out = []
for x, y in zip(xs, ys):
    touched = not np.isnan(x)
    if touched and not touched_before:
        p = np.array([x, y], f)
        last = p / f(np.linalg.norm(p))
    touched_before = touched
    if touched:
        p = np.array([x, y], f)
        length = f(np.linalg.norm(p))
        if length > 0.3:
            d = (p / length).astype(f)
            delta = f(np.arcsin(np.clip(f(d[1] * last[0] - d[0] * last[1]), -1, 1)))
            last = d
            angle = f(angle + delta); step = f(step + delta)
            velocity = f(f(0.3) * delta / dt + f(0.7) * velocity)
    else:
        s = f(step * f(1.2732395))
        if s < -0.01:
            angle = f(angle + f(2) * dt); step = f(step + f(2) * dt)
        elif s > 0.01:
            angle = f(angle - f(2) * dt); step = f(step - f(2) * dt)
        velocity = f(velocity * f(0.97))
        angle = f(angle + velocity * dt); step = f(step + velocity * dt)
        if abs(velocity) < 0.2:
            velocity = f(0)
    quarter = f(0.7853982)
    if step > quarter or step < -quarter:
        if step > quarter:
            step = f(step - quarter); target -= 1
        else:
            step = f(step + quarter); target += 1
        target = (target + 20) % 20
    out.append('%.5f:%d' % (angle, target))
print(' '.join(out))
)",
                                                                {Numbers(xs), Numbers(ys), Numbers({kDt})});
    ASSERT_EQ(simulated.exitCode, 0) << simulated.output;
    std::istringstream expected(OrvTest::SplitLines(simulated.output).back());
    for (size_t i = 0; i < angles.size(); ++i)
    {
        std::string item;
        expected >> item;
        const size_t colon = item.find(':');
        ASSERT_NE(colon, std::string::npos) << simulated.output;
        EXPECT_NEAR(angles[i], std::stof(item.substr(0, colon)), 2e-4f) << "frame " << i;
        EXPECT_EQ(targets[i], std::stoi(item.substr(colon + 1))) << "frame " << i;
    }
    // After the release the spring turns back at 2 rad/s.
    int springing = 0;
    for (size_t i = 22; i < angles.size(); ++i)
        if (std::fabs(angles[i] - angles[i - 1] + 2.0f * kDt) < 1e-4f)
            ++springing;
    EXPECT_GE(springing, 2);
}

// A clockwise turn of one step, held until the load.
TEST_F(TimeSession, TracerDialStepIsOneSecondOfTheSeriesAndLoadsOnce)
{
    UseTool("PointTracerTool");
    auto* scene = ActiveTool()->GetComponent<PointTracerToolScene>();
    const auto turn = [&](float degrees) {
        Thumb(0.0f);
        Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
        Frame();
        for (int i = 1; i <= 10; ++i)
        {
            Thumb(glm::radians(degrees * static_cast<float>(i) / 10.0f));
            Frame();
        }
        Steps(12);
        Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
        Steps(15);
        Settle();
    };
    const struct
    {
        int rateIndex;
        int from;
        float degrees;
        int to;
    } rows[] = {
        {3, 0, -50.0f, 5},  // 5 frames a second
        {0, 0, -50.0f, 1},  // 0.5: at least one frame
        {7, 6, -50.0f, 7},  // 30 on 20 frames: one
        {7, 0, 50.0f, 19},  // back from frame 0
        {7, 19, -50.0f, 0}, // forward from the last
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.rateIndex);
        SCOPED_TRACE(r.from);
        m_project->SetFrameHzIndex(r.rateIndex, false);
        GoTo(r.from);
        Steps(5);
        ASSERT_EQ(scene->GetTargetFrame(), r.from);
        turn(r.degrees);
        EXPECT_EQ(m_project->GetCurrentFrameId(), r.to);
        EXPECT_EQ(scene->GetTargetFrame(), r.to);
    }
    EXPECT_EQ(PointTracerToolScene::FrameStep(5.0f, 20), 5);
    EXPECT_EQ(PointTracerToolScene::FrameStep(20.0f, 20), 20);
    EXPECT_EQ(PointTracerToolScene::FrameStep(0.5f, 20), 1);
    EXPECT_EQ(PointTracerToolScene::FrameStep(30.0f, 20), 1);

    // Three steps within 16 ms, just after a commit check: one load,
    // straight to the last target.
    m_project->SetFrameHzIndex(7, false);
    GoTo(10);
    Steps(5);
    Frame(0.101f);
    Thumb(0.0f);
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
    Frame(0.004f);
    std::vector<int> seen;
    for (int i = 1; i <= 3; ++i)
    {
        Thumb(glm::radians(-150.0f * static_cast<float>(i) / 3.0f));
        Frame(0.004f);
        seen.push_back(m_project->GetCurrentFrameId());
    }
    EXPECT_EQ(scene->GetTargetFrame(), 13);
    for (int i = 0; i < 30; ++i)
    {
        Frame(0.01f);
        seen.push_back(m_project->GetCurrentFrameId());
    }
    Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
    std::vector<int> changes;
    int last = 10;
    for (int frame : seen)
        if (frame != last)
            changes.push_back(last = frame);
    EXPECT_EQ(changes, std::vector<int>{13});
    Steps(15);
    Settle();

    // While the volume plays, each commit check takes the playing frame.
    m_project->SetPlayState(true, false);
    std::vector<int> played;
    for (int i = 0; i < 8; ++i)
    {
        const int before = m_project->GetCurrentFrameId();
        played.push_back(before);
        Frame(0.101f);
        const int target = scene->GetTargetFrame();
        EXPECT_TRUE(target == before || target == m_project->GetCurrentFrameId()) << i;
    }
    m_project->SetPlayState(false, false);
    EXPECT_NE(played.front(), played.back());
}

TEST_F(TimeSession, TheTracerTabletShowsTheFrameAndTheColour)
{
    UseTool("PointTracerTool");
    auto* scene = ActiveTool()->GetComponent<PointTracerToolScene>();
    m_project->SetFrameHzIndex(7, false);
    GoTo(6);
    Steps(5);
    Act("select_tracer_color", "5");
    Frame();
    ToolTest::ExpectScreen(scene->m_display, "DejaVuSans.ttf", 14, {"Frame: 6", "Color: Blue"});
    EXPECT_EQ(RadialLabels()[1], "Erase Mode");
    RadialAccess::Run(Radial(), RadialDirection::Down);
    Frame();
    ToolTest::ExpectScreen(scene->m_display, "DejaVuSans.ttf", 14, {"Frame: 6", "ERASER MODE"});
}

// What the tools placed reaches the store in voxels (plyvel and struct) and
// the exported tables (python's csv).
TEST_F(TimeSession, PlacedPointsReachTheStoreAndTheExportedTables)
{
    UseTool("OnionTrackerTool");
    const glm::vec3 onion[] = {glm::vec3(2.0f, 1.0f, -1.0f), glm::vec3(3.0f, 2.0f, -1.5f)};
    for (int i = 0; i < 2; ++i)
    {
        GoTo(3 + 4 * i);
        TipAt(onion[i]);
        Click(BUTTON_TRIGGER);
    }
    const int series = Onions()->GetCurrentSeriesID();
    UseTool("PointTracerTool");
    Act("select_tracer_color", "4");
    const glm::vec3 trace[] = {glm::vec3(-5.0f, 2.0f, 4.0f), glm::vec3(-4.0f, 3.0f, 4.5f)};
    for (int i = 0; i < 2; ++i)
    {
        GoTo(2 + 9 * i);
        TipAt(trace[i]);
        Click(BUTTON_TRIGGER);
    }
    const glm::vec3 voxel = m_project->GetProjectFile().GetVoxelSize();
    const std::string store = m_project->GetProjectFile().GetPathToOvkFile().parent_path().string() + "/" +
                              m_project->GetProjectFile().GetPathToOvkFile().stem().string() + ".ovm";
    m_core->CloseProjects();
    std::vector<float> expected;
    for (const glm::vec3* list : {onion, trace})
        for (int i = 0; i < 2; ++i)
            for (int a = 0; a < 3; ++a)
                expected.push_back(list[i][a]);
    const OrvTest::ProcessResult stored = OrvTest::RunPython(R"(
import os, struct, sys, tempfile, zipfile
import numpy as np
import plyvel
folder = tempfile.mkdtemp()
zipfile.ZipFile(sys.argv[1]).extractall(folder)
store = next(root for root, _, files in os.walk(folder) if "CURRENT" in files)
db = plyvel.DB(store, create_if_missing=False)
kv = dict(db.iterator())
db.close()
n = struct.unpack_from("<i", kv.get(b"currentExp", struct.pack("<i", 7) + b"default"))[0]
exp = kv.get(b"currentExp", struct.pack("<i", 7) + b"default")[4:4 + n]
want = np.array([float(v) for v in sys.argv[2].split(',')]).reshape(-1, 3) / np.array(
    [float(v) for v in sys.argv[3].split(',')])
problems = []
onion = kv.get(exp + b"::multiTracking::" + sys.argv[4].encode())
if onion is None:
    problems.append('no series record')
else:
    r, g, b, count = struct.unpack_from("<4i", onion)
    points = [struct.unpack_from("<i3f", onion, 16 + 16 * i) for i in range(count)]
    if len(onion) != 16 + 16 * count or (r, g, b) != (240, 0, 15) or [p[0] for p in points] != [3, 7]:
        problems.append('series %r %r' % ((r, g, b), points))
    elif not np.allclose([p[1:] for p in points], want[:2], atol=2e-3):
        problems.append('series at %r' % points)
trace = kv.get(exp + b"::tracking::Cyan")
if trace is None:
    problems.append('no trace record')
else:
    length = struct.unpack_from("<i", trace)[0]
    name = trace[4:4 + length]
    count = struct.unpack_from("<i", trace, 4 + length)[0]
    points = [struct.unpack_from("<I3f", trace, 8 + length + 16 * i) for i in range(count)]
    if name != b"Cyan" or [p[0] for p in points] != [2, 11]:
        problems.append('trace %r %r' % (name, points))
    elif not np.allclose([p[1:] for p in points], want[2:], atol=2e-3):
        problems.append('trace at %r' % points)
print('; '.join(problems) or 'ok')
)",
                                                             {store, Numbers(expected),
                                                              Numbers({voxel.x, voxel.y, voxel.z}),
                                                              std::to_string(series)});
    EXPECT_EQ(OrvTest::SplitLines(stored.output).back(), "ok") << stored.output;

    const std::string folder = OrvTest::MakeScratchDir("timetrackingcsv");
    for (const char* kind : {"onion", "traces"})
    {
        const OrvTest::ProcessResult exported = OrvTest::RunCommand(
            OrvTest::ShellQuote(ORV_HOST_PATH) + " annotations " + OrvTest::ShellQuote(m_orv) + " export " + kind +
            " " + OrvTest::ShellQuote(folder + "/" + kind + ".csv") + " 2>&1");
        ASSERT_EQ(exported.exitCode, 0) << exported.output;
    }
    const OrvTest::ProcessResult tables = OrvTest::RunPython(R"(
import csv, sys
def rows(path, header):
    lines = open(path).read().splitlines()
    start = next(i for i, l in enumerate(lines) if l.lower() == header)
    return list(csv.reader(lines[start + 1:]))
onion = rows(sys.argv[1] + '/onion.csv', 'series,color,frame,x,y,z')
traces = [r for r in rows(sys.argv[1] + '/traces.csv', 'series,frame,x,y,z') if r]
print(sorted((r[0], r[2]) for r in onion), sorted((r[0], r[1]) for r in traces))
)",
                                                             {folder});
    EXPECT_EQ(OrvTest::SplitLines(tables.output).back(),
              "[('" + std::to_string(series) + "', '3'), ('" + std::to_string(series) +
                  "', '7')] [('Cyan', '11'), ('Cyan', '2')]")
        << tables.output;
}
} // namespace
