/*
 * Supplies the constructor and destructor of a scene built on DefaultToolScene.
 */
#include "toolchain/components/coordinate/coordinatereaderscene.h"

CoordinateReaderScene::CoordinateReaderScene(Tool* tool) : DefaultToolScene(tool)
{
}

CoordinateReaderScene::~CoordinateReaderScene() = default;
