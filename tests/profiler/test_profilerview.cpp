// What the profiler window shows, without a window: graph sampling on a
// clock the test drives, the rows of the thread panels and the log filter.
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "profiler/profiler.h"
#include "profiler/window/profilerview.h"

using ProfilerView::GraphHistory;

namespace
{
// Samples taken while the clock runs from start for seconds at frameRate.
int SamplesOver(GraphHistory& history, double start, double seconds, double frameRate)
{
    int samples = 0;
    const float values[ProfilerView::kGraphCount] = {1, 2, 3, 4, 5, 6};
    const int frames = static_cast<int>(seconds * frameRate);
    for (int frame = 0; frame <= frames; ++frame)
        samples += history.Sample(start + frame / frameRate, values) ? 1 : 0;
    return samples;
}

std::vector<size_t> RowLengths(size_t count)
{
    std::vector<size_t> rows(1, 0);
    for (size_t i = 0; i < count; ++i)
    {
        ++rows.back();
        if (ProfilerView::EndsRow(i, count) && i + 1 < count)
            rows.push_back(0);
    }
    return rows;
}

std::vector<std::string> Passing(const std::string& text, const std::vector<int>& breaks, const char* filterText)
{
    ImGuiTextFilter filter(filterText);
    std::vector<std::string> lines;
    for (const auto& range : ProfilerView::FilterLines(text, breaks, filter))
        lines.push_back(text.substr(static_cast<size_t>(range.first), static_cast<size_t>(range.second - range.first)));
    return lines;
}

std::vector<int> BreaksOf(const std::string& text)
{
    std::vector<int> breaks;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            breaks.push_back(static_cast<int>(i));
    return breaks;
}
} // namespace

TEST(GraphHistory, AtMostTenSamplesASecondWhateverTheFrameRate)
{
    // The first frame only starts the clock.
    for (double frameRate : {60.0, 1000.0, 144.0})
    {
        GraphHistory history;
        const int samples = SamplesOver(history, 5.0, 10.0, frameRate);
        EXPECT_GE(samples, 99) << frameRate;
        EXPECT_LE(samples, 101) << frameRate;
        EXPECT_EQ(history.GetWriteIndex(), samples);
    }
    GraphHistory slow;
    EXPECT_EQ(SamplesOver(slow, 5.0, 10.0, 3.0), 30) << "slow frames sample every frame";

    // Back after a long absence (the window was closed): one sample, then
    // the usual pace, not a burst to catch up.
    GraphHistory history;
    SamplesOver(history, 5.0, 10.0, 60.0);
    const int before = history.GetWriteIndex();
    EXPECT_LE(SamplesOver(history, 500.0, 1.0, 60.0), 11);
    EXPECT_LE(history.GetWriteIndex() - before, 11);
}

TEST(GraphHistory, RingsWrapAndHoldEachGraphsValue)
{
    GraphHistory history;
    float values[ProfilerView::kGraphCount] = {};
    double now = 1.0;
    history.Sample(now, values);
    for (int sample = 0; sample < 450; ++sample)
    {
        for (int graph = 0; graph < ProfilerView::kGraphCount; ++graph)
            values[graph] = static_cast<float>(sample * 10 + graph);
        now += 0.1001;
        ASSERT_TRUE(history.Sample(now, values)) << sample;
    }
    EXPECT_EQ(history.GetWriteIndex(), 50);
    // The oldest value sits at the write index, the newest just before it.
    EXPECT_EQ(history.GetValues(0)[50], 500.0f);
    EXPECT_EQ(history.GetValues(5)[49], 4495.0f);
    EXPECT_EQ(history.GetValues(3)[0], 4003.0f);
}

TEST(ThreadPanels, RowsHoldTheIntegerSquareRootOfTheCount)
{
    const struct
    {
        size_t count;
        std::vector<size_t> rows;
    } cases[] = {
        {1, {1}},          {2, {1, 1}},          {3, {1, 1, 1}},          {4, {2, 2}},
        {5, {2, 2, 1}},    {8, {2, 2, 2, 2}},    {9, {3, 3, 3}},          {10, {3, 3, 3, 1}},
        {15, {3, 3, 3, 3, 3}}, {16, {4, 4, 4, 4}}, {17, {4, 4, 4, 4, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RowLengths(c.count), c.rows) << c.count << " threads";
    EXPECT_EQ(ProfilerView::ThreadsPerRow(1000000), 1000u);
    EXPECT_EQ(ProfilerView::ThreadsPerRow(999999), 999u);
}

TEST(ThreadPanels, UnknownThreadsOfAGroupAreRecordedAsWaiting)
{
    Profiler* profiler = Profiler::GetInstance();
    profiler->RegisterThreadGroup("Panel", {701, 702});
    profiler->SetThreadState(702, Profiler::THREAD_THROTTLED);
    profiler->SetThreadState(799, Profiler::THREAD_WORKING);
    for (const auto& group : profiler->GetGroupThreadStates())
    {
        if (group.first == "Panel")
        {
            EXPECT_EQ(group.second, (std::vector<uint8_t>{Profiler::THREAD_WAITING, Profiler::THREAD_THROTTLED}));
        }
        for (uint8_t state : group.second)
            EXPECT_LE(state, Profiler::THREAD_THROTTLED);
    }
    EXPECT_EQ(profiler->GetThreadStates().at(799), Profiler::THREAD_WORKING) << "in no panel, still recorded";
}

TEST(LogFilter, LinesBetweenTheRecordedBreaksPass)
{
    const std::string text = "I: alpha one\nW: beta two\nE: gamma one\nunfinished one";
    const std::vector<int> breaks = BreaksOf(text);
    EXPECT_EQ(Passing(text, breaks, "one"),
              (std::vector<std::string>{"I: alpha one", "E: gamma one", "unfinished one"}));
    EXPECT_EQ(Passing(text, breaks, "-one"), (std::vector<std::string>{"W: beta two"}));
    EXPECT_EQ(Passing(text, breaks, "BETA,gamma"), (std::vector<std::string>{"W: beta two", "E: gamma one"}));
    EXPECT_TRUE(Passing(text, breaks, "zeta").empty());

    // Without a line break the whole text is one line.
    EXPECT_EQ(Passing("alpha\tbeta", {}, "beta"), (std::vector<std::string>{"alpha\tbeta"}));
    EXPECT_TRUE(Passing("alpha beta", {}, "gamma").empty());
    // A text ending in a break has no empty last line; empty lines between
    // breaks are lines too.
    EXPECT_EQ(Passing("a\n\nb\n", BreaksOf("a\n\nb\n"), "-a"), (std::vector<std::string>{"", "b"}));
    EXPECT_TRUE(Passing("", {}, "x").empty());
}
