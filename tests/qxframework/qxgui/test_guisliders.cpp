// The sliders on the real event bus, without GPU objects: synthetic cursor
// events in, the published GUIActions and GUIHovers and the handles' places
// out. Expected values are worked by hand from the widgets' formulas on a
// track from x -1 to 1 (cx 0, hw 1, W 2) and y -0.1 to 0.1 (hh 0.1), with
// handles 0.2 wide (hwH 0.1, so W - 2 hwH = 1.8).
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "guiloadersupport.h"
#include "guitestsupport.h"
#include "qxframework/qxgui/guidoubleslider.h"
#include "qxframework/qxgui/guimultislider.h"
#include "qxframework/qxgui/guislider.h"

namespace
{
constexpr uint64_t kSlidersSurface = 16;
using Lines = std::vector<std::string>;

// A handle as the templates make it: left in absolute units first, the
// track's full height, and its width from constAspect.
GUIElement* NewHandle()
{
    GUIElement* handle = new GUIElement();
    handle->SetNameAndActor("handle", nullptr);
    handle->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_ABS, 0.0f);
    handle->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_ABS, 0.0f);
    handle->AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_REL, 100.0f);
    handle->AddConstraint(GUI_CONSTRAINT_CONST_ASPECT, GUI_UNIT_ABS, 1.0f);
    return handle;
}

float LeftOf(const GUIElement& handle)
{
    return handle.GetConstraints().front().value;
}

float AspectOf(const GUIElement& handle)
{
    for (const GUIConstraint& c : handle.GetConstraints())
        if (c.kind == GUI_CONSTRAINT_CONST_ASPECT)
            return c.value;
    return -1.0f;
}

// A root of the wide context with one slider on the track above and
// `handles` handles in it, registered with the surface's mask.
template <typename Slider>
struct Bench
{
    explicit Bench(int handles = 1)
    {
        GuiTest::Fill(root);
        slider = GuiTest::Place(root, new Slider(), 1.0f, 0.9f, 2.0f, 0.2f);
        slider->SetAction("act");
        slider->SetArgument("arg");
        for (int i = 0; i < handles; ++i)
            slider->AddChild(NewHandle());
        Layout();
        root.RegisterEvents(&manager, kSlidersSurface);
    }
    ~Bench() { root.UnregisterEvents(); }
    void Layout() { root.Layout(GuiTest::WideContext(), 0.0f, true); }
    void Move(float x, float y = 0.0f, int hand = 0)
    {
        QX::GUICursorMove e;
        e.m_x = x;
        e.m_y = y;
        e.m_hand = hand;
        manager.Dispatch(e, kSlidersSurface);
    }
    void Press(bool pressed, int hand = 0)
    {
        QX::GUICursorPress e;
        e.m_isPressed = pressed;
        e.m_hand = hand;
        manager.Dispatch(e, kSlidersSurface);
    }
    void Scroll(float delta, int hand = 0, bool flag = true)
    {
        QX::GUICursorScroll e;
        e.m_delta = delta;
        e.m_flag = flag;
        e.m_hand = hand;
        manager.Dispatch(e, kSlidersSurface);
    }
    GUIElement& Handle(int i = 0) { return *slider->GetChildren()[static_cast<size_t>(i)]; }

    QX::EventManager manager;
    GUIElement root;
    Slider* slider = nullptr;
    GuiTest::Recorder recorder{manager, kSlidersSurface};
};
} // namespace

