#include "toolchain/components/meshcorrector/meshcorrectortoolscene.h"

MeshCorrectorToolScene::MeshCorrectorToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

MeshCorrectorToolScene::~MeshCorrectorToolScene() = default;
