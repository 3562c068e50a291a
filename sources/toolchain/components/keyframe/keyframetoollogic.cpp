#include "toolchain/components/keyframe/keyframetoollogic.h"

KeyFrameToolLogic::KeyFrameToolLogic(Tool* tool) : ToolComponent(tool)
{
}

KeyFrameToolLogic::~KeyFrameToolLogic() = default;