TEST(GUISlider, DragHoverAndRelease)
{
    Bench<GUISlider> b;
    b.slider->SetRange(0.0f, 10.0f);
    b.slider->SetValue(0.0f);
    // Hovering reports the value under the cursor on every move, then once
    // on leaving; a press moves nothing, the release moves to the cursor.
    b.Move(-0.5f);
    b.Move(0.0f);
    b.Press(true);
    EXPECT_TRUE(b.slider->IsDragging());
    b.Press(false);
    EXPECT_EQ(b.recorder.Take(), (Lines{"hover act hand 0 in 2.22222", "hover act hand 0 in 5",
                                        "action act 'arg' hand 0 ongoing 5 0", "action act 'arg' hand 0 final 5 0"}));
    EXPECT_FLOAT_EQ(LeftOf(b.Handle()), 0.9f);
    b.Move(0.0f, 0.5f);
    EXPECT_EQ(b.recorder.Take(), (Lines{"hover act hand 0 out 5"}));

    // Past the right end and off the surface (the largest float): the handle
    // stays at the end and the value at max, also for the other hand.
    for (const float x : {5.0f, FLT_MAX})
    {
        b.Move(0.0f, 0.0f, 1);
        b.Press(true, 1);
        b.Move(x, x, 1);
        EXPECT_FLOAT_EQ(b.slider->GetValue(), 10.0f) << x;
        EXPECT_FLOAT_EQ(LeftOf(b.Handle()), 1.8f) << x;
        b.Press(false, 1);
        const Lines lines = b.recorder.Take();
        ASSERT_EQ(lines.size(), 4u) << x;
        EXPECT_EQ(lines[3], "action act 'arg' hand 1 final 10 0") << x;
    }
}

TEST(GUISlider, ScrollStepsAndEndsADrag)
{
    Bench<GUISlider> b;
    b.slider->SetRange(0.0f, 10.0f);
    b.slider->SetValue(9.95f);
    b.Move(0.0f);
    b.recorder.Take();
    b.Scroll(1.0f);
    b.Scroll(-1.0f);
    b.Scroll(0.0f);
    EXPECT_EQ(b.recorder.Take(), (Lines{"action act 'arg' hand 0 final 10 0", "action act 'arg' hand 0 final 9.9 0",
                                        "action act 'arg' hand 0 final 9.8 0"}));
    b.slider->SetValue(0.05f);
    b.Scroll(-1.0f);
    EXPECT_FLOAT_EQ(b.slider->GetValue(), 0.0f);
    // A scroll from a hand that is not over it counts only without the flag.
    b.Scroll(1.0f, 1, true);
    EXPECT_FLOAT_EQ(b.slider->GetValue(), 0.0f);
    b.Scroll(1.0f, 1, false);
    EXPECT_FLOAT_EQ(b.slider->GetValue(), 0.1f);

    // A step of its own; the step operations clamp and send nothing.
    b.slider->SetIncrement(2.5f);
    b.slider->SetValue(9.0f);
    b.slider->StepUp();
    EXPECT_FLOAT_EQ(b.slider->GetValue(), 10.0f);
    b.slider->StepDown();
    EXPECT_FLOAT_EQ(b.slider->GetValue(), 7.5f);
    b.recorder.Take();

    b.Press(true);
    b.Scroll(1.0f);
    EXPECT_FALSE(b.slider->IsDragging());
    b.Move(-0.5f);
    EXPECT_FLOAT_EQ(b.slider->GetValue(), 10.0f);

    // Inactive: moves are ignored (the hover flag stays), the wheel still steps.
    b.slider->SetActive(false);
    b.recorder.Take();
    b.Move(5.0f, 5.0f);
    EXPECT_TRUE(b.recorder.Take().empty());
    b.Scroll(-1.0f);
    EXPECT_EQ(b.recorder.Take(), (Lines{"action act 'arg' hand 0 final 7.5 0"}));
}

TEST(GUISeekBar, PressJumpsAndValuesLeaveTheRange)
{
    Bench<GUISeekBar> b(0);
    EXPECT_FLOAT_EQ(b.slider->GetMax(), 1.0f);
    EXPECT_FLOAT_EQ(b.slider->GetIncrement(), 0.001f);
    b.Move(-0.5f);
    b.Press(true);
    b.Move(1.5f, 3.0f);
    b.Press(false);
    EXPECT_EQ(b.recorder.Take(),
              (Lines{"hover act hand 0 in 0.25", "action act 'arg' hand 0 ongoing 0.25 0",
                     "action act 'arg' hand 0 ongoing 1.25 0", "action act 'arg' hand 0 ongoing 1.25 0",
                     "action act 'arg' hand 0 final 1.25 0"}));
    b.Move(0.0f);
    b.Scroll(1.0f);
    EXPECT_FLOAT_EQ(b.slider->GetValue(), 1.0f);
}

