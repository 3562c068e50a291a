#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "interactiveobject/interactiveobject.h"
#include "qxframework/qxexport.h"

// The grabbable objects of a scene, filed under group names ("Default",
// "Exercise", "PDB", ...). Owners keep their own shared pointers; the scene
// holds copies until a group is cleared, the object removed, or the orphan
// sweep finds the scene is its last owner. Every operation runs under the
// scene's one mutex; the objects' callbacks are fired by the tools outside it.
class ORV_API ObjectScene
{
public:
    // The group is created on first use.
    void AddObject(const InteractiveObjectPtr& object, const std::string& group);
    void AddObjects(const std::vector<InteractiveObjectPtr>& objects, const std::string& group);
    // Empties the group; the group stays. An unknown group: nothing.
    void ClearGroup(const std::string& group);
    // Removes the first entry of that object; the group's last entry takes
    // its place. False when the group or the object is not there.
    bool RemoveObject(const InteractiveObjectPtr& object, const std::string& group);
    void SetGroupEnabled(const std::string& group, bool enabled);
    // Drops every object whose only owner is its entry here.
    void RemoveOrphans();
    // The enabled object in range of the point that is nearest to it, a
    // higher priority winning over distance; empty when none is in range.
    InteractiveObjectPtr GetClosestObject(const glm::vec3& point, float distance);

    // The group's entries (a copy), empty for an unknown group.
    std::vector<InteractiveObjectPtr> GetGroup(const std::string& group);

private:
    std::unordered_map<std::string, std::vector<InteractiveObjectPtr>> m_groups;
    std::mutex m_mutex;
};
