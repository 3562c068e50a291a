/*
 * Forwards the tool to DefaultToolScene and defines the defaulted destructor.
 */
#include "toolchain/components/swc/swctoolscene.h"

SWCToolScene::SWCToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

SWCToolScene::~SWCToolScene() = default;
