#pragma once

#include "toolchain/toolcomponent.h"

// What the four-way and six-way radial menus share.
class ORV_API RadialMenuBase : public ToolComponent
{
public:
    using ToolComponent::ToolComponent;

    // Hands the menu's root to the menu machine as the hand's radial menu.
    void PublishMenu(bool)
    {
        // pending: toolchain/components
    }
};
