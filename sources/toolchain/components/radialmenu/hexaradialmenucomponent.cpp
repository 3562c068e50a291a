#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"

HexaRadialMenuComponent::HexaRadialMenuComponent(Tool* tool) : RadialMenuBase(tool)
{
}

HexaRadialMenuComponent::~HexaRadialMenuComponent() = default;
