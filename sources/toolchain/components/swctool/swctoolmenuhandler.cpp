#include "toolchain/components/swctool/swctoolmenuhandler.h"

SWCToolMenuHandler::SWCToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

SWCToolMenuHandler::~SWCToolMenuHandler() = default;

GUIElement* SWCToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void SWCToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}

void SWCToolMenuHandler::SyncCheckboxes()
{
    // pending: toolchain/components
}

void SWCToolMenuHandler::SetControlsEnabled(bool)
{
    // pending: toolchain/components
}
