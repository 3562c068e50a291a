// The learning-module player and the menu, question, tool-selection and
// voice exercises in a running engine with its window (Xvfb): with the
// scripted headset, or without one where the player asks for VR; menus
// pressed by a scripted hand; module files from the narration folder; the
// prompt's sphere against numpy.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "bindings/csharpcallback.h"
#include "audio/voiceprompt.h"
#include "common/menudriver.h"
#include "common/testsupport.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "foundation/learningmodules/learningmodule.h"
#include "foundation/learningmodules/menuexercise.h"
#include "foundation/learningmodules/questionexercises.h"
#include "foundation/learningmodules/toolselectionexercise.h"
#include "foundation/learningmodules/voiceexercise.h"
#include "hud/hud.h"
#include "interactiveobject/objectscene.h"
#include "learningmodules/exerciserecorder.h"
#include "learningmodules/learningmodulerecorderstate.h"
#include "learningmodules/learningmodulestate.h"
#include "foundation/learningmodules/recordedexercises.h"
#include "virtualdisplay/confirmationprompt.h"
#include "qxframework/qxvr/vrcontroller.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "menustates/multiplechoicemenustate.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
constexpr int kMenuView = 0;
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
            EXPECT_FALSE(current->GetIsCompleted()) << c.what;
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

// A file read into a fresh module: one cut short leaves the current one.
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
    Frames(2);
    m_player->GoToNextExercise();
    EXPECT_FALSE(m_player->IsRunning());

    m_player->RunLearningModule("Good");
    EXPECT_TRUE(m_player->IsRunning());
    EXPECT_EQ(m_player->GetCurrentLearningModuleName(), "Good");
    const IExercisePtr running = m_player->GetCurrentExercise();
    for (const char* bad : {"Cut", "Tiny", "Missing"})
    {
        EXPECT_NO_THROW(m_player->RunLearningModule(bad)) << bad;
        EXPECT_EQ(m_player->GetCurrentLearningModuleName(), "Good") << bad;
        EXPECT_EQ(m_player->GetCurrentExercise(), running) << bad;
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
    auto survey = std::make_shared<SurveyExercise>();
    survey->SetOptions({"q1"});
    survey->SetPrompt("How was it?");
    auto prompt = std::make_shared<PromptExercise>("Read this and go on");
    Run({survey, prompt});
    Frames(2);
    EXPECT_EQ(FrontType(m_menus), IState::SURVEY);
    survey->Complete();
    EXPECT_NE(FrontType(m_menus), IState::SURVEY);
    EXPECT_EQ(survey->GetResults().earnedPoints, 0);
    EXPECT_EQ(survey->GetResults().possiblePoints, 0);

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
    EXPECT_EQ(voice->GetPrompt(), "Name the structure");
    // What the transcriber heard, then the Save button.
    voice->SetEnteredText("cells");
    voice->Accept();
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
    voice->Accept();
    EXPECT_EQ(OrvTest::ReadFile(copy.string()), "RIFF-first");
    EXPECT_EQ(question->GetAnswer(), "cells");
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
    EXPECT_EQ(state->GetAreMenusDirty(), std::make_pair(true, true));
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
    EXPECT_EQ(voice->GetPrompt(), "Dictate new exercise title:");
    EXPECT_EQ(voice->GetOptionTexts(), std::make_pair(std::string("Cancel"), std::string("Save")));
    EXPECT_EQ(voice->GetEnteredText(), "Controller");
    voice->SetEnteredText("my: quiz?");
    EXPECT_EQ(voice->GetEnteredText(), "my quiz");
    voice->SetEnteredText("a\\b/c*d\"e<f>g|h.i");
    EXPECT_EQ(voice->GetEnteredText(), "abcdefghi");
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
