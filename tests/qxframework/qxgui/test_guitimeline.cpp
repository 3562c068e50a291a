// Timelines without GPU objects: the tick tables, when ticks are rebuilt,
// zoom, the cursor time inside and outside a scroll window, seeking, the
// file's own children, a duration of zero and the loader's values.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "guiloadersupport.h"
#include "guitestsupport.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guitimeline.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxtextengine/textengine.h"

namespace
{
// Ticks flattens a timeline's tick children into strings, so a single comparison covers the
// second, the label and the place of every tick. Durations are in milliseconds, while tick names,
// labels and intervals are in seconds. The tests reach the same tick state by direct setters, by a
// zoom or from a loaded file, and check that children which are not ticks survive the rebuilds.
// The cursor test goes through the event bus instead: elements are registered and laid out first,
// then moves and presses are dispatched on the same surface constant.
constexpr uint64_t kTimelineSurface = 4;

// Each tick as "<seconds>:<label text>:<left constraint>".
std::vector<std::string> Ticks(const GUITimeline& timeline)
{
    std::vector<std::string> ticks;
    // Ticks are found by name alone, so other children, such as a marker or playhead, are skipped
    // and the timeline must be named before its ticks are built.
    const std::string prefix = timeline.GetName() + "_tickMark_";
    for (const std::unique_ptr<GUIElement>& child : timeline.GetChildren())
    {
        if (child->GetName().compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string seconds = child->GetName().substr(prefix.size());
        // The question mark stays unless the tick has exactly one child, a label named after the
        // tick, so a malformed tick fails the comparison visibly.
        std::string text = "?";
        if (child->GetChildren().size() == 1)
        {
            const auto* label = dynamic_cast<const GUILabel*>(child->GetChildren()[0].get());
            if (label && label->GetName() == child->GetName() + "_label")
                text = label->m_text;
        }
        // Only a left constraint in relative units counts; without one the tick shows as -1.000.
        float left = -1.0f;
        for (const GUIConstraint& c : child->GetConstraints())
            if (c.kind == GUI_CONSTRAINT_LEFT && c.unit == GUI_UNIT_REL)
                left = c.value;
        char place[32];
        // Three fixed decimals keep float rounding out of the string comparison: 20 s of 60 s is
        // 33.333 percent.
        std::snprintf(place, sizeof(place), "%.3f", left);
        ticks.push_back(seconds + ":" + text + ":" + place);
    }
    return ticks;
}

// One row of the table: duration in milliseconds, width in points, the expected interval in
// seconds and the expected strings from Ticks. The label text has a space on both sides, hence
// "20: 20 :33.333".
struct TickCase
{
    int duration;
    float width;
    int interval;
    std::vector<std::string> ticks;
};
} // namespace

TEST(GUITimeline, TicksFollowTheTable)
{
    GuiTest::UseGuiFiles("timeline", {});
    // Ticks lie symmetrically, with none at either end. In the 70 s row they are 23 s apart, with
    // 12 s left before the first and after the last (58 + 12 = 70), and 12 / 70 gives 17.143
    // percent. An interval is still reported where no tick is made, as for zero width or less than
    // a second.
    const std::vector<TickCase> cases = {
        {60000, 600.0f, 20, {"20: 20 :33.333", "40: 40 :66.667"}},
        {100000, 1000.0f, 20, {"20: 20 :20.000", "40: 40 :40.000", "60: 60 :60.000", "80: 80 :80.000"}},
        {70000, 700.0f, 23, {"12: 12 :17.143", "35: 35 :50.000", "58: 58 :82.857"}},
        // B <= D: none.
        {10000, 0.0f, 10, {}},
        {999, 600.0f, 1, {}},
    };
    for (const TickCase& c : cases)
    {
        // A new timeline for each row, so no ticks or interval carry over from the row before.
        GUITimeline timeline;
        timeline.SetNameAndActor("tl", nullptr);
        timeline.SetDuration(c.duration);
        timeline.SetWidth(c.width);
        EXPECT_EQ(timeline.GetTickInterval(), c.interval) << c.duration;
        EXPECT_EQ(Ticks(timeline), c.ticks) << c.duration;
    }
    GUITimeline timeline;
    timeline.SetNameAndActor("tl", nullptr);
    timeline.SetDuration(60000);
    timeline.SetWidth(600.0f);
    GUIElement* tick = timeline.FindElement("tl_tickMark_20");
    ASSERT_NE(tick, nullptr);
    const auto* label = dynamic_cast<const GUILabel*>(tick->GetChildren()[0].get());
    EXPECT_EQ(label->m_alignment, TextEngine::ALIGN_BOTTOM);
    EXPECT_TRUE(label->m_codePage);
    ASSERT_NE(tick->GetRenderProxy().GetMaterial(), nullptr);
    EXPECT_EQ(tick->GetRenderProxy().GetMaterial()->GetName(), "tl_tickMark_20_material");
}

TEST(GUITimeline, RebuildsOnADurationChangeOrANewInterval)
{
    GuiTest::UseGuiFiles("rebuild", {});
    GUITimeline timeline;
    timeline.SetNameAndActor("tl", nullptr);
    // The width must be the first constraint, since the zoom check below reads index 0.
    timeline.AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_PT, 600.0f);
    // The pointer is kept so that later checks can tell that rebuilds leave this very object in
    // place, not merely one of the same name.
    GUIElement* marker = timeline.AddChild(new GUIElement());
    marker->SetNameAndActor("Marker", nullptr);
    timeline.SetDuration(60000);
    timeline.SetWidth(600.0f);
    EXPECT_TRUE(timeline.GetTicksRebuilt());

