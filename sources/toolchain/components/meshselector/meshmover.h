#pragma once

#include "toolchain/toolcomponent.h"

// Moves the selected mesh with the hand.
class ORV_API MeshMover : public ToolComponent
{
public:
    explicit MeshMover(Tool* tool);
    ~MeshMover() override;
};