TEST(GUIScrubbingSlider, PrecisionFallsWithTrackHeights)
{
    struct Case
    {
        float trackHeights; // beyond the track's edge
        float precision;
        float handleMove; // for a cursor move of 0.1
    };
    for (const Case c : {Case{0.0f, 1.0f, 0.1f}, Case{4.0f, 0.75f, 0.075f}, Case{20.0f, 0.1f, 0.01f}})
    {
        for (const float sign : {1.0f, -1.0f})
        {
            Bench<GUIScrubbingSlider> b;
            b.slider->SetRange(0.0f, 10.0f);
            b.slider->SetValue(5.0f);
            b.Move(0.0f);
            b.Press(true);
            // The edge is hh from the centre; each track height is 2 hh.
            const float y = sign * (0.1f + c.trackHeights * 0.2f);
            b.Move(0.0f, y);
            const float before = LeftOf(b.Handle());
            b.Move(0.1f, y);
            EXPECT_NEAR(LeftOf(b.Handle()) - before, c.handleMove, 1e-5f) << c.trackHeights;
            EXPECT_NEAR(AspectOf(b.Handle()), c.precision, 1e-6f) << c.trackHeights;
            EXPECT_NEAR(b.slider->GetValue(), (0.9f + c.handleMove) / 1.8f * 10.0f, 1e-4f);
            b.recorder.Take();
            b.Press(false);
            EXPECT_FLOAT_EQ(AspectOf(b.Handle()), 1.0f);
            // The release adds nothing to the last move.
            const Lines lines = b.recorder.Take();
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0].substr(0, 31), "action act 'arg' hand 0 ongoing");
            EXPECT_NEAR(b.slider->GetValue(), (0.9f + c.handleMove) / 1.8f * 10.0f, 1e-4f);
            // No hover events from this class.
            b.Move(0.5f);
            EXPECT_TRUE(b.recorder.Take().empty());
        }
    }
}

TEST(GUIDoubleSlider, SideScrollsClampToTheOtherHandle)
{
    Bench<GUIDoubleSlider> b(2);
    b.slider->SetRange(0.0f, 100.0f);
    b.slider->SetValueA(20.0f);
    b.slider->SetValueB(60.0f);
    b.Layout();
    EXPECT_FLOAT_EQ(LeftOf(b.Handle(0)), 0.36f);
    EXPECT_FLOAT_EQ(LeftOf(b.Handle(1)), 1.08f);
    struct Case
    {
        float x; // cursor
        float delta;
        float a, b;
    };
    // 30 % of the track raises A by 1 % of the range; the middle changes
    // nothing but still reports; the right side steps B.
    for (const Case c : {Case{-0.4f, 1.0f, 21.0f, 60.0f}, Case{0.0f, 1.0f, 21.0f, 60.0f},
                         Case{0.5f, -1.0f, 21.0f, 59.0f}, Case{-0.4f, -1.0f, 20.0f, 59.0f}})
    {
        b.Move(c.x);
        b.Scroll(c.delta);
        EXPECT_FLOAT_EQ(b.slider->GetValueA(), c.a) << c.x;
        EXPECT_FLOAT_EQ(b.slider->GetValueB(), c.b) << c.x;
        const Lines lines = b.recorder.Take();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().substr(0, 29), "action act 'arg' hand 0 final");
    }
    // A never passes B by the wheel, B never passes max or falls under A.
    b.slider->SetMinIncrement(50.0f);
    b.Move(-0.4f);
    b.Scroll(1.0f);
    EXPECT_FLOAT_EQ(b.slider->GetValueA(), 59.0f);
    b.slider->SetMaxDecrement(30.0f);
    b.slider->SetMaxIncrement(70.0f);
    b.Move(0.5f);
    b.Scroll(-1.0f);
    EXPECT_FLOAT_EQ(b.slider->GetValueB(), 59.0f);
    b.Scroll(1.0f);
    EXPECT_FLOAT_EQ(b.slider->GetValueB(), 100.0f);
    // Steps: without a decrement, 1 % of the range.
    b.slider->SetValueA(10.0f);
    b.slider->StepDownA();
    EXPECT_FLOAT_EQ(b.slider->GetValueA(), 9.0f);
    b.slider->StepUpA();
    EXPECT_FLOAT_EQ(b.slider->GetValueA(), 59.0f);
}

