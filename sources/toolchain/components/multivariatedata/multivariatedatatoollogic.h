#pragma once

#include <memory>

#include "toolchain/toolcomponent.h"

namespace QX
{
class Texture;
}

// The multivariate data tool's logic.
class ORV_API MultivariateDataToolLogic : public ToolComponent
{
public:
    explicit MultivariateDataToolLogic(Tool* tool);
    ~MultivariateDataToolLogic() override;

    std::shared_ptr<QX::Texture> m_showIcon;
    std::shared_ptr<QX::Texture> m_hideIcon;
};
