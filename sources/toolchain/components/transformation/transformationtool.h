#pragma once

#include "toolchain/toolcomponent.h"

// The transformation tool's logic: moves, turns and scales the project.
class ORV_API TransformationTool : public ToolComponent
{
public:
    explicit TransformationTool(Tool* tool);
    ~TransformationTool() override;

    // The beam and handle cue from the tool's controller for a user slot (-1
    // for the local user).
    void DrawForUser(int userSlot);
};
