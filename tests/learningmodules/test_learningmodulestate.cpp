// The learning-module player and the menu, question, tool-selection, voice,
// label-dragging and surface-selection exercises in a running engine with its window (Xvfb): with the
// scripted headset, or without one where the player asks for VR; menus
// pressed by a scripted hand; module files from the narration folder; the
// prompt's sphere against numpy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>
#include <leveldb/options.h>

#include "bindings/csharpcallback.h"
#include "audio/voiceprompt.h"
#include "common/matrixtext.h"
#include "common/menudriver.h"
#include "common/objcubes.h"
#include "common/testsupport.h"
#include "datalibraries/exerciselibrary/exerciselibrary.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "aws/s3handler.h"
#include "online/login/userauthenticator.h"
#include "vrselector/vrselector.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/gldrawsupport.h"
#include "interactiveobject/primativemeshrenderer.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxscene/renderlist.h"
#include "orvbuildsettings.h"
#include "projectfileio/project/projectio.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "engine/executiondriver.h"
#include "foundation/learningmodules/learningmodule.h"
#include "foundation/learningmodules/menuexercise.h"
#include "foundation/learningmodules/questionexercises.h"
#include "foundation/learningmodules/toolselectionexercise.h"
#include "foundation/learningmodules/voiceexercise.h"
#include "hud/hud.h"
#include "interactiveobject/objectscene.h"
#include "learningmodules/exerciserecorder.h"
#include "capture/supplementalfiles/supplementalfilemanager.h"
#include "datalibraries/supplementallibrary/supplementallibrary.h"
#include "multiplayer/roommanager.h"
#include "learningmodules/learningmodulerecorderstate.h"
#include "learningmodules/learningmodulestate.h"
#include "foundation/learningmodules/recordedexercises.h"
#include "virtualdisplay/confirmationprompt.h"
#include "qxframework/qxvr/vrcontroller.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "menustates/multiplechoicemenustate.h"
#include "menustates/surveymenustate.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtimer.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "toolchain/components/labeltool/labeltoollogic.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"
#include "qxframework/qxvr/vrdevicefactory.h"

namespace
{
constexpr int kMenuView = 0;

// The text of a label of the prompt the menus show.
std::string PromptText(Core* core, const char* name)
{
    GUIElement* root = core->GetMenuStateMachine()->GetPromptRoot();
    const GUILabel* label = root ? dynamic_cast<const GUILabel*>(root->FindElement(name)) : nullptr;
    return label ? label->m_text : std::string("(no " + std::string(name) + ")");
}

// A prompt's option as its button sends it; the option's callback runs at
// the pool's next update.
void PressPrompt(Core* core, const char* action)
{
    QX::BasicEvents::GUIAction event;
    event.m_action = action;
    event.m_isOngoing = true;
    core->GetEventManager()->Dispatch(event, 128);
    TaskManager::GetInstance()->Update();
}
const glm::vec3 kRightHand(0.2f, 1.2f, -0.2f);
const char* const kEnterVR =
    "Please enter VR to complete this exercise.\nTo skip the exercise, press the  <b>></b>  button.";

struct CountingCallback : CSharpCallback
{
    int calls = 0;
    void PerformVoidCallback() override { ++calls; }
};

std::string HudText(Core* core)
{
    GUILabel* label = dynamic_cast<GUILabel*>(core->GetHUD()->GetRoot()->FindElement("HudText"));
    return label ? label->m_text : "<no label>";
}

LearningModule::ExerciseInfo Info(const IExercisePtr& exercise)
{
    return {1, static_cast<int32_t>(exercise->GetExerciseType()), exercise};
}

// Two points for "Heart"; the first option is given.
std::shared_ptr<MultipleChoiceExercise> Question(const std::string& prompt, const std::string& first = "Heart")
{
    return std::make_shared<MultipleChoiceExercise>(nullptr, prompt, "", 2, std::vector<std::string>{first, "Lung"},
                                                    "Heart");
}

// The exercise library's file as python's json reads it.
Json::Value ExerciseFileWithPython()
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(
        "import json, sys\nprint(json.dumps(json.load(open(sys.argv[1], encoding='utf-8'))))\n",
        {(QX::FileSystem::GetLocationRoot(QX::Location::ProgramData) / ExerciseLibrary::k_fileName).string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Json::Value doc;
    std::istringstream in(r.output);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &doc, &errors)) << errors;
    return doc;
}

int FrontType(MenuStateMachine* menus)
{
    IState* front = menus->GetFrontState();
    return front ? front->GetType() : -1;
}

class Player : public MenuTest::ToolSession
{
protected:
    void SetUp() override
    {
        MenuTest::ToolSession::SetUp();
        if (HasFatalFailure())
            return;
        m_player = m_core->GetLearningModuleState();
        m_player->SetLearningModulePlayCallback(&m_played);
        m_player->SetLearningModuleStopCallback(&m_stopped);
    }
    void TearDown() override
    {
        if (m_player)
        {
            m_player->Stop();
            m_player->SetLearningModulePlayCallback(nullptr);
            m_player->SetLearningModuleStopCallback(nullptr);
        }
        MenuTest::ToolSession::TearDown();
    }
    void Run(const std::vector<IExercisePtr>& exercises, const std::string& name = "Lesson")
    {
        LearningModule module(name);
        for (const IExercisePtr& exercise : exercises)
            module.AddExercise(Info(exercise));
        m_player->RunPresentationLearningModule(module);
    }

    LearningModuleState* m_player = nullptr;
    CountingCallback m_played;
    CountingCallback m_stopped;
};
} // namespace

// --- the player ---------------------------------------------------------------

TEST_F(Player, RunsOfQuestionsAreNumberedWithinThemselves)
{
    std::vector<std::shared_ptr<MultipleChoiceExercise>> q;
    for (int i = 0; i < 5; ++i)
        q.push_back(Question("q" + std::to_string(i)));
    Run({q[0], q[1], q[2], std::make_shared<PromptExercise>("Read"), q[3], q[4]});
    const std::vector<std::pair<int, int>> expected = {{1, 3}, {2, 3}, {3, 3}, {1, 2}, {2, 2}};
    for (size_t i = 0; i < q.size(); ++i)
    {
        EXPECT_EQ(q[i]->GetSequence(), expected[i].first) << i;
        EXPECT_EQ(q[i]->GetTotalSequenceCount(), expected[i].second) << i;
    }
    EXPECT_TRUE(m_player->IsRunning());
    EXPECT_EQ(m_played.calls, 1);
}

// Next, previous and stop from each place, with the stop callback counted.
TEST_F(Player, SteppingAndStopping)
{
    enum Step
    {
        Next,
        PreviousStay,
        PreviousStop,
        StopNow
    };
    const struct
    {
        const char* what;
        std::vector<Step> steps;
        bool running;
        int current; // index of the current exercise; -1 none
        int stops;
    } cases[] = {
        {"next", {Next}, true, 1, 0},
        {"next past the last", {Next, Next, Next}, false, -1, 1},
        {"previous on the first stays", {PreviousStay}, true, 0, 0},
        {"previous on the first stops", {PreviousStop}, false, -1, 1},
        {"next then previous", {Next, PreviousStay}, true, 0, 0},
        {"stop", {StopNow}, false, -1, 1},
        {"stop twice", {StopNow, StopNow}, false, -1, 1},
    };
    for (const auto& c : cases)
    {
        std::vector<IExercisePtr> prompts;
        for (int i = 0; i < 3; ++i)
            prompts.push_back(std::make_shared<VoiceExercise>("p" + std::to_string(i)));
        m_stopped.calls = 0;
        Run(prompts);
        Frames(1);
        for (Step step : c.steps)
        {
            if (step == Next)
                m_player->GoToNextExercise();
            else if (step == StopNow)
                m_player->Stop();
            else
                m_player->GoToPreviousExercise(step == PreviousStop);
        }
        EXPECT_EQ(m_player->IsRunning(), c.running) << c.what;
        const IExercisePtr current = m_player->GetCurrentExercise();
        EXPECT_EQ(current ? current->GetPrompt() : "none", c.current < 0 ? "none" : prompts[c.current]->GetPrompt())
            << c.what;
        if (current)
        {
            EXPECT_FALSE(current->GetIsCompleted()) << c.what;
        }
        EXPECT_EQ(m_stopped.calls, c.stops) << c.what;
        m_player->Stop();
    }
    // Idle: no stop callback; an empty module still says it plays.
    m_stopped.calls = 0;
    m_player->Stop();
    EXPECT_EQ(m_stopped.calls, 0);
    const int played = m_played.calls;
    Run({});
    EXPECT_EQ(m_played.calls, played + 1);
    EXPECT_FALSE(m_player->IsRunning());
    Frames(1);
    EXPECT_EQ(m_stopped.calls, 0);
}

TEST_F(Player, VoiceRecordingsAreNamedApartAndAReRunStartsAfresh)
{
    auto first = std::make_shared<VoiceExercise>("one");
    auto second = std::make_shared<VoiceExercise>("two");
    Run({first, second}, "Bio/Lesson");
    const std::string a = first->GetSavePath().string(), b = second->GetSavePath().string();
    // The module's name, made one plain file name, then n and the time.
    EXPECT_EQ(a.rfind("Bio_Lesson_0_", 0), 0u) << a;
    EXPECT_EQ(b.rfind("Bio_Lesson_1_", 0), 0u) << b;
    EXPECT_EQ(a.substr(13), b.substr(13));
    EXPECT_EQ(first->GetSaveLocation(), QX::Location::Documents);
    EXPECT_EQ(a.size(), std::string("Bio_Lesson_0_2026-01-01_00-00-00.wav").size()) << a;

    Frames(2);
    EXPECT_TRUE(first->GetIsStarted());
    m_player->GoToNextExercise();
    EXPECT_TRUE(first->GetIsCompleted());
    // The same objects again: from the first, flags cleared, time kept.
    LearningModule again("Again");
    again.AddExercise(Info(first));
    again.AddExercise(Info(second));
    m_player->RunPresentationLearningModule(again);
    EXPECT_EQ(m_player->GetCurrentExercise(), first);
    EXPECT_FALSE(first->GetIsCompleted());
    EXPECT_FALSE(first->GetIsStarted());
    EXPECT_GT(first->GetResults().elapsedTimeSeconds, 0.0f);
}

// A file read into a fresh module, its exercises the types that play; one
// cut short leaves the current one.
TEST_F(Player, ModuleFilesFromTheLibrary)
{
    LearningModule good("Good");
    good.AddExercise(Info(std::make_shared<VoiceExercise>("Say")));
    ASSERT_EQ(good.WriteFile(std::string("Good")), "narration/Good.ova");
    const boost::filesystem::path folder =
        QX::FileSystem::GetAbsolutePath("narration", QX::Location::ProgramData);
    const std::string bytes = OrvTest::ReadFile((folder / "Good.ova").string());
    OrvTest::WriteFile((folder / "Cut.ova").string(), bytes.substr(0, bytes.size() - 3));
    OrvTest::WriteFile((folder / "Tiny.ova").string(), bytes.substr(0, 12));
    // An entry of a type this engine does not know, then a prompt: the
    // unknown one is left out of the run.
    const auto i32 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    OrvTest::WriteFile((folder / "Odd.ova").string(), i32(1) + i32(3) + "Odd" + i32(2) + i32(5) + i32(9) + i32(5) +
                                                          i32(3) + i32(1) + i32(4) + "Read" + i32(0) + i32(0));
    for (const char* file : {"Good.ova", "Cut.ova", "Tiny.ova", "Odd.ova"})
        m_core->GetNarrationLibrary()->AddLearningModuleFile(boost::filesystem::path("narration") / file);

    m_player->RunLearningModule("Odd");
    ASSERT_TRUE(m_player->IsRunning());
    ASSERT_NE(m_player->GetCurrentExercise(), nullptr);
    EXPECT_EQ(m_player->GetCurrentExercise()->GetExerciseType(), IExercise::PROMPT);
    // Read from a file in the engine, it is the type that plays: its
    // Continue sphere is made.
    const auto* prompt = dynamic_cast<PromptExercise*>(m_player->GetCurrentExercise().get());
    ASSERT_NE(prompt, nullptr);
    EXPECT_NE(prompt->GetButton(), nullptr);
    Frames(2);
    m_player->GoToNextExercise();
    EXPECT_FALSE(m_player->IsRunning());

    // The HUD's clock in the test's hand, for the message's 3 s.
    HUD* hud = m_core->GetHUD();
    uint64_t now = 1000;
    hud->SetClock([&now] { return now; });
    // Past whatever the engine showed before.
    now += 60000;
    struct RealClock
    {
        HUD* hud;
        ~RealClock() { hud->SetClock([] { return QX::GetTimeMilliseconds(); }); }
    } realClock{hud};
    m_player->RunLearningModule("Good");
    EXPECT_TRUE(m_player->IsRunning());
    EXPECT_EQ(m_player->GetCurrentLearningModuleName(), "Good");
    EXPECT_EQ(hud->GetTimedMessage(), "");
    const IExercisePtr running = m_player->GetCurrentExercise();
    for (const char* bad : {"Cut", "Tiny", "Missing"})
    {
        EXPECT_NO_THROW(m_player->RunLearningModule(bad)) << bad;
        EXPECT_EQ(m_player->GetCurrentLearningModuleName(), "Good") << bad;
        EXPECT_EQ(m_player->GetCurrentExercise(), running) << bad;
        EXPECT_EQ(hud->GetTimedMessage(), "Failed to run learning module") << bad;
        now += 2999;
        EXPECT_EQ(hud->GetTimedMessage(), "Failed to run learning module") << bad;
        now += 1;
        EXPECT_EQ(hud->GetTimedMessage(), "") << bad;
    }
    EXPECT_EQ(m_player->LoadFromOVA("Good.ova").GetName(), "Good");
    EXPECT_EQ(m_player->LoadFromOVA("Cut.ova").GetExercises().size(), 0u);
    EXPECT_EQ(m_player->LoadFromOVA((folder / "Good.ova").string(), false).GetExercises().size(), 1u);
}

