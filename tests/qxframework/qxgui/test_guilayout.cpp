// Layout without OpenGL (elements without mesh or material): the constraint
// passes with the worked numbers, units, the root area, culling, the tree
// operations and deep copies.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/epsilon.hpp>

#include "guitestsupport.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guidefaultactor.h"
#include "qxframework/qxgui/highlightgrowbutton.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxscene/quad2d.h"

using GuiTest::Rect;
using GuiTest::WideContext;

namespace
{
// One row of a constraint list, in the order AddConstraint takes its arguments. The value counts
// layout units for GUI_UNIT_ABS, percent of the parent's size for GUI_UNIT_REL and points for
// GUI_UNIT_PT.
struct C
{
    int32_t kind;
    int32_t unit;
    float value;
};

// One child under a filled root: the constraints are added in the order listed, which matters
// where a kind appears twice, and the result is compared with rect. The y axis points up, so top
// is the larger of the two vertical values.
struct LayoutCase
{
    const char* what;
    std::vector<C> constraints;
    glm::vec4 rect; // left, top, right, bottom
};

constexpr int32_t L = GUI_CONSTRAINT_LEFT, R = GUI_CONSTRAINT_RIGHT, W = GUI_CONSTRAINT_WIDTH,
                  T = GUI_CONSTRAINT_TOP, B = GUI_CONSTRAINT_BOTTOM, H = GUI_CONSTRAINT_HEIGHT,
                  A = GUI_CONSTRAINT_CONST_ASPECT, CL = GUI_CONSTRAINT_CLEFT, CR = GUI_CONSTRAINT_CRIGHT,
                  CB = GUI_CONSTRAINT_CBOTTOM, CT = GUI_CONSTRAINT_CTOP;
constexpr int32_t ABS = GUI_UNIT_ABS, REL = GUI_UNIT_REL, PT = GUI_UNIT_PT;

// Compares by component with an absolute tolerance of 1e-5, since sums such as -2 + 0.3 are not
// exact in float. A mismatch does not stop the test, so one run reports the other cases too.
void ExpectRect(const glm::vec4& actual, const glm::vec4& expected, const std::string& what)
{
    EXPECT_TRUE(glm::all(glm::epsilonEqual(actual, expected, 1e-5f)))
        << what << ": got (" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w
        << "), expected (" << expected.x << ", " << expected.y << ", " << expected.z << ", " << expected.w << ")";
}

// Counts its draws and those it lets through to its children.
class Probe : public GUIElement
{
public:
    // The count goes up before the base class decides about visibility and culling. A hidden or
    // culled probe therefore still shows one draw, and what it let through is read from the
    // counters of its children.
    void Draw(const glm::mat4& viewProjection, bool drawChildren) override
    {
        ++draws;
        GUIElement::Draw(viewProjection, drawChildren);
    }
    int draws = 0;
};

// The caller owns the returned element until it hands it to AddChild, which keeps it in a
// unique_ptr. The null actor makes SetNameAndActor install the default one.
GUIElement* Named(const std::string& name)
{
    GUIElement* element = new GUIElement();
    element->SetNameAndActor(name, nullptr);
    return element;
}
} // namespace

