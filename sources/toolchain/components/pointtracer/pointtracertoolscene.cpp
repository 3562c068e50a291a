/*
 * Passes the tool on to the DefaultToolScene base and adds no behaviour.
 */
#include "toolchain/components/pointtracer/pointtracertoolscene.h"

PointTracerToolScene::PointTracerToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

PointTracerToolScene::~PointTracerToolScene() = default;