    // The same duration and the same interval: nothing.
    timeline.SetTicksRebuilt(false);
    timeline.SetDuration(60000);
    // Ticks are placed in percent of the width, so ten more points at an unchanged interval leave
    // them correct.
    timeline.SetWidth(610.0f);
    EXPECT_FALSE(timeline.GetTicksRebuilt());
    // Another duration always rebuilds, even at the same interval.
    timeline.SetWidth(600.0f);
    timeline.SetDuration(61000);
    EXPECT_TRUE(timeline.GetTicksRebuilt());
    EXPECT_EQ(timeline.GetTickInterval(), 20);
    // At 61 s the first tick moves from 20 to 11 though the interval is still 20, which is why the
    // interval alone cannot decide on a rebuild.
    EXPECT_EQ(Ticks(timeline).front().substr(0, 3), "11:");

    // Zoom scales the width constraint and rebuilds when the interval moves.
    timeline.SetTicksRebuilt(false);
    timeline.SetZoom(2.0f);
    EXPECT_EQ(timeline.GetConstraints()[0].value, 1200.0f);
    EXPECT_EQ(timeline.GetConstraints()[0].unit, GUI_UNIT_PT);
    EXPECT_TRUE(timeline.GetTicksRebuilt());
    EXPECT_LT(timeline.GetTickInterval(), 20);

    // Negative values leave the ticks alone; the file's children stay.
    const std::vector<std::string> before = Ticks(timeline);
    timeline.SetWidth(-1.0f);
    timeline.SetDuration(-5);
    // Compared in full, so neither a cleared nor a shifted tick would pass.
    EXPECT_EQ(Ticks(timeline), before);
    EXPECT_EQ(timeline.FindElement("Marker"), marker);

    // No recording: no ticks, and no division by its length.
    timeline.SetWidth(600.0f);
    timeline.SetDuration(0);
    EXPECT_TRUE(Ticks(timeline).empty());
    EXPECT_EQ(timeline.FindElement("Marker"), marker);
    timeline.SetZoom(3.0f);
    EXPECT_TRUE(Ticks(timeline).empty());
}

