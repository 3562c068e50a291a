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

    EXPECT_EQ(out, "abc def 7");
    EXPECT_EQ(log.Pieces(), (std::vector<std::string>{"P: ", "abc def 7"}));
    EXPECT_EQ(log.PythonPieces(), (std::vector<std::string>{"abc def 7"}));
}

TEST(Print, NoCallbackDropsTextButConsoleStillWritesStdout)
{
    LoggingFuncType saved = LoggingFunc;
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
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                PrintFunc("thread %d line %d\n", t, i);
        });
    }
    for (auto& th : threads)
        th.join();
    LoggingFunc = saved;

    const std::string text = ProfilerLog::GetInstance().GetText();
    const std::vector<int> offsets = ProfilerLog::GetInstance().GetLineOffsets();
    ASSERT_EQ(offsets.size(), size_t(kThreads * kLines));
    for (int offset : offsets)
        ASSERT_EQ(text[static_cast<size_t>(offset)], '\n');
    for (int t = 0; t < kThreads; ++t)
        EXPECT_NE(text.find("thread " + std::to_string(t) + " line " + std::to_string(kLines - 1) + "\n"),
                  std::string::npos);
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