// Children of the root (-2, 1, 2, -1) at 0.02 units per pixel.
TEST(GUILayout, ConstraintsResolveByTheirPasses)
{
    // The parent is 4 wide and 2 high. Left at 25 percent is -2 + 1 = -1, and a width of 50
    // percent puts the right edge at 1. Right and bottom values are insets: right 0.5 gives 2 -
    // 0.5 = 1.5. An edge nothing determines stays at 0. The aspect is width over height: height
    // 0.5 with aspect 2 gives width 1, and width 1 gives height 0.5. The centre kinds place the
    // middle: cright 0.5 puts it at 1.5, and half of width 0.4 on each side gives 1.3 to 1.7.
    const std::vector<LayoutCase> cases = {
        {"rel left and width, no vertical rule", {{L, REL, 25}, {W, REL, 50}}, {-1, 0, 1, 0}},
        {"a later left overrides", {{L, ABS, 0.1f}, {L, ABS, 0.3f}}, {-1.7f, 0, 0, 0}},
        {"the first width wins", {{L, ABS, 0}, {W, ABS, 1}, {W, ABS, 2}}, {-2, 0, -1, 0}},
        {"left and right ignore width", {{L, ABS, 0.5f}, {R, ABS, 0.5f}, {W, ABS, 1}}, {-1.5f, 0, 1.5f, 0}},
        {"width from the right edge", {{R, ABS, 0.2f}, {W, ABS, 1}}, {0.8f, 0, 1.8f, 0}},
        {"width alone hangs from the parent's left", {{W, ABS, 1}}, {-2, 0, -1, 0}},
        {"height alone hangs from the parent's top", {{H, ABS, 0.5f}}, {0, 1, 0, 0.5f}},
        {"constAspect with no horizontal edge starts at 0", {{T, ABS, 0.1f}, {H, ABS, 0.5f}, {A, ABS, 2}},
         {0, 0.9f, 1.0f, 0.4f}},
        {"constAspect sets the free top", {{B, ABS, 0}, {L, ABS, 0}, {W, ABS, 1}, {A, ABS, 2}},
         {-2, -0.5f, -1, -1}},
        {"constAspect sets the free right", {{T, ABS, 0}, {B, ABS, 1}, {L, ABS, 1}, {A, ABS, 0.5f}},
         {-1, 1, -0.5f, 0}},
        {"constAspect sets the free left", {{T, ABS, 0}, {B, ABS, 1}, {R, ABS, 1}, {A, ABS, 0.5f}},
         {0.5f, 1, 1, 0}},
        {"cleft centres on the parent", {{CL, REL, 50}, {W, ABS, 1}, {H, ABS, 1}}, {-0.5f, 1, 0.5f, 0}},
        {"cright and ctop", {{W, ABS, 0.4f}, {H, ABS, 0.4f}, {CR, ABS, 0.5f}, {CT, ABS, 0.5f}},
         {1.3f, 0.7f, 1.7f, 0.3f}},
        {"cbottom", {{H, REL, 20}, {W, ABS, 1}, {CB, REL, 50}}, {-2, 0.2f, -1, -0.2f}},
        {"10 pt is 0.2 units", {{L, PT, 10}, {W, PT, 10}, {T, PT, 5}, {H, PT, 20}}, {-1.8f, 0.9f, -1.6f, 0.5f}},
        {"kind 0 has no effect", {{GUI_CONSTRAINT_NONE, ABS, 3}, {L, ABS, 1}}, {-1, 0, 0, 0}},
        {"no constraints: empty at the origin", {}, {0, 0, 0, 0}},
    };
    for (const LayoutCase& c : cases)
    {
        GUIElement root;
        GuiTest::Fill(root);
        GUIElement* child = root.AddChild(Named("child"));
        for (const C& constraint : c.constraints)
            child->AddConstraint(constraint.kind, constraint.unit, constraint.value);
        root.Layout(WideContext(), 0.0f, true);
        ExpectRect(Rect(root), glm::vec4(-2, 1, 2, -1), c.what);
        ExpectRect(Rect(*child), c.rect, c.what);
        ExpectRect(child->m_parentRect, glm::vec4(-2, 1, 2, -1), c.what);
    }
}

