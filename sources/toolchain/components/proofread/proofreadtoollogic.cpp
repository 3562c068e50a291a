/*
 * Passes the tool on to the ToolComponent base and adds no behaviour.
 */
#include "toolchain/components/proofread/proofreadtoollogic.h"

ProofreadToolLogic::ProofreadToolLogic(Tool* tool) : ToolComponent(tool)
{
}

ProofreadToolLogic::~ProofreadToolLogic() = default;
