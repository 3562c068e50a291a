// Key bindings: which actions fire which bindings, wheel steps, blocking,
// and owners and bindings that change while a firing runs (AddressSanitizer
// runs these too).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/inputmanager.h"
#include "qxframework/qxgui/keys.h"

using QX::k_allEventsMask;
using QX::BasicEvents::OnKeyEvent;
using QX::BasicEvents::OnMouseButtonEvent;
using QX::BasicEvents::OnScrollEvent;

namespace
{
using Log = std::vector<std::string>;

// An owner of bindings, as a menu state would be: it takes its bindings away
// when it goes.
struct Owner
{
    Owner(std::string name, Log& log, InputManager* input = nullptr) : name(std::move(name)), log(log), input(input)
    {
    }
    ~Owner()
    {
        if (input)
            input->RemoveBindings(this);
    }
    void Act() { log.push_back(name); }

    std::string name;
    Log& log;
    InputManager* input;
};

MethodInputBinding<Owner>* Bind(Owner& owner, int32_t mask)
{
    return new MethodInputBinding<Owner>(mask, &owner, &Owner::Act);
}

// Core's wiring: the input manager listens to the three event types.
struct Wired
{
    Wired()
    {
        events.Register<OnMouseButtonEvent>(&input, k_allEventsMask);
        events.Register<OnKeyEvent>(&input, k_allEventsMask);
        events.Register<OnScrollEvent>(&input, k_allEventsMask);
    }
    void Key(int key, int action) { events.Dispatch(OnKeyEvent{key, 0, action}, k_allEventsMask); }
    void Wheel(float delta) { events.Dispatch(OnScrollEvent{delta, true, 0}, k_allEventsMask); }

    QX::EventManager events;
    InputManager input;
};
} // namespace

TEST(InputManager, ActionMasksAgainstActions)
{
    // mask, action, fires
    struct Case
    {
        int32_t mask;
        int32_t action;
        bool fires;
    };
    const Case cases[] = {
        {1, 1, true},  {1, 2, false}, {1, 4, false}, {2, 2, true},  {2, 1, false}, {2, 4, false},
        {3, 1, true},  {3, 2, true},  {3, 4, false}, {4, 4, true},  {4, 1, false}, {7, -1, true},
        {1, -1, true}, {8, -1, false}, {8, 8, true},  {8, 1, false}, {9, 8, false}, {9, 1, true},
        {16, 16, true}, {16, 8, false}, {24, 8, false}, {24, 16, false},
    };
    for (const Case& c : cases)
    {
        Log log;
        Wired wired;
        Owner owner("o", log);
        wired.input.AddBinding(QX::KEY_T, c.mask, Bind(owner, c.mask));
        wired.Key(QX::KEY_T, c.action);
        EXPECT_EQ(log.size(), c.fires ? 1u : 0u) << "mask " << c.mask << " action " << c.action;
    }
}

TEST(InputManager, BindingsRunInTheOrderAdded)
{
    Log log;
    Wired wired;
    Owner first("first", log), second("second", log), mouse("mouse", log);
    MethodInputBinding<Owner>* twice = Bind(second, 2);
    wired.input.AddBinding(QX::KEY_N, 2, Bind(first, 2));
    wired.input.AddBinding(QX::KEY_N, 2, twice);
    wired.input.AddBinding(QX::KEY_N, 2, twice);
    wired.input.AddBinding(QX::KEY_MOUSE_LEFT, 1, Bind(mouse, 1));
    // Codes without bindings, inside and outside the window's range.
    wired.Key(QX::KEY_M, 2);
    wired.Key(1000, 2);
    wired.Key(QX::KEY_N, 2);
    wired.events.Dispatch(OnMouseButtonEvent{QX::KEY_MOUSE_LEFT, 1}, k_allEventsMask);
    EXPECT_EQ(log, (Log{"first", "second", "second", "mouse"}));
    EXPECT_EQ(wired.input.GetBindings(QX::KEY_N).size(), 3u);
    // The twice-added binding is deleted once when the input manager goes.
}

TEST(InputManager, LambdaBindingsAndBindingsWithoutCallback)
{
    Wired wired;
    int calls = 0;
    wired.input.AddBinding(QX::KEY_G, 1, new MethodInputBinding<Wired>(1, &wired, [&calls] { ++calls; }));
    wired.Key(QX::KEY_G, 1);
    EXPECT_EQ(calls, 1);

    MethodInputBinding<Wired> empty(1, &wired, std::function<void()>());
    EXPECT_THROW(empty.Invoke(), std::bad_function_call);
    empty.m_isEnabled = 0;
    EXPECT_NO_THROW(empty.Invoke());
}