// --- exercises ------------------------------------------------------------------

TEST_F(Player, MultipleChoiceScoresTheExactAnswerInOneMenuPerRun)
{
    const size_t base = m_menus->GetStates().size();
    const bool view1 = m_display->IsViewVisible(1);
    auto right = Question("Which pumps?");
    auto caseOnly = Question("Which pumps, again?", "heart");
    auto third = Question("And once more?");
    // Then one that leaves the menus alone.
    Run({right, caseOnly, third, std::make_shared<ToolSelectionExercise>("after", "NoSuchTool", "")});
    Frames(2);
    ASSERT_EQ(FrontType(m_menus), IState::MULTIPLE_CHOICE);
    EXPECT_EQ(m_menus->GetStates().size(), base + 1);
    EXPECT_FALSE(m_menus->IsMenuButtonEnabled());
    EXPECT_FALSE(m_display->IsViewVisible(1));

    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, kRightHand);
    const auto answerFirst = [&]() {
        ASSERT_TRUE(hand.Click(kMenuView, "MultipleChoiceItem"));
        Frames(1);
        ASSERT_TRUE(hand.Click(kMenuView, "SubmitButton"));
        Frames(2);
    };
    answerFirst();
    EXPECT_TRUE(right->GetIsCompleted());
    EXPECT_EQ(right->GetResults().earnedPoints, 2);
    EXPECT_EQ(right->GetResults().selectedAnswer, "\"Heart\"");
    EXPECT_EQ(right->GetResults().correctAnswer, "\"Heart\"");
    // Still the one menu for the second question.
    EXPECT_EQ(FrontType(m_menus), IState::MULTIPLE_CHOICE);
    EXPECT_EQ(m_menus->GetStates().size(), base + 1);
    answerFirst();
    EXPECT_TRUE(caseOnly->GetIsCompleted());
    EXPECT_EQ(caseOnly->GetResults().earnedPoints, 0);
    EXPECT_EQ(m_player->GetCurrentExercise(), third);
    answerFirst();
    // Popped after the run's third question, and the menu button is back.
    EXPECT_EQ(m_menus->GetStates().size(), base);
    EXPECT_NE(FrontType(m_menus), IState::MULTIPLE_CHOICE);
    EXPECT_TRUE(m_menus->IsMenuButtonEnabled());
    EXPECT_EQ(m_display->IsViewVisible(1), view1);

    // A second answer replaces the first.
    right->OnAnswer("Lung");
    EXPECT_EQ(right->GetResults().earnedPoints, 0);
    EXPECT_EQ(right->GetSelectedAnswer(), "Lung");
    EXPECT_EQ(right->GetResults().selectedAnswer, "\"Lung\"");
}

TEST_F(Player, SteppingBackFromTheFirstQuestionPopsItsMenu)
{
    const size_t base = m_menus->GetStates().size();
    auto first = Question("One?"), second = Question("Two?");
    Run({first, second});
    Frames(2);
    EXPECT_EQ(m_menus->GetStates().size(), base + 1);
    // What the viewer podium's previous button calls.
    m_player->GoToPreviousExercise(false);
    EXPECT_EQ(m_menus->GetStates().size(), base);
    EXPECT_TRUE(m_player->IsRunning());
    // It starts afresh, in a menu of its own again.
    Frames(2);
    EXPECT_TRUE(first->GetIsStarted());
    EXPECT_EQ(m_menus->GetStates().size(), base + 1);
    // The podium's next button, pressed by the hand.
    constexpr int kPodiumView = 6;
    ASSERT_TRUE(m_display->IsViewVisible(kPodiumView));
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, kRightHand);
    ASSERT_TRUE(hand.Click(kPodiumView, "NextButton"));
    Frames(2);
    EXPECT_EQ(m_player->GetCurrentExercise(), second);
    EXPECT_EQ(m_menus->GetStates().size(), base + 1);
}

TEST_F(Player, SurveyAndPromptScoreNothing)
{
    // A survey record worth 3 points, as a module file holds it: the
    // module's version and name, one entry (its version and type 8), then
    // the survey's version, prompt, explanation, questions and points.
    const auto i32 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const auto text = [&i32](const std::string& t) { return i32(static_cast<int32_t>(t.size())) + t; };
    const std::string bytes = i32(1) + text("Survey") + i32(1) + i32(1) + i32(8) + i32(1) + text("How was it?") +
                              text("") + i32(1) + text("q1") + i32(3);
    const LearningModule read =
        LearningModule::Read(QX::FileHandle(new QX::MemoryFile(bytes.data(), bytes.size()), "ova"));
    ASSERT_EQ(read.GetExercises().size(), 1u);
    auto survey = std::dynamic_pointer_cast<SurveyExercise>(read.GetExercises()[0].exercise);
    ASSERT_TRUE(survey);
    ASSERT_EQ(survey->GetPossiblePoints(), 3);
    auto prompt = std::make_shared<PromptExercise>("Read this and go on");
    Run({survey, prompt});
    Frames(2);
    ASSERT_EQ(FrontType(m_menus), IState::SURVEY);
    // Rated, then submitted by the hand.
    auto* form = static_cast<SurveyMenuState*>(m_menus->GetFrontState());
    GUIElement* rows = form->GetRoot()->FindElement("Questions");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->GetChildren().size(), 1u);
    auto* rating = dynamic_cast<GUIRadioButton*>(rows->GetChildren()[0]->FindElement("RadioButton"));
    ASSERT_TRUE(rating);
    rating->SetSelectedIndex(3);
    Frames(1);
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, kRightHand);
    ASSERT_TRUE(hand.Click(kMenuView, "SubmitButton"));
    EXPECT_TRUE(survey->GetIsCompleted());
    EXPECT_NE(FrontType(m_menus), IState::SURVEY);
    EXPECT_EQ(survey->GetResults().earnedPoints, 0);
    EXPECT_EQ(survey->GetResults().possiblePoints, 3);

    Frames(2);
    ASSERT_EQ(m_player->GetCurrentExercise(), prompt);
    ASSERT_TRUE(prompt->GetIsStarted());
    ASSERT_NE(prompt->GetButton(), nullptr);
    // The sphere where numpy puts it from the same frame and pivot.
    QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->SetPosition(glm::vec3(0.5f, -1.0f, 0.25f));
    world->SetAngle(0.3f);
    Frames(1);
    const glm::vec3 pivot = world->GetAnchorInWorld();
    const glm::mat4 d = world->GetRotatedDeviceMatrix();
    std::ostringstream args;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            args << d[c][r] << " ";
    const glm::vec3 at = prompt->GetButton()->m_position;
    const OrvTest::ProcessResult r = OrvTest::RunPython(R"(
import sys, numpy as np
v = [float(x) for x in sys.argv[1].split()]
pivot, pos, got = np.array(v[0:3]), np.array(v[3:6]), np.array(v[6:9])
d = np.array(v[9:25]).reshape(4, 4).T  # columns were given one after the other
m = np.eye(4); m[:3, 3] = pos; m = m @ d
y, z, t = m[:3, 1], m[:3, 2], m[:3, 3]
want = pivot + 2 * t - 0.4 * z / np.linalg.norm(m[:, 2]) - 0.1 * z - 0.125 * y
print('ok' if np.allclose(want, got, atol=1e-4) else 'want %s got %s' % (want, got))
)",
                                                        {[&] {
                                                            std::ostringstream all;
                                                            all << pivot.x << " " << pivot.y << " " << pivot.z << " "
                                                                << 0.5f << " " << -1.0f << " " << 0.25f << " "
                                                                << at.x << " " << at.y << " " << at.z << " "
                                                                << args.str();
                                                            return all.str();
                                                        }()});
    EXPECT_EQ(r.output, "ok\n");
    EXPECT_FALSE(m_menus->IsMenuButtonEnabled());
    // Pressed: completed with 0 of 0.
    prompt->GetButton()->m_onGrab();
    EXPECT_TRUE(prompt->GetIsCompleted());
    EXPECT_EQ(prompt->GetResults().earnedPoints, 0);
    EXPECT_EQ(prompt->GetResults().possiblePoints, 0);
    EXPECT_TRUE(m_menus->IsMenuButtonEnabled());
}

TEST_F(Player, MenuExerciseFollowsItsScript)
{
    std::vector<MenuExercise::MenuEvent> script = {
        {"toggle_thing", "", "false", "false", "Untick the box"},
        {"", "", "", "true", "Press any button"},
    };
    auto menu = std::make_shared<MenuExercise>();
    menu->SetEvents(script);
    menu->SetPoints(3);
    auto skipped = std::make_shared<MenuExercise>();
    skipped->SetEvents({{"never_sent", "", "", "", "Never"}});
    skipped->SetPoints(3);
    Run({menu, skipped});
    Frames(2);
    EXPECT_EQ(HudText(m_core), "Untick the box");
    const auto send = [this](const std::string& action, bool checked, bool pressed) {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        event.m_isChecked = checked;
        event.m_isOngoing = pressed;
        m_core->GetEventManager()->Dispatch(event, 1);
    };
    // Ticking is not un-ticking.
    send("toggle_thing", true, false);
    EXPECT_EQ(menu->GetMatchedCount(), 0u);
    send("toggle_thing", false, false);
    EXPECT_EQ(menu->GetMatchedCount(), 1u);
    Frames(1);
    EXPECT_EQ(HudText(m_core), "Press any button");
    // A real button of a menu, pressed by the hand: an answer of a
    // multiple-choice list.
    for (int view = 1; view < VirtualDisplay::k_viewCount; ++view)
        m_display->SetViewVisible(view, false);
    m_display->SetViewVisible(kMenuView, true);
    m_menus->SetIsMenuOpen(true, true);
    MultipleChoiceMenuState* list = m_menus->PushState<MultipleChoiceMenuState>();
    Frames(2);
    list->SetQuestion({"a", "b"}, "Pick", 1, 1, "");
    Frames(2);
    EXPECT_EQ(menu->GetMatchedCount(), 1u);
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, kRightHand);
    ASSERT_TRUE(hand.Click(kMenuView, "MultipleChoiceItem"));
    Frames(2);
    EXPECT_TRUE(menu->GetIsCompleted());
    EXPECT_EQ(menu->GetResults().earnedPoints, 3);
    // The second is skipped: completed, nothing earned.
    ASSERT_EQ(m_player->GetCurrentExercise(), skipped);
    m_player->GoToNextExercise();
    EXPECT_TRUE(skipped->GetIsCompleted());
    EXPECT_EQ(skipped->GetResults().earnedPoints, 0);
    m_menus->PopState();
}

