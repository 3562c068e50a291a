/*
 * Supplies the constructor and destructor of a scene built on DefaultToolScene.
 */
#include "toolchain/components/counting/countingtoolscene.h"

CountingToolScene::CountingToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

CountingToolScene::~CountingToolScene() = default;