TEST(InputManager, WheelOffsetsAddUpToSteps)
{
    Log log;
    Wired wired;
    Owner up("up", log), down("down", log), press("press", log);
    wired.input.AddBinding(QX::KEY_MOUSE_WHEEL, 8, Bind(up, 8));
    wired.input.AddBinding(QX::KEY_MOUSE_WHEEL, 16, Bind(down, 16));
    // Wheel step and press together: never fires for the wheel.
    wired.input.AddBinding(QX::KEY_MOUSE_WHEEL, 9, Bind(press, 9));

    struct Step
    {
        float delta;
        Log expected;
    };
    const Step steps[] = {
        {0.4f, {}},          {0.4f, {}},      {0.4f, {"up"}}, // 1.2: one step, nothing left over
        {0.4f, {}},          {0.6f, {"up"}},                  // 0.4 + 0.6
        {3.0f, {"up"}},                                       // one step, the rest dropped
        {0.5f, {}},          {-1.5f, {"down"}},               // 0.5 - 1.5 = -1
        {-0.99f, {}},        {0.99f, {}},     {1.0f, {"up"}},
    };
    for (const Step& step : steps)
    {
        log.clear();
        wired.Wheel(step.delta);
        EXPECT_EQ(log, step.expected) << step.delta;
    }
}

TEST(InputManager, BlockingAnOwnersBindings)
{
    Log log;
    Wired wired;
    Owner paused("paused", log), other("other", log);
    wired.input.AddBinding(QX::KEY_COMMA, 2, Bind(paused, 2));
    wired.input.AddBinding(QX::KEY_PERIOD, 2, Bind(paused, 2));
    wired.input.AddBinding(QX::KEY_COMMA, 2, Bind(other, 2));

    wired.input.SetBindingsBlocked(&paused, true);
    wired.Key(QX::KEY_COMMA, 2);
    wired.Key(QX::KEY_PERIOD, 2);
    EXPECT_EQ(log, (Log{"other"}));

    log.clear();
    wired.input.SetBindingsBlocked(&paused, false);
    wired.Key(QX::KEY_COMMA, 2);
    wired.Key(QX::KEY_PERIOD, 2);
    EXPECT_EQ(log, (Log{"paused", "other", "paused"}));
}

TEST(InputManager, BindingAddedByACallbackRunsFromTheNextFiring)
{
    Log log;
    Wired wired;
    Owner added("added", log);
    wired.input.AddBinding(QX::KEY_H, 1, new MethodInputBinding<Wired>(1, &wired, [&] {
                               log.push_back("adder");
                               wired.input.AddBinding(QX::KEY_H, 1, Bind(added, 1));
                           }));
    wired.Key(QX::KEY_H, 1);
    EXPECT_EQ(log, (Log{"adder"}));
    log.clear();
    wired.Key(QX::KEY_H, 1);
    EXPECT_EQ(log, (Log{"adder", "added"}));
}

TEST(InputManager, OwnerDestroyedWhileItsBindingRuns)
{
    Log log;
    Wired wired;
    Owner before("before", log), after("after", log);
    auto menu = std::make_unique<Owner>("menu", log, &wired.input);
    wired.input.AddBinding(QX::KEY_ESCAPE, 2, Bind(before, 2));
    // The menu closes itself on Escape; its second binding of the same key
    // must not run after it is gone.
    wired.input.AddBinding(QX::KEY_ESCAPE, 2, new MethodInputBinding<Owner>(2, menu.get(), [&] {
                               log.push_back("menu closes");
                               menu.reset();
                           }));
    wired.input.AddBinding(QX::KEY_ESCAPE, 2, Bind(*menu, 2));
    wired.input.AddBinding(QX::KEY_ESCAPE, 2, Bind(after, 2));
    wired.input.AddBinding(QX::KEY_BACKSPACE, 2, Bind(*menu, 2));

    wired.Key(QX::KEY_ESCAPE, 2);
    EXPECT_EQ(log, (Log{"before", "menu closes", "after"}));
    log.clear();
    wired.Key(QX::KEY_ESCAPE, 2);
    wired.Key(QX::KEY_BACKSPACE, 2);
    EXPECT_EQ(log, (Log{"before", "after"}));
    EXPECT_TRUE(wired.input.GetBindings(QX::KEY_BACKSPACE).empty());
}

TEST(InputManager, NestedFiringKeepsTheOuterList)
{
    Log log;
    Wired wired;
    Owner tail("tail", log), inner("inner", log);
    // A binding that sends another key through the bus (as a shortcut that
    // simulates input would), whose binding removes the outer tail's owner.
    wired.input.AddBinding(QX::KEY_J, 1, new MethodInputBinding<Wired>(1, &wired, [&] {
                               log.push_back("outer");
                               wired.Key(QX::KEY_K, 1);
                           }));
    wired.input.AddBinding(QX::KEY_J, 1, Bind(tail, 1));
    wired.input.AddBinding(QX::KEY_K, 1, Bind(inner, 1));
    wired.input.AddBinding(QX::KEY_K, 1, new MethodInputBinding<Wired>(1, &wired, [&] {
                               log.push_back("inner2");
                               wired.Key(QX::KEY_L, 1); // no bindings
                           }));
    wired.Key(QX::KEY_J, 1);
    EXPECT_EQ(log, (Log{"outer", "inner", "inner2", "tail"}));

    // Removal from inside a nested firing reaches the outer list too.
    log.clear();
    wired.input.AddBinding(QX::KEY_K, 1, new MethodInputBinding<Wired>(1, &wired, [&] {
                               wired.input.RemoveBindings(&tail);
                           }));
    wired.Key(QX::KEY_J, 1);
    EXPECT_EQ(log, (Log{"outer", "inner", "inner2"}));
}
