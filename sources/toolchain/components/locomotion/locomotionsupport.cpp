/*
 * Answers the locomotion components' questions about settings, lock, pointer and headset, with a
 * plain fallback where a core or controller is absent; GetWorld alone passes that absence on as
 * null.
 */
#include "toolchain/components/locomotion/locomotionsupport.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "statesync/worldstate.h"
#include "vrselector/vrselector.h"

namespace Locomotion
{
bool HandSetting(bool primary, const std::string& name)
{
    return ConfigManager::GetBoolVariable(((primary ? "primary" : "secondary") + name).c_str());
}

bool DemoMode()
{
    return ConfigManager::GetBoolVariable("demoMode");
}

bool NavigationLocked(Core* core)
{
    StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
    return world && world->IsNavigationLocked();
}

WorldPointer GetWorldPointer(Core* core, const VRHandControllerPtr& controller)
{
    WorldPointer pointer;
    if (!controller)
        return pointer;
    glm::vec3 origin = controller->GetPointerOrigin();
    glm::mat4 orientation = controller->GetPointerOrientation();
    if (const QX::VRWorldTransform* world = GetWorld(core))
    {
        origin = world->LocalToWorld(origin);
        orientation = world->RotateToWorld(orientation);
    }
    pointer.origin = origin;
    // A zero column can't be normalised, so the default direction, straight down, is kept for it.
    const glm::vec3 back(orientation[2]);
    if (glm::length(back) > 0.0f)
        pointer.direction = -glm::normalize(back);
    return pointer;
}

float AngleFromUp(const glm::vec3& direction)
{
    const float length = glm::length(direction);
    // A direction without length counts as level, so it doesn't pass for pointing up.
    if (!(length > 0.0f))
        return 90.0f;
    // Rounding can push the ratio just past 1, where acos gives NaN. For (1, 0, 1) the ratio is
    // 0.707 and the angle 45 degrees.
    const float c = std::max(-1.0f, std::min(1.0f, direction.z / length));
    return glm::degrees(std::acos(c));
}

QX::VRWorldTransform* GetWorld(Core* core)
{
    return core ? core->GetVRWorldTransform() : nullptr;
}

bool HeadsetInUse(Core* core)
{
    // A true result also means that the core and its selector exist; SwipeControlComponent::Update
    // relies on this when it uses both without a test.
    VRSelector* selector = core ? core->GetVRSelector() : nullptr;
    return selector && selector->ShouldUseVirtualDisplay();
}
} // namespace Locomotion
