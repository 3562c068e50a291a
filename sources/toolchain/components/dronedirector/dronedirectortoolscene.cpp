/*
 * Only forwards the tool to the DefaultToolScene base constructor.
 */
#include "toolchain/components/dronedirector/dronedirectortoolscene.h"

DroneDirectorToolScene::DroneDirectorToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

DroneDirectorToolScene::~DroneDirectorToolScene() = default;
