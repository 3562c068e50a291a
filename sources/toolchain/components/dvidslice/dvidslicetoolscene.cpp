#include "toolchain/components/dvidslice/dvidslicetoolscene.h"

DVIDSliceToolScene::DVIDSliceToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

DVIDSliceToolScene::~DVIDSliceToolScene() = default;