TEST(GUIDoubleSlider, DragsBothTogetherAndAPastB)
{
    Bench<GUIDoubleSlider> b(2);
    b.slider->SetRange(0.0f, 100.0f);
    b.slider->SetValueA(20.0f);
    b.slider->SetValueB(60.0f);
    b.Layout();
    // Between the handles: both follow the cursor by 0.2, then stop
    // together where B meets the right end.
    b.Move(-0.4f);
    b.Press(true);
    b.Move(-0.2f);
    EXPECT_FLOAT_EQ(LeftOf(b.Handle(0)), 0.56f);
    EXPECT_FLOAT_EQ(LeftOf(b.Handle(1)), 1.28f);
    EXPECT_NEAR(b.slider->GetValueA(), 31.1111f, 1e-3f);
    EXPECT_NEAR(b.slider->GetValueB(), 71.1111f, 1e-3f);
    b.Move(0.8f);
    EXPECT_FLOAT_EQ(LeftOf(b.Handle(1)), 1.8f);
    EXPECT_NEAR(LeftOf(b.Handle(0)), 1.08f, 1e-5f);
    EXPECT_NEAR(b.slider->GetValueB(), 100.0f, 1e-3f);
    b.Press(false);
    const Lines both = b.recorder.Take();
    ASSERT_FALSE(both.empty());
    EXPECT_EQ(both.back(), "action act 'arg' hand 0 final 60 100");

    // Handle A (offsets 0.36 to 0.56 again) dragged beyond B: allowed; a
    // scroll on the left half pulls it back down to B.
    b.slider->SetValueB(60.0f);
    b.slider->SetValueA(20.0f);
    b.Layout();
    b.Move(-0.54f);
    b.Press(true);
    b.Move(0.5f);
    b.Press(false);
    EXPECT_NEAR(b.slider->GetValueA(), 77.7778f, 1e-3f);
    b.Move(-0.8f);
    b.Scroll(1.0f);
    EXPECT_FLOAT_EQ(b.slider->GetValueA(), 60.0f);
}

TEST(GUIDoubleScrubbingSlider, ScrubsEachHandleAndRestoresItsWidth)
{
    Bench<GUIDoubleScrubbingSlider> b(2);
    b.slider->SetRange(0.0f, 100.0f);
    b.slider->SetValueA(20.0f);
    b.slider->SetValueB(60.0f);
    b.Layout();
    b.Move(-0.54f);
    b.Press(true);
    b.Move(-0.54f, 0.9f); // 4 track heights above: p 0.75
    b.Move(-0.44f, 0.9f);
    EXPECT_NEAR(LeftOf(b.Handle(0)), 0.36f + 0.075f, 1e-5f);
    EXPECT_FLOAT_EQ(AspectOf(b.Handle(0)), 0.75f);
    EXPECT_FLOAT_EQ(AspectOf(b.Handle(1)), 1.0f);
    b.Press(false);
    EXPECT_FLOAT_EQ(AspectOf(b.Handle(0)), 1.0f);
    EXPECT_NEAR(b.slider->GetValueA(), (0.36f + 0.075f) / 1.8f * 100.0f, 1e-3f);
}

