// The widgets driven through the real event bus, as a surface drives them:
// each class's event sequences as one table, the masks, the consumed flag
// and the inactive state.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "guitestsupport.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guidraggable.h"
#include "qxframework/qxgui/guidraggablewindow.h"
#include "qxframework/qxgui/highlightgrowbutton.h"

using GuiTest::Recorder;

namespace
{
// The event mask of the surface under test. Dispatch, the recorder and the registered root use the
// same value, so events sent on it reach the widget and its lines reach the recorder.
constexpr uint64_t kWidgetsSurface = 2;

// One input of a sequence: a move of a hand to (x, y), or a press or a
// release of a hand.
struct Step
{
    enum Kind
    {
        // The kind has no default, so a Step is built with it first. A press or release leaves x
        // and y at 0, and Run doesn't read them for those kinds.
        MOVE,
        PRESS,
        RELEASE
    } kind;
    int hand;
    float x = 0.0f;
    float y = 0.0f;
};

Step Move(int hand, float x, float y)
{
    return Step{Step::MOVE, hand, x, y};
}
Step Press(int hand)
{
    return Step{Step::PRESS, hand};
}
Step Release(int hand)
{
    return Step{Step::RELEASE, hand};
}

// One table row: what is printed when the row fails, and published must equal the recorded lines
// exactly, in order and number. An empty list therefore asserts silence.
struct Sequence
{
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> published;
};

// A root over (-2, 1, 2, -1) holding one widget at (-1, 0.5) to (0, -0.5),
// registered with the surface's mask; a recorder on the same mask and one on
// another mask, which must hear nothing.
template <typename Widget>
class Surface
{
public:
    // The stranger listens on the bits of k_allEventsMask other than this surface's, so a line
    // published without the right mask shows up there.
    Surface() : recorder(manager, kWidgetsSurface), stranger(manager, ~kWidgetsSurface & QX::k_allEventsMask)
    {
        GuiTest::Fill(root);
        // The numbers are left, top, width and height from the root's top left corner: -2 + 1
        // gives the left edge -1, 1 - 0.5 gives the top edge 0.5, and a size of 1 by 1 ends at (0,
        // -0.5).
        widget = GuiTest::Place(root, new Widget(), 1.0f, 0.5f, 1.0f, 1.0f);
        // The layout comes before the first event because cursor moves are tested against the
        // rectangle it computes.
        root.Layout(GuiTest::WideContext(), 0.0f, true);
        root.RegisterEvents(&manager, kWidgetsSurface);
    }

    // Sends the steps in order and returns the lines recorded since the last call. Taking them
    // empties the recorder, while the widget keeps its hover and press state, so a test can call
    // this repeatedly and check each stage alone.
    std::vector<std::string> Run(const std::vector<Step>& steps)
    {
        for (const Step& step : steps)
        {
            if (step.kind == Step::MOVE)
                manager.Dispatch(QX::GUICursorMove{step.x, step.y, step.hand}, kWidgetsSurface);
            else
            {
                // A new event for each step, because a widget may set its consumed flag during
                // dispatch and that must not carry over to the next press.
                QX::GUICursorPress press;
                press.m_isPressed = step.kind == Step::PRESS;
                press.m_hand = step.hand;
                manager.Dispatch(press, kWidgetsSurface);
            }
        }
        // The stranger's lines aren't taken out, so one stray line fails this check in later runs
        // of the same surface too.
        EXPECT_TRUE(stranger.lines.empty());
        return recorder.Take();
    }

    // Declared before the recorders and the root, which hold on to it: members are built in this
    // order and destroyed in reverse, so the manager outlives its listeners.
    QX::EventManager manager;
    Recorder recorder;
    Recorder stranger;
    GUIElement root;
    Widget* widget = nullptr;
};

// Builds a new surface for each row, so a hover or press left open by one row can't affect the
// next. The setup runs after the action and argument are set and may replace them; an empty one is
// skipped.
template <typename Widget>
void RunTable(const std::vector<Sequence>& table, const std::function<void(Widget&)>& setup = nullptr)
{
    for (const Sequence& sequence : table)
    {
        Surface<Widget> surface;
        surface.widget->SetAction("act");
        surface.widget->SetArgument("arg");
        if (setup)
            setup(*surface.widget);
        EXPECT_EQ(surface.Run(sequence.steps), sequence.published) << sequence.what;
    }
}

// The inside point is the centre of the widget's rectangle. The outside x of 1 is past its right
// edge at 0 but still within the root, which ends at 2.
const float kInX = -0.5f, kInY = 0.0f, kOutX = 1.0f;
} // namespace

