// Radio buttons built from the shipped "CheckBoxTemplate.xml" (without GPU
// objects) and driven through real cursor events on the event bus: the grid,
// refreshing with the same count, the colours, clicks, a press released
// elsewhere, the selection calls and hiding the last items.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "guitestsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/qxguiloader.h"

namespace
{
// Tests a radio button end to end through one fixture: SetItems builds the items, Lay positions
// their check boxes, and Move and Button dispatch cursor events at those positions. Results are
// read back both from the button's own state and from a recorder listening on the same manager. A
// changed item count builds new check boxes, so a test lays out again before it clicks them. The
// recorder, the root and the dispatched events all use this one surface id.
constexpr uint64_t kRadioSurface = 8;

// 800 x 400 pixels over (-2, 1, 2, -1): 0.005 units per point.
GUILayoutContext Context()
{
    GUILayoutContext context = GuiTest::WideContext();
    context.widthPixels = 800;
    context.heightPixels = 400;
    return context;
}

// A radio button filling a root registered on the surface, with a recorder.
class RadioTest : public ::testing::Test
{
protected:
    // The recorder takes the manager here, so the manager must stay declared above it: members are
    // built in declaration order and destroyed in reverse, which also lets the root and the
    // recorder go while the manager still exists.
    RadioTest() : recorder(manager, kRadioSurface)
    {
        QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
        // The loader settings come before the radio button is constructed. They are made on the
        // shared loader instance, so they are not undone when the fixture ends.
        GUILoader::GetInstance()->SetCreateGPUObjects(false);
        GUILoader::GetInstance()->SetBaseDirectory("Menus/");
        GuiTest::Fill(root);
        radio = new GUIRadioButton("pick", "radio");
        GuiTest::Fill(*radio);
        root.AddChild(radio);
        root.RegisterEvents(&manager, kRadioSurface);
    }

    void Lay() { root.Layout(Context(), 0.0f, true); }

    // Reads the centre that layout computed, so it is meaningful only after Lay() has run on the
    // current items.
    glm::vec2 BoxCentre(int index) { return radio->GetItemCheckBox(index)->m_center; }

    void Move(const glm::vec2& at, int hand = 0)
    {
        manager.Dispatch(QX::GUICursorMove{at.x, at.y, hand}, kRadioSurface);
    }
    void Button(bool pressed, int hand = 0)
    {
        // The press event is given no position, only a state and a hand. What it hits therefore
        // depends on the last Move with the same hand.
        QX::GUICursorPress press;
        press.m_isPressed = pressed;
        press.m_hand = hand;
        manager.Dispatch(press, kRadioSurface);
    }
    void Click(int index)
    {
        Move(BoxCentre(index));
        Button(true);
        Button(false);
    }
    std::vector<bool> Checks()
    {
        // Reads the check boxes themselves rather than GetSelectedIndex(), so tests can compare
        // the visible marks with the stored index.
        std::vector<bool> checks;
        for (int i = 0; i < radio->GetCount(); ++i)
            checks.push_back(radio->GetItemCheckBox(i)->IsChecked());
        return checks;
    }
    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        for (int i = 0; i < radio->GetCount(); ++i)
            texts.push_back(radio->GetItemLabel(i)->m_text);
        return texts;
    }

    QX::EventManager manager;
    GuiTest::Recorder recorder;
    GUIElement root;
    GUIRadioButton* radio = nullptr;
};

// The relative left and top constraints the radio button gave an item.
glm::vec2 GridPlace(const GUIElement& item)
{
    // -1 stays in place for an axis without a relative constraint, and no expected grid position
    // is negative, so a missing constraint fails the comparison.
    glm::vec2 place(-1.0f);
    for (const GUIConstraint& c : item.GetConstraints())
    {
        if (c.kind == GUI_CONSTRAINT_LEFT && c.unit == GUI_UNIT_REL)
            place.x = c.value;
        if (c.kind == GUI_CONSTRAINT_TOP && c.unit == GUI_UNIT_REL)
            place.y = c.value;
    }
    return place;
}
} // namespace