TEST(GUIMultiSlider, AnyHandleIsDraggedAndMissingValuesAreZero)
{
    Bench<GUIMultiSlider> b(0);
    b.slider->SetRange(0.0f, 1.0f);
    for (const float v : {0.1f, 0.5f, 0.9f})
        b.slider->AddHandle(NewHandle(), v);
    b.Layout();
    // The third handle's centre is at offset 1.72 (x 0.72).
    b.Move(0.72f);
    EXPECT_TRUE(b.slider->IsNearest(2, 0));
    EXPECT_FALSE(b.slider->IsNearest(1, 0));
    b.Press(true);
    b.Move(0.5f);
    b.Press(false);
    EXPECT_NEAR(b.slider->GetValue(2), 1.4f / 1.8f, 1e-5f);
    EXPECT_FLOAT_EQ(LeftOf(b.Handle(2)), 1.4f);
    EXPECT_EQ(b.recorder.Take(), (Lines{"action act 'arg' hand 0 ongoing 0.1 0.5",
                                        "action act 'arg' hand 0 ongoing 0.1 0.5",
                                        "action act 'arg' hand 0 final 0.1 0.5"}));

    // Removing handle 1 of three shifts the third value down.
    b.slider->RemoveHandle(1);
    EXPECT_EQ(b.slider->GetHandleCount(), 2);
    EXPECT_NEAR(b.slider->GetValue(1), 1.4f / 1.8f, 1e-5f);

    // With one handle, the missing second value is sent as 0.
    Bench<GUIMultiSlider> one(0);
    one.slider->AddHandle(NewHandle(), 0.3f);
    one.Layout();
    one.Move(0.0f);
    one.Press(true);
    one.Press(false);
    EXPECT_EQ(one.recorder.Take(),
              (Lines{"action act 'arg' hand 0 ongoing 0.5 0", "action act 'arg' hand 0 final 0.5 0"}));
}

// With the handle option every event names the dragged handle and carries
// its value; a release that moved no handle says nothing.
TEST(GUIMultiSlider, TheHandleOptionNamesTheDraggedHandle)
{
    Bench<GUIMultiSlider> b(0);
    b.slider->SetRange(0.0f, 1.0f);
    b.slider->SetReportsHandle(true);
    for (const float v : {0.1f, 0.5f, 0.9f})
        b.slider->AddHandle(NewHandle(), v);
    b.Layout();
    b.Move(0.72f);
    b.Press(true);
    b.Move(0.5f);
    b.Press(false);
    EXPECT_EQ(b.recorder.Take(), (Lines{"action act '2' hand 0 ongoing 0.777778 0",
                                        "action act '2' hand 0 ongoing 0.777778 0",
                                        "action act '2' hand 0 final 0.777778 0"}));
    // The first handle, from the other hand.
    b.Move(-0.62f, 0.0f, 1);
    b.Press(true, 1);
    b.Move(-0.4f, 0.0f, 1);
    b.Press(false, 1);
    const Lines lines = b.recorder.Take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "action act '0' hand 1 final 0.277778 0");
    // A press beside the track takes no handle: the release is silent.
    b.Move(0.0f, 0.9f);
    b.Press(true);
    b.Press(false);
    EXPECT_TRUE(b.recorder.Take().empty());
    // A handle removed during a drag ends that drag's reports.
    b.Move(0.0f);
    b.Press(true);
    b.slider->RemoveHandle(1);
    b.Press(false);
    const Lines after = b.recorder.Take();
    for (const std::string& line : after)
        EXPECT_EQ(line.find("final"), std::string::npos) << line;
}

TEST(GUIMultiScrubbingSlider, ReleaseNamesTheHandle)
{
    Bench<GUIMultiScrubbingSlider> b(0);
    b.slider->SetRange(0.0f, 1.0f);
    b.slider->AddHandle(NewHandle(), 0.2f);
    b.slider->AddHandle(NewHandle(), 0.8f);
    b.Layout();
    // 0.45 of the track (offset 0.9): the first handle is the nearest.
    b.Move(-0.1f);
    b.Press(true);
    b.Press(false);
    EXPECT_EQ(b.recorder.Take(), (Lines{"action act '0' hand 0 ongoing 0.444444 0",
                                        "action act '0' hand 0 final 0.444444 0"}));
    EXPECT_FLOAT_EQ(AspectOf(b.Handle(0)), 1.0f);
    // A second hand takes the second handle; on the track the handle runs
    // one move's delta ahead of the cursor.
    b.Move(0.5f, 0.0f, 1);
    b.Press(true, 1);
    b.Move(0.6f, 0.0f, 1);
    EXPECT_NEAR(b.slider->GetValue(1), (1.6f + 0.1f - 0.1f) / 1.8f, 1e-5f);
    b.Press(false, 1);
    const Lines lines = b.recorder.Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(0, 28), "action act '1' hand 1 final ");
}

