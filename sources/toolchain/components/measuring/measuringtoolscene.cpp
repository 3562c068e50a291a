/*
 * Hands the tool to DefaultToolScene and adds no further behaviour.
 */
#include "toolchain/components/measuring/measuringtoolscene.h"

MeasuringToolScene::MeasuringToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

MeasuringToolScene::~MeasuringToolScene() = default;