// Every exercise of a module is prepared at once: a menu exercise after a
// question hears none of the question's clicks, and after stepping back
// and returning it listens again where it left off.
TEST_F(Player, AMenuExerciseHearsOnlyTheClicksMadeWhileItIsCurrent)
{
    auto question = Question("Which pumps?");
    auto menu = std::make_shared<MenuExercise>();
    // Any GUI action matches, a question's answer and submit among them.
    menu->SetEvents({{"", "", "", "", "Press anything"}, {"", "", "", "", "Press anything again"}});
    menu->SetPoints(3);
    auto after = std::make_shared<VoiceExercise>("after");
    Run({question, menu, after});
    Frames(2);
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, kRightHand);
    ASSERT_TRUE(hand.Click(kMenuView, "MultipleChoiceItem"));
    Frames(1);
    ASSERT_TRUE(hand.Click(kMenuView, "SubmitButton"));
    Frames(2);
    ASSERT_TRUE(question->GetIsCompleted());
    ASSERT_EQ(m_player->GetCurrentExercise().get(), menu.get());
    EXPECT_EQ(menu->GetMatchedCount(), 0u);
    EXPECT_FALSE(menu->GetIsCompleted());
    EXPECT_EQ(HudText(m_core), "Press anything");
    const auto send = [this]() {
        QX::BasicEvents::GUIAction event;
        event.m_action = "any_action";
        m_core->GetEventManager()->Dispatch(event, 1);
    };
    send();
    EXPECT_EQ(menu->GetMatchedCount(), 1u);

    m_player->GoToPreviousExercise(false);
    Frames(2);
    ASSERT_EQ(m_player->GetCurrentExercise().get(), question.get());
    ASSERT_TRUE(hand.Click(kMenuView, "MultipleChoiceItem"));
    Frames(1);
    EXPECT_EQ(menu->GetMatchedCount(), 1u);
    m_player->GoToNextExercise();
    Frames(2);
    ASSERT_EQ(m_player->GetCurrentExercise().get(), menu.get());
    EXPECT_EQ(HudText(m_core), "Press anything again");
    send();
    Frames(2);
    EXPECT_TRUE(menu->GetIsCompleted());
    EXPECT_EQ(menu->GetResults().earnedPoints, 3);
    EXPECT_EQ(m_player->GetCurrentExercise().get(), after.get());
}

// A finished menu exercise stepped back to starts its script again: it
// waits for the clicks instead of completing at once, so a second step
// back reaches the exercise before it.
TEST_F(Player, SteppingBackToAFinishedMenuExerciseStartsItsScriptAgain)
{
    auto question = Question("Which pumps?");
    auto menu = std::make_shared<MenuExercise>();
    menu->SetEvents({{"any_action", "", "", "", "Press anything"}});
    menu->SetPoints(3);
    auto after = std::make_shared<VoiceExercise>("after");
    Run({question, menu, after});
    Frames(2);
    m_player->GoToNextExercise();
    Frames(2);
    ASSERT_EQ(m_player->GetCurrentExercise().get(), menu.get());
    QX::BasicEvents::GUIAction event;
    event.m_action = "any_action";
    m_core->GetEventManager()->Dispatch(event, 1);
    Frames(2);
    ASSERT_EQ(m_player->GetCurrentExercise().get(), after.get());
    EXPECT_EQ(menu->GetResults().earnedPoints, 3);

    m_player->GoToPreviousExercise(false);
    Frames(3);
    ASSERT_EQ(m_player->GetCurrentExercise().get(), menu.get());
    EXPECT_FALSE(menu->GetIsCompleted());
    EXPECT_EQ(menu->GetMatchedCount(), 0u);
    EXPECT_EQ(HudText(m_core), "Press anything");
    m_player->GoToPreviousExercise(false);
    Frames(2);
    EXPECT_EQ(m_player->GetCurrentExercise().get(), question.get());
    // Done again, it scores again.
    m_player->GoToNextExercise();
    Frames(2);
    ASSERT_EQ(m_player->GetCurrentExercise().get(), menu.get());
    m_core->GetEventManager()->Dispatch(event, 1);
    Frames(2);
    EXPECT_EQ(m_player->GetCurrentExercise().get(), after.get());
    EXPECT_EQ(menu->GetResults().earnedPoints, 3);
}

// A controller exercise played with the scripted hands' buttons, through
// the tools' components and the player: the prompt on the HUD, then done
// at the press that finds every button down on one controller. Code 1 is
// the grip unless the mode is Oculus or the pressing hand's own controller
// is a Windows Mixed Reality one.
TEST_F(Player, AControllerExerciseIsPressedOnTheHands)
{
    using namespace QX::VR;
    constexpr int R = VRScript::HAND_RIGHT, L = VRScript::HAND_LEFT;
    const std::string wmr = "WindowsMR: 0x045E/0x066A/0/1";
    const struct
    {
        const char* what;
        bool oculus;
        std::string primaryModel, secondaryModel;
        std::vector<int> recorded;
        const char* prompt;
        std::vector<std::pair<int, int>> held; // hand, button; pressed in order
        bool completes;
    } cases[] = {
        {"trigger, then grip", false, "", "", {BUTTON_TRIGGER, BUTTON_GRIP}, "Press Trigger + Grip",
         {{R, BUTTON_TRIGGER}, {R, BUTTON_GRIP}}, true},
        {"grip alone", false, "", "", {BUTTON_TRIGGER, BUTTON_GRIP}, "Press Trigger + Grip", {{R, BUTTON_GRIP}},
         false},
        {"split across the hands", false, "", "", {BUTTON_TRIGGER, BUTTON_GRIP}, "Press Trigger + Grip",
         {{L, BUTTON_TRIGGER}, {R, BUTTON_GRIP}}, false},
        {"code 1 is the grip", false, "", "", {BUTTON_TRIGGER, BUTTON_A}, "Press Trigger + Grip",
         {{R, BUTTON_TRIGGER}, {R, BUTTON_GRIP}}, true},
        {"mixed reality: not the grip", false, wmr, wmr, {BUTTON_TRIGGER, BUTTON_A}, "Press Trigger + B/Y",
         {{R, BUTTON_TRIGGER}, {R, BUTTON_GRIP}}, false},
        {"mixed reality: button 1", false, wmr, wmr, {BUTTON_TRIGGER, BUTTON_A}, "Press Trigger + B/Y",
         {{R, BUTTON_TRIGGER}, {R, BUTTON_A}}, true},
        {"mixed reality on the left: the right's grip", false, "", wmr, {BUTTON_TRIGGER, BUTTON_A},
         "Press Trigger + B/Y", {{R, BUTTON_TRIGGER}, {R, BUTTON_GRIP}}, true},
        {"mixed reality on the left: not its grip", false, "", wmr, {BUTTON_TRIGGER, BUTTON_A},
         "Press Trigger + B/Y", {{L, BUTTON_TRIGGER}, {L, BUTTON_GRIP}}, false},
        {"mixed reality on the left: its button 1", false, "", wmr, {BUTTON_TRIGGER, BUTTON_A},
         "Press Trigger + B/Y", {{L, BUTTON_TRIGGER}, {L, BUTTON_A}}, true},
        {"Oculus: not the grip", true, "", "", {BUTTON_TRIGGER, BUTTON_A}, "Press Trigger + A/X",
         {{R, BUTTON_TRIGGER}, {R, BUTTON_GRIP}}, false},
        {"Oculus: button 1", true, "", "", {BUTTON_TRIGGER, BUTTON_A}, "Press Trigger + A/X",
         {{R, BUTTON_TRIGGER}, {R, BUTTON_A}}, true},
    };
    struct OculusMaker
    {
        ~OculusMaker() { VRDeviceFactory::SetMaker(VR_FAMILY_OCULUS, nullptr); }
    } oculusMaker;
    VRDeviceFactory::SetMaker(VR_FAMILY_OCULUS, [](Core*) { return std::make_shared<ScriptedVR>(); });
    VRSelector* selector = m_core->GetVRSelector();
    for (const auto& c : cases)
    {
        const int state = c.oculus ? VRSelector::VR_STATE_OCULUS : VRSelector::VR_STATE_OPENVR;
        if (selector->GetCurrentState() != state)
        {
            ASSERT_TRUE(selector->TrySetState(state)) << c.what;
            Frames(2);
        }
        auto vr = std::dynamic_pointer_cast<ScriptedVR>(selector->GetVR());
        ASSERT_TRUE(vr) << c.what;
        vr->SetControllerModels(c.primaryModel, c.secondaryModel);
        std::vector<ControllerExercise::ButtonEvent> events;
        for (int button : c.recorded)
            events.push_back({1, button, false});
        auto exercise = std::make_shared<ControllerExercise>(nullptr, "Controller Exercise", "", 5, events);
        Run({exercise, std::make_shared<VoiceExercise>("after")});
        Frames(2);
        EXPECT_EQ(HudText(m_core), c.prompt) << c.what;
        for (const auto& [hand, button] : c.held)
        {
            ASSERT_TRUE(vr->SetPressed(hand, button, true)) << c.what;
            Frames(1);
        }
        EXPECT_EQ(exercise->GetIsCompleted(), c.completes) << c.what;
        EXPECT_EQ(exercise->GetResults().earnedPoints, c.completes ? 5 : 0) << c.what;
        for (const auto& [hand, button] : c.held)
            vr->SetPressed(hand, button, false);
        Frames(1);
        // Releasing never completes it.
        EXPECT_EQ(exercise->GetIsCompleted(), c.completes) << c.what;
        m_player->Stop();
    }
    // Back to the session's headset.
    ASSERT_TRUE(selector->TrySetState(VRSelector::VR_STATE_OPENVR));
    m_vr = std::dynamic_pointer_cast<ScriptedVR>(selector->GetVR());
}

TEST_F(Player, ToolSelectionCompletesWhenTheHandsHoldTheTools)
{
    m_menus->SetTool(true, "CutplaneTool");
    m_menus->SetTool(false, "transformTool");
    Frames(1);
    const std::string right = m_tools->GetPrimaryToolName(), left = m_tools->GetSecondaryToolName();
    ASSERT_FALSE(right.empty());
    ASSERT_FALSE(left.empty());
    ASSERT_NE(right, left);
    const struct
    {
        std::string tool1, tool2;
        bool completes;
    } cases[] = {
        {right, "", true},  // in the right hand
        {left, "", true},   // in the left hand
        {left, right, true},
        {right, right, false}, // both hands must hold it
        {"NoSuchTool", "", false},
    };
    for (const auto& c : cases)
    {
        auto exercise = std::make_shared<ToolSelectionExercise>("Take " + c.tool1, c.tool1, c.tool2);
        Run({exercise, std::make_shared<VoiceExercise>("after")});
        Frames(2);
        EXPECT_EQ(exercise->GetIsCompleted(), c.completes) << c.tool1 << "/" << c.tool2;
        if (c.completes)
        {
            EXPECT_EQ(exercise->GetResults().earnedPoints, 0);
            EXPECT_EQ(exercise->GetResults().possiblePoints, 1);
        }
        m_player->Stop();
    }
    m_menus->SetTool(false, right);
    Frames(1);
    auto both = std::make_shared<ToolSelectionExercise>("Both", right, right);
    Run({both});
    Frames(2);
    EXPECT_TRUE(both->GetIsCompleted());
}

