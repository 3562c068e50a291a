// The question menus of the learning modules in a running engine with its
// window and the scripted headset (Xvfb), driven as the exercises drive
// them: the multiple-choice list laid out by the text engine's wrapping,
// picked and submitted by a hand; the survey's rows, its refusal of a
// half-filled form and of a plain http address, and its request, recorded
// by a python HTTPS server on 127.0.0.1 and read back by python's json.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/menudriver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "hud/hud.h"
#include "menupanels.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/renderproxy.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using MenuPanels::kMenuView;
using MenuPanels::kRightHand;
using MenuPanels::Named;
using MenuPanels::Text;

// Returns the value of the first constraint of the given kind in the element's own order, so a
// second one of that kind goes unseen. The -1 for "no such constraint" can't pass for a real
// result here, because the positions and heights the tests expect are 0 or more.
float FirstConstraintValue(GUIElement* element, int kind)
{
    for (const GUIConstraint& constraint : element->GetConstraints())
        if (constraint.kind == kind)
            return constraint.value;
    return -1.0f;
}

// Counts the text engine's line break marks. The search goes on three characters after each hit,
// the length of the mark, so "a<n>b<n>c" gives 2 and a text without a mark gives 0. The
// multiple-choice test turns this count into an item's height.
int Breaks(const std::string& text)
{
    int count = 0;
    for (size_t at = text.find("<n>"); at != std::string::npos; at = text.find("<n>", at + 3))
        ++count;
    return count;
}

// Shared base of the multiple-choice and survey cases. The engine, the display and the menu stack
// come from ToolSession; this class adds the way an exercise brings its state up and a way to send
// an action that no button on screen carries.
class QuestionMenus : public MenuTest::ToolSession
{
protected:
    // As an exercise starts: only the menu view, menus open, its state on
    // top.
    template <class T>
    T* Start()
    {
        // Hiding comes first and the menu view is shown again afterwards: in the other order this
        // loop could hide it too. The loop starts at 1, so view 0 keeps whatever state it has.
        for (int view = 1; view < VirtualDisplay::k_viewCount; ++view)
            m_display->SetViewVisible(view, false);
        m_display->SetViewVisible(kMenuView, true);
        m_menus->SetIsMenuOpen(true, true);
        T* state = m_menus->PushState<T>();
        // These frames pass before the state has been given a question. What a test reads right
        // after SetQuestion is therefore the layout SetQuestion itself made, not the one a later
        // tick makes.
        Frames(2);
        return state;
    }
    // Puts the action into the event manager directly, with no hand, hit test or button in
    // between. The mask has just its lowest bit set. The tests use it for actions the menu doesn't
    // know, to see that they are logged.
    void Act(const std::string& action, const std::string& argument)
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        event.m_argument = argument;
        m_core->GetEventManager()->Dispatch(event, 1);
    }
};

