/*
 * Passes the tool on to DefaultToolScene and adds nothing more.
 */
#include "toolchain/components/oniontracker/oniontrackertoolscene.h"

OnionTrackerToolScene::OnionTrackerToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

OnionTrackerToolScene::~OnionTrackerToolScene() = default;
