#include "toolchain/components/dronedirector/dronedirectortoollogic.h"

DroneDirectorToolLogic::DroneDirectorToolLogic(Tool* tool) : ToolComponent(tool)
{
}

DroneDirectorToolLogic::~DroneDirectorToolLogic() = default;