// Follows one question through its life: the provisional layout, the layout by wrapped text, the
// pick and the submit. The expected heights are worked out here from the same text engine the menu
// uses, so they hold for whatever font metrics the machine has.
TEST_F(QuestionMenus, MultipleChoiceItemsAreLetteredAndSizedByTheirWrappedText)
{
    MultipleChoiceMenuState* menu = Start<MultipleChoiceMenuState>();
    ASSERT_EQ(menu->GetType(), IState::MULTIPLE_CHOICE);
    // The callback keeps a reference to this local vector, so no submit may happen once the test
    // body has ended. The click at the end is the one that fills it.
    std::vector<std::string> submitted;
    menu->SetSubmitCallback([&submitted](const std::string& answer) { submitted.push_back(answer); });
    std::string prompt;
    // The sentence is 80 characters long with its blank, so twelve of them make a prompt of 960
    // characters, which has to wrap at the width of the list.
    for (int i = 0; i < 12; ++i)
        prompt += "Which of the structures in this cross section carries the signal further along? ";
    const std::vector<std::string> answers = {
        "The axon",
        "The dendrite that branches many times before it reaches the cell body of the next neuron in the chain, "
        "where the synapse passes the signal on through its chemical messengers to the receptors",
        "The myelin sheath"};
    // The 2 and the 5 come back in the heading, which the layout check below expects to begin with
    // "Q 2/5" in bold.
    menu->SetQuestion(answers, prompt, 2, 5, "");
    GUIScrollWindow* list = dynamic_cast<GUIScrollWindow*>(menu->GetRoot()->FindElement("ScrollList"));
    ASSERT_NE(list, nullptr);
    // The question is child 0 and the answers follow it, so answer i is child i + 1. The loops
    // below depend on this shift.
    ASSERT_EQ(list->GetChildren().size(), 4u);
    // Before the first tick: 85 points apart.
    for (size_t c = 0; c < 4; ++c)
        EXPECT_EQ(FirstConstraintValue(list->GetChildren()[c].get(), GUI_CONSTRAINT_TOP), 85.0f * c) << c;
    for (size_t i = 0; i < answers.size(); ++i)
    {
        GUIElement* item = list->GetChildren()[i + 1].get();
        EXPECT_EQ(Text(item->FindElement("ThumbnailText")), std::string("<b>") + char('A' + i) + "</b>");
        // The button's argument keeps the answer as it was handed over, while the label's text
        // gets break marks put into it by the layout. The picked and submitted answer can
        // therefore be compared with the plain text.
        EXPECT_EQ(dynamic_cast<GUIButton*>(item->FindElement("MultipleChoiceItem"))->GetArgument(), answers[i]);
    }
    // Four items of 85 points each: 4 * 85 = 340.
    EXPECT_EQ(list->GetInternalLength(), 340.0f);

    Frames(3);
    // After it: from 10 points down, 20 apart, each 65 high and 30 more per
    // line break of the text engine's wrapping at the item's width.
    TextEngine* engine = TextEngine::GetInstance();
    // The text engine is one shared instance and its resolution is part of its state. At 72 dots
    // per inch a pixel is a point, which matches the width in points computed below.
    engine->SetDPI(72, 72);
    float y = 10.0f;
    bool wrapped = false;
    for (size_t c = 0; c < 4; ++c)
    {
        GUIElement* item = list->GetChildren()[c].get();
        GUIElement* gray = item->FindElement("Gray");
        // The element knows half its size in scene units. Doubled and divided by the units per
        // pixel it is a width in pixels, and times the points per pixel a width in points. With a
        // half size of 1, 0.01 units per pixel and 0.5 points per pixel that is 200 pixels or 100
        // points.
        const float width = 2.0f * gray->m_halfSize.x / gray->GetUnitsPerPixel().x * gray->GetPointsPerPixel().x;
        const std::string text = c == 0 ? "<b>Q 2/5</b>:  " + prompt : answers[c - 1];
        GUILabel* label = dynamic_cast<GUILabel*>(item->FindElement(c == 0 ? "QuestionLabel" : "ButtonLabel"));
        // Answers wrap 50 points narrower than the question. The width is cut to a whole number
        // before the wrapping, and the label's own font style must be used, because another style
        // would break the lines elsewhere.
        const std::string expected =
            engine->GetWordWrappedString(text, static_cast<int>(width - (c == 0 ? 0.0f : 50.0f)), label->m_fontStyle);
        EXPECT_EQ(label->m_text, expected) << c;
        const float h = 65.0f + 30.0f * static_cast<float>(Breaks(expected));
        // Remembers whether at least one item grew. If no text wrapped, every height would be 65
        // and the rule of 30 points per break would go untested, which the check after the loop
        // reports.
        wrapped = wrapped || h > 65.0f;
        EXPECT_EQ(FirstConstraintValue(item, GUI_CONSTRAINT_TOP), y) << c;
        EXPECT_EQ(FirstConstraintValue(gray, GUI_CONSTRAINT_HEIGHT), h) << c;
        EXPECT_EQ(FirstConstraintValue(item->FindElement(c == 0 ? "QuestionItem" : "MultipleChoiceItem"),
                                       GUI_CONSTRAINT_HEIGHT),
                  h)
            << c;
        if (c > 0)
        {
            EXPECT_EQ(FirstConstraintValue(item->FindElement("ThumbnailContainer"), GUI_CONSTRAINT_HEIGHT), h) << c;
        }
        // The next item starts one gap below this one. With two breaks in the question its height
        // is 65 + 2 * 30 = 125, and the first answer then starts at 10 + 125 + 20 = 155.
        y += h + 20.0f;
    }
    EXPECT_TRUE(wrapped) << "the texts are long enough to wrap";
    // After the loop y is also the length of the list, so the length includes the 10 points at the
    // top and a gap of 20 after the last item. Four items without a break would give 10 + 4 * 85 =
    // 350.
    EXPECT_EQ(list->GetInternalLength(), y);

    // Nothing picked: submit is inactive and grey.
    GUIButton* submit = dynamic_cast<GUIButton*>(menu->GetRoot()->FindElement("SubmitButton"));
    EXPECT_FALSE(submit->IsActive());
    EXPECT_EQ(submit->GetRenderProxy().GetColor(), Named("InactiveButton"));
    // A hand picks the first answer: only it is lit, submit wakes up.
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, kRightHand);
    // Three items carry this element name. The selected answer checked below shows that the click
    // lands on the first of them.
    ASSERT_TRUE(hand.Click(kMenuView, "MultipleChoiceItem"));
    Frames(1);
    EXPECT_EQ(menu->GetSelectedAnswer(), "The axon");
    EXPECT_TRUE(submit->IsActive());
    EXPECT_EQ(submit->GetRenderProxy().GetColor(), Named("AccentSolid"));
    // Starts at 1 because child 0 is the question, which can't be picked.
    for (size_t c = 1; c < 4; ++c)
    {
        GUIElement* item = list->GetChildren()[c].get();
        const char* colour = c == 1 ? "AccentSolid" : "InactiveButton";
        EXPECT_EQ(item->FindElement("Gray")->GetRenderProxy().GetColor(), Named(colour)) << c;
        EXPECT_EQ(item->FindElement("ThumbnailContainer")->GetRenderProxy().GetColor(), Named(colour)) << c;
    }
    ASSERT_TRUE(hand.Click(kMenuView, "SubmitButton"));
    // Comparing the whole vector also proves that one click submits once.
    EXPECT_EQ(submitted, std::vector<std::string>{"The axon"});
}

