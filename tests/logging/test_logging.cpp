/*
 * Checks the path a message takes from Print or PrintFunc through the global LoggingFunc pointer
 * to a sink: the capture helper in the first tests, the in-memory profiler log in the later ones.
 * The profiler log tests swap the pointer by hand and put the former one back, so a test that
 * leaves early also leaves its sink installed. ProfilerLog is one instance shared by the whole
 * process, which is why these tests clear it before they write.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "logging/logging.h"
#include "logging/profilerlog.h"

using OrvTest::LogCapture;

struct LevelCase
{
    int level;
    std::vector<std::string> pieces;
};

TEST(Print, PrefixAndLineBreakByLevel)
{
    // Prefix, text and line break must arrive as three separate pieces. Levels 7 and -1 have no
    // prefix but still get the break; level 4 behaves differently and has its own test.
    const std::vector<LevelCase> cases = {
        {0, {"I: ", "value 42", "\n"}},
        {1, {"W: ", "value 42", "\n"}},
        {2, {"E: ", "value 42", "\n"}},
        {3, {"GL: ", "value 42", "\n"}},
        {7, {"value 42", "\n"}},
        {-1, {"value 42", "\n"}},
    };
    for (const LevelCase& c : cases)
    {
        LogCapture log;
        Print(c.level, "value %d", 42);
        EXPECT_EQ(log.Pieces(), c.pieces) << "level " << c.level;
        EXPECT_TRUE(log.PythonPieces().empty()) << "level " << c.level;
    }
}

TEST(Print, ConsoleLevelGoesToStdoutAndBothCallbacksWithoutLineBreak)
{
    LogCapture log;
    testing::internal::CaptureStdout();
    Print(4, "abc %s %d", "def", 7);
    std::string out = testing::internal::GetCapturedStdout();

    // Only the LoggingFunc side sees the "P: " prefix; stdout and the Python callback get the bare
    // text.
    EXPECT_EQ(out, "abc def 7");
    EXPECT_EQ(log.Pieces(), (std::vector<std::string>{"P: ", "abc def 7"}));
    EXPECT_EQ(log.PythonPieces(), (std::vector<std::string>{"abc def 7"}));
}

TEST(Print, NoCallbackDropsTextButConsoleStillWritesStdout)
{
    LoggingFuncType saved = LoggingFunc;
    // With a null sink both Print and PrintFunc must return quietly, while level 4 still reaches
    // stdout because that output does not go through the pointer.
    LoggingFunc = nullptr;
    testing::internal::CaptureStdout();
    Print(2, "dropped %d", 1);
    PrintFunc("dropped too");
    Print(4, "console");
    std::string out = testing::internal::GetCapturedStdout();
    LoggingFunc = saved;
    EXPECT_EQ(out, "console");
}

// PrintFunc's list form hands on a list the caller already started.
static void ForwardList(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintFunc(format, args);
    va_end(args);
}

TEST(PrintFunc, BothFormsFormatTheirArguments)
{
    LogCapture log;
    PrintFunc("File:%s\nline:%d\n", "a.cpp", 12);
    ForwardList("%s-%d", "x", 3);
    EXPECT_EQ(log.Pieces(), (std::vector<std::string>{"File:a.cpp\nline:12\n", "x-3"}));
}

TEST(ProfilerLog, DefaultSinkKeepsEveryLineFromManyThreads)
{
    LoggingFuncType saved = LoggingFunc;
    LoggingFunc = &ProfilerLogPrint;
    ProfilerClearLog();

    constexpr int kThreads = 8;
    constexpr int kLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // t is captured by value, since the loop changes it while the threads are already running.
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                PrintFunc("thread %d line %d\n", t, i);
        });
    }
    // All threads must be done before the sink is put back, or late lines would go to the former
    // one.
    for (auto& th : threads)
        th.join();
    LoggingFunc = saved;

    const std::string text = ProfilerLog::GetInstance().GetText();
    const std::vector<int> offsets = ProfilerLog::GetInstance().GetLineOffsets();
    // One offset per line break: 8 threads times 2000 lines gives 16000. The order between threads
    // is open, so the checks below look only at the breaks and at each thread's last line, number
    // 1999.
    ASSERT_EQ(offsets.size(), size_t(kThreads * kLines));
    for (int offset : offsets)
        ASSERT_EQ(text[static_cast<size_t>(offset)], '\n');
    for (int t = 0; t < kThreads; ++t)
        EXPECT_NE(text.find("thread " + std::to_string(t) + " line " + std::to_string(kLines - 1) + "\n"),
                  std::string::npos);
    // Taking the request also clears it, so the second call in a row returns false.
    EXPECT_TRUE(ProfilerLog::GetInstance().TakeScrollToBottom());
    EXPECT_FALSE(ProfilerLog::GetInstance().TakeScrollToBottom());

    ProfilerClearLog();
    EXPECT_EQ(ProfilerLog::GetInstance().GetText(), "");
    EXPECT_TRUE(ProfilerLog::GetInstance().GetLineOffsets().empty());
}

TEST(ProfilerLog, LongMessagesAreKeptWhole)
{
    ProfilerClearLog();
    std::string big(10000, 'x');
    LoggingFuncType saved = LoggingFunc;
    LoggingFunc = &ProfilerLogPrint;
    Print(0, "%s", big.c_str());
    LoggingFunc = saved;
    EXPECT_EQ(ProfilerLog::GetInstance().GetText(), "I: " + big + "\n");
}

// An engine that logs for days keeps the newest lines, whole, within the
// limit; the line breaks it records still point at the breaks.
TEST(ProfilerLog, KeepsTheNewestLinesWithinItsLimit)
{
    ProfilerLog& log = ProfilerLog::GetInstance();
    LoggingFuncType saved = LoggingFunc;
    LoggingFunc = &ProfilerLogPrint;
    ProfilerClearLog();
    const int lines = 300000; // about 20 MiB of lines of 71 bytes
    // 5 characters of "line ", 7 digits, a space, 57 dots and the break make 71 bytes, the line
    // length the arithmetic below relies on.
    const std::string dots(57, '.');
    for (int i = 0; i < lines; ++i)
        PrintFunc("line %07d %s\n", i, dots.c_str());
    const std::string text = log.GetText();
    const std::vector<int> offsets = log.GetLineOffsets();
    EXPECT_LE(text.size(), ProfilerLog::kMaxBytes);
    // Trimming to a whole line may drop part of one more line, at most 71 bytes, so 100 bytes of
    // slack are enough.
    EXPECT_GE(text.size(), ProfilerLog::kKeptBytes - 100);
    ASSERT_EQ(text.compare(0, 5, "line "), 0) << "starts with a whole line";
    EXPECT_EQ(text.substr(text.size() - 71, 13), "line 0299999 ");
    const int first = std::stoi(text.substr(5, 7));
    EXPECT_EQ(offsets.size(), static_cast<size_t>(lines - first));
    for (int offset : offsets)
        ASSERT_EQ(text[static_cast<size_t>(offset)], '\n');
    // Every line from the first kept one on is there, in order.
    for (int i = first; i < lines; i += 9973)
    {
        char expected[32];
        std::snprintf(expected, sizeof(expected), "line %07d ", i);
        EXPECT_EQ(text.compare(static_cast<size_t>((i - first) * 71), 13, expected), 0) << i;
    }

    // One line longer than the limit keeps its end.
    ProfilerClearLog();
    std::string huge(ProfilerLog::kMaxBytes + 1000, 'x');
    // The closing Z tells the end of the message from its beginning, which is otherwise the same
    // letter throughout.
    huge.back() = 'Z';
    PrintFunc("%s", huge.c_str());
    EXPECT_EQ(log.GetText(), huge.substr(huge.size() - ProfilerLog::kKeptBytes));
    EXPECT_TRUE(log.GetLineOffsets().empty());
    PrintFunc("\nafter\n");
    EXPECT_EQ(log.GetText().substr(log.GetText().size() - 7), "\nafter\n");
    LoggingFunc = saved;
    ProfilerClearLog();
}

TEST(ProfilerLog, CopiesOnlyWhenChanged)
{
    ProfilerLog& log = ProfilerLog::GetInstance();
    LoggingFuncType saved = LoggingFunc;
    LoggingFunc = &ProfilerLogPrint;
    ProfilerClearLog();
    // Starting from generation 0, the first call must report a change even though the log is
    // empty, and must replace the stale text.
    uint64_t generation = 0;
    std::string text = "stale";
    std::vector<int> offsets;
    EXPECT_TRUE(log.CopyIfChanged(generation, text, offsets));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(log.CopyIfChanged(generation, text, offsets));
    PrintFunc("a\nb");
    EXPECT_TRUE(log.CopyIfChanged(generation, text, offsets));
    EXPECT_EQ(text, "a\nb");
    EXPECT_EQ(offsets, std::vector<int>{1});
    EXPECT_FALSE(log.CopyIfChanged(generation, text, offsets));
    ProfilerClearLog();
    // Clearing counts as a change too, so a reader drops the text it holds.
    EXPECT_TRUE(log.CopyIfChanged(generation, text, offsets));
    EXPECT_EQ(text, "");
    LoggingFunc = saved;
}