TEST(GUITimeline, CursorTimeAndSeekingInsideAScrollWindow)
{
    GuiTest::UseGuiFiles("seek", {});
    // Declared before the root, so it is destroyed after the elements registered with it.
    QX::EventManager manager;
    GUIElement root;
    GuiTest::Fill(root);
    // A loose timeline: no clip rectangle was ever given to it.
    GUITimeline* loose = GuiTest::Place(root, new GUITimeline(), 0.0f, 0.0f, 4.0f, 0.5f);
    loose->SetDuration(10000);
    GUIScrollWindow* window = GuiTest::Place(root, new GUIScrollWindow(), 0.0f, 1.0f, 4.0f, 1.0f);
    window->SetHorizontal();
    window->SetInternalLength(400.0f);
    // 8 units long inside a window 4 units wide.
    GUITimeline* timeline = GuiTest::Place(*window, new GUITimeline(), 0.0f, 0.25f, 8.0f, 0.5f);
    timeline->SetDuration(20000);
    std::vector<int32_t> seeks;
    timeline->SetSeekCallback([&](int32_t time) { seeks.push_back(time); });
    root.RegisterEvents(&manager, kTimelineSurface);
    root.Layout(GuiTest::WideContext(), 0.0f, true);
    // Layout is not called again below, so the expected times are worked from the places set here.
    root.Layout(GuiTest::WideContext(), 0.0f, true);
    const auto move = [&](float x, float y) { manager.Dispatch(QX::GUICursorMove{x, y, 0}, kTimelineSurface); };
    const auto button = [&](bool pressed) {
        QX::GUICursorPress press;
        press.m_isPressed = pressed;
        manager.Dispatch(press, kTimelineSurface);
    };

    move(0.0f, 0.75f);
    // The cursor is over the loose timeline, yet without a clip rectangle it reads -1, and the
    // press then starts no drag.
    EXPECT_EQ(loose->GetCursorTime(0), -1);
    button(true);
    EXPECT_FALSE(loose->IsDragging());
    button(false);

    // The timeline spans x -2 to 6; the window shows -2 to 2.
    move(0.0f, -0.5f);
    // 20000 ms over 8 units is 2500 ms per unit; x 0 is 2 units from the left edge, so 5000.
    EXPECT_EQ(timeline->GetCursorTime(0), 5000);
    move(3.0f, -0.5f);
    // x 3 is on the timeline but beyond the window's right edge at 2.
    EXPECT_EQ(timeline->GetCursorTime(0), -1);
    move(-2.0f, -0.5f);
    // The left edge itself counts as outside.
    EXPECT_EQ(timeline->GetCursorTime(0), -1);
    move(0.0f, 0.0f);
    // y 0 is above the timeline, which spans -0.25 to -0.75.
    EXPECT_EQ(timeline->GetCursorTime(0), -1);

    // The left edge reads 0 ms, which starts no drag.
    window->SetScrollOffset(0.0f);
    move(-1.999f, -0.5f);
    // 0.001 units are 2.5 ms, read as 2; the next move, 0.00001 units in, reads 0.
    EXPECT_EQ(timeline->GetCursorTime(0), 2);
    move(-1.99999f, -0.5f);
    button(true);
    EXPECT_EQ(timeline->GetCursorTime(0), 0);
    EXPECT_FALSE(timeline->IsDragging());
    button(false);

    move(-1.0f, -0.5f);
    button(true);
    EXPECT_TRUE(timeline->IsDragging());
    move(1.0f, -0.5f);
    button(false);
    move(1.5f, -0.5f);
    // One seek for each position held, 1 and 3 units from the left edge; the move to x 1.5 after
    // the release, which would be 8750, adds none.
    EXPECT_EQ(seeks, (std::vector<int32_t>{2500, 7500}));
}

TEST(GUITimeline, TheLoaderGivesDurationAndWidth)
{
    GuiTest::UseGuiFiles(
        "timelinefile",
        {{"Timeline.xml", "<gui><body><element name=\"Tl\" class=\"Timeline\" seconds=\"60\">"
                          "<position left.rel=\"0\" width.pt=\"600\" width.abs=\"9\" />"
                          "<element name=\"Playhead\" class=\"Static\" /></element></body></gui>"}});
    std::unique_ptr<GUIElement> root = GuiTest::Load("Timeline.xml");
    ASSERT_NE(root, nullptr);
    auto* timeline = dynamic_cast<GUITimeline*>(root->FindElement("Tl"));
    ASSERT_NE(timeline, nullptr);
    EXPECT_EQ(timeline->GetDuration(), 60000);
    // The width comes from the value in points, although an absolute width follows it in the file.
    EXPECT_EQ(timeline->GetWidth(), 600.0f);
    EXPECT_EQ(Ticks(*timeline), (std::vector<std::string>{"20: 20 :33.333", "40: 40 :66.667"}));
    EXPECT_NE(timeline->FindElement("Playhead"), nullptr);
}