// Letters are made by adding the index to 'A' with no upper limit: index 25 gives Z, index 26 the
// next character "[" and index 27 the backslash. The selection is kept as text and not as an
// index, so answers with equal text are lit together.
TEST_F(QuestionMenus, LettersRunPastZAndEqualAnswersLightTogether)
{
    MultipleChoiceMenuState* menu = Start<MultipleChoiceMenuState>();
    std::vector<std::string> answers;
    for (int i = 0; i < 28; ++i)
        answers.push_back(i % 2 ? "same" : "answer " + std::to_string(i));
    // The exercise hands over the answer given before.
    menu->SetQuestion(answers, "Pick one", 1, 1, "same");
    GUIElement* list = menu->GetRoot()->FindElement("ScrollList");
    ASSERT_EQ(list->GetChildren().size(), 29u);
    EXPECT_EQ(Text(list->GetChildren()[26]->FindElement("ThumbnailText")), "<b>Z</b>");
    EXPECT_EQ(Text(list->GetChildren()[27]->FindElement("ThumbnailText")), "<b>[</b>");
    EXPECT_EQ(Text(list->GetChildren()[28]->FindElement("ThumbnailText")), "<b>\\</b>");
    Frames(2);
    // Odd answers are "same" and answer i is child i + 1, so the lit children are the even ones:
    // answer 1 is child 2, answer 27 is child 28. The question at child 0 is left out.
    for (size_t c = 1; c < 29; ++c)
        EXPECT_EQ(list->GetChildren()[c]->FindElement("Gray")->GetRenderProxy().GetColor(),
                  Named(c % 2 == 0 ? "AccentSolid" : "InactiveButton"))
            << c;

    // The capture starts here so that the messages of the layout above aren't part of it. After
    // the unknown action the selection must still be the old one.
    OrvTest::LogCapture log;
    Act("no_such_choice_action", "");
    EXPECT_NE(log.Text().find("W: Unknown event: no_such_choice_action"), std::string::npos);
    EXPECT_NE(log.Text().find("File:sources/menustates/multiplechoicemenustate\n"), std::string::npos);
    EXPECT_EQ(menu->GetSelectedAnswer(), "same");
}

