#pragma once

#include "toolchain/toolmenuhandler.h"

// The mesh corrector tool's menu.
class ORV_API MeshCorrectorToolMenuHandler : public ToolMenuHandler
{
public:
    explicit MeshCorrectorToolMenuHandler(Tool* tool);
    ~MeshCorrectorToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
