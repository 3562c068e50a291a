#pragma once

#include "toolchain/toolmenuhandler.h"

// The mesh corrector's menu panel "MeshCorrectorToolMenu.xml": cancelling
// from the wrist menu, and the tool's reset when the project changes.
class ORV_API MeshCorrectorToolMenuHandler : public ToolMenuHandler
{
public:
    explicit MeshCorrectorToolMenuHandler(Tool* tool);
    ~MeshCorrectorToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void OnProjectChanged() override;
    // The logic of the same tool back to its first state.
    void ResetTool();
};
