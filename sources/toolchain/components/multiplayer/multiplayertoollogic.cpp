#include "toolchain/components/multiplayer/multiplayertoollogic.h"

MultiplayerToolLogic::MultiplayerToolLogic(Tool* tool) : ToolComponent(tool)
{
}

MultiplayerToolLogic::~MultiplayerToolLogic() = default;
