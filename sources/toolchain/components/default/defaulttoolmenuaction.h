#pragma once

#include "toolchain/toolcomponent.h"

// Points at and presses the virtual display's and the tablet's menus with the trigger.
class ORV_API DefaultToolMenuAction : public ToolComponent
{
public:
    explicit DefaultToolMenuAction(Tool* tool);
    ~DefaultToolMenuAction() override;
};
