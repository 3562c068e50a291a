#include "toolchain/components/dvidslice/dvidslicetoolmenuhandler.h"

DVIDSliceToolMenuHandler::DVIDSliceToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

DVIDSliceToolMenuHandler::~DVIDSliceToolMenuHandler() = default;

GUIElement* DVIDSliceToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void DVIDSliceToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
