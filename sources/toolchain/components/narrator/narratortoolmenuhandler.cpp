#include "toolchain/components/narrator/narratortoolmenuhandler.h"

NarratorToolMenuHandler::NarratorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

NarratorToolMenuHandler::~NarratorToolMenuHandler() = default;

GUIElement* NarratorToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void NarratorToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
