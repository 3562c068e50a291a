#pragma once

#include "toolchain/toolmenuhandler.h"

// The mesh selector tool's menu.
class ORV_API MeshSelectorToolMenuHandler : public ToolMenuHandler
{
public:
    explicit MeshSelectorToolMenuHandler(Tool* tool);
    ~MeshSelectorToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;

    // The tag list was emptied after the project closed.
    bool m_listCleared = false;
};