TEST_F(Player, VoiceAnswerIsKeptAndItsRecordingCopied)
{
    // The dictation's recording where the prompt leaves it.
    const boost::filesystem::path recording =
        QX::FileSystem::GetAbsolutePath("whisperInput/voicePrompt.wav", QX::Location::ProgramData);
    boost::filesystem::create_directories(recording.parent_path());
    OrvTest::WriteFile(recording.string(), "RIFF-first");
    auto question = std::make_shared<VoiceExercise>("Name the structure");
    auto second = std::make_shared<VoiceExercise>("And this one");
    Run({question, second}, "Anatomy");
    Frames(2);
    ASSERT_TRUE(question->GetIsStarted());
    EXPECT_FALSE(m_menus->IsMenuButtonEnabled());
    VoicePrompt* voice = m_core->GetVoicePrompt();
    // Word-wrapped by the text engine, which ends a line with its blank.
    EXPECT_EQ(PromptText(m_core, "promptLabel"), "Name the structure ");
    EXPECT_EQ(PromptText(m_core, "option1Label"), "Skip");
    EXPECT_EQ(PromptText(m_core, "option2Label"), "Save");
    // What the transcriber heard, then the Save button.
    voice->SetEnteredText("cells");
    PressPrompt(m_core, "promptOption2");
    EXPECT_TRUE(question->GetIsCompleted());
    EXPECT_EQ(question->GetResults().selectedAnswer, "\"cells\"");
    EXPECT_EQ(question->GetResults().earnedPoints, 1);
    EXPECT_TRUE(m_menus->IsMenuButtonEnabled());
    const boost::filesystem::path copy =
        QX::FileSystem::GetAbsolutePath(question->GetSavePath(), QX::Location::Documents);
    EXPECT_EQ(copy.filename().string().rfind("Anatomy_0_", 0), 0u) << copy;
    EXPECT_EQ(OrvTest::ReadFile(copy.string()), "RIFF-first");

    // The same text again: nothing copied, results as they were.
    OrvTest::WriteFile(recording.string(), "RIFF-second");
    m_player->GoToPreviousExercise(false);
    Frames(2);
    ASSERT_EQ(m_player->GetCurrentExercise(), question);
    voice->SetEnteredText("cells");
    PressPrompt(m_core, "promptOption2");
    EXPECT_EQ(OrvTest::ReadFile(copy.string()), "RIFF-first");
    EXPECT_EQ(question->GetAnswer(), "cells");

    // Skip completes the next one with what was heard by then, and the
    // prompt is reset.
    Frames(2);
    ASSERT_EQ(m_player->GetCurrentExercise(), second);
    voice->SetEnteredText("nucleus");
    PressPrompt(m_core, "promptOption1");
    EXPECT_TRUE(second->GetIsCompleted());
    EXPECT_EQ(second->GetResults().selectedAnswer, "\"nucleus\"");
    EXPECT_FALSE(voice->IsShown());
}

// A kept answer's recording goes up under the teacher's id and the account
// (a machine bound to the headset runtime); the same answer again sends
// nothing. The storage peer (cloudservers.py) checks each signature.
TEST_F(Player, VoiceAnswerGoesUpUnderTheTeacherAndTheAccount)
{
    const std::string folder = OrvTest::MakeScratchDir("voiceupload");
    OrvTest::SignedInPeers peers(ORV_CLOUD_SERVERS, ORV_LOGIN_SERVERS, folder, "AKIDVOICE", "voice/se+cret",
                                 "VOICE/session+1==");
    ASSERT_TRUE(peers.Running()) << "a python server did not start";
    const std::string storage = peers.storage;
    ConfigManager::SetStringVariable("usageServiceAddress", peers.backend);
    ConfigManager::SetStringVariable("s3Endpoint", storage);
    UserAuthenticator::LoginFields fields;
    fields.email = "t@example.org";
    fields.password = "pw";
    ASSERT_EQ(m_core->GetUserAuthenticator()->LogIn(fields), 0);
    m_core->GetS3Handler()->SetCredentials();
    m_core->GetVRSelector()->SetAutoBindSteamVR(true);
    // What the peer was sent for recordings (settings copies aside).
    auto recordingPuts = [&] {
        return OrvTest::SplitLines(OrvTest::RunPython("import json, sys, urllib.request\n"
                                                      "for e in json.load(urllib.request.urlopen(sys.argv[1])):\n"
                                                      "    if e['method'] == 'PUT' and not e['path'].endswith('config.xml'):\n"
                                                      "        print(e['path'])\n",
                                                      {storage + "/__log"})
                                       .output);
    };

    const boost::filesystem::path recording =
        QX::FileSystem::GetAbsolutePath("whisperInput/voicePrompt.wav", QX::Location::ProgramData);
    boost::filesystem::create_directories(recording.parent_path());
    OrvTest::WriteFile(recording.string(), "RIFF-upload");
    auto question = std::make_shared<VoiceExercise>("Name the structure");
    Run({question, std::make_shared<VoiceExercise>("And this one")}, "Anatomy");
    Frames(2);
    VoicePrompt* voice = m_core->GetVoicePrompt();
    voice->SetEnteredText("cells");
    PressPrompt(m_core, "promptOption2");
    const std::string name =
        QX::FileSystem::GetAbsolutePath(question->GetSavePath(), QX::Location::Documents).filename().string();
    std::vector<std::string> puts;
    for (int i = 0; i < 500 && puts.empty(); ++i)
    {
        Frames(1);
        puts = recordingPuts();
    }
    EXPECT_EQ(puts, std::vector<std::string>{"orvane.user.data/admin-7/u1/" + name});
    m_player->GoToPreviousExercise(false);
    Frames(2);
    voice->SetEnteredText("cells");
    PressPrompt(m_core, "promptOption2");
    Frames(20);
    EXPECT_EQ(recordingPuts().size(), 1u);
    m_core->GetS3Handler()->ClearCredentials();
    m_core->GetUserAuthenticator()->LogOut();
}

// --- without a headset --------------------------------------------------------

class HeadlessPlayer : public MenuTest::MenuSession
{
};

TEST_F(HeadlessPlayer, ExercisesNeedingVRWaitAndQuestionsRun)
{
    LearningModuleState* player = m_core->GetLearningModuleState();
    auto menu = std::make_shared<MenuExercise>();
    menu->SetEvents({{"x", "", "", "", "hint"}});
    auto question = Question("Runs without VR?");
    LearningModule module("Desk");
    module.AddExercise(Info(menu));
    module.AddExercise(Info(question));
    player->RunPresentationLearningModule(module);
    Frames(3);
    EXPECT_EQ(HudText(m_core), kEnterVR);
    EXPECT_FALSE(menu->GetIsStarted());
    EXPECT_EQ(menu->GetResults().elapsedTimeSeconds, 0.0f);
    player->GoToNextExercise();
    Frames(2);
    EXPECT_TRUE(question->GetIsStarted());
    EXPECT_GT(question->GetResults().elapsedTimeSeconds, 0.0f);
    EXPECT_EQ(FrontType(m_core->GetMenuStateMachine()), IState::MULTIPLE_CHOICE);
    player->Stop();
    EXPECT_NE(FrontType(m_core->GetMenuStateMachine()), IState::MULTIPLE_CHOICE);
}

// --- recording in VR ------------------------------------------------------------

namespace
{
class Recorder : public MenuTest::ToolSession
{
protected:
    void TearDown() override
    {
        if (m_core)
        {
            m_core->GetLearningModuleRecorderState()->Stop();
            m_core->GetLearningModuleRecorderState()->Update(0.0f);
        }
        MenuTest::ToolSession::TearDown();
    }
    void Hold(int button, bool pressed)
    {
        m_vr->SetPressed(VRScript::HAND_RIGHT, button, pressed);
        Frames(1);
    }
};

const char* const kSaveLabel = "The question \"Controller\" will be saved<n>to the question list and can be deleted "
                               "at any time.";
} // namespace

// Grip pressed while the trigger is held, on the hand with the exercise
// creator: the first release completes; the next frame offers the save.
TEST_F(Recorder, ControllerCombinationFromTheHandsIsOfferedForSaving)
{
    LearningModuleRecorderState* state = m_core->GetLearningModuleRecorderState();
    m_menus->SetTool(true, "ExerciseCreatorTool");
    Frames(1);
    state->SetAreMenusDirty({false, false});
    state->RecordExercise(IExercise::CONTROLLER);
    const std::shared_ptr<IExerciseRecorder> recorder = state->GetRecorder();
    ASSERT_TRUE(recorder);
    EXPECT_TRUE(state->IsRunning());
    // Another request while recording, or a type with no recorder, changes
    // nothing.
    state->RecordExercise(IExercise::CONTROLLER, true);
    state->RecordExercise(IExercise::MENU);
    EXPECT_EQ(state->GetRecorder(), recorder);

    Frames(2);
    EXPECT_TRUE(recorder->GetIsStarted());
    // Both hands' menus were told; the exercise creator in the right hand
    // has taken its refresh.
    EXPECT_EQ(state->GetAreMenusDirty(), std::make_pair(false, true));
    EXPECT_EQ(HudText(m_core), "Press a button or combination of buttons to record");

    Hold(QX::VR::BUTTON_TRIGGER, true);
    Hold(QX::VR::BUTTON_GRIP, true);
    Hold(QX::VR::BUTTON_TRIGGER, true);
    EXPECT_TRUE(state->IsRunning());
    Hold(QX::VR::BUTTON_GRIP, false);
    Hold(QX::VR::BUTTON_TRIGGER, false);
    Frames(2);
    EXPECT_FALSE(state->IsRunning());
    EXPECT_FALSE(state->GetRecorder());
    ConfirmationPrompt* prompt = m_core->GetConfirmationPrompt();
    EXPECT_EQ(prompt->GetTitle(), "Save Question?");
    EXPECT_EQ(prompt->GetLabel(), kSaveLabel);
    EXPECT_EQ(prompt->GetOptionText(1), "Save As");
    EXPECT_EQ(prompt->GetOptionText(2), "Cancel");
    EXPECT_EQ(prompt->GetOptionText(3), "Save");
    auto exercise = std::dynamic_pointer_cast<ControllerExercise>(recorder->GetExercise());
    ASSERT_TRUE(exercise);
    std::vector<int> codes;
    for (const ControllerExercise::ButtonEvent& event : exercise->GetButtonEvents())
        codes.push_back(event.button);
    EXPECT_EQ(codes, (std::vector<int>{QX::VR::BUTTON_TRIGGER, QX::VR::BUTTON_GRIP}));
}

// Completed but not yet saved is not running; Stop cancels, and the next
// frame drops the recorder and marks the menus.
TEST_F(Recorder, CompletedIsNotRunningAndStopCancels)
{
    LearningModuleRecorderState* state = m_core->GetLearningModuleRecorderState();
    state->RecordExercise(IExercise::CONTROLLER);
    Frames(1);
    const IExerciseRecorder::ControllerPtr hand = m_tools->GetPrimaryController();
    ASSERT_TRUE(hand);
    EXPECT_FALSE(state->OnPress(hand, nullptr, QX::VR::BUTTON_GRIP));
    EXPECT_FALSE(state->OnUnpress(hand, nullptr, QX::VR::BUTTON_GRIP));
    EXPECT_TRUE(state->GetRecorder()->GetIsCompleted());
    EXPECT_FALSE(state->IsRunning());
    state->Update(0.01f);
    EXPECT_FALSE(state->GetRecorder());

    state->RecordExercise(IExercise::CONTROLLER);
    Frames(1);
    state->SetAreMenusDirty({false, false});
    state->Stop();
    EXPECT_FALSE(state->IsRunning());
    EXPECT_TRUE(state->GetRecorder()->GetIsCancelled());
    state->Update(0.01f);
    EXPECT_FALSE(state->GetRecorder());
    EXPECT_EQ(state->GetAreMenusDirty(), std::make_pair(true, true));
    EXPECT_FALSE(state->OnPress(hand, nullptr, QX::VR::BUTTON_GRIP));
}

// "Save As" opens the voice prompt with the proposed name; a dictated title
// loses the characters a file name cannot hold.
TEST_F(Recorder, SaveAsDictatesTheTitle)
{
    LearningModuleRecorderState* state = m_core->GetLearningModuleRecorderState();
    state->RecordExercise(IExercise::CONTROLLER);
    Frames(1);
    const IExerciseRecorder::ControllerPtr hand = m_tools->GetPrimaryController();
    state->OnPress(hand, nullptr, QX::VR::BUTTON_MENU);
    state->OnUnpress(hand, nullptr, QX::VR::BUTTON_MENU);
    Frames(10);
    ASSERT_TRUE(m_display->IsViewVisible(7));
    MenuTest::ControllerPointer pointer(m_driver.get(), m_vr, VRScript::HAND_RIGHT, kRightHand);
    // The second button on screen is option 1.
    ASSERT_TRUE(pointer.Click(7, "Option2Button"));
    Frames(3);
    VoicePrompt* voice = m_core->GetVoicePrompt();
    EXPECT_EQ(PromptText(m_core, "promptLabel"), "Dictate new exercise title: ");
    EXPECT_EQ(PromptText(m_core, "option1Label"), "Cancel");
    EXPECT_EQ(PromptText(m_core, "option2Label"), "Save");
    EXPECT_EQ(voice->GetEnteredText(), "Controller");
    EXPECT_EQ(voice->GetTimeThreshold(), 2.0f);
    // The filter the transcriptions pass through.
    EXPECT_EQ(LearningModuleRecorderState::FilterTitle("my: quiz?"), "my quiz");
    EXPECT_EQ(LearningModuleRecorderState::FilterTitle("a\\b/c*d\"e<f>g|h.i"), "abcdefghi");

    // Cancel offers the save again.
    PressPrompt(m_core, "promptOption1");
    Frames(2);
    EXPECT_EQ(m_core->GetConfirmationPrompt()->GetLabel(), kSaveLabel);
    EXPECT_TRUE(m_display->IsViewVisible(7));
    EXPECT_FALSE(voice->IsShown());
    ASSERT_TRUE(pointer.Click(7, "Option2Button"));
    Frames(3);
    ASSERT_TRUE(voice->IsShown());

    // What the transcriber handed over is saved under its title.
    ExerciseLibrary* library = m_core->GetExerciseLibrary();
    library->RemoveEntry("my quiz");
    voice->SetEnteredText("my quiz");
    PressPrompt(m_core, "promptOption2");
    ASSERT_TRUE(library->HasEntry("my quiz"));
    const Json::Value saved = ExerciseFileWithPython()["Controller"]["my quiz"];
    ASSERT_TRUE(saved.isObject()) << ExerciseFileWithPython().toStyledString();
    EXPECT_TRUE(saved["buttons"].isArray());
}