TEST(GUILayout, UnitsPixelsAndOffsetsFollowTheContext)
{
    GUIElement root;
    GuiTest::Fill(root);
    GUIElement* child = root.AddChild(Named("child"));
    child->AddConstraint(L, ABS, 0.5f);
    child->AddConstraint(T, ABS, 0.25f);
    child->AddConstraint(W, ABS, 1.0f);
    child->AddConstraint(H, ABS, 0.5f);
    // Half a point per pixel: 10 pt are 20 pixels, 0.4 units.
    GUIElement* points = root.AddChild(Named("points"));
    points->AddConstraint(W, PT, 10.0f);
    // Two layouts with steps of 0.25 and 0.5: the element adds the steps up, which the time of
    // 0.75 below checks, while its rectangle is worked out afresh from the constraints.
    root.Layout(WideContext(0.5f), 0.25f, true);
    root.Layout(WideContext(0.5f), 0.5f, true);

    EXPECT_EQ(child->GetUnitsPerPixel(), glm::vec2(0.02f, 0.02f));
    EXPECT_EQ(child->GetPointsPerPixel(), glm::vec2(0.5f, 0.5f));
    EXPECT_NEAR(points->m_halfSize.x * 2.0f, 0.4f, 1e-6f);
    ExpectRect(Rect(*child), glm::vec4(-1.5f, 0.75f, -0.5f, 0.25f), "child");
    // These are half sizes in pixels: the child is 1.0 by 0.5 units, so 0.5 / 0.02 = 25 and 0.25 /
    // 0.02 = 12.5.
    EXPECT_NEAR(child->GetDimensionsInPixels().x, 25.0f, 1e-4f);
    EXPECT_NEAR(child->GetDimensionsInPixels().y, 12.5f, 1e-4f);
    // From the root's left edge to the left, from its top down to the bottom.
    EXPECT_NEAR(child->GetCornerOffset().x, 0.5f, 1e-6f);
    EXPECT_NEAR(child->GetCornerOffset().y, 0.75f, 1e-6f);
    EXPECT_FLOAT_EQ(child->GetTime(), 0.75f);
    // Brings the matrix up to date before it is read. glm indexes by column: the first two columns
    // scale by the half sizes 0.5 and 0.25, and the third moves to the centre (-1, 0.5), so the
    // square from -1 to 1 lands exactly on the rectangle.
    child->UpdateLocalTransform();
    const glm::mat3 transform = child->GetLocalTransform();
    EXPECT_EQ(transform[0], glm::vec3(0.5f, 0.0f, 0.0f));
    EXPECT_EQ(transform[1], glm::vec3(0.0f, 0.25f, 0.0f));
    EXPECT_EQ(transform[2], glm::vec3(-1.0f, 0.5f, 1.0f));

    // A grandchild refers to its parent's rectangle and keeps the root's clip
    // rectangle, not narrowed to its parent.
    GUIElement* grandchild = child->AddChild(Named("grandchild"));
    // The child spans -1.5 to -0.5 and 0.75 to 0.25. Left is half of its width in, at -1, and the
    // full width carries the right edge to 0, beyond the parent. The centre is 0.25 above the
    // parent's bottom, at 0.5, and the height of 0.25 gives 0.625 to 0.375.
    grandchild->AddConstraint(L, REL, 50.0f);
    grandchild->AddConstraint(W, REL, 100.0f);
    grandchild->AddConstraint(CB, REL, 50.0f);
    grandchild->AddConstraint(H, REL, 50.0f);
    root.Layout(WideContext(), 0.0f, true);
    ExpectRect(Rect(*grandchild), glm::vec4(-1.0f, 0.625f, 0.0f, 0.375f), "grandchild");
    ExpectRect(grandchild->m_clipRect, glm::vec4(-2, 1, 2, -1), "grandchild clip");

    // Without recursion the children stay where they were.
    child->SetConstraint(L, ABS, 1.0f);
    child->SetConstraint(GUI_CONSTRAINT_CTOP, ABS, 0.0f); // none of that kind: nothing
    ASSERT_EQ(child->GetConstraints().size(), 4u);
    root.Layout(WideContext(), 0.0f, false);
    ExpectRect(Rect(*child), glm::vec4(-1.5f, 0.75f, -0.5f, 0.25f), "not laid out");
    root.Layout(WideContext(), 0.0f, true);
    ExpectRect(Rect(*child), glm::vec4(-1.0f, 0.75f, 0.0f, 0.25f), "after SetConstraint");
}

TEST(GUILayout, AttributeNamesGiveKindAndUnit)
{
    struct Case
    {
        const char* name;
        int32_t kind;
        int32_t unit;
    };
    // A name is a case-sensitive prefix with its dot, followed by the unit. An unknown unit such
    // as px falls back to GUI_UNIT_ABS, and an aspect has no unit, so its suffix is ignored. The
    // last rows fit a unit read from what follows a recognised prefix: rel has none and is itself
    // a unit, while Left.rel as a whole is not one and ends as GUI_UNIT_ABS.
    const Case cases[] = {
        {"left.pt", L, PT},        {"cleft.rel", CL, REL},         {"right.abs", R, ABS},
        {"cright.pt", CR, PT},     {"top.rel", T, REL},            {"ctop.abs", CT, ABS},
        {"bottom.pt", B, PT},      {"cbottom.rel", CB, REL},       {"height.rel", H, REL},
        {"width.abs", W, ABS},     {"constAspect.rel", A, ABS},    {"constAspect.pt", A, ABS},
        {"left.px", L, ABS},       {"size.abs", GUI_CONSTRAINT_NONE, ABS},
        {"rel", GUI_CONSTRAINT_NONE, REL}, {"Left.rel", GUI_CONSTRAINT_NONE, ABS},
    };
    for (const Case& c : cases)
    {
        const GUIConstraint constraint = GUIConstraint::FromAttribute(c.name, 1.5f);
        EXPECT_EQ(constraint.kind, c.kind) << c.name;
        EXPECT_EQ(constraint.unit, c.unit) << c.name;
        EXPECT_EQ(constraint.value, 1.5f) << c.name;
    }
}

