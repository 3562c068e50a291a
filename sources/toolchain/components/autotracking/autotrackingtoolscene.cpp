#include "toolchain/components/autotracking/autotrackingtoolscene.h"

AutoTrackingToolScene::AutoTrackingToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

AutoTrackingToolScene::~AutoTrackingToolScene() = default;