// Without a headset the recording waits and says why.
class HeadlessRecorder : public MenuTest::MenuSession
{
};

TEST_F(HeadlessRecorder, WaitsForVR)
{
    LearningModuleRecorderState* state = m_core->GetLearningModuleRecorderState();
    state->RecordExercise(IExercise::CONTROLLER);
    Frames(3);
    EXPECT_EQ(HudText(m_core), "Please enter VR to record this exercise.");
    ASSERT_TRUE(state->GetRecorder());
    EXPECT_FALSE(state->GetRecorder()->GetIsStarted());
    EXPECT_TRUE(state->IsRunning());
    state->Stop();
    Frames(1);
    EXPECT_FALSE(state->GetRecorder());
}

// --- exercises on a project -------------------------------------------------------

namespace
{
// A volume project "P" of three frames with the surfaces A.obj (tag "a")
// and B.obj (tag "b") and the label texts A, B and C, open in the engine
// with the scripted headset.
class SceneExercise : public Player
{
protected:
    void SetUp() override
    {
        Player::SetUp();
        if (HasFatalFailure())
            return;
        m_folder = OrvTest::MakeScratchDir("sceneexercise");
        {
            ProjectIO::Project made = ProjectIO::CreateProject(m_folder, "P");
            const glm::ivec3 size(16);
            made.Init(ProjectIO::UINT8, static_cast<ProjectIO::Channels>(1), size, 3, 0);
            for (int frame = 0; frame < 3; ++frame)
            {
                Raster raster = Raster::ConstructEmpty(
                    ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, static_cast<ProjectIO::Channels>(1)),
                    size);
                uint8_t* voxels = raster.GetData();
                for (uint64_t i = 0; i < raster.GetDataSize(); ++i)
                    voxels[i] = static_cast<uint8_t>(40 + (i * 7 + static_cast<uint64_t>(frame) * 31) % 200);
                const uint64_t w = raster.GetDataSize();
                ASSERT_TRUE(made.AddBlock(raster, frame, 0, made.GetReserver().Reserve(2 * (w + w / 255) + 32), false));
            }
            made.FinilizeConversion();
            ASSERT_EQ(made.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
            made.Close();
        }
        m_path = m_folder + "/P/P.orv";
        const OrvTest::ProcessResult cubes =
            OrvTest::RunPython(std::string(OrvTest::ObjCubesPython()) +
                                   "import sys\nwrite_cubes(((sys.argv[1], -4.0), (sys.argv[2], 4.0)))\n",
                               {m_folder + "/A.obj", m_folder + "/B.obj"});
        ASSERT_EQ(cubes.exitCode, 0) << cubes.output;
        const OrvTest::ProcessResult imported = OrvTest::RunCommand(
            "env -u DISPLAY -u WAYLAND_DISPLAY " + OrvTest::ShellQuote(ORV_HOST_PATH) + " mesh " +
            OrvTest::ShellQuote(m_path) + " import " + OrvTest::ShellQuote(m_folder + "/A.obj") + " " +
            OrvTest::ShellQuote(m_folder + "/B.obj") + " 2>&1");
        ASSERT_EQ(imported.exitCode, 0) << imported.output;
        {
            ProjectIO::Project file = ProjectIO::OpenProject(m_path);
            const std::string experiment = file.GetDBAccessor().GetExperiment();
            for (const char* tag : {"a", "b"})
                ASSERT_TRUE(file.CreateTag(experiment, tag)) << tag;
            ASSERT_TRUE(file.AddTagToMesh(experiment, "a", "A.obj"));
            ASSERT_TRUE(file.AddTagToMesh(experiment, "b", "B.obj"));
            file.Close();
        }
        OpenP();
        if (HasFatalFailure())
            return;
        OrvTest::WriteFile(m_folder + "/labels.csv", "A,\nB,\nC,\n");
        ASSERT_TRUE(Labels().IngestCSV(m_folder + "/labels.csv"));
        Labels().LoadLabelsFromDB();
        ASSERT_EQ(Labels().GetAvailableLabels(), (std::vector<std::string>{"A", "B", "C"}));
    }
    void TearDown() override
    {
        ConfigManager::SetBoolVariable("useHighestMeshTagOpacity", false);
        if (m_core)
        {
            m_core->GetLearningModuleRecorderState()->Stop();
            m_core->GetLearningModuleRecorderState()->Update(0.0f);
        }
        Player::TearDown();
    }
    void OpenP()
    {
        ASSERT_TRUE(m_app->OpenProjectByPath(m_path));
        WaitForMeshes();
    }
    void WaitForMeshes()
    {
        for (int i = 0; i < 600 && !(Project() && Set().GetPendingNames().empty() && Set().GetMeshes().size() == 2);
             ++i)
            Frames(1);
        ASSERT_NE(Project(), nullptr);
        ASSERT_EQ(Project()->GetProjectName(), "P");
        ASSERT_EQ(Set().GetMeshes().size(), 2u);
        ASSERT_EQ(Project()->GetFrameCount(), 3);
    }
    VoxelProject* Project() const { return m_core->GetCurrentProject(); }
    LabelManager& Labels() const { return *Project()->GetLabelManager(); }
    MeshManager& Meshes() const { return *Project()->GetMeshManager(); }
    MeshSet& Set() const { return *Project()->GetMeshSetPtr(); }
    glm::vec3 World(const glm::vec3& p) const { return Project()->GetTransformation()->ModelToWorld(p); }
    // The Continue button as the exercise's frame queues it, pointed at or
    // not, drawn alone over black into a linear target through a camera
    // 0.3 from its centre along the sun's direction (the material's light
    // is the same on every channel there).
    OrvTest::Pixels<uint8_t> DrawContinue(const std::shared_ptr<MeshSelectionExercise>& exercise, bool pointed,
                                          GeometryTest::View& view)
    {
        const std::shared_ptr<InteractiveObject> button = exercise->GetContinueButton();
        PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer();
        spheres->Clear();
        button->m_hoveredPrimary = pointed;
        exercise->Update(0.0f);
        button->m_hoveredPrimary = false;
        EXPECT_EQ(spheres->GetInstanceCount(), 1);
        view.target = button->m_position;
        view.eye = view.target + 0.3f * glm::normalize(glm::vec3(1.0f, 1.0f, 1.0f));
        view.fov = 20.0f;
        view.width = 160;
        view.height = 120;
        QX::Camera* camera = m_core->GetCamera();
        const QX::Camera kept = *camera;
        *camera = view.Camera();
        QX::FrameBuffer target;
        GeometryTest::BlackTarget(target, view.width, view.height, false);
        glEnable(GL_DEPTH_TEST);
        QX::RenderList list;
        spheres->Draw(list);
        const OrvTest::Pixels<uint8_t> picture = OrvTest::ReadRGBA(0, 0, view.width, view.height);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        spheres->Clear();
        *camera = kept;
        return picture;
    }
    // The recorder's exercise once the save is offered.
    IExercisePtr Recorded(const std::shared_ptr<IExerciseRecorder>& recorder)
    {
        Frames(2);
        EXPECT_FALSE(m_core->GetLearningModuleRecorderState()->GetRecorder());
        return recorder->GetExercise();
    }

    std::string m_folder;
    std::string m_path;
};

} // namespace

