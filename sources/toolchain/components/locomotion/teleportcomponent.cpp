#include "toolchain/components/locomotion/teleportcomponent.h"

TeleportComponent::TeleportComponent(Tool* tool) : ToolComponent(tool)
{
}

TeleportComponent::~TeleportComponent() = default;
