#include "toolchain/components/transformation/transformationtoolmenuhandler.h"

bool TransformationToolMenuHandler::s_resetRadioPending[2] = {false, false};
bool TransformationToolMenuHandler::s_resetModePending[2] = {false, false};

TransformationToolMenuHandler::TransformationToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
    s_resetRadioPending[0] = false;
    s_resetRadioPending[1] = false;
    s_resetModePending[0] = false;
    s_resetModePending[1] = false;
}

TransformationToolMenuHandler::~TransformationToolMenuHandler() = default;

GUIElement* TransformationToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void TransformationToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
