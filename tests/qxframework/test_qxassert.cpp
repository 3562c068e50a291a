/*
 * Runs assertions, questions, message boxes and ipow against a scripted dialog provider, which
 * returns one fixed answer and records each request. A test installs its provider, makes the calls
 * and compares what was shown, logged or printed. The provider and the DumpLog hook are global, so
 * TearDown clears both. Boxes are echoed to stdout, which the tests capture. An Ignore answer
 * lasts for the rest of the process at its assertion site, so sites that get one are kept apart
 * from those that must keep reporting.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "platform/dialogs/dialogs.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxcommon.h"

using OrvTest::LogCapture;
using Platform::DialogButtons;
using Platform::MessageBoxRequest;

namespace
{
// Answers boxes from a script and records what it was shown, and when.
class ScriptedDialogs : public Platform::IDialogProvider
{
public:
    explicit ScriptedDialogs(int answer) : m_answer(answer) {}
    int ShowMessageBox(const MessageBoxRequest& request) override
    {
        shown.push_back(request);
        events.push_back("dialog");
        return m_answer;
    }
    std::vector<MessageBoxRequest> shown;
    // RecordDump appends to this list too, so one comparison shows the order of dump and dialog.
    std::vector<std::string> events;

private:
    int m_answer;
};

class DialogTest : public testing::Test
{
protected:
    // Each call installs a new object with empty records, so loops can count boxes per round. The
    // returned pointer lets the test read them.
    std::shared_ptr<ScriptedDialogs> Install(int answer)
    {
        auto dialogs = std::make_shared<ScriptedDialogs>(answer);
        Platform::SetDialogProvider(dialogs);
        return dialogs;
    }
    void TearDown() override
    {
        Platform::SetDialogProvider(nullptr);
        DumpLog = nullptr;
    }
};

// DumpLog takes no argument, so its target is passed through this global. It does not own the
// object; TearDown unhooks RecordDump once the test is over.
ScriptedDialogs* s_dumpTarget = nullptr;
void RecordDump()
{
    s_dumpTarget->events.push_back("dump");
}

// One assertion site, so that its ignore flag is shared by all calls.
void SiteA(bool ok)
{
    OVASSERT(ok, "site A %d", 1);
}
void SiteB(bool ok)
{
    OVASSERT(ok, "site B");
}
// Only the Continue/Debug test uses this site: an Ignore elsewhere would
// silence it for the rest of the process.
void SiteC(bool ok)
{
    OVASSERT(ok, "site C");
}
} // namespace

TEST_F(DialogTest, AssertionReportsThenCallsDumpLogThenShowsDialog)
{
    // Cancel is the third button, Continue: the test runs on and the site is not silenced.
    auto dialogs = Install(Platform::DIALOG_CANCEL);
    s_dumpTarget = dialogs.get();
    DumpLog = &RecordDump;
    LogCapture log;
    testing::internal::CaptureStdout();

    int x = 3;
    // The assertion must stay on the very next line, or the expected location is wrong.
    const int line = __LINE__ + 1;
    OVASSERT(x == 4, "x is %d, not %s", x, "four");
    std::string out = testing::internal::GetCapturedStdout();

    const std::string where = std::string(__FILE__) + "(" + std::to_string(line) + ")";
    const std::string fileLine = std::string("File:") + __FILE__ + "\nline:" + std::to_string(line) + "\n";
    // Two reports, the condition and then the formatted message, each logged as prefix, text,
    // newline and location.
    EXPECT_EQ(log.Pieces(), (std::vector<std::string>{"W: ", where + ": x == 4", "\n", fileLine, "W: ",
                                                      "x is 3, not four", "\n", fileLine}));
    EXPECT_EQ(dialogs->events, (std::vector<std::string>{"dump", "dialog"}));

    ASSERT_EQ(dialogs->shown.size(), 1u);
    const MessageBoxRequest& box = dialogs->shown[0];
    EXPECT_EQ(box.caption, "OVASSERT failed at: " + where);
    EXPECT_EQ(box.text, "x is 3, not four\nx == 4 - is false\n");
    EXPECT_EQ(box.labels, (std::vector<std::string>{"Debug", "Ignore", "Continue"}));
    EXPECT_EQ(box.buttons, DialogButtons::YesNoCancel);
    // The text ends in its own newline, so the echo closes with an empty line.
    EXPECT_EQ(out, box.caption + "\n" + box.text + "\n");
}

TEST_F(DialogTest, IgnoreSilencesOnlyItsOwnSite)
{
    auto dialogs = Install(Platform::DIALOG_NO); // Ignore
    for (int i = 0; i < 3; ++i)
        SiteA(false);
    // The first call shows the box and its Ignore silences the other two. SiteB has a flag of its
    // own and brings the count to 2.
    EXPECT_EQ(dialogs->shown.size(), 1u);
    SiteB(false);
    EXPECT_EQ(dialogs->shown.size(), 2u);
}

TEST_F(DialogTest, ContinueAndDebugWithoutDebuggerShowTheDialogEveryTime)
{
    // None of these answers sets the ignore flag, so each round shows two boxes for the two
    // failures and none for the true condition.
    for (int answer : {Platform::DIALOG_CANCEL, Platform::DIALOG_YES, Platform::DIALOG_FAILED})
    {
        auto dialogs = Install(answer);
        SiteC(false);
        SiteC(false);
        SiteC(true);
        EXPECT_EQ(dialogs->shown.size(), 2u) << "answer " << answer;
    }
}

TEST_F(DialogTest, AssertMessageMapsAnswers)
{
    // The result is the button's position: 0 Debug, 1 Ignore, 2 Continue. A box that could not be
    // shown counts as Debug.
    const std::vector<std::pair<int, int>> cases = {
        {Platform::DIALOG_YES, 0}, {Platform::DIALOG_NO, 1}, {Platform::DIALOG_CANCEL, 2}, {Platform::DIALOG_FAILED, 0}};
    for (const auto& c : cases)
    {
        Install(c.first);
        EXPECT_EQ(AssertMessage("f.cpp", 3, "a", "m"), c.second);
    }
}

TEST_F(DialogTest, HeadlessAssertionContinues)
{
    Platform::SetDialogProvider(nullptr);
    LogCapture log;
    testing::internal::CaptureStdout();
    // With no provider at all the result is Continue, unlike the 0 for a provider that answers
    // DIALOG_FAILED. The caption then goes to the log.
    EXPECT_EQ(AssertMessage("f.cpp", 3, "a", "m"), 2);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(log.Text().find("OVASSERT failed at: f.cpp(3)"), std::string::npos);
}

TEST_F(DialogTest, AskLabelsButtonsWithOptionsAndMapsAnswers)
{
    struct Case
    {
        std::vector<std::string> options;
        int answer;
        DialogButtons buttons;
        int expected;
    };
    // The result is the index of the chosen option. Two options use Yes and No, and a third is
    // reached through Cancel. A failed box gives -1, which no option has.
    const std::vector<Case> cases = {
        {{"Save", "Discard"}, Platform::DIALOG_YES, DialogButtons::YesNo, 0},
        {{"Save", "Discard"}, Platform::DIALOG_NO, DialogButtons::YesNo, 1},
        {{"Save", "Discard"}, Platform::DIALOG_FAILED, DialogButtons::YesNo, -1},
        {{"A", "B", "C"}, Platform::DIALOG_CANCEL, DialogButtons::YesNoCancel, 2},
        {{"A", "B", "C"}, Platform::DIALOG_NO, DialogButtons::YesNoCancel, 1},
    };
    for (const Case& c : cases)
    {
        auto dialogs = Install(c.answer);
        testing::internal::CaptureStdout();
        int result = Ask(c.options, "Keep %s?", "it");
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.expected);
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].caption, "Question");
        EXPECT_EQ(dialogs->shown[0].text, "Keep it?\n");
        EXPECT_EQ(dialogs->shown[0].labels, c.options);
        EXPECT_EQ(dialogs->shown[0].buttons, c.buttons);
        EXPECT_EQ(dialogs->shown[0].icon, Platform::DialogIcon::Question);
    }
}

TEST_F(DialogTest, AskWithWrongOptionCountReportsThenShowsOkBox)
{
    for (auto options : {std::vector<std::string>{"Only"}, std::vector<std::string>{"1", "2", "3", "4"}})
    {
        auto dialogs = Install(Platform::DIALOG_OK);
        testing::internal::CaptureStdout();
        int result = Ask(options, "q");
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, -1);
        // The first box is the assertion about the count, the second the question itself with only
        // OK. The OK answer does not silence the assertion, so the second round reports again.
        ASSERT_EQ(dialogs->shown.size(), 2u);
        EXPECT_NE(dialogs->shown[0].text.find("Should be 2 or 3"), std::string::npos);
        EXPECT_EQ(dialogs->shown[1].buttons, DialogButtons::Ok);
        EXPECT_EQ(dialogs->shown[1].caption, "Question");
    }
}

TEST_F(DialogTest, ErrorAndNotificationBoxes)
{
    auto dialogs = Install(Platform::DIALOG_OK);
    testing::internal::CaptureStdout();
    ErrorMessage("disk %s", "full");
    NotificationMessage("done %d", 5);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[0].caption, "Error");
    EXPECT_EQ(dialogs->shown[0].text, "disk full\n");
    EXPECT_EQ(dialogs->shown[1].caption, "Notification");
    EXPECT_EQ(dialogs->shown[1].text, "done 5\n");
    for (const auto& box : dialogs->shown)
    {
        EXPECT_EQ(box.buttons, DialogButtons::Ok);
        EXPECT_EQ(box.icon, Platform::DialogIcon::Warning);
    }
    EXPECT_EQ(out, "Error\ndisk full\n\nNotification\ndone 5\n\n");
}

TEST_F(DialogTest, LongMessagesAreCutAt2047Characters)
{
    auto dialogs = Install(Platform::DIALOG_OK);
    std::string longText(5000, 'y');
    testing::internal::CaptureStdout();
    ErrorMessage("%s", longText.c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    // The newline is added after the cut, so the box gets 2048 characters.
    EXPECT_EQ(dialogs->shown[0].text, std::string(2047, 'y') + "\n");
}

TEST(Ipow, Values)
{
    struct Case
    {
        int base, exp, expected;
    };
    // Overflow wraps modulo 2^32: 2^31 becomes the lowest int and 2^32 becomes 0. 3^21 is
    // 10460353203; less 2 * 4294967296 that leaves 1870418611, which still fits an int. 0^0 counts
    // as 1.
    const std::vector<Case> cases = {
        {2, 10, 1024}, {7, 0, 1},    {0, 0, 1},   {-3, 3, -27}, {1, 1000000, 1},
        {2, 31, static_cast<int>(0x80000000u)}, {2, 32, 0},
        {3, 21, 1870418611}, // 3^21 mod 2^32
    };
    for (const Case& c : cases)
        EXPECT_EQ(ipow(c.base, c.exp), c.expected) << c.base << "^" << c.exp;
}

TEST_F(DialogTest, IpowWithNegativeExponentReportsAndEnds)
{
    auto dialogs = Install(Platform::DIALOG_CANCEL);
    testing::internal::CaptureStdout();
    // The results are the true powers cut towards zero: 2^-1 is 0.5 and gives 0, while bases 1 and
    // -1 keep their magnitude.
    EXPECT_EQ(ipow(2, -1), 0);
    EXPECT_EQ(ipow(1, -5), 1);
    EXPECT_EQ(ipow(-1, -3), -1);
    // The lowest int, written so that the literal itself does not overflow. Its negation does not
    // fit an int, so ipow cannot rely on flipping the sign.
    EXPECT_EQ(ipow(5, -2147483647 - 1), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(dialogs->shown.empty());
    EXPECT_NE(dialogs->shown[0].text.find("Exponent of ipow must be > 0"), std::string::npos);
}
