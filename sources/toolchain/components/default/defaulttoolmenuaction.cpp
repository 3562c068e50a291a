#include "toolchain/components/default/defaulttoolmenuaction.h"

DefaultToolMenuAction::DefaultToolMenuAction(Tool* tool) : ToolComponent(tool)
{
}

DefaultToolMenuAction::~DefaultToolMenuAction() = default;
