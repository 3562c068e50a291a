#include "toolchain/components/cutplane/cutplanetoolscene.h"

CutPlaneToolScene::CutPlaneToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

CutPlaneToolScene::~CutPlaneToolScene() = default;
