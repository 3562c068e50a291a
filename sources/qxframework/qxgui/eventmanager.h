#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <typeinfo>
#include <vector>

#include "qxframework/qxexport.h"

// The engine's typed publish-and-subscribe bus. A publisher dispatches an
// event value with a 64-bit mask; every receiver of that event type whose
// mask shares a bit with it, and whose object is not blocked, gets OnEvent at
// once, in registration order. Main thread only, no locks.
namespace QX
{
class EventManager;

// Every bit but the top one: window and host input are dispatched with it,
// and receivers that want every event of a type register with it.
constexpr uint64_t k_allEventsMask = 0x7FFFFFFFFFFFFFFFull;

// The virtual base shared by all receiver bases of one object. While
// m_isBlocked is set no receiver of the object is called, whatever the type.
class EventReceiverBase
{
public:
    bool m_isBlocked = false;

protected:
    EventReceiverBase() = default;
    ~EventReceiverBase() = default;
};

namespace Detail
{
// The id of an event type, given in order of first use. Keyed by the type's
// name, so code built outside the library gets the same id for a type.
ORV_API uint32_t EventTypeId(const std::type_info& type);

template <typename T>
uint32_t EventTypeIdOf()
{
    static const uint32_t id = EventTypeId(typeid(T));
    return id;
}
} // namespace Detail

template <typename T>
class EventReceiver;

// The receivers of one event type.
class IEventRegistry
{
public:
    virtual ~IEventRegistry() = default;
    // Removes every receiver of the object from the list.
    virtual void RemoveFromList(const EventReceiverBase* object) = 0;
    // The manager is going away: receivers still naming it forget it.
    virtual void Detach(const EventManager* manager) = 0;
};

template <typename T>
class EventRegistry : public IEventRegistry
{
public:
    struct Entry
    {
        EventReceiver<T>* receiver;
        uint64_t mask;
    };

    void RemoveFromList(const EventReceiverBase* object) override;
    void Detach(const EventManager* manager) override;

    // Appends the receiver, or gives one already listed the new mask in its
    // old place.
    void Add(EventReceiver<T>* receiver, uint64_t mask);
    // Takes the receiver off the list. A dispatch under way still calls it.
    void Remove(EventReceiver<T>* receiver);
    // The receiver is being destroyed: off the list, and no dispatch under
    // way calls it any more.
    void Forget(EventReceiver<T>* receiver);
    void Dispatch(const T& event, uint64_t mask);

    size_t GetReceiverCount() const { return m_receivers.size(); }

private:
    // In registration order.
    std::vector<Entry> m_receivers;
    // The working copy of each dispatch under way, one per nesting level;
    // kept between dispatches so their storage is reused.
    std::vector<std::vector<Entry>> m_snapshots;
    size_t m_depth = 0;
    // Receivers whose manager pointer names this registry's manager, listed
    // or not, until they are destroyed.
    std::vector<EventReceiver<T>*> m_attached;
};

class ORV_API EventManager
{
public:
    EventManager() = default;
    // Receivers still naming this manager forget it; then the registries go,
    // in id order.
    ~EventManager();
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // The registry of T, created empty on first use.
    template <typename T>
    EventRegistry<T>* GetRegistry();

    // Appends the receiver with its mask; a receiver already registered keeps
    // its place and takes the new mask. A receiver registered with another
    // manager leaves that one.
    template <typename T>
    void Register(EventReceiver<T>* receiver, uint64_t mask);
    // Takes the receiver off the list of T; absent receivers are ignored.
    template <typename T>
    void RemoveListener(EventReceiver<T>* receiver);
    // Takes every receiver of the object off every list (all its types).
    void RemoveListenerFromAll(const EventReceiverBase* object);

    // Calls every unblocked receiver of T whose mask shares a bit with mask,
    // in registration order, on the caller's stack. A receiver registered
    // during the dispatch is not called by it; one removed during it still
    // is, one destroyed during it is not. OnEvent may dispatch again.
    template <typename T>
    void Dispatch(const T& event, uint64_t mask);

private:
    template <typename T>
    friend class EventReceiver;

    template <typename T>
    void Forget(EventReceiver<T>* receiver);

    std::map<uint32_t, std::unique_ptr<IEventRegistry>> m_registries;
};

// Base of an object that receives events of type T. An object that listens
// to several types derives from several of these; they share one
// EventReceiverBase, so one write of m_isBlocked mutes all of them.
template <typename T>
class EventReceiver : public virtual EventReceiverBase
{
public:
    EventReceiver() = default;
    EventReceiver(const EventReceiver&) = delete;
    EventReceiver& operator=(const EventReceiver&) = delete;
    // Leaves the manager it was registered with.
    virtual ~EventReceiver()
    {
        if (m_eventManager)
            m_eventManager->Forget(this);
    }

