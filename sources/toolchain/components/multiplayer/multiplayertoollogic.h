#pragma once

#include "toolchain/toolcomponent.h"

// The multiplayer tool's logic.
class ORV_API MultiplayerToolLogic : public ToolComponent
{
public:
    explicit MultiplayerToolLogic(Tool* tool);
    ~MultiplayerToolLogic() override;
};
