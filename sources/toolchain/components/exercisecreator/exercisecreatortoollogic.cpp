/*
 * Hands the tool to its base class and reports itself as not hidden.
 */
#include "toolchain/components/exercisecreator/exercisecreatortoollogic.h"

ExerciseCreatorToolLogic::ExerciseCreatorToolLogic(Tool* tool) : ToolComponent(tool)
{
}

ExerciseCreatorToolLogic::~ExerciseCreatorToolLogic() = default;

bool ExerciseCreatorToolLogic::IsHidden()
{
    return false;
}
