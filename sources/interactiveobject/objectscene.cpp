/*
 * Keeps shared pointers to interactive objects in one vector per group name and answers which of
 * them is near a point. Adding does not check for duplicates or empty pointers, so the methods
 * that dereference entries test them first. The order inside a group is not stable, because a
 * removal fills the gap with the last entry. std::mutex is not recursive, so nothing called under
 * the lock may come back into the scene.
 */
#include "interactiveobject/objectscene.h"

#include <algorithm>

#include <glm/geometric.hpp>

void ObjectScene::AddObject(const InteractiveObjectPtr& object, const std::string& group)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_groups[group].push_back(object);
}

void ObjectScene::AddObjects(const std::vector<InteractiveObjectPtr>& objects, const std::string& group)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<InteractiveObjectPtr>& entries = m_groups[group];
    entries.insert(entries.end(), objects.begin(), objects.end());
}

void ObjectScene::ClearGroup(const std::string& group)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_groups.find(group);
    if (found != m_groups.end())
        found->second.clear();
}

bool ObjectScene::RemoveObject(const InteractiveObjectPtr& object, const std::string& group)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_groups.find(group);
    if (found == m_groups.end())
        return false;
    std::vector<InteractiveObjectPtr>& entries = found->second;
    const auto entry = std::find(entries.begin(), entries.end(), object);
    if (entry == entries.end())
        return false;
    *entry = entries.back();
    entries.pop_back();
    return true;
}

void ObjectScene::SetGroupEnabled(const std::string& group, bool enabled)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_groups.find(group);
    if (found == m_groups.end())
        return;
    for (const InteractiveObjectPtr& object : found->second)
        if (object)
            object->m_enabled = enabled;
}

void ObjectScene::RemoveOrphans()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& group : m_groups)
    {
        std::vector<InteractiveObjectPtr>& entries = group.second;
        size_t index = 0;
        while (index < entries.size())
        {
            // A count of one means that this vector holds the last reference. An object filed
            // twice counts at least two and stays, and so does an empty pointer, whose count is
            // zero.
            if (entries[index].use_count() == 1)
            {
                // The index stays put after the swap, since the entry moved into this slot is
                // still untested: in {A, B, C} with A orphaned, C is looked at next in slot 0.
                entries[index] = entries.back();
                entries.pop_back();
            }
            else
            {
                ++index;
            }
        }
    }
}

InteractiveObjectPtr ObjectScene::GetClosestObject(const glm::vec3& point, float distance)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    InteractiveObjectPtr best;
    float bestDistance = 1000000.0f;
    int32_t bestPriority = 0;
    for (const auto& group : m_groups)
    {
        for (const InteractiveObjectPtr& object : group.second)
        {
            if (!object || !object->m_enabled || !object->IsInRange(point, distance))
                continue;
            const float gap = glm::distance(point, object->m_position);
            if (gap < bestDistance || object->m_priority > bestPriority)
            {
                best = object;
                bestDistance = gap;
                bestPriority = object->m_priority;
            }
        }
    }
    // The returned pointer shares ownership, so the object outlives the lock even if another
    // thread then removes it from its group.
    return best;
}

std::vector<InteractiveObjectPtr> ObjectScene::GetGroup(const std::string& group)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_groups.find(group);
    return found == m_groups.end() ? std::vector<InteractiveObjectPtr>() : found->second;
}