// The dashboard stand-in's certificates (good.pem for 127.0.0.1, signed by
// ca.pem). The engine's HTTP service reads its trust (ORVANE_CA_FILE) when
// its connections are made, at the first engine start of the process: so
// the variable is set before any case starts one, when a survey case runs.
class SurveyCertificates : public testing::Environment
{
public:
    static const std::string& Folder() { return s_folder; }

    void SetUp() override
    {
        const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
        // The suite is found by its name, which is the name of the fixture class below. If that
        // class is renamed this string must follow, or no certificates are made and the fixture
        // stops at its check for an empty folder. should_run takes the test filter into account,
        // so other runs don't pay for the script.
        bool wanted = false;
        for (int i = 0; i < unit.total_test_suite_count(); ++i)
            wanted = wanted || (std::string(unit.GetTestSuite(i)->name()) == "Survey" &&
                                unit.GetTestSuite(i)->should_run());
        if (!wanted)
            return;
        s_folder = OrvTest::MakeScratchDir("surveycertificates");
        const OrvTest::ProcessResult made = OrvTest::RunPython(OrvTest::ReadFile(ORV_MAKECERTS), {s_folder});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        // The 1 replaces a value that is already in the environment. The line is reached after the
        // script has succeeded, so the variable doesn't name a file that was not written.
        setenv("ORVANE_CA_FILE", (s_folder + "/ca.pem").c_str(), 1);
    }
    void TearDown() override { unsetenv("ORVANE_CA_FILE"); }

private:
    static std::string s_folder;
};
std::string SurveyCertificates::s_folder;
// The variable exists for its initialiser, which registers the environment before main runs the
// tests. googletest takes ownership of the object and deletes it, so nothing here may. The folder
// string is defined above it and is therefore constructed first.
testing::Environment* const k_surveyCertificates = testing::AddGlobalTestEnvironment(new SurveyCertificates);

