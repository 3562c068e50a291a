#pragma once

#include "toolchain/toolmenuhandler.h"

// The mesh review tool's menu.
class ORV_API MeshReviewToolMenuHandler : public ToolMenuHandler
{
public:
    explicit MeshReviewToolMenuHandler(Tool* tool);
    ~MeshReviewToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
};
