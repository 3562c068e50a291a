#pragma once

#include "toolchain/toolmenuhandler.h"

// The multivariate data tool's menu.
class ORV_API MultivariateDataToolMenuHandler : public ToolMenuHandler
{
public:
    explicit MultivariateDataToolMenuHandler(Tool* tool);
    ~MultivariateDataToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