// What a recording captures comes back after the scene was changed: the
// frame, its rate, the region, the decorations, the drawing, the surfaces'
// opacities (in the project's store, read by plyvel) and transforms. The
// capture's bytes are read by Python: the u64 0 after the world state, the
// node lists and their nodes.
TEST_F(SceneExercise, CaptureResetRestoreGivesEveryValueBack)
{
    VoxelProject* project = Project();
    project->SetFrameHzIndex(3, false);
    project->LoadFrame(2, false);
    Frames(2);
    ASSERT_EQ(project->GetCurrentFrameId(), 2);
    DecoratorToolManager* decorations = project->GetDecoratorToolManager();
    decorations->PushArrow(glm::vec4(1, 2, 3, 1), glm::vec4(4, 5, 6, 1), 0.5f, glm::ivec4(255, 0, 0, 255));
    decorations->PushBox(glm::vec4(-2, -2, -2, 1), glm::vec4(2, 3, 4, 1), 0.25f, glm::ivec4(0, 255, 0, 255));
    ROIManager* roi = project->GetROIManager();
    roi->SetRoiBB(glm::vec3(-3, -2, -1), glm::vec3(1, 2, 3), true);
    roi->SetLocked(true);
    Meshes().SetTagOpacity("a", 0.25f, true);
    Meshes().SetTagOpacity("b", 0.75f, true);
    Meshes().SetSurfaceGlobalOpacity(0.5f);
    ConfigManager::SetBoolVariable("useHighestMeshTagOpacity", true);
    const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, -1.0f, 2.0f)) *
                            glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0, 0, 1));
    Set().GetMeshByName("A.obj")->SetTransform(moved);
    DrawingManager::DrawingNode node;
    node.position = glm::vec3(1.5f, 2.5f, 3.5f);
    node.normal = glm::vec3(0, 0, 1);
    node.color = glm::vec3(10, 20, 30);
    node.size = 0.125f;
    node.strokeId = 7;
    node.action = 1;
    node.brushMode = 1;
    const DrawingManager::Drawing drawing{{node, node}, {node}};
    project->GetDrawingManager()->SetCurrentUserDrawing(drawing);

    NarrationFile::NarrationIndexEntry capture = IExerciseRecorder::CaptureWorldState(m_core);

    // Python reads the binary form behind its world state.
    {
        QX::FileHandle file(new QX::MemoryFileAppenable(), "capture");
        QXSerialisation::Serialiser s(file, true);
        s.Field(capture);
        QX::FileHandle stateOnly(new QX::MemoryFileAppenable(), "state");
        QXSerialisation::Serialiser t(stateOnly, true);
        QXSerialisation::WriteWorldStateSnapshot(t, capture.state);
        OrvTest::WriteFile(m_folder + "/capture.bin",
                           std::string(static_cast<const char*>(file.GetPointerConst()), file.GetSize()));
        const std::string base64 = ExerciseCapture::ToBase64(capture);
        OrvTest::WriteFile(m_folder + "/capture.txt", base64);
        const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import base64, struct, sys
data = open(sys.argv[1], 'rb').read()
text = open(sys.argv[2]).read()
at = int(sys.argv[3])
assert base64.b64decode(text, validate=True) == data, 'base64 form'
offset, lists = struct.unpack_from('<Qi', data, at)
assert offset == 0, offset
at += 12
counts = []
nodes = []
for _ in range(lists):
    n, = struct.unpack_from('<i', data, at)
    at += 4
    counts.append(n)
    for _ in range(n):
        nodes.append(struct.unpack_from('<10fH2i', data, at))
        at += struct.calcsize('<10fH2i')
assert at == len(data), (at, len(data))
assert counts == [2, 1], counts
for v in nodes:
    assert v == (1.5, 2.5, 3.5, 0.0, 0.0, 1.0, 10.0, 20.0, 30.0, 0.125, 7, 1, 1), v
print('ok')
)",
                                                               {m_folder + "/capture.bin", m_folder + "/capture.txt",
                                                                std::to_string(stateOnly.GetSize())});
        ASSERT_EQ(read.exitCode, 0) << read.output;
    }

    // The scene changes every value.
    project->SetFrameHzIndex(0, false);
    project->LoadFrame(0, false);
    decorations->ClearArrows();
    decorations->ClearBoxes();
    roi->SetRoiBB(glm::vec3(0.0f), glm::vec3(0.0f), false);
    roi->SetLocked(false);
    Meshes().SetTagOpacity("a", 1.0f, true);
    Meshes().SetTagOpacity("b", 1.0f, true);
    Meshes().SetSurfaceGlobalOpacity(1.0f);
    ConfigManager::SetBoolVariable("useHighestMeshTagOpacity", false);
    Set().GetMeshByName("A.obj")->SetTransform(glm::mat4(1.0f));
    Set().GetMeshByName("B.obj")->SetTransform(moved);
    project->GetDrawingManager()->SetCurrentUserDrawing({});
    m_core->GetWorldState()->Reset();
    Frames(2);

    // A label exercise on P restores at its first frame.
    auto exercise = std::make_shared<LabelDraggingExercise>(nullptr, "Place", "", 1, "P", std::vector<std::string>{"A"},
                                                            std::vector<glm::vec3>{glm::vec3(0.0f)},
                                                            std::vector<float>{1.0f}, capture,
                                                            std::vector<glm::vec3>{glm::vec3(0.0f)});
    Run({exercise});
    Frames(3);
    EXPECT_EQ(project->GetFrameHzIndex(), 3);
    EXPECT_EQ(project->GetCurrentFrameId(), 2);
    ASSERT_EQ(decorations->GetArrowContainer().size(), 1u);
    EXPECT_EQ(decorations->GetArrowContainer()[0].a, glm::vec4(1, 2, 3, 1));
    EXPECT_EQ(decorations->GetArrowContainer()[0].b, glm::vec4(4, 5, 6, 1));
    ASSERT_EQ(decorations->GetBoxContainer().size(), 1u);
    EXPECT_EQ(decorations->GetBoxContainer()[0].max, glm::vec4(2, 3, 4, 1));
    EXPECT_EQ(roi->GetMin(), glm::vec3(-3, -2, -1));
    EXPECT_EQ(roi->GetMax(), glm::vec3(1, 2, 3));
    EXPECT_TRUE(roi->GetLocked());
    EXPECT_EQ(Meshes().GetTagOpacities(), (std::map<std::string, float>{{"a", 0.25f}, {"b", 0.75f}}));
    EXPECT_EQ(Meshes().GetSurfaceGlobalOpacity(), 0.5f);
    EXPECT_TRUE(ConfigManager::GetBoolVariable("useHighestMeshTagOpacity"));
    EXPECT_EQ(OrvTest::MatrixText(Set().GetMeshByName("A.obj")->GetTransform()), OrvTest::MatrixText(moved));
    EXPECT_EQ(OrvTest::MatrixText(Set().GetMeshByName("B.obj")->GetTransform()), OrvTest::MatrixText(glm::mat4(1.0f)));
    const DrawingManager::Drawing& back = project->GetDrawingManager()->GetCurrentUserDrawing();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].size(), 2u);
    EXPECT_EQ(back[1][0].position, node.position);
    m_player->Stop();

    // The opacities are in the project's store, read by plyvel from the
    // project file opened again.
    m_core->CloseProjects();
    Frames(1);
    ProjectIO::Project file = ProjectIO::OpenProject(m_path);
    ProjectIO::DBAccessor db = file.GetDBAccessor();
    const std::string store = boost::filesystem::path(db.GetPath()).string();
    const std::string experiment = db.GetExperiment();
    db.Close();
    const OrvTest::ProcessResult stored = OrvTest::RunPython(R"(
import struct, sys, plyvel
db = plyvel.DB(sys.argv[1], create_if_missing=False)
exp = sys.argv[2].encode()
got = {t: struct.unpack('<f', db.get(exp + b'::tagOpacities::' + t))[0] for t in (b'a', b'b')}
db.close()
assert got == {b'a': 0.25, b'b': 0.75}, got
print('ok')
)",
                                                             {store, experiment});
    EXPECT_EQ(stored.exitCode, 0) << stored.output;
    leveldb::Options options = db.GetOptions();
    options.error_if_exists = false;
    std::string error;
    EXPECT_TRUE(db.Open(options, &error)) << error;
    file.Close();
}

// An exercise opens its project; a capture without moved meshes gives every
// mesh the identity, also to meshes that load with a stored transform after
// the restore ran.
TEST_F(SceneExercise, AnExerciseOpensItsProjectAndAnEmptySlot20GivesTheIdentity)
{
    NarrationFile::NarrationIndexEntry capture = IExerciseRecorder::CaptureWorldState(m_core);
    std::map<std::string, glm::mat4> transforms;
    capture.state.GetSlot(20, transforms);
    ASSERT_TRUE(transforms.empty());
    const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    for (const char* name : {"A.obj", "B.obj"})
        Set().SaveMeshTransform(moved, name);
    m_core->CloseProjects();
    Frames(2);
    auto exercise = std::make_shared<MeshSelectionExercise>(nullptr, "Select", "", 1, "B.obj", "P", capture);
    ASSERT_EQ(Project(), nullptr);
    Run({exercise});
    bool waited = false;
    for (int i = 0; i < 600 && !(Project() && Set().GetMeshes().size() == 2 && !exercise->HasPendingMeshTransforms());
         ++i)
    {
        Frames(1);
        waited = waited || exercise->HasPendingMeshTransforms();
    }
    EXPECT_TRUE(waited);
    ASSERT_NE(Project(), nullptr);
    EXPECT_EQ(Project()->GetProjectName(), "P");
    ASSERT_EQ(Set().GetMeshes().size(), 2u);
    for (const auto& mesh : Set().GetMeshes())
        EXPECT_EQ(OrvTest::MatrixText(mesh->GetTransform()), OrvTest::MatrixText(glm::mat4(1.0f))) << mesh->GetName();
}

// With one pool worker, a surface whose loading is queued on the pool after
// the restore began still arrives, and the transforms follow: waiting for it
// never holds the worker its loading needs.
TEST_F(SceneExercise, ARestoreWaitsForLateSurfacesWithOnePoolWorker)
{
    NarrationFile::NarrationIndexEntry capture = IExerciseRecorder::CaptureWorldState(m_core);
    const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    for (const auto& mesh : Set().GetMeshes())
        mesh->SetTransform(moved);
    TaskManager* pool = TaskManager::GetInstance();
    pool->SetThreadCount(1);
    struct Workers
    {
        ~Workers()
        {
            TaskManager::GetInstance()->SetThreadCount(
                TaskManager::DefaultThreadCount(std::thread::hardware_concurrency()));
        }
    } workers;
    Set().AddPendingName("late.obj");
    auto exercise = std::make_shared<MeshSelectionExercise>(nullptr, "Select", "", 1, "B.obj", "P", capture);
    Run({exercise});
    Frames(2);
    for (const auto& mesh : Set().GetMeshes())
        EXPECT_EQ(OrvTest::MatrixText(mesh->GetTransform()), OrvTest::MatrixText(moved))
            << "before the late surface, " << mesh->GetName();
    const std::shared_ptr<MeshSet> set = Project()->GetMeshSetPtr();
    pool->AddTask(new TaskManager::Task([set](std::function<void()>& done) {
        done = [set]() { set->OnMeshLoaded("late.obj", false); };
    }));
    const auto allIdentity = [&] {
        for (const auto& mesh : Set().GetMeshes())
            if (mesh->GetTransform() != glm::mat4(1.0f))
                return false;
        return true;
    };
    for (int i = 0; i < 300 && !allIdentity(); ++i)
        Frames(1);
    EXPECT_TRUE(allIdentity());
    // A worker still waiting would keep the pool from stopping.
    if (!Set().GetPendingNames().empty())
        Set().OnMeshLoaded("late.obj", false);
}

namespace
{
const glm::vec3 kTargetA(1.0f, 1.0f, 1.0f);
const glm::vec3 kTargetB(1.6f, 1.0f, 1.0f);

void Place(LabelManager& labels, const std::string& text, const glm::vec3& at)
{
    const std::vector<std::string> available = labels.GetAvailableLabels();
    const auto found = std::find(available.begin(), available.end(), text);
    ASSERT_NE(found, available.end()) << text;
    labels.SetCurrentLabelIndex(static_cast<int32_t>(found - available.begin()));
    labels.PlaceLabel(at, 1.0f);
}
} // namespace

// A slide up while an exercise is recorded comes with it: the exercise and
// a module holding it name the slide, and playing it puts the slide back on
// the cleared screen, pixel for pixel as numpy letterboxes PIL's decode.
TEST_F(SceneExercise, ASlideUpWhileRecordingIsShownAgainWhenTheExercisePlays)
{
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
from PIL import Image
pixels = np.random.default_rng(8).integers(1, 256, size=(100, 300, 3), dtype=np.uint8)
Image.fromarray(pixels, 'RGB').save(sys.argv[1] + '/slide.png')
canvas = np.zeros((200, 300, 3), dtype=np.uint8)
canvas[50:150] = np.flipud(np.asarray(Image.open(sys.argv[1] + '/slide.png').convert('RGB')))
open(sys.argv[1] + '/slide.expected', 'wb').write(canvas.tobytes())
)",
                                                           {m_folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string expected = OrvTest::ReadFile(m_folder + "/slide.expected");
    SupplementalLibrary* library = m_core->GetSupplementalLibrary();
    SupplementalFileManager* slides = m_core->GetSupplementalFileManager();
    RoomManager* room = m_core->GetRoom();
    const auto shown = [room] {
        if (room->GetDisplayState() != 1)
            return std::string();
        const Raster& r = room->GetSlideRaster();
        const size_t row = static_cast<size_t>(r.GetSize().x) * r.GetBytesPerVoxel();
        std::string bytes;
        for (int y = 0; y < r.GetSize().y; ++y)
            bytes.append(reinterpret_cast<const char*>(r.GetScanLinePtr(y, 0)), row);
        return bytes;
    };
    library->AddFile(m_folder + "/slide.png", "");
    library->SetActiveFilesList("");
    slides->Update(0.0f);
    slides->SetSlideIndex(0, true);
    ASSERT_EQ(slides->GetDisplayImageName(), "slide.png");
    ASSERT_TRUE(shown() == expected);

    LearningModuleRecorderState* state = m_core->GetLearningModuleRecorderState();
    state->RecordExercise(IExercise::LABEL_DRAGGING, true);
    auto recorder = std::dynamic_pointer_cast<LabelDraggingExerciseRecorder>(state->GetRecorder());
    ASSERT_TRUE(recorder);
    Frames(2);
    Place(Labels(), "A", kTargetA);
    recorder->GetCompleteButton()->m_onGrab();
    auto exercise = std::dynamic_pointer_cast<LabelDraggingExercise>(Recorded(recorder));
    ASSERT_TRUE(exercise);
    EXPECT_EQ(exercise->GetSupplementalFile(), "slide.png");
    LearningModule module("Lesson");
    module.AddExercise({1, IExercise::LABEL_DRAGGING, exercise});
    EXPECT_EQ(module.GetSupplementalFiles(), std::vector<std::string>{"slide.png"});

    slides->SetDisplayImage(std::string());
    ASSERT_EQ(shown(), "");
    Run({exercise});
    bool back = false;
    for (int i = 0; i < 120 && !back; ++i)
    {
        Frames(1);
        back = shown() == expected;
    }
    EXPECT_TRUE(back);
    m_player->Stop();
}