// A recording dashboard stand-in: HTTPS with the certificate and key given,
// else plain HTTP.
struct SurveyServer
{
    // Starts the python server as a child process and learns its port from it. Anything but
    // exactly one reported port leaves port empty, which is how the callers see a failed start.
    // The port stays text because it is only put into addresses.
    explicit SurveyServer(const std::vector<std::string>& certificate = {})
    {
        log = OrvTest::MakeScratchDir("survey") + "/requests.jsonl";
        std::vector<std::string> argv = {"/usr/bin/python3", std::string(ORV_TEST_SOURCE_DIR) + "/surveyserver.py",
                                         log};
        argv.insert(argv.end(), certificate.begin(), certificate.end());
        const std::vector<std::string> ports = OrvTest::SpawnServer(child, argv);
        port = ports.size() == 1 ? ports[0] : std::string();
    }
    ~SurveyServer()
    {
        if (child.pid > 0)
            OrvTest::ReapChild(child, true);
    }
    // The recorded requests (one line each), once count have come or the
    // time is up.
    std::vector<std::string> Requests(size_t count, int milliseconds) const
    {
        std::vector<std::string> lines;
        // Reads the log file anew every 50 ms and stops at the first read with enough lines. When
        // the time runs out it returns what is there, so callers must check the size themselves. A
        // test that expects no request waits the whole time: 1000 ms means 21 reads.
        for (int waited = 0; waited <= milliseconds; waited += 50)
        {
            lines = OrvTest::SplitLines(OrvTest::ReadFile(log));
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return lines;
    }

    OrvTest::ChildProcess child;
    std::string log;
    std::string port;
};

// A survey menu connected to an HTTPS server of its own. Tests set ratings on the rows directly,
// click submit with the hand and then compare two things: how often the completion callback ran
// and what the server has recorded.
class Survey : public QuestionMenus
{
protected:
    void SetUp() override
    {
        QuestionMenus::SetUp();
        // A fatal failure in the base's SetUp returns from that function but not from this one.
        // Without this check the code below would go on with an engine that may not have started.
        if (HasFatalFailure())
            return;
        // The folder is empty when the certificate environment did no work, so the case stops here
        // and doesn't start a server without its key.
        ASSERT_FALSE(SurveyCertificates::Folder().empty());
        const std::string& certificates = SurveyCertificates::Folder();
        m_server.reset(new SurveyServer({certificates + "/good.pem", certificates + "/good.key"}));
        ASSERT_FALSE(m_server->port.empty());
        ConfigManager::SetStringVariable("dashboardAddress", "https://127.0.0.1:" + m_server->port);
        m_survey = Start<SurveyMenuState>();
        m_survey->SetCompletionCallback([this] { ++m_completions; });
    }
    void TearDown() override
    {
        // Stops the server process while the engine is still there. After a SetUp that stopped
        // early the pointer is empty, and resetting it does nothing.
        m_server.reset();
        QuestionMenus::TearDown();
    }
    // The ten seconds are a limit and not a cost: the call returns as soon as the wanted number of
    // requests is in the log.
    std::vector<std::string> Requests(size_t count, int milliseconds = 10000)
    {
        return m_server->Requests(count, milliseconds);
    }
    // The row must be smaller than the number of questions, since the index isn't checked. Rows
    // are in the order of the questions given to SetQuestions.
    GUIRadioButton* Rating(size_t row)
    {
        GUIElement* rows = m_survey->GetRoot()->FindElement("Questions");
        return dynamic_cast<GUIRadioButton*>(rows->GetChildren()[row]->FindElement("RadioButton"));
    }
    void Submit()
    {
        // A new pointer is made for each submit. The assertion inside this function leaves only
        // Submit when the click misses; the calling test goes on and fails at its own checks.
        MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, kRightHand);
        ASSERT_TRUE(hand.Click(kMenuView, "SubmitButton"));
    }
    // Python's reading of a recorded request: method and path, the two
    // headers' order and values, the body's line feeds and its JSON.
    std::string Read(const std::string& request)
    {
        // Header names are compared in lower case because HTTP doesn't distinguish them, and the
        // pairs are kept as a list so that their order can be checked. The JSON is printed with
        // sorted keys, so the expected text doesn't depend on the order in the body. A missing
        // header makes python fail, which shows in the exit code.
        const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import json, sys
r = json.loads(sys.argv[1])
names = [k.lower() for k, v in r['headers']]
values = {k.lower(): v for k, v in r['headers']}
print(r['method'], r['path'])
print(names.index('orv-client-secret') < names.index('content-type'), values['orv-client-secret'],
      values['content-type'])
print(r['body'].count('\n'), r['body'].endswith('\n'))
print(json.dumps(json.loads(r['body']), sort_keys=True))
)",
                                                               {request});
        EXPECT_EQ(read.exitCode, 0) << read.output;
        return read.output;
    }

    std::unique_ptr<SurveyServer> m_server;
    SurveyMenuState* m_survey = nullptr;
    int m_completions = 0;
};

