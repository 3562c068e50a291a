#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "qxframework/qxexport.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"

// A callback bound to one input code (keys.h) and to the actions it reacts
// to (a mask of QX::KeyAction bits).
class ORV_API InputBinding
{
public:
    explicit InputBinding(int32_t actionMask) : m_actionMask(actionMask) {}
    virtual ~InputBinding() = default;
    InputBinding(const InputBinding&) = delete;
    InputBinding& operator=(const InputBinding&) = delete;

    // Runs the callback unless the binding is disabled.
    virtual void Invoke() = 0;
    // The object the binding acts for, by address; null for none.
    virtual const void* GetOwner() const = 0;

    int32_t m_actionMask;
    // 1 when created; 0 while the owner's bindings are blocked.
    int32_t m_isEnabled = 1;
};

// Calls a method of its owner, or, without a method, a function.
template <typename Owner>
class MethodInputBinding : public InputBinding
{
public:
    using Method = void (Owner::*)();

    MethodInputBinding(int32_t actionMask, Owner* owner, Method method)
        : InputBinding(actionMask), m_owner(owner), m_method(method)
    {
    }
    MethodInputBinding(int32_t actionMask, Owner* owner, std::function<void()> function)
        : InputBinding(actionMask), m_owner(owner), m_function(std::move(function))
    {
    }

    // A binding with neither method nor function throws std::bad_function_call.
    void Invoke() override
    {
        if (!m_isEnabled)
            return;
        if (m_method && m_owner)
            (m_owner->*m_method)();
        else if (m_function)
            m_function();
        else
            throw std::bad_function_call();
    }
    const void* GetOwner() const override { return m_owner; }

    Owner* m_owner;
    Method m_method = nullptr;
    std::function<void()> m_function;
};

// Turns key, mouse-button and wheel events into calls of bound actions. It
// owns every binding. Owners that can go away before it remove their
// bindings with RemoveBindings, so that no binding outlives its owner.
// Main thread only; a callback may add or remove bindings and dispatch
// further events.
class ORV_API InputManager : public QX::EventReceiver<QX::BasicEvents::OnKeyEvent>,
                             public QX::EventReceiver<QX::BasicEvents::OnMouseButtonEvent>,
                             public QX::EventReceiver<QX::BasicEvents::OnScrollEvent>
{
public:
    InputManager() = default;
    // Deletes every binding; the receivers then leave the event manager.
    ~InputManager() override;

    // Appends the binding (ownership passes here) to those of the code. The
    // action mask is the binding's own; the argument is only informative.
    void AddBinding(int32_t code, int32_t actionMask, InputBinding* binding);
    // Disables (true) or enables (false) every binding of the owner.
    void SetBindingsBlocked(const void* owner, bool blocked);
    // Deletes every binding of the owner. Bindings collected by a firing
    // under way are skipped for the rest of it and deleted when it ends.
    void RemoveBindings(const void* owner);
    // The bindings of a code, in the order they were added.
    std::vector<InputBinding*> GetBindings(int32_t code) const;

    void OnEvent(const QX::BasicEvents::OnKeyEvent& event) override;
    void OnEvent(const QX::BasicEvents::OnMouseButtonEvent& event) override;
    // Wheel offsets add up; each +1 or -1 reached fires one wheel step.
    void OnEvent(const QX::BasicEvents::OnScrollEvent& event) override;

private:
    void Fire(int32_t code, int32_t action);

    std::map<int32_t, std::vector<InputBinding*>> m_bindings;
    // The bindings collected by each firing under way, one list per nesting
    // level, so a firing from inside a callback leaves the outer list alone.
    std::vector<std::vector<InputBinding*>> m_toFire;
    size_t m_firingDepth = 0;
    // Removed while a firing was under way; deleted when the outermost ends.
    std::vector<InputBinding*> m_removed;
    float m_wheelAccumulator = 0.0f;
};