// Recording by placing A and B (C stays a distractor), then playing: the
// list in byte order, Continue once two are placed, A on A's target and C
// on B's scoring 1 of 2; the detailed results read by python's csv.
TEST_F(SceneExercise, LabelsPlacedWhileRecordingArePlayedAndScored)
{
    LearningModuleRecorderState* state = m_core->GetLearningModuleRecorderState();
    // Reversed, so that the played list has to be sorted.
    Labels().LoadLabels({"C", "B", "A"});
    state->RecordExercise(IExercise::LABEL_DRAGGING, true);
    auto recorder = std::dynamic_pointer_cast<LabelDraggingExerciseRecorder>(state->GetRecorder());
    ASSERT_TRUE(recorder);
    Frames(2);
    EXPECT_TRUE(recorder->GetIsStarted());
    EXPECT_EQ(HudText(m_core), "Place labels");
    EXPECT_EQ(m_tools->GetPrimaryToolName(), "LabelTool");
    Place(Labels(), "A", kTargetA);
    Place(Labels(), "B", kTargetB);
    ASSERT_EQ(Labels().GetAvailableLabels(), std::vector<std::string>{"C"});
    recorder->GetCompleteButton()->m_onGrab();
    auto exercise = std::dynamic_pointer_cast<LabelDraggingExercise>(Recorded(recorder));
    ASSERT_TRUE(exercise);
    EXPECT_EQ(m_core->GetConfirmationPrompt()->GetLabel(),
              "The question \"P_Label Dragging\" will be saved<n>to the question list and can be deleted at any time.");
    EXPECT_EQ(exercise->GetLabelTexts(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(exercise->GetLabelPositions(), (std::vector<glm::vec3>{kTargetA, kTargetB}));
    EXPECT_EQ(exercise->GetSecondPositions(), exercise->GetLabelPositions());
    EXPECT_EQ(exercise->GetLabelPositionSizes(), (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(exercise->GetPossiblePoints(), 2);
    EXPECT_EQ(exercise->GetProjectName(), "P");
    // Nothing of the recording reached the store.
    EXPECT_TRUE(Labels().GetPlacedLabels().empty());
    EXPECT_EQ(Labels().GetAvailableLabels().size(), 3u);

    // Before the run the hands hold something else in their second slots.
    m_tools->SetSecondarySlotIndex(1);
    m_menus->SetTool(false, "LabelTool");
    Run({exercise});
    Frames(2);
    EXPECT_EQ(Labels().GetAvailableLabels(), (std::vector<std::string>{"A", "B", "C"}));
    // The tools reset: cut planes in slot 1, transform in slot 0 (active on
    // the left), the label tool in the right hand's slot 2, active.
    const auto slotTool = [&](bool primary, uint64_t slot) {
        const std::shared_ptr<Tool> tool = m_tools->GetSlotTool(primary, slot);
        return tool ? tool->GetName() : std::string("<empty>");
    };
    for (bool primary : {true, false})
    {
        EXPECT_EQ(slotTool(primary, 1), "CutplaneTool") << primary;
        EXPECT_EQ(slotTool(primary, 0), "transformTool") << primary;
    }
    EXPECT_EQ(m_tools->GetSecondarySlotIndex(), 0);
    EXPECT_EQ(slotTool(true, 2), "LabelTool");
    EXPECT_EQ(m_tools->GetPrimarySlotIndex(), 2);
    EXPECT_EQ(m_tools->GetPrimaryToolName(), "LabelTool");
    EXPECT_FALSE(m_menus->IsMenuButtonEnabled());
    ASSERT_TRUE(exercise->GetContinueButton());
    EXPECT_FALSE(exercise->GetContinueButton()->m_enabled);
    Place(Labels(), "A", kTargetA);
    Frames(1);
    EXPECT_FALSE(exercise->GetContinueButton()->m_enabled);
    Place(Labels(), "C", kTargetB);
    Frames(1);
    EXPECT_TRUE(exercise->GetContinueButton()->m_enabled);
    exercise->GetContinueButton()->m_onGrab();
    EXPECT_TRUE(exercise->GetIsCompleted());
    EXPECT_EQ(exercise->GetResults().earnedPoints, 1);
    EXPECT_EQ(exercise->GetResults().possiblePoints, 2);
    EXPECT_TRUE(m_menus->IsMenuButtonEnabled());
    EXPECT_TRUE(Labels().GetPlacedLabels().empty());
    EXPECT_EQ(slotTool(true, 2), "None");
    EXPECT_EQ(m_tools->GetPrimarySlotIndex(), 0);
    EXPECT_EQ(m_tools->GetPrimaryToolName(), "transformTool");

    OrvTest::WriteFile(m_folder + "/results.csv",
                       exercise->GetDetailedResultsHeader() + exercise->GetDetailedResults(2));
    const OrvTest::ProcessResult csv = OrvTest::RunPython(R"(
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline='')))
want = [[],
        ['Label Dragging Exercises', 'Question Number', 'Prompt', 'Earned Points', 'Possible Points', 'Correct Labels',
         'Placed Labels'],
        ['', '2', 'Label Dragging Exercise', '1', '2', 'A', 'A'],
        ['', '', '', '', '', 'B', 'C'],
        ['', '', '', '', '', '']]
assert rows == want, rows
print('ok')
)",
                                                          {m_folder + "/results.csv"});
    EXPECT_EQ(csv.exitCode, 0) << csv.output;
}

// The target under a point (project space) and the snap of the label tool
// (world space) within 0.04 s, s = min(scale x 16 voxels, 1).
TEST_F(SceneExercise, TargetsAreFoundAndSnappedToWithinReach)
{
    auto exercise = std::make_shared<LabelDraggingExercise>(
        nullptr, "Place", "", 2, "P", std::vector<std::string>{"A", "B", "C"},
        std::vector<glm::vec3>{kTargetA, kTargetB}, std::vector<float>{1.0f, 1.0f},
        NarrationFile::NarrationIndexEntry(), std::vector<glm::vec3>{kTargetA, kTargetB});
    exercise->Init(m_core);
    const struct
    {
        glm::vec3 point;
        const char* text;
    } at[] = {
        {(kTargetA + kTargetB) * 0.5f, "A"},
        {kTargetB + glm::vec3(0.0f, 0.2f, 0.0f), "B"},
        {kTargetA - glm::vec3(0.99f, 0.0f, 0.0f), "A"},
        {kTargetA - glm::vec3(1.0f, 0.0f, 0.0f), ""},
        {kTargetA + glm::vec3(0.0f, 0.0f, 5.0f), ""},
    };
    for (const auto& c : at)
        EXPECT_EQ(exercise->GetLabelAtPosition(c.point), c.text) << c.point.x << "," << c.point.y << "," << c.point.z;

    ITransformation* transformation = Project()->GetTransformation();
    const struct
    {
        float scale; // of the project
        float away;  // world distance from A, away from B
        bool snaps;
    } snaps[] = {
        {2.0f / 16.0f, 0.039f, true}, {2.0f / 16.0f, 0.05f, false}, {1.0f / 16.0f, 0.039f, true},
        {0.5f / 16.0f, 0.019f, true}, {0.5f / 16.0f, 0.021f, false},
    };
    for (const auto& c : snaps)
    {
        transformation->SetScale(c.scale);
        const glm::vec3 target = World(kTargetA);
        const glm::vec3 away = glm::normalize(target - World(kTargetB));
        const glm::vec3 tip = target + c.away * away;
        const glm::vec3 result = exercise->GetPositionCollision(tip);
        if (c.snaps)
            EXPECT_LT(glm::distance(result, target), 1e-6f) << c.scale << " " << c.away;
        else
            EXPECT_EQ(result, tip) << c.scale << " " << c.away;
    }
    m_core->CloseProjects();
    EXPECT_EQ(exercise->GetLabelAtPosition(kTargetA), "");
    EXPECT_EQ(exercise->GetPositionCollision(glm::vec3(1.0f)), glm::vec3(1.0f));
}

// The label tool in a running exercise, driven by the scripted right hand
// at s = 1: a label dropped within 0.04 of a target lands on it, one at
// 0.05 is not dropped; a placed label dragged follows the tip, goes back
// where it was when let go out of reach and lands on the target it is let
// go within reach of.
TEST_F(SceneExercise, TheLabelToolSnapsLabelsOntoTargetsWithinReach)
{
    NarrationFile::NarrationIndexEntry capture = IExerciseRecorder::CaptureWorldState(m_core);
    auto exercise = std::make_shared<LabelDraggingExercise>(
        nullptr, "Place", "", 2, "P", std::vector<std::string>{"A", "B", "C"},
        std::vector<glm::vec3>{kTargetA, kTargetB}, std::vector<float>{1.0f, 1.0f}, capture,
        std::vector<glm::vec3>{kTargetA, kTargetB});
    Run({exercise});
    Frames(3);
    ASSERT_EQ(m_tools->GetPrimaryToolName(), "LabelTool");
    LabelToolLogic* logic = m_tools->GetActiveTool(true)->GetComponent<LabelToolLogic>();
    ASSERT_NE(logic, nullptr);
    ITransformation* transformation = Project()->GetTransformation();
    transformation->SetScale(2.0f / 16.0f);
    // The runtime's room is the world.
    QX::VRWorldTransform* room = m_core->GetVRWorldTransform();
    room->SetAngle(0.0f);
    room->SetPosition(glm::vec3(0.0f));
    const std::shared_ptr<ScriptedController> hand = m_vr->GetHand(VRScript::HAND_RIGHT);
    ASSERT_TRUE(hand);
    const glm::quat facingBack = glm::angleAxis(3.14159265f, glm::vec3(0.0f, 1.0f, 0.0f));
    ASSERT_TRUE(m_vr->SetHandPose(VRScript::HAND_RIGHT, kRightHand, facingBack));
    Frames(1);
    const glm::vec3 offset = logic->GetControllerTip(hand) - hand->GetPosition();
    const auto tipAt = [&](const glm::vec3& world) {
        const glm::vec3 p = world - offset;
        ASSERT_TRUE(m_vr->SetHandPose(VRScript::HAND_RIGHT, glm::vec3(p.x, p.z, -p.y), facingBack));
        Frames(1);
        ASSERT_LT(glm::distance(logic->GetControllerTip(hand), world), 1e-4f);
    };
    const auto trigger = [&](bool pressed) {
        m_vr->SetPressed(VRScript::HAND_RIGHT, QX::VR::BUTTON_TRIGGER, pressed);
        Frames(1);
    };
    const auto placedAt = [&]() {
        const std::vector<LabelManager::PlacedLeaderLabelInfo> placed = Labels().GetPlacedLabels();
        return placed.size() == 1 ? placed[0].position : glm::vec3(-100.0f);
    };
    const glm::vec3 a = World(kTargetA), b = World(kTargetB);
    const glm::vec3 fromB = glm::normalize(a - b);
    const std::string first = Labels().GetCurrentLabelText();

    ASSERT_NO_FATAL_FAILURE(tipAt(a + 0.05f * fromB));
    trigger(true);
    trigger(false);
    EXPECT_TRUE(Labels().GetPlacedLabels().empty());
    ASSERT_NO_FATAL_FAILURE(tipAt(a + 0.039f * fromB));
    trigger(true);
    trigger(false);
    ASSERT_EQ(Labels().GetPlacedLabels().size(), 1u);
    EXPECT_EQ(Labels().GetPlacedLabels()[0].text, first);
    EXPECT_LT(glm::distance(placedAt(), kTargetA), 1e-4f);
    EXPECT_FALSE(exercise->GetContinueButton()->m_enabled);

    // Dragged to 0.05 from B's target and let go.
    ASSERT_NO_FATAL_FAILURE(tipAt(a));
    trigger(true);
    const glm::vec3 outOfReach = b - 0.05f * fromB;
    ASSERT_NO_FATAL_FAILURE(tipAt(outOfReach));
    EXPECT_LT(glm::distance(placedAt(), transformation->WorldToModel(outOfReach)), 1e-4f);
    trigger(false);
    EXPECT_LT(glm::distance(placedAt(), kTargetA), 1e-4f);
    // Then to 0.039 from it.
    ASSERT_NO_FATAL_FAILURE(tipAt(a));
    trigger(true);
    ASSERT_NO_FATAL_FAILURE(tipAt(b - 0.039f * fromB));
    trigger(false);
    EXPECT_LT(glm::distance(placedAt(), kTargetB), 1e-4f);
    EXPECT_LT(glm::distance(Labels().GetPlacedLabels()[0].secondPosition, kTargetB), 1e-4f);
    EXPECT_EQ(exercise->GetLabelAtPosition(placedAt()), "B");
}

