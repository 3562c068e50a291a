#pragma once

#include "toolchain/toolcomponent.h"

// Moves and turns the user with swipes on the touchpad or the stick.
class ORV_API SwipeControlComponent : public ToolComponent
{
public:
    explicit SwipeControlComponent(Tool* tool);
    ~SwipeControlComponent() override;
};