// The rows show that hover is kept per hand while pressed is a single state. Leaving doesn't clear
// pressed, so coming back and releasing still fires, and either hovering hand may complete the
// click. A release fires only with both pressed and that hand's hover.
TEST(GUIWidgets, ButtonSequences)
{
    const std::vector<Sequence> table = {
        {"enter once, leave once",
         {Move(0, kInX, kInY), Move(0, kInX + 0.1f, kInY), Move(0, kOutX, kInY), Move(0, kOutX, 0.5f)},
         {"hover arg hand 0 in 0", "hover arg hand 0 out 0"}},
        {"click", {Move(0, kInX, kInY), Press(0), Release(0)},
         {"hover arg hand 0 in 0", "press act arg hand 0", "action act 'arg' hand 0 ongoing 0 0"}},
        {"out and release fires nothing", {Move(0, kInX, kInY), Press(0), Move(0, kOutX, kInY), Release(0)},
         {"hover arg hand 0 in 0", "press act arg hand 0", "hover arg hand 0 out 0"}},
        {"out and back in, then release fires",
         {Move(0, kInX, kInY), Press(0), Move(0, kOutX, kInY), Move(0, kInX, kInY), Release(0)},
         {"hover arg hand 0 in 0", "press act arg hand 0", "hover arg hand 0 out 0", "hover arg hand 0 in 0",
          "action act 'arg' hand 0 ongoing 0 0"}},
        {"hands keep their own hover",
         {Move(0, kInX, kInY), Move(1, kInX, kInY), Move(0, kOutX, kInY), Move(1, kInX, 0.1f)},
         {"hover arg hand 0 in 0", "hover arg hand 1 in 0", "hover arg hand 0 out 0"}},
        {"pressed by one hand, released by the other",
         {Move(0, kInX, kInY), Move(1, kInX, kInY), Press(0), Release(1)},
         {"hover arg hand 0 in 0", "hover arg hand 1 in 0", "press act arg hand 0",
          "action act 'arg' hand 1 ongoing 0 0"}},
        {"a press of a hand that is not over it clears pressed",
         {Move(0, kInX, kInY), Press(0), Press(1), Release(0)},
         {"hover arg hand 0 in 0", "press act arg hand 0"}},
        {"a release alone does nothing", {Move(0, kInX, kInY), Release(0)}, {"hover arg hand 0 in 0"}},
    };
    RunTable<GUIButton>(table);

    // Inactive: no hover, no press, no action; made inactive while hovered,
    // it reports the leave at the next move.
    Surface<GUIButton> surface;
    surface.widget->SetAction("act");
    surface.widget->SetArgument("arg");
    EXPECT_EQ(surface.Run({Move(0, kInX, kInY)}), std::vector<std::string>{"hover arg hand 0 in 0"});
    surface.root.SetActive(false);
    EXPECT_FALSE(surface.widget->IsActive());
    // The first move is inside the button, yet it reports the leave because the button is
    // inactive. That clears the hover, so the last move has nothing more to report.
    EXPECT_EQ(surface.Run({Move(0, kInX, kInY), Press(0), Release(0), Move(0, kInX, kInY)}),
              std::vector<std::string>{"hover arg hand 0 out 0"});
    // Active again before unregistering, so that the silence below comes from the missing
    // registration and not from the inactive state.
    surface.root.SetActive(true);
    surface.root.UnregisterEvents();
    EXPECT_TRUE(surface.Run({Move(0, kInX, kInY), Press(0), Release(0)}).empty());
}

TEST(GUIWidgets, TheActorSeesEitherHandAndThePress)
{
    Surface<GUIButton> surface;
    surface.widget->SetNameAndActor("grow", new HighlightGrowButton());
    surface.Run({Move(1, kInX, kInY)});
    // The actor changes the size during layout, so a layout must follow the move before the size
    // is read. The half size 0.5 becomes 0.515.
    surface.root.Layout(GuiTest::WideContext(), 0.0f, true);
    EXPECT_FLOAT_EQ(surface.widget->m_halfSize.x, 0.5f * 1.03f);
    EXPECT_FLOAT_EQ(surface.widget->m_halfSize.y, 0.5f * 1.03f);
    surface.Run({Press(1)});
    EXPECT_TRUE(surface.widget->m_pressed);
    // No release has been sent, yet the size returns to 0.5: the growth follows the hover, not the
    // press.
    surface.Run({Move(1, kOutX, kInY)});
    surface.root.Layout(GuiTest::WideContext(), 0.0f, true);
    EXPECT_FLOAT_EQ(surface.widget->m_halfSize.x, 0.5f);
}

