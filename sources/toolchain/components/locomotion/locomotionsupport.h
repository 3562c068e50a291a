#pragma once

// What the locomotion components share: the hand's configuration, the
// navigation lock and the controller's pointer in the world.

#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "toolchain/toolcomponent.h"

class Core;
namespace QX
{
class VRWorldTransform;
}

namespace Locomotion
{
// "primary<name>" or "secondary<name>" by the hand.
bool HandSetting(bool primary, const std::string& name);
bool DemoMode();
// The shared navigation lock; unlocked without a core or a shared record.
bool NavigationLocked(Core* core);
// The controller's pointer origin and pointing direction (the negated third
// column of its pointer matrix) in the world.
struct WorldPointer
{
    glm::vec3 origin = glm::vec3(0.0f);
    glm::vec3 direction = glm::vec3(0.0f, 0.0f, -1.0f);
};
WorldPointer GetWorldPointer(Core* core, const VRHandControllerPtr& controller);
// The angle between the direction and +z, in degrees.
float AngleFromUp(const glm::vec3& direction);
QX::VRWorldTransform* GetWorld(Core* core);
bool HeadsetInUse(Core* core);
} // namespace Locomotion