TEST_F(Survey, AnsweredRowsArePostedOnceAndTheExerciseGoesOn)
{
    m_survey->SetQuestions({"q1", "q2", "q3"}, "How did the lesson go?");
    EXPECT_EQ(Text(m_survey->GetRoot()->FindElement("PromptLabel")), "How did the lesson go?");
    GUIElement* rows = m_survey->GetRoot()->FindElement("Questions");
    ASSERT_EQ(rows->GetChildren().size(), 3u);
    for (size_t n = 0; n < 3; ++n)
    {
        GUIElement* row = rows->GetChildren()[n].get();
        // The rows are 100 points apart from 200 down: the third one is at 400.
        EXPECT_EQ(FirstConstraintValue(row->FindElement("Question"), GUI_CONSTRAINT_TOP), 200.0f + 100.0f * n);
        EXPECT_EQ(Text(row->FindElement("Label")), "q" + std::to_string(n + 1));
        GUIRadioButton* rating = Rating(n);
        EXPECT_EQ(rating->GetAction(), "radio_button_" + std::to_string(n + 1));
        EXPECT_EQ(rating->GetCount(), 5);
        // -1 means that no choice has been made; this is the state the submit check looks for.
        EXPECT_EQ(rating->GetSelectedIndex(), -1);
        EXPECT_EQ(rating->GetItemCheckBox(4)->GetAction(), "radio_button_" + std::to_string(n + 1));
    }
    Frames(1);
    // The first, third and fifth choice.
    Rating(0)->SetSelectedIndex(0);
    Rating(1)->SetSelectedIndex(2);
    Rating(2)->SetSelectedIndex(4);
    Submit();
    // Checked before waiting for the server: the exercise goes on with the click and doesn't
    // depend on the request having been recorded.
    EXPECT_EQ(m_completions, 1);
    const std::vector<std::string> requests = Requests(1);
    ASSERT_EQ(requests.size(), 1u);
    // A choice is sent as text and counted from 1, so the indices 0, 2 and 4 set above arrive as
    // "1", "3" and "5". "1 True" says that the body has a single line feed and that it is at its
    // end.
    EXPECT_EQ(Read(requests[0]), "POST /recordSurveyResponse/\nTrue 758 application/json\n1 True\n"
                                 "{\"classID\": \"\", \"narrationName\": \"\", \"responses\": {\"q1\": \"1\", "
                                 "\"q2\": \"3\", \"q3\": \"5\"}}\n");
    // Nothing more comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Requests returns at once when one line is there, so it couldn't notice a second post by
    // itself. The pause before it gives such a post time to arrive.
    EXPECT_EQ(Requests(1).size(), 1u);
}

TEST_F(Survey, AQuestionLeftOpenSendsNothingAndSaysSoForTwoAndAHalfSeconds)
{
    HUD* hud = m_core->GetHUD();
    // The HUD keeps the clock to its end: it owns the time.
    const std::shared_ptr<uint64_t> now = std::make_shared<uint64_t>(5000);
    hud->SetClock([now] { return *now; });
    m_survey->SetQuestions({"q1", "q2", "q3"}, "How did the lesson go?");
    Frames(1);
    // Rows 0 and 2 are answered and row 1 is left open. The gap is in the middle, so a check of
    // the first or last row alone wouldn't find it.
    Rating(0)->SetSelectedIndex(1);
    Rating(2)->SetSelectedIndex(3);
    Submit();
    EXPECT_EQ(Text(hud->GetRoot()->FindElement("HudText")), "Please answer all questions before submitting.");
    *now += 2499;
    EXPECT_TRUE(hud->IsShowingText());
    *now += 1;
    // The message went up at 5000 on this clock. At 7499 it is still shown and at 7500 it is gone,
    // so the end of the 2500 ms no longer belongs to it.
    EXPECT_FALSE(hud->IsShowingText());
    EXPECT_EQ(m_completions, 0);
    EXPECT_TRUE(Requests(1, 1000).empty());
}

