/*
 * Passes the tool on to the default scene and adds nothing.
 */
#include "toolchain/components/proofread/proofreadtoolscene.h"

ProofreadToolScene::ProofreadToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

ProofreadToolScene::~ProofreadToolScene() = default;
