#include "toolchain/components/multivariatedata/multivariatedatatoollogic.h"

MultivariateDataToolLogic::MultivariateDataToolLogic(Tool* tool) : ToolComponent(tool)
{
}

MultivariateDataToolLogic::~MultivariateDataToolLogic() = default;