TEST_F(Survey, AnEmptyFormSendsNoResponsesAndTheSecretStaysOutOfTheLog)
{
    const std::string secret = "s3cret-For-The-Log-Test";
    ConfigManager::SetStringVariable("clientSecret", secret);
    // With no questions there is nothing left unanswered, so the form counts as complete and is
    // sent. Its JSON then has no "responses" key at all, not an empty object.
    m_survey->SetQuestions({}, "Nothing to ask");
    Frames(1);
    OrvTest::LogCapture log;
    Submit();
    const std::vector<std::string> requests = Requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Read(requests[0]), "POST /recordSurveyResponse/\nTrue " + secret +
                                     " application/json\n1 True\n{\"classID\": \"\", \"narrationName\": \"\"}\n");
    EXPECT_EQ(m_completions, 1);
    EXPECT_EQ(log.Text().find(secret), std::string::npos) << log.Text();

    // Without a dashboard address nothing is sent; the exercise goes on.
    ConfigManager::SetStringVariable("dashboardAddress", "");
    Submit();
    EXPECT_EQ(m_completions, 2);
    EXPECT_NE(log.Text().find("\"dashboardAddress\" is empty"), std::string::npos);
    // Asks for two requests so that the call waits its full second for one that must not come. The
    // one found is the request of the first submit.
    EXPECT_EQ(Requests(2, 1000).size(), 1u);

    OrvTest::LogCapture unknown;
    // No row has this action, as the form has no rows. A second capture is used so that the
    // message is looked for apart from the output of the submits.
    Act("radio_button_9", "2");
    EXPECT_NE(unknown.Text().find("File:sources/menustates/surveymenustate\n"), std::string::npos);
}

// The request carries the client secret: a plain http address, whatever the
// case of its scheme, gets nothing (a listener there sees no request) and a
// warning; the exercise goes on.
TEST_F(Survey, APlainHttpAddressIsRefusedAndTheSecretNeverLeaves)
{
    const std::string secret = "s3cret-Not-In-Clear-Text";
    ConfigManager::SetStringVariable("clientSecret", secret);
    SurveyServer plain;
    ASSERT_FALSE(plain.port.empty());
    m_survey->SetQuestions({"q1"}, "How did the lesson go?");
    Frames(1);
    Rating(0)->SetSelectedIndex(3);
    OrvTest::LogCapture log;
    int submitted = 0;
    for (const char* scheme : {"http://", "HTTP://", "Http://"})
    {
        SCOPED_TRACE(scheme);
        const std::string address = scheme + std::string("127.0.0.1:") + plain.port;
        ConfigManager::SetStringVariable("dashboardAddress", address);
        Submit();
        // The refusal still completes the survey each time, so the count goes 1, 2, 3 along with
        // the schemes.
        EXPECT_EQ(m_completions, ++submitted);
        EXPECT_NE(log.Text().find("W: The survey answers are not sent: the configuration variable "
                                  "\"dashboardAddress\" is not an https:// address\n"),
                  std::string::npos)
            << log.Text();
        EXPECT_EQ(log.Text().find(address), std::string::npos) << log.Text();
    }
    // The long wait is spent on the plain listener. By then the other server has had the same
    // time, so 100 ms more are enough for it.
    EXPECT_TRUE(plain.Requests(1, 1500).empty());
    EXPECT_TRUE(Requests(1, 100).empty());
    EXPECT_EQ(log.Text().find(secret), std::string::npos) << log.Text();

    // The same form goes once the address is https again.
    ConfigManager::SetStringVariable("dashboardAddress", "HTTPS://127.0.0.1:" + m_server->port);
    // The scheme is written in capitals here, so https is accepted in any case just as http is
    // refused in any case. The rating set at the start is still in the form, and a single recorded
    // request shows that the refused ones weren't kept and sent later.
    Submit();
    const std::vector<std::string> requests = Requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(Read(requests[0]).find("True " + secret + " application/json"), std::string::npos);
}
} // namespace