TEST(GUILayout, CullingAndVisibility)
{
    GUIElement root;
    GuiTest::Fill(root);
    // Touches the root's right edge from outside: still drawn.
    Probe* touching = GuiTest::Place(root, new Probe(), 4.0f, 0.0f, 0.5f, 0.5f);
    // Wholly outside, with a child that lies inside the root.
    Probe* outside = GuiTest::Place(root, new Probe(), 4.1f, 0.0f, 0.5f, 0.5f);
    // Its parent's left edge is at -2 + 4.1 = 2.1, so an offset of -4 brings it back to -1.9. With
    // no vertical edge given, it hangs from the parent's top.
    Probe* insideChild = new Probe();
    insideChild->AddConstraint(L, ABS, -4.0f);
    insideChild->AddConstraint(W, ABS, 0.5f);
    insideChild->AddConstraint(H, ABS, 0.5f);
    outside->AddChild(insideChild);
    // Hidden, with a visible child.
    Probe* hidden = GuiTest::Place(root, new Probe(), 0.0f, 0.0f, 1.0f, 1.0f);
    Probe* hiddenChild = GuiTest::Place(*hidden, new Probe(), 0.0f, 0.0f, 0.5f, 0.5f);
    hidden->m_visible = false;

    root.Layout(WideContext(), 0.5f, true);
    ExpectRect(Rect(*insideChild), glm::vec4(-1.9f, 1.0f, -1.4f, 0.5f), "inside child");
    root.Draw(glm::mat4(1.0f), true);
    EXPECT_EQ(touching->draws, 1);
    EXPECT_EQ(outside->draws, 1);
    // The call above reached the outside probe, but the cull inside the base class cut off its
    // subtree. So this child is not drawn, although its own rectangle is in view.
    EXPECT_EQ(insideChild->draws, 0);
    EXPECT_EQ(hidden->draws, 1);
    EXPECT_EQ(hiddenChild->draws, 0);
    // Hidden or culled, they are still laid out.
    EXPECT_FLOAT_EQ(hiddenChild->GetTime(), 0.5f);
    EXPECT_FLOAT_EQ(insideChild->GetTime(), 0.5f);

    // Without drawChildren only the element itself.
    touching->draws = 0;
    hidden->m_visible = true;
    root.Draw(glm::mat4(1.0f), false);
    EXPECT_EQ(touching->draws, 0);
    hidden->Draw(glm::mat4(1.0f), true);
    EXPECT_EQ(hiddenChild->draws, 1);

    // The hit test is strict on the element's edges and on the clip rectangle.
    Probe* edge = GuiTest::Place(root, new Probe(), 0.0f, 0.0f, 1.0f, 1.0f);
    // The new probe has no rectangle until this layout; it then spans -2 to -1 and 1 to 0.
    root.Layout(WideContext(), 0.0f, true);
    EXPECT_TRUE(edge->HitTest(-1.5f, 0.5f));
    EXPECT_FALSE(edge->HitTest(-2.0f, 0.5f));
    EXPECT_FALSE(edge->HitTest(-1.0f, 0.5f));
    EXPECT_FALSE(edge->HitTest(-1.5f, 1.0f));
    // Set after the layout, which hands down the root's clip rectangle. The corners are left top
    // and right bottom. The element still spans -2 to -1, so -1.6 fails on the clip alone, -1.5
    // lies on the clip's edge and -1.4 is inside both.
    edge->SetClipRect(glm::vec2(-1.5f, 1.0f), glm::vec2(2.0f, -1.0f));
    EXPECT_FALSE(edge->HitTest(-1.6f, 0.5f));
    EXPECT_FALSE(edge->HitTest(-1.5f, 0.5f));
    EXPECT_TRUE(edge->HitTest(-1.4f, 0.5f));
}