TEST_F(RadioTest, ItemsRunDownEachColumnOfTheGrid)
{
    // The grid is given as (rows, columns), and items fill a column before starting the next. With
    // 3 rows and 1 column, item 2 lands at left 0 and top 2 * 100 / 3, about 66.7 percent.
    radio->SetItems(glm::ivec2(3, 1), 0, {"a", "b", "c"}, glm::vec4(-1.0f));
    ASSERT_EQ(radio->GetChildren().size(), 3u);
    const float third = 100.0f / 3.0f;
    const glm::vec2 want[] = {{0.0f, 0.0f}, {0.0f, third}, {0.0f, 2.0f * third}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(GridPlace(*radio->GetChildren()[i]).x, want[i].x, 1e-4f) << i;
        EXPECT_NEAR(GridPlace(*radio->GetChildren()[i]).y, want[i].y, 1e-4f) << i;
    }
    EXPECT_EQ(Texts(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(radio->GetItemLabel(1)->m_codePage);

    // Rows 2 and columns 3: item 3 in the second column, second row. A grid
    // without rows holds one row rather than divide by zero.
    radio->SetItems(glm::ivec2(2, 3), 0, {"0", "1", "2", "3", "4", "5"}, glm::vec4(-1.0f));
    // Item 3 with 2 rows: column 3 / 2 = 1 and row 3 % 2 = 1, so left is 1 * 100 / 3 and top is 1
    // * 100 / 2.
    EXPECT_NEAR(GridPlace(*radio->GetChildren()[3]).x, third, 1e-4f);
    EXPECT_NEAR(GridPlace(*radio->GetChildren()[3]).y, 50.0f, 1e-4f);
    radio->SetItems(glm::ivec2(0, 0), 0, {"x", "y"}, glm::vec4(-1.0f));
    // With one row, item 1 opens a second column. A column is 100 percent wide here, so the item
    // starts at left 100 and top 0.
    EXPECT_NEAR(GridPlace(*radio->GetChildren()[1]).x, 100.0f, 1e-4f);
    EXPECT_NEAR(GridPlace(*radio->GetChildren()[1]).y, 0.0f, 1e-4f);
}

TEST_F(RadioTest, SameCountKeepsItemsAndMovesOnlyTheCheckMark)
{
    radio->SetItems(glm::ivec2(3, 1), 0, {"a", "b", "c"}, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    const GUIElement* first = radio->GetChildren()[0].get();
    EXPECT_EQ(Checks(), (std::vector<bool>{true, false, false}));
    // The count is still 3, so the new texts and the new colour are ignored and only the selected
    // index takes effect.
    radio->SetItems(glm::ivec2(3, 1), 2, {"x", "y", "z"}, glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(radio->GetChildren()[0].get(), first);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(radio->GetSelectedIndex(), 2);
    EXPECT_EQ(radio->GetItemCheckBox(0)->GetRenderProxy().GetColor(), glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
}

TEST_F(RadioTest, ColoursComeFromTheCallOrAccentDark)
{
    const glm::vec4 accentDark = GUILoader::GetInstance()->GetColorVariable("AccentDark");
    // Stops the test if the variable yields a zero colour, since the comparisons below would then
    // prove little.
    ASSERT_NE(accentDark, glm::vec4(0.0f));
    radio->SetItems(glm::ivec2(2, 1), 0, {"a", "b"}, glm::vec4(-1.0f));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(radio->GetItemCheckBox(i)->GetRenderProxy().GetColor(), GuiTest::Linear(accentDark)) << i;
    // The count goes from 2 to 3 on purpose: with the same count the items would keep their
    // earlier colours.
    radio->SetItems(glm::ivec2(3, 1), 0, {"a", "b", "c"}, glm::vec4(-1.0f, -1.0f, -1.0f, 0.5f));
    // Not all four -1: the colour goes to the proxy as given.
    QX::RenderProxy given;
    given.SetColor(glm::vec4(-1.0f, -1.0f, -1.0f, 0.5f));
    const glm::vec4 shown = radio->GetItemCheckBox(2)->GetRenderProxy().GetColor();
    EXPECT_EQ(shown.a, 0.5f);
    // NaN never equals itself, so a component that is NaN is replaced by 0 on each side before
    // comparing.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::isnan(shown[i]) ? 0.0f : shown[i], std::isnan(given.GetColor()[i]) ? 0.0f : given.GetColor()[i]);

    // One colour per item; a short list leaves the rest AccentDark.
    radio->SetItemsWithColors(glm::ivec2(4, 1), 0, {"a", "b", "c", "d"},
                              {glm::vec4(1.0f, 0.0f, 0.0f, 1.0f), glm::vec4(0.0f, 0.0f, 1.0f, 1.0f)});
    EXPECT_EQ(radio->GetItemCheckBox(0)->GetRenderProxy().GetColor(), glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(radio->GetItemCheckBox(1)->GetRenderProxy().GetColor(), glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    // Only two colours were passed for four items, so index 3 has no entry and falls back. The
    // fallback is compared in linear form, while the pure red and blue above are the same before
    // and after conversion, being made of 0 and 1.
    EXPECT_EQ(radio->GetItemCheckBox(3)->GetRenderProxy().GetColor(), GuiTest::Linear(accentDark));
}

TEST_F(RadioTest, ClicksKeepExactlyOneItemChecked)
{
    radio->SetItems(glm::ivec2(3, 1), 0, {"a", "b", "c"}, glm::vec4(-1.0f));
    Lay();
    // Empties the recorder, so that the next Take() returns only what the click causes.
    recorder.Take();

    Click(2);
    EXPECT_EQ(radio->GetSelectedIndex(), 2);
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false, true}));
    // Press and release together give one action, carrying the item index as its text.
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"action pick '2' hand 0 checked final 0 0"}));

    // The selected item again: it stays selected and checked.
    Click(2);
    EXPECT_EQ(radio->GetSelectedIndex(), 2);
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false, true}));
    recorder.Take();

    // Pressed on one item, released elsewhere: nothing changes.
    Move(BoxCentre(0));
    Button(true);
    EXPECT_TRUE(radio->m_pressed);
    // This point lies 0.1 units, or 20 points, from the right and bottom edges, away from the
    // check box that was pressed. Selection needs the release over the item too, so index 2
    // survives.
    Move(glm::vec2(1.9f, -0.9f));
    Button(false);
    EXPECT_FALSE(radio->m_pressed);
    EXPECT_EQ(radio->GetSelectedIndex(), 2);
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(recorder.Take().empty());

    // The second hand clicks too.
    Move(BoxCentre(1), 1);
    Button(true, 1);
    Button(false, 1);
    EXPECT_EQ(radio->GetSelectedIndex(), 1);
    EXPECT_EQ(Checks(), (std::vector<bool>{false, true, false}));

    // Rebuilt items hear the cursor as well.
    radio->SetItems(glm::ivec2(4, 1), 0, {"a", "b", "c", "d"}, glm::vec4(-1.0f));
    Lay();
    Click(3);
    EXPECT_EQ(radio->GetSelectedIndex(), 3);
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false, false, true}));

    // Unregistered, rebuilt items stay deaf too.
    recorder.Take();
    root.UnregisterEvents();
    radio->SetItems(glm::ivec2(2, 1), 0, {"a", "b"}, glm::vec4(-1.0f));
    // Layout still runs, so the click aims at the real centre of item 1 and the silence comes from
    // the missing registration, not from a miss.
    Lay();
    Click(1);
    EXPECT_EQ(radio->GetSelectedIndex(), 0);
    EXPECT_TRUE(recorder.Take().empty());
}

