/*
 * Constructs the scene on top of DefaultToolScene, adding no setup itself.
 */
#include "toolchain/components/roi/roitoolscene.h"

RoiToolScene::RoiToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

RoiToolScene::~RoiToolScene() = default;
