#include "toolchain/components/keyframe/keyframetoolscene.h"

KeyFrameToolScene::KeyFrameToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

KeyFrameToolScene::~KeyFrameToolScene() = default;
