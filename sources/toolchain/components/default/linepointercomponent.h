#pragma once

#include "toolchain/toolcomponent.h"

// Draws the hand's laser line.
class ORV_API LinePointerComponent : public ToolComponent
{
public:
    explicit LinePointerComponent(Tool* tool);
    ~LinePointerComponent() override;
};
