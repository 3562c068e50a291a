/*
 * Numbers event types and detaches receivers across all registries, whatever their type.
 */
#include "qxframework/qxgui/eventmanager.h"

#include <mutex>
#include <typeindex>

namespace QX
{
namespace Detail
{
uint32_t EventTypeId(const std::type_info& type)
{
    static std::mutex mutex;
    static std::map<std::type_index, uint32_t> ids;
    static uint32_t next = 0;
    std::lock_guard<std::mutex> lock(mutex);
    // An existing entry is left alone, so ids run 0, 1, 2 without gaps.
    const auto entry = ids.emplace(std::type_index(type), next);
    if (entry.second)
        ++next;
    return entry.first->second;
}
} // namespace Detail

EventManager::~EventManager()
{
    // Clears the receivers' pointers, so a receiver that outlives the manager does not call Forget
    // on it.
    for (auto& registry : m_registries)
        registry.second->Detach(this);
    for (auto& registry : m_registries)
        registry.second.reset();
}

void EventManager::RemoveListenerFromAll(const EventReceiverBase* object)
{
    for (auto& registry : m_registries)
        registry.second->RemoveFromList(object);
}
} // namespace QX