TEST_F(RadioTest, RebuildingAfterItsManagerIsGoneTouchesNoManager)
{
    {
        QX::EventManager shortLived;
        // Moves the radio button to a second manager, and the items built next belong to that
        // registration. When the scope ends, the radio button must no longer count as registered.
        radio->RegisterEvents(&shortLived, kRadioSurface);
        radio->SetItems(glm::ivec2(2, 1), 0, {"a", "b"}, glm::vec4(-1.0f));
    }
    EXPECT_FALSE(radio->IsRegistered());
    // A different count forces the old items to be dropped and new ones built, the moment at which
    // a stale manager pointer would be used.
    radio->SetItems(glm::ivec2(3, 1), 1, {"a", "b", "c"}, glm::vec4(-1.0f));
    EXPECT_EQ(Checks(), (std::vector<bool>{false, true, false}));
}

TEST_F(RadioTest, SelectionCallsAndHidingTheLastItems)
{
    radio->SetItems(glm::ivec2(4, 1), 1, {"a", "b", "c", "d"}, glm::vec4(-1.0f));
    // Selecting the current item again leaves it checked; the call does not toggle.
    radio->SetSelectedIndex(1);
    EXPECT_EQ(Checks(), (std::vector<bool>{false, true, false, false}));
    radio->SetSelectedIndex(3);
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false, false, true}));
    // Valid indices are 0 to 3. Anything outside is ignored, so -1 does not clear the selection
    // either.
    for (int outside : {-1, 4, 100})
    {
        radio->SetSelectedIndex(outside);
        EXPECT_EQ(radio->GetSelectedIndex(), 3) << outside;
        EXPECT_EQ(Checks(), (std::vector<bool>{false, false, false, true})) << outside;
    }

    // Hiding 2 of 4 items leaves indices 0 and 1. The hidden items' check boxes are made inactive
    // as well as invisible.
    radio->HideLastItems(2);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(radio->GetChildren()[i]->m_visible, i < 2) << i;
        EXPECT_EQ(radio->GetItemCheckBox(i)->IsActive(), i < 2) << i;
    }
    // The argument is the total number hidden, not an addition to the earlier call, so 0 brings
    // every item back.
    radio->HideLastItems(0);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(radio->GetChildren()[i]->m_visible) << i;
        EXPECT_TRUE(radio->GetItemCheckBox(i)->IsActive()) << i;
    }

    // Placement is changed after the items exist, so the call has to rewrite the constraints of
    // labels already built.
    radio->SetLabelPlacement(GUI_CONSTRAINT_TOP);
    for (const GUIConstraint& c : radio->GetItemLabel(0)->GetConstraints())
    {
        if (c.kind == GUI_CONSTRAINT_LEFT)
        {
            // Unit and value are packed into one vector so that a single comparison checks both.
            EXPECT_EQ(glm::vec2(c.unit, c.value), glm::vec2(GUI_UNIT_PT, 0.0f));
        }
        if (c.kind == GUI_CONSTRAINT_TOP)
        {
            EXPECT_EQ(glm::vec2(c.unit, c.value), glm::vec2(GUI_UNIT_PT, -60.0f));
        }
    }
}