TEST(GUILayout, FindDetachAndWalkTheTree)
{
    GUIElement root;
    root.SetNameAndActor("dup", nullptr);
    GUIElement* a = root.AddChild(Named("a"));
    GUIElement* a1 = a->AddChild(Named("dup"));
    GUIElement* b = root.AddChild(Named("b"));
    GUIElement* b1 = b->AddChild(Named("x"));
    GUIElement* c = root.AddChild(Named("x"));

    EXPECT_EQ(root.FindElement("dup"), &root);
    EXPECT_EQ(a->FindElement("dup"), a1);
    // Pre-order: b's child comes before the later sibling of the same name.
    EXPECT_EQ(root.FindElement("x"), b1);
    EXPECT_EQ(root.FindElement("X"), nullptr);
    EXPECT_FALSE(a->IsRoot());
    EXPECT_TRUE(root.IsRoot());

    // Never the element itself; the first match in the same order.
    std::unique_ptr<GUIElement> detached(root.DetachElementByName("dup"));
    EXPECT_EQ(detached.get(), a1);
    EXPECT_FALSE(detached->IsRoot());
    EXPECT_TRUE(a->GetChildren().empty());
    std::unique_ptr<GUIElement> byName(root.DetachElementByName("x"));
    EXPECT_EQ(byName.get(), b1);
    EXPECT_EQ(root.DetachElementByName("nothing"), nullptr);
    std::unique_ptr<GUIElement> byPointer(root.DetachElement(a));
    EXPECT_EQ(byPointer.get(), a);
    // a is still alive here because byPointer owns it, so passing the pointer again is valid and
    // simply finds no such child.
    EXPECT_EQ(root.DetachElement(a), nullptr);
    ASSERT_EQ(root.GetChildren().size(), 2u);
    EXPECT_EQ(root.GetChildren()[0].get(), b);
    EXPECT_EQ(root.GetChildren()[1].get(), c);
    EXPECT_EQ(root.ApplyToChild(1, [](GUIElement* e) { return e->GetName(); }), "x");

    // The walk goes over the list as it was: an added child is not visited,
    // a detached one still is.
    std::vector<std::string> visited;
    // Takes over c during the walk. The walk still hands c to the callback afterwards, so the
    // element must outlive the loop; deleting it inside the callback would leave a dangling
    // pointer.
    std::unique_ptr<GUIElement> taken;
    root.ForEachChild([&](GUIElement* e) {
        visited.push_back(e->GetName());
        if (e == b)
        {
            root.AddChild(Named("late"));
            taken.reset(root.DetachElement(c));
        }
    });
    EXPECT_EQ(visited, (std::vector<std::string>{"b", "x"}));
    EXPECT_EQ(root.GetChildren().size(), 2u);

    root.DeleteChildren();
    EXPECT_TRUE(root.GetChildren().empty());
}

TEST(GUILayout, IsolateChildShowsOnePanelOnAClearedBackground)
{
    GUIElement menu;
    GUIElement* body = menu.AddChild(Named("body"));
    GUIElement* left = menu.AddChild(Named("left"));
    GUIElement* right = menu.AddChild(Named("right"));
    // Hidden beforehand, so the checks can tell a panel that is left untouched from one that is
    // switched on.
    body->m_visible = false;
    // The red and blue values 1 and 0 are the same before and after the conversion, so green is
    // the one that shows it: 0.5 to the power 2.2 is about 0.218. Alpha is 0.5 too and must come
    // back unchanged.
    const glm::vec4 colour(1.0f, 0.5f, 0.0f, 0.5f);

    menu.IsolateChild("body", true, colour);
    EXPECT_FALSE(body->m_visible); // untouched
    EXPECT_FALSE(left->m_visible);
    EXPECT_FALSE(right->m_visible);
    EXPECT_EQ(menu.GetRenderProxy().GetColor(), glm::vec4(0.0f));

    menu.IsolateChild("body", false, colour);
    EXPECT_FALSE(body->m_visible);
    EXPECT_TRUE(left->m_visible);
    EXPECT_TRUE(right->m_visible);
    // Given as sRGB, kept linear.
    EXPECT_TRUE(glm::all(glm::epsilonEqual(menu.GetRenderProxy().GetColor(),
                                           glm::vec4(1.0f, std::pow(0.5f, 2.2f), 0.0f, 0.5f), 1e-6f)));
}

