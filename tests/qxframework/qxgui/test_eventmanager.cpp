// The event bus: masks, order, blocking, and receivers that come, go or die
// while a dispatch runs (AddressSanitizer runs these too).
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"

using QX::EventManager;
using QX::k_allEventsMask;
using QX::BasicEvents::GUIAction;
using QX::BasicEvents::OnKeyEvent;
using QX::BasicEvents::OnScrollEvent;

namespace
{
// Records "<name>:<type><value>" for every event it gets, into a shared log,
// and runs an optional action from inside OnEvent.
class Recorder : public QX::EventReceiver<OnKeyEvent>,
                 public QX::EventReceiver<OnScrollEvent>,
                 public QX::EventReceiver<GUIAction>
{
public:
    Recorder(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}

    void OnEvent(const OnKeyEvent& event) override
    {
        m_log.push_back(m_name + ":k" + std::to_string(event.m_key));
        if (onKey)
            onKey(event);
    }
    void OnEvent(const OnScrollEvent& event) override
    {
        m_log.push_back(m_name + ":s" + std::to_string(static_cast<int>(event.m_delta)));
    }
    void OnEvent(const GUIAction& event) override { m_log.push_back(m_name + ":a" + event.m_action); }

    std::function<void(const OnKeyEvent&)> onKey;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

OnKeyEvent Key(int key)
{
    OnKeyEvent event;
    event.m_key = key;
    event.m_action = 1;
    return event;
}

using Log = std::vector<std::string>;

// Registers each for key events with the mask, in the order given.
void RegisterKeys(EventManager& manager, std::initializer_list<Recorder*> receivers, uint64_t mask = 1)
{
    for (Recorder* receiver : receivers)
        manager.Register<OnKeyEvent>(receiver, mask);
}
} // namespace

TEST(EventManager, EventsStartAsTheirDocumentedDefaults)
{
    const GUIAction action;
    EXPECT_TRUE(action.m_isOngoing);
    EXPECT_FALSE(action.m_isChecked);
    EXPECT_EQ(action.m_value, 0.0f);
    EXPECT_EQ(action.m_hand, 0);
    EXPECT_TRUE(OnScrollEvent().m_flag);
    EXPECT_TRUE(QX::GUICursorScroll().m_flag);
    EXPECT_FALSE(QX::GUICursorPress().m_isConsumed);
}

TEST(EventManager, TypeIdsFollowFirstUseAndNeverChange)
{
    struct FirstNew
    {
    };
    struct SecondNew
    {
    };
    const uint32_t first = QX::Detail::EventTypeIdOf<FirstNew>();
    const uint32_t second = QX::Detail::EventTypeIdOf<SecondNew>();
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(QX::Detail::EventTypeId(typeid(FirstNew)), first);
    EXPECT_NE(QX::Detail::EventTypeIdOf<OnKeyEvent>(), QX::Detail::EventTypeIdOf<OnScrollEvent>());
}

TEST(EventManager, MasksDecideWhoIsCalled)
{
    const uint64_t bit63 = 1ull << 63;
    struct Case
    {
        uint64_t dispatchMask;
        Log expected;
    };
    const Case cases[] = {
        {k_allEventsMask, {"all:k1", "one:k1", "two:k1"}},
        {1, {"all:k1", "one:k1"}},
        {2, {"all:k1", "two:k1"}},
        {2 | 1, {"all:k1", "one:k1", "two:k1"}},
        {bit63, {}},
        {bit63 | 4, {"all:k1"}},
        {0, {}},
    };
    for (const Case& c : cases)
    {
        Log log;
        EventManager manager;
        Recorder never("zero", log), all("all", log), one("one", log), two("two", log);
        manager.Register<OnKeyEvent>(&never, 0);
        manager.Register<OnKeyEvent>(&all, k_allEventsMask);
        manager.Register<OnKeyEvent>(&one, 1);
        manager.Register<OnKeyEvent>(&two, 2);
        manager.Dispatch(Key(1), c.dispatchMask);
        EXPECT_EQ(log, c.expected) << "mask " << c.dispatchMask;
    }
}

TEST(EventManager, RegistrationOrderAndRepeatedRegistration)
{
    Log log;
    EventManager manager;
    // Nobody listens yet: the registry appears, empty, and nothing is called.
    manager.Dispatch(Key(9), k_allEventsMask);
    EXPECT_EQ(manager.GetRegistry<OnKeyEvent>()->GetReceiverCount(), 0u);

    Recorder a("a", log), b("b", log), c("c", log);
    RegisterKeys(manager, {&a, &b, &c});
    // Again with another mask: a keeps its first place.
    manager.Register<OnKeyEvent>(&a, 2);
    EXPECT_EQ(manager.GetRegistry<OnKeyEvent>()->GetReceiverCount(), 3u);
    EXPECT_EQ(a.QX::EventReceiver<OnKeyEvent>::GetEventManager(), &manager);
    manager.Dispatch(Key(1), 3);
    EXPECT_EQ(log, (Log{"a:k1", "b:k1", "c:k1"}));
    log.clear();
    manager.Dispatch(Key(2), 1);
    EXPECT_EQ(log, (Log{"b:k2", "c:k2"}));

    // Removal takes it off this type only; removing an absent one is harmless.
    log.clear();
    manager.Register<OnScrollEvent>(&b, 1);
    manager.RemoveListener<OnKeyEvent>(&b);
    manager.RemoveListener<OnKeyEvent>(&b);
    manager.Dispatch(Key(3), 3);
    manager.Dispatch(OnScrollEvent{5.0f, true, 0}, 1);
    EXPECT_EQ(log, (Log{"a:k3", "c:k3", "b:s5"}));
}

TEST(EventManager, BlockingMutesEveryTypeOfTheObject)
{
    Log log;
    EventManager manager;
    Recorder first("first", log), muted("muted", log);
    manager.Register<OnKeyEvent>(&first, 1);
    manager.Register<OnKeyEvent>(&muted, 1);
    manager.Register<OnScrollEvent>(&muted, 2);
    manager.Register<GUIAction>(&muted, 4);
    GUIAction action;
    action.m_action = "go";

    muted.m_isBlocked = true;
    manager.Dispatch(Key(1), k_allEventsMask);
    manager.Dispatch(OnScrollEvent{1.0f, true, 0}, k_allEventsMask);
    manager.Dispatch(action, k_allEventsMask);
    EXPECT_EQ(log, (Log{"first:k1"}));

    // Unblocked: the old masks and places, without registering again.
    log.clear();
    muted.m_isBlocked = false;
    manager.Dispatch(Key(1), 1);
    manager.Dispatch(OnScrollEvent{1.0f, true, 0}, 1);
    manager.Dispatch(action, 4);
    EXPECT_EQ(log, (Log{"first:k1", "muted:k1", "muted:ago"}));
}

TEST(EventManager, ReceiversThatComeAndGoDuringADispatch)
{
    Log log;
    EventManager manager;
    Recorder first("first", log), removed("removed", log), last("last", log), late("late", log);
    auto doomed = std::make_unique<Recorder>("doomed", log);
    RegisterKeys(manager, {&first, doomed.get(), &removed, &last});
    first.onKey = [&](const OnKeyEvent&) {
        manager.Register<OnKeyEvent>(&late, 1);
        manager.RemoveListener<OnKeyEvent>(&removed);
        doomed.reset();
    };

    // Registered during it: not called; removed but alive: still called;
    // destroyed: skipped.
    manager.Dispatch(Key(1), 1);
    EXPECT_EQ(log, (Log{"first:k1", "removed:k1", "last:k1"}));

    log.clear();
    first.onKey = nullptr;
    manager.Dispatch(Key(2), 1);
    EXPECT_EQ(log, (Log{"first:k2", "last:k2", "late:k2"}));
}

TEST(EventManager, NestedDispatchKeepsTheOuterOnesList)
{
    Log log;
    EventManager manager;
    Recorder outer("outer", log), middle("middle", log), tail("tail", log), extra("extra", log);
    auto victim = std::make_unique<Recorder>("victim", log);
    RegisterKeys(manager, {&outer, &middle, victim.get(), &tail});
    // The outer receiver dispatches the same type again; the nested one
    // removes, adds and destroys receivers of the outer list.
    outer.onKey = [&](const OnKeyEvent& event) {
        if (event.m_key == 1)
            manager.Dispatch(Key(2), 1);
    };
    middle.onKey = [&](const OnKeyEvent& event) {
        if (event.m_key != 2)
            return;
        manager.RemoveListener<OnKeyEvent>(&tail);
        manager.Register<OnKeyEvent>(&extra, 1);
        victim.reset();
        manager.Dispatch(OnScrollEvent{7.0f, true, 0}, 1);
    };
    manager.Register<OnScrollEvent>(&tail, 1);

    manager.Dispatch(Key(1), 1);
    EXPECT_EQ(log, (Log{"outer:k1", "outer:k2", "middle:k2", "tail:s7", "tail:k2", "middle:k1", "tail:k1"}));
}

TEST(EventManager, AnObjectLeavesEveryRegistryAtOnce)
{
    Log log;
    EventManager manager;
    Recorder gone("gone", log), stays("stays", log);
    manager.Register<OnKeyEvent>(&gone, 1);
    manager.Register<OnScrollEvent>(&gone, 1);
    manager.Register<GUIAction>(&gone, 1);
    manager.Register<OnKeyEvent>(&stays, 1);
    manager.RemoveListenerFromAll(&gone);
    manager.Dispatch(Key(1), 1);
    manager.Dispatch(OnScrollEvent{1.0f, true, 0}, 1);
    manager.Dispatch(GUIAction(), 1);
    EXPECT_EQ(log, (Log{"stays:k1"}));
}

TEST(EventManager, ReceiversOutlivingTheirManagerOrMovingToAnother)
{
    Log log;
    auto receiver = std::make_unique<Recorder>("r", log);
    {
        EventManager manager;
        manager.Register<OnKeyEvent>(receiver.get(), 1);
        manager.Register<OnScrollEvent>(receiver.get(), 1);
        manager.RemoveListener<OnScrollEvent>(receiver.get());
    }
    // The manager is gone: the receiver forgets it, listed or not.
    EXPECT_EQ(receiver->QX::EventReceiver<OnKeyEvent>::GetEventManager(), nullptr);
    EXPECT_EQ(receiver->QX::EventReceiver<OnScrollEvent>::GetEventManager(), nullptr);

    EventManager a;
    EventManager b;
    a.Register<OnKeyEvent>(receiver.get(), 1);
    b.Register<OnKeyEvent>(receiver.get(), 1);
    a.Dispatch(Key(1), 1);
    b.Dispatch(Key(2), 1);
    EXPECT_EQ(log, (Log{"r:k2"}));
    receiver.reset();
    b.Dispatch(Key(3), 1);
    a.Dispatch(Key(4), 1);
    EXPECT_EQ(b.GetRegistry<OnKeyEvent>()->GetReceiverCount(), 0u);
}
