/*
 * Declares a ToolComponent that adds no state and overrides only the destructor.
 */
#pragma once

#include "toolchain/toolcomponent.h"

// The proofreading tool's logic.
class ORV_API ProofreadToolLogic : public ToolComponent
{
public:
    explicit ProofreadToolLogic(Tool* tool);
    ~ProofreadToolLogic() override;
};