TEST(GUILayout, CloneIsDeepAndSharesMeshAndMaterial)
{
    // Declared first so that it is destroyed last: the buttons keep a pointer to it after
    // RegisterEvents.
    QX::EventManager manager;
    std::unique_ptr<GUIButton> source(new GUIButton());
    source->SetNameAndActor("ok", new HighlightGrowButton());
    source->SetAction("confirm");
    source->SetArgument("yes");
    source->AddConstraint(W, ABS, 1.0f);
    source->AddConstraint(H, ABS, 1.0f);
    QX::RenderProxy proxy;
    proxy.SetMesh(std::make_shared<QX::Quad2D>()); // no buffers without a context
    proxy.SetMaterial(std::make_shared<QX::Material>("m", nullptr));
    proxy.SetColor(glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    source->SetRenderProxy(proxy);
    GuiTest::Place(*source, new GUIButton(), 0.0f, 0.0f, 0.5f, 0.5f)->SetName("inner");
    source->RegisterEvents(&manager, 4);

    std::unique_ptr<GUIElement> copy(source->Clone());
    GUIButton* button = dynamic_cast<GUIButton*>(copy.get());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetName(), "ok");
    EXPECT_EQ(button->GetAction(), "confirm");
    EXPECT_EQ(button->GetArgument(), "yes");
    EXPECT_EQ(button->GetEventMask(), 4u);
    EXPECT_EQ(button->GetManager(), &manager);
    EXPECT_EQ(button->GetConstraints().size(), 2u);
    ASSERT_NE(button->GetActor(), nullptr);
    EXPECT_NE(button->GetActor(), source->GetActor());
    EXPECT_NE(dynamic_cast<HighlightGrowButton*>(button->GetActor()), nullptr);
    EXPECT_EQ(button->GetRenderProxy().GetMesh(), source->GetRenderProxy().GetMesh());
    EXPECT_EQ(button->GetRenderProxy().GetMaterial(), source->GetRenderProxy().GetMaterial());
    ASSERT_EQ(button->GetChildren().size(), 1u);
    EXPECT_NE(button->GetChildren()[0].get(), source->GetChildren()[0].get());
    EXPECT_NE(dynamic_cast<GUIButton*>(button->GetChildren()[0].get()), nullptr);
    EXPECT_FALSE(button->GetChildren()[0]->IsRoot());
    EXPECT_NE(button->GetChildren()[0]->GetActor(), nullptr);

    // The copy is not subscribed: a move over it changes only the source.
    source->Layout(WideContext(), 0.0f, true);
    // Both buttons get the same rectangle, -2 to -1 and 1 to 0, so the point (-1.5, 0.5) is inside
    // either one and the subscription makes the difference.
    button->Layout(WideContext(), 0.0f, true);
    manager.Dispatch(QX::GUICursorMove{-1.5f, 0.5f, 0}, 4);
    EXPECT_TRUE(source->m_hovered[0]);
    EXPECT_FALSE(button->m_hovered[0]);

    // Deleting the source leaves the copy whole.
    source.reset();
    button->Layout(WideContext(), 0.0f, true);
    EXPECT_EQ(button->FindElement("inner"), button->GetChildren()[0].get());
    EXPECT_EQ(button->GetRenderProxy().GetMaterial()->GetName(), "m");
    // The copy needs its own registration before moves reach it; the same event as above now sets
    // its flag. The source is gone, so this dispatch also relies on the manager no longer calling
    // it.
    button->RegisterEvents(&manager, 4);
    manager.Dispatch(QX::GUICursorMove{-1.5f, 0.5f, 0}, 4);
    EXPECT_TRUE(button->m_hovered[0]);

    // A plain element without actor gets the default one from SetNameAndActor.
    GUIElement plain;
    EXPECT_EQ(plain.GetActor(), nullptr);
    plain.SetNameAndActor("p", nullptr);
    EXPECT_NE(dynamic_cast<GUIDefaultActor*>(plain.GetActor()), nullptr);
}