// A target's green marker (a sphere of 0.01 s) is drawn until a placed
// label lies closer than 0.01 s to it in the world; a leader line only for
// a second position apart from the target.
TEST_F(SceneExercise, AMarkerStaysUntilALabelIsWithinReach)
{
    const glm::vec3 end = kTargetA + glm::vec3(0.0f, 2.0f, 0.0f);
    auto exercise = std::make_shared<LabelDraggingExercise>(
        nullptr, "Place", "", 2, "P", std::vector<std::string>{"A", "B"}, std::vector<glm::vec3>{kTargetA, kTargetB},
        std::vector<float>{1.0f, 1.0f}, NarrationFile::NarrationIndexEntry(), std::vector<glm::vec3>{kTargetA, end});
    exercise->Init(m_core);
    ITransformation* transformation = Project()->GetTransformation();
    transformation->SetScale(0.5f / 16.0f);
    const float reach = 0.005f;
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    const auto markersAt = [&](const glm::vec3& world) {
        int count = 0;
        for (const GeometryRenderer::Vertex& v : geometry->GetVertices())
            count += glm::distance(v.position, world) < 1e-5f && v.color == glm::u8vec4(100, 175, 100, 100) &&
                     std::abs(v.size - reach) < 1e-7f;
        return count;
    };
    const auto leaderEnds = [&] {
        int count = 0;
        for (const GeometryRenderer::Vertex& v : geometry->GetVertices())
            count += glm::distance(v.position, World(end)) < 1e-5f && v.color == glm::u8vec4(255) && v.size == 0.004f;
        return count;
    };
    const glm::vec3 target = World(kTargetA);
    const glm::vec3 away = glm::normalize(target - World(kTargetB));
    const struct
    {
        float distance; // of the placed label from A's target; < 0 none
        bool marker;
    } cases[] = {{-1.0f, true}, {0.0f, false}, {0.0049f, false}, {0.0051f, true}};
    for (const auto& c : cases)
    {
        exercise->Update(0.0f);
        std::vector<LabelManager::PlacedLeaderLabelInfo> placed;
        if (c.distance >= 0.0f)
        {
            const glm::vec3 at = transformation->WorldToModel(target + c.distance * away);
            placed.push_back({1, at, "A", 1.0f, at});
        }
        Labels().LoadLabels({"B"}, placed);
        geometry->Clear(false);
        exercise->Update(0.0f);
        EXPECT_EQ(markersAt(target), c.marker ? 1 : 0) << c.distance;
        EXPECT_EQ(markersAt(World(kTargetB)), 1) << c.distance;
        EXPECT_EQ(leaderEnds(), 1) << c.distance;
    }
}

// Recording by selecting B; played: the prompt from the first frame, A then
// B selected scores against B, no selection hides Continue, a second run
// selects the surface of the first again.
TEST_F(SceneExercise, ASurfaceSelectedWhileRecordingIsPlayedAndScored)
{
    LearningModuleRecorderState* state = m_core->GetLearningModuleRecorderState();
    state->RecordExercise(IExercise::MESH_SELECTION, true);
    auto recorder = std::dynamic_pointer_cast<MeshSelectionExerciseRecorder>(state->GetRecorder());
    ASSERT_TRUE(recorder);
    Frames(2);
    EXPECT_EQ(HudText(m_core), "Select a surface");
    EXPECT_EQ(m_tools->GetPrimaryToolName(), "MeshSelectorTool");
    EXPECT_FALSE(recorder->GetCompleteButton()->m_enabled);
    Meshes().SetSelectedMesh(Set().GetMeshByName("B.obj"));
    Frames(1);
    EXPECT_TRUE(recorder->GetCompleteButton()->m_enabled);
    recorder->GetCompleteButton()->m_onGrab();
    auto exercise = std::dynamic_pointer_cast<MeshSelectionExercise>(Recorded(recorder));
    ASSERT_TRUE(exercise);
    EXPECT_EQ(m_core->GetConfirmationPrompt()->GetLabel(),
              "The question \"P_Surface Selection\" will be saved<n>to the question list and can be deleted at any "
              "time.");
    EXPECT_EQ(exercise->GetMeshName(), "B.obj");
    EXPECT_EQ(exercise->GetPrompt(), "Select surface B.obj");
    EXPECT_EQ(exercise->GetPossiblePoints(), 1);
    EXPECT_EQ(exercise->GetProjectName(), "P");

    Run({exercise});
    Frames(1);
    EXPECT_EQ(HudText(m_core), exercise->GetPrompt());
    Frames(2);
    EXPECT_EQ(Meshes().GetSelectedMesh(), nullptr);
    const std::shared_ptr<InteractiveObject> button = exercise->GetContinueButton();
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->m_enabled);
    for (const char* name : {"A.obj", "B.obj"})
    {
        Meshes().SetSelectedMesh(Set().GetMeshByName(name));
        Frames(1);
        EXPECT_EQ(exercise->GetSelectedMeshName(), name);
        EXPECT_TRUE(button->m_enabled);
    }
    // In pixels: a sphere of radius 0.02 scaled by 0.8, 0.9 while pointed
    // at; colour (0.5, 0.5, 0.235) at alpha 0.5, pointed at (0, 1, 0) at
    // 0.275, sRGB colours drawn in linear light. Over black the centre keeps
    // a * colour times one light.
    GeometryTest::View views[2];
    const OrvTest::Pixels<uint8_t> plain = DrawContinue(exercise, false, views[0]);
    const OrvTest::Pixels<uint8_t> pointed = DrawContinue(exercise, true, views[1]);
    OrvTest::WriteNpy(m_folder + "/pointed.npy", pointed);
    const OrvTest::ProcessResult pixels = OrvTest::CheckPixels(std::string(GeometryTest::kProjection) + R"(
plain = np.load(sys.argv[1]).astype(float)
pointed = np.load(sys.argv[2]).astype(float)
problems, notes = [], []
looks = {}
for name, picture, arg, scale in (("plain", plain, sys.argv[3], 0.8), ("pointed", pointed, sys.argv[4], 0.9)):
    cam = camera(arg)
    a = vec(arg)
    x, y, depth = project(a[3:6], cam)
    mask = picture[:, :, :3].max(axis=2) > 3
    ys, xs = np.nonzero(mask)
    r = 0.02 * scale
    want = focal(cam) * np.tan(np.arcsin(r / depth[0]))
    got = np.sqrt(mask.sum() / np.pi)
    notes.append("%s: radius %.2f px (numpy %.2f), centre off %.2f,%.2f" %
                 (name, got, want, xs.mean() + 0.5 - x[0], ys.mean() + 0.5 - y[0]))
    if abs(got - want) > 0.03 * want:
        problems.append("%s radius %.2f px, numpy %.2f" % (name, got, want))
    if abs(xs.mean() + 0.5 - x[0]) > 1 or abs(ys.mean() + 0.5 - y[0]) > 1:
        problems.append("%s off centre" % name)
    c = picture[int(y[0]) - 1:int(y[0]) + 2, int(x[0]) - 1:int(x[0]) + 2, :3].reshape(-1, 3).mean(axis=0)
    looks[name] = c
    notes.append("%s centre %s" % (name, np.round(c, 1)))
p, q = looks["plain"], looks["pointed"]
def linear(c):
    c = np.asarray(c, float)
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
want_plain = linear([0.5, 0.5, 0.235]) * 0.5
want_pointed = linear([0.0, 1.0, 0.0]) * 0.275
light = p[1] / want_plain[1] / 255
if not (np.abs(p - 255 * light * want_plain) <= 2.5).all():
    problems.append("plain centre %s, numpy %s" % (np.round(p, 1), np.round(255 * light * want_plain, 1)))
if not (np.abs(q - 255 * light * want_pointed) <= 2.5).all():
    problems.append("pointed centre %s, numpy %s" % (np.round(q, 1), np.round(255 * light * want_pointed, 1)))
check(problems, "; ".join(notes))
)",
                                                                plain,
                                                                {m_folder + "/pointed.npy", views[0].Arg(),
                                                                 views[1].Arg()});
    EXPECT_EQ(pixels.exitCode, 0) << pixels.output;
    std::printf("%s\n", pixels.output.c_str());
    Meshes().SetSelectedMesh(nullptr);
    Frames(1);
    EXPECT_FALSE(button->m_enabled);
    EXPECT_EQ(exercise->GetSelectedMeshName(), "");
    Meshes().SetSelectedMesh(Set().GetMeshByName("B.obj"));
    Frames(1);
    button->m_onGrab();
    EXPECT_EQ(exercise->GetResults().earnedPoints, 1);
    EXPECT_EQ(exercise->GetResults().selectedAnswer, "\"B.obj\"");
    EXPECT_TRUE(m_menus->IsMenuButtonEnabled());

    // A second run selects B again; choosing A then scores nothing.
    m_player->Stop();
    Meshes().SetSelectedMesh(nullptr);
    Run({exercise});
    Frames(3);
    ASSERT_NE(Meshes().GetSelectedMesh(), nullptr);
    EXPECT_EQ(Meshes().GetSelectedMesh()->GetName(), "B.obj");
    Meshes().SetSelectedMesh(Set().GetMeshByName("A.obj"));
    Frames(1);
    exercise->GetContinueButton()->m_onGrab();
    EXPECT_EQ(exercise->GetResults().earnedPoints, 0);
}

// "Save" files the recording under the first free title: titles of any
// type count as taken. Read back by python's json.
TEST_F(SceneExercise, ASavedSurfaceExerciseTakesTheFirstFreeTitle)
{
    ExerciseLibrary* library = m_core->GetExerciseLibrary();
    library->RemoveEntry("P_Surface Selection_2");
    library->AddEntry("P_Surface Selection", std::make_shared<PromptExercise>("taken"));
    library->AddEntry("P_Surface Selection_1", std::make_shared<PromptExercise>("taken too"));
    LearningModuleRecorderState* state = m_core->GetLearningModuleRecorderState();
    state->RecordExercise(IExercise::MESH_SELECTION, true);
    auto recorder = std::dynamic_pointer_cast<MeshSelectionExerciseRecorder>(state->GetRecorder());
    ASSERT_TRUE(recorder);
    Frames(2);
    Meshes().SetSelectedMesh(Set().GetMeshByName("A.obj"));
    Frames(1);
    recorder->GetCompleteButton()->m_onGrab();
    const IExercisePtr exercise = Recorded(recorder);
    ASSERT_TRUE(exercise);
    EXPECT_EQ(m_core->GetConfirmationPrompt()->GetLabel(),
              "The question \"P_Surface Selection_2\" will be saved<n>to the question list and can be deleted at any "
              "time.");
    EXPECT_FALSE(library->HasEntry("P_Surface Selection_2"));

    // Pressed as the prompt sends it.
    QX::BasicEvents::GUIAction save;
    save.m_action = "promptOption3";
    m_core->GetEventManager()->Dispatch(save, 128);
    TaskManager::GetInstance()->Update();
    ASSERT_TRUE(library->HasEntry("P_Surface Selection_2"));
    EXPECT_EQ(library->GetEntries().back().exercise, exercise);
    const Json::Value doc = ExerciseFileWithPython();
    const Json::Value& surface = doc["Surface Selection"]["P_Surface Selection_2"];
    EXPECT_EQ(surface["mesh"].asString(), "A.obj");
    EXPECT_EQ(surface["project"].asString(), "P");
    EXPECT_TRUE(surface["worldState"].isString());
    EXPECT_EQ(doc["Prompt"]["P_Surface Selection_1"]["prompt"].asString(), "taken too");
}

// Recordings that cannot be made end at once and say why; the surface
// recorder's Complete without a selection makes no exercise.
TEST_F(SceneExercise, RecordingsWithoutWhatTheyNeedEnd)
{
    LearningModuleRecorderState* state = m_core->GetLearningModuleRecorderState();
    state->RecordExercise(IExercise::MESH_SELECTION);
    Frames(2);
    std::shared_ptr<IExerciseRecorder> recorder = state->GetRecorder();
    ASSERT_TRUE(recorder);
    recorder->Complete();
    EXPECT_FALSE(recorder->GetExercise());
    Frames(1);
    EXPECT_FALSE(state->GetRecorder());

    Labels().LoadLabels({});
    state->RecordExercise(IExercise::LABEL_DRAGGING);
    EXPECT_TRUE(state->GetRecorder()->GetIsCancelled());
    EXPECT_EQ(HudText(m_core), "The current project does not contain any labels");
    Frames(1);

    m_core->CloseProjects();
    Frames(1);
    for (IExercise::Types type : {IExercise::LABEL_DRAGGING, IExercise::MESH_SELECTION})
    {
        state->RecordExercise(type);
        ASSERT_TRUE(state->GetRecorder()) << type;
        EXPECT_TRUE(state->GetRecorder()->GetIsCancelled()) << type;
        EXPECT_FALSE(state->IsRunning()) << type;
        EXPECT_EQ(HudText(m_core), "A project is required for this exercise") << type;
        Frames(1);
        EXPECT_FALSE(state->GetRecorder()) << type;
    }
}
