/*
 * Hands the tool to the default scene; members keep their in-class defaults.
 */
#include "toolchain/components/decorator/decoratortoolscene.h"

DecoratorToolScene::DecoratorToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

DecoratorToolScene::~DecoratorToolScene() = default;