// The word "checked" in a line gives the state after the toggle, so the second click's line lacks
// it. Unlike a button's, these actions are final, and neither hover nor press is published.
TEST(GUIWidgets, CheckBoxSequences)
{
    const std::vector<Sequence> table = {
        {"moves publish nothing", {Move(0, kInX, kInY), Move(0, kOutX, kInY)}, {}},
        {"each click toggles",
         {Move(0, kInX, kInY), Press(0), Release(0), Press(0), Release(0)},
         {"action act 'arg' hand 0 checked final 0 0", "action act 'arg' hand 0 final 0 0"}},
        {"out and release does not toggle", {Move(0, kInX, kInY), Press(0), Move(0, kOutX, kInY), Release(0)}, {}},
        {"other hand completes the click", {Move(0, kInX, kInY), Move(1, kInX, kInY), Press(0), Release(1)},
         {"action act 'arg' hand 1 checked final 0 0"}},
    };
    RunTable<GUICheckBox>(table);

    // Silent setter; disabled boxes ignore input.
    Surface<GUICheckBox> surface;
    surface.widget->SetAction("act");
    surface.widget->SetChecked(true);
    EXPECT_TRUE(surface.widget->IsChecked());
    // Running no steps just collects what SetChecked might have published.
    EXPECT_TRUE(surface.Run({}).empty());
    surface.widget->SetEnabled(false);
    EXPECT_FALSE(surface.widget->IsActive());
    EXPECT_TRUE(surface.Run({Move(0, kInX, kInY), Press(0), Release(0)}).empty());
    EXPECT_TRUE(surface.widget->IsChecked());
    surface.widget->SetEnabled(true);
    // The box was still checked, so this click unchecks it and the line has no "checked". The
    // argument is empty because this surface sets only the action.
    EXPECT_EQ(surface.Run({Move(0, kInX, kInY), Press(0), Release(0)}),
              std::vector<std::string>{"action act '' hand 0 final 0 0"});
    EXPECT_FALSE(surface.widget->IsChecked());
}

TEST(GUIWidgets, DraggableFollowsTheCursorAndTakesThePress)
{
    Surface<GUIDraggable> surface;
    GUIDraggable* handle = surface.widget;
    handle->SetAction("wire");
    // Drops the 1 by 1 size given by the surface; the new 0.1 by 0.1 box has half sizes of 0.05.
    handle->ClearConstraints();
    handle->AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_ABS, 0.1f);
    handle->AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_ABS, 0.1f);
    handle->SetOffset(glm::vec2(0.5f, 0.2f));
    surface.root.Layout(GuiTest::WideContext(), 0.0f, true);
    EXPECT_EQ(handle->m_center, glm::vec2(0.5f, 0.2f));
    EXPECT_FLOAT_EQ(handle->m_halfSize.x, 0.05f);
    EXPECT_FLOAT_EQ(handle->m_halfSize.y, 0.05f);

    // Around the position, not the constraints' place.
    EXPECT_TRUE(surface.Run({Move(0, 0.52f, 0.21f), Press(0)}).empty());
    EXPECT_TRUE(handle->IsDragging());
    // The offset becomes the cursor's x itself, though the grab was 0.02 right of the centre. With
    // a layout after each move the cursor stays in the box: the first move is 0.04 from the centre
    // at 0.5, later ones 0.02, against a half size of 0.05.
    for (float x = 0.54f; x < 0.7f; x += 0.02f)
    {
        surface.Run({Move(0, x, 0.21f)});
        EXPECT_FLOAT_EQ(handle->GetOffset().x, x);
        surface.root.Layout(GuiTest::WideContext(), 0.0f, true);
        EXPECT_FLOAT_EQ(handle->m_center.x, x);
    }
    EXPECT_EQ(surface.Run({Release(0)}), std::vector<std::string>{"action wire '' hand 0 ongoing 0 0"});
    EXPECT_FALSE(handle->IsDragging());
    const glm::vec2 rest = handle->GetOffset();
    // After the release a move over the handle still updates the last cursor but leaves the offset
    // alone.
    surface.Run({Move(0, rest.x + 0.02f, rest.y)});
    EXPECT_EQ(handle->GetOffset(), rest);
    EXPECT_EQ(handle->GetLastCursor(), glm::vec2(rest.x + 0.02f, rest.y));

    // Inactive: no hover, no drag.
    surface.root.SetActive(false);
    surface.Run({Move(0, rest.x, rest.y), Press(0)});
    EXPECT_FALSE(handle->m_hovered[0]);
    EXPECT_FALSE(handle->IsDragging());
}

