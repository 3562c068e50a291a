#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"

HexaRadialMenuComponent::HexaRadialMenuComponent(Tool* tool) : ToolComponent(tool)
{
}

HexaRadialMenuComponent::~HexaRadialMenuComponent() = default;