    virtual void OnEvent(const T& event) = 0;

    // The manager it was last registered with; null before that and after
    // that manager is gone.
    EventManager* GetEventManager() const { return m_eventManager; }

private:
    friend class EventManager;
    friend class EventRegistry<T>;

    EventManager* m_eventManager = nullptr;
};

template <typename T>
void EventRegistry<T>::RemoveFromList(const EventReceiverBase* object)
{
    m_receivers.erase(std::remove_if(m_receivers.begin(), m_receivers.end(),
                                     [object](const Entry& entry) {
                                         return static_cast<const EventReceiverBase*>(entry.receiver) == object;
                                     }),
                      m_receivers.end());
}

template <typename T>
void EventRegistry<T>::Detach(const EventManager* manager)
{
    for (EventReceiver<T>* receiver : m_attached)
        if (receiver->m_eventManager == manager)
            receiver->m_eventManager = nullptr;
    m_attached.clear();
}

template <typename T>
void EventRegistry<T>::Add(EventReceiver<T>* receiver, uint64_t mask)
{
    auto listed = std::find_if(m_receivers.begin(), m_receivers.end(),
                               [receiver](const Entry& entry) { return entry.receiver == receiver; });
    if (listed != m_receivers.end())
        listed->mask = mask;
    else
        m_receivers.push_back(Entry{receiver, mask});
    if (std::find(m_attached.begin(), m_attached.end(), receiver) == m_attached.end())
        m_attached.push_back(receiver);
}

template <typename T>
void EventRegistry<T>::Remove(EventReceiver<T>* receiver)
{
    m_receivers.erase(std::remove_if(m_receivers.begin(), m_receivers.end(),
                                     [receiver](const Entry& entry) { return entry.receiver == receiver; }),
                      m_receivers.end());
}

template <typename T>
void EventRegistry<T>::Forget(EventReceiver<T>* receiver)
{
    Remove(receiver);
    m_attached.erase(std::remove(m_attached.begin(), m_attached.end(), receiver), m_attached.end());
    for (size_t level = 0; level < m_depth; ++level)
        for (Entry& entry : m_snapshots[level])
            if (entry.receiver == receiver)
                entry.receiver = nullptr;
}

template <typename T>
void EventRegistry<T>::Dispatch(const T& event, uint64_t mask)
{
    // A nested dispatch works on the next level, so the snapshot of this one
    // stays as it is; the levels are indexed afresh after every call because
    // a nested dispatch may grow the list of levels.
    const size_t level = m_depth;
    if (m_snapshots.size() <= level)
        m_snapshots.emplace_back();
    m_snapshots[level].assign(m_receivers.begin(), m_receivers.end());
    struct LevelGuard
    {
        size_t& depth;
        ~LevelGuard() { --depth; }
    } guard{++m_depth};

    const size_t count = m_snapshots[level].size();
    for (size_t i = 0; i < count; ++i)
    {
        const Entry entry = m_snapshots[level][i];
        if (!entry.receiver || (entry.mask & mask) == 0)
            continue;
        if (static_cast<const EventReceiverBase*>(entry.receiver)->m_isBlocked)
            continue;
        entry.receiver->OnEvent(event);
    }
}

template <typename T>
EventRegistry<T>* EventManager::GetRegistry()
{
    const uint32_t id = Detail::EventTypeIdOf<T>();
    auto found = m_registries.find(id);
    if (found == m_registries.end())
        found = m_registries.emplace(id, std::unique_ptr<IEventRegistry>(new EventRegistry<T>())).first;
    return static_cast<EventRegistry<T>*>(found->second.get());
}

template <typename T>
void EventManager::Register(EventReceiver<T>* receiver, uint64_t mask)
{
    if (!receiver)
        return;
    // A receiver belongs to one manager at a time: its destructor can only
    // leave the one it names.
    if (receiver->m_eventManager && receiver->m_eventManager != this)
        receiver->m_eventManager->Forget(receiver);
    GetRegistry<T>()->Add(receiver, mask);
    receiver->m_eventManager = this;
}

template <typename T>
void EventManager::RemoveListener(EventReceiver<T>* receiver)
{
    if (receiver)
        GetRegistry<T>()->Remove(receiver);
}

template <typename T>
void EventManager::Dispatch(const T& event, uint64_t mask)
{
    GetRegistry<T>()->Dispatch(event, mask);
}

template <typename T>
void EventManager::Forget(EventReceiver<T>* receiver)
{
    GetRegistry<T>()->Forget(receiver);
}
} // namespace QX
