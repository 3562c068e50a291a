#include "toolchain/components/default/defaulttooldevices.h"

DefaultToolDevices::DefaultToolDevices(Tool* tool) : ToolComponent(tool)
{
}

DefaultToolDevices::~DefaultToolDevices() = default;