TEST(GUISliders, TheLoaderBuildsEachClassWithItsAttributes)
{
    GuiTest::UseGuiFiles(
        "sliderfile",
        {{"Sliders.xml",
          "<gui><body>"
          "<element name=\"S\" class=\"Slider\" min=\"2\" max=\"4\" increment=\"0.5\" action=\"a\" argument=\"b\">"
          "<element name=\"H\" class=\"Static\"><position left.abs=\"0\" constAspect=\"1\" /></element></element>"
          "<element name=\"SS\" class=\"ScrubbingSlider\" />"
          "<element name=\"SB\" class=\"SeekBar\" min=\"5\" action=\"seek\" />"
          "<element name=\"D\" class=\"DoubleSlider\" min=\"1\" max=\"9\" maxDecrement=\"3\" />"
          "<element name=\"DS\" class=\"DoubleScrubbingSlider\" />"
          "<element name=\"M\" class=\"MultiSlider\" max=\"7\" increment=\"2\" />"
          "<element name=\"MH\" class=\"MultiSlider\" reportHandle=\"true\" />"
          "<element name=\"MS\" class=\"MultiScrubbingSlider\" />"
          "</body></gui>"}});
    std::unique_ptr<GUIElement> root = GuiTest::Load("Sliders.xml");
    ASSERT_NE(root, nullptr);
    auto* s = dynamic_cast<GUISlider*>(root->FindElement("S"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dynamic_cast<GUIScrubbingSlider*>(s), nullptr);
    EXPECT_EQ(s->GetMin(), 2.0f);
    EXPECT_EQ(s->GetMax(), 4.0f);
    EXPECT_EQ(s->GetIncrement(), 0.5f);
    EXPECT_EQ(s->GetAction(), "a");
    EXPECT_EQ(s->GetArgument(), "b");
    EXPECT_EQ(s->GetChildren()[0]->GetConstraints()[0].kind, GUI_CONSTRAINT_LEFT);
    auto* ss = dynamic_cast<GUIScrubbingSlider*>(root->FindElement("SS"));
    ASSERT_NE(ss, nullptr);
    EXPECT_EQ(ss->GetMax(), 0.0f);
    EXPECT_EQ(ss->GetIncrement(), -1.0f);
    auto* sb = dynamic_cast<GUISeekBar*>(root->FindElement("SB"));
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(dynamic_cast<GUISlider*>(root->FindElement("SB")), nullptr);
    EXPECT_EQ(sb->GetMin(), 0.0f); // only the action and argument are read
    EXPECT_EQ(sb->GetAction(), "seek");
    ASSERT_NE(dynamic_cast<GUIDoubleSlider*>(root->FindElement("D")), nullptr);
    EXPECT_EQ(dynamic_cast<GUIDoubleScrubbingSlider*>(root->FindElement("D")), nullptr);
    ASSERT_NE(dynamic_cast<GUIDoubleScrubbingSlider*>(root->FindElement("DS")), nullptr);
    auto* m = dynamic_cast<GUIMultiSlider*>(root->FindElement("M"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(dynamic_cast<GUIMultiScrubbingSlider*>(m), nullptr);
    EXPECT_EQ(m->GetIncrement(), 2.0f);
    EXPECT_FALSE(m->GetReportsHandle());
    auto* mh = dynamic_cast<GUIMultiSlider*>(root->FindElement("MH"));
    ASSERT_NE(mh, nullptr);
    EXPECT_TRUE(mh->GetReportsHandle());
    ASSERT_NE(dynamic_cast<GUIMultiScrubbingSlider*>(root->FindElement("MS")), nullptr);
}