TEST(GUIWidgets, StackedDraggablesStartOnlyTheFirst)
{
    QX::EventManager manager;
    Recorder recorder(manager, kWidgetsSurface);
    GUIElement root;
    GuiTest::Fill(root);
    // Left and top of 0 would put both boxes in the root's corner at (-2, 1), but a draggable is
    // centred on its offset, so the cursor near the origin hovers both.
    GUIDraggable* first = GuiTest::Place(root, new GUIDraggable(), 0.0f, 0.0f, 0.2f, 0.2f);
    GUIDraggable* second = GuiTest::Place(root, new GUIDraggable(), 0.0f, 0.0f, 0.2f, 0.2f);
    root.Layout(GuiTest::WideContext(), 0.0f, true);
    root.RegisterEvents(&manager, kWidgetsSurface);
    manager.Dispatch(QX::GUICursorMove{0.01f, 0.01f, 0}, kWidgetsSurface);
    EXPECT_TRUE(first->m_hovered[0]);
    EXPECT_TRUE(second->m_hovered[0]);
    QX::GUICursorPress press;
    press.m_isPressed = true;
    manager.Dispatch(press, kWidgetsSurface);
    // Both saw the move, but the first handle consumes the press, which keeps the second from
    // starting a drag under the same cursor.
    EXPECT_TRUE(press.m_isConsumed);
    EXPECT_TRUE(first->IsDragging());
    EXPECT_FALSE(second->IsDragging());
    first->StopDragging();
    EXPECT_FALSE(first->IsDragging());
}

TEST(GUIWidgets, DraggableWindowSequences)
{
    const std::vector<Sequence> table = {
        {"three moves, then the release",
         {Move(0, -0.5f, 0.0f), Press(0), Move(0, -0.4f, 0.1f), Move(0, -0.3f, 0.2f), Move(0, -0.2f, 0.3f),
          Release(0)},
         {"action act 'arg' hand 0 ongoing -0.4 0.1", "action act 'arg' hand 0 ongoing -0.3 0.2",
          "action act 'arg' hand 0 ongoing -0.2 0.3", "action act 'arg' hand 0 final -0.2 0.3"}},
        {"leaving closes once; the release outside is silent",
         {Move(0, -0.5f, 0.0f), Press(0), Move(0, -0.4f, 0.1f), Move(0, 0.5f, 0.1f), Move(0, 0.6f, 0.1f),
          Release(0)},
         {"action act 'arg' hand 0 ongoing -0.4 0.1", "action act 'arg' hand 0 final -0.4 0.1"}},
        {"two hands drag at once",
         {Move(0, -0.5f, 0.0f), Move(1, -0.6f, 0.0f), Press(0), Press(1), Move(1, -0.7f, 0.1f),
          Move(0, -0.4f, 0.1f)},
         {"action act 'arg' hand 1 ongoing -0.7 0.1", "action act 'arg' hand 0 ongoing -0.4 0.1"}},
        {"no drag without a press", {Move(0, -0.5f, 0.0f), Move(0, -0.4f, 0.0f), Release(0)}, {}},
    };
    RunTable<GUIDraggableWindow>(table);

    Surface<GUIDraggableWindow> surface;
    surface.root.SetActive(false);
    EXPECT_TRUE(surface.Run({Move(0, -0.5f, 0.0f), Press(0), Move(0, -0.4f, 0.0f), Release(0)}).empty());
    EXPECT_FALSE(surface.widget->m_hovered[0]);
    EXPECT_FALSE(surface.widget->IsDragging(0));
}
