#include "toolchain/components/multivariatedata/multivariatedatatoolmenuhandler.h"

MultivariateDataToolMenuHandler::MultivariateDataToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

MultivariateDataToolMenuHandler::~MultivariateDataToolMenuHandler() = default;

GUIElement* MultivariateDataToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void MultivariateDataToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
