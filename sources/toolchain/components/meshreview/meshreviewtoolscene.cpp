#include "toolchain/components/meshreview/meshreviewtoolscene.h"

MeshReviewToolScene::MeshReviewToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

MeshReviewToolScene::~MeshReviewToolScene() = default;
