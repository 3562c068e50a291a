#include "toolchain/components/transformation/transformationtoolscene.h"

TransformationToolScene::TransformationToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

TransformationToolScene::~TransformationToolScene() = default;
