#include "toolchain/components/exercisecreator/exercisecreatortoolmenuhandler.h"

ExerciseCreatorToolMenuHandler::ExerciseCreatorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

ExerciseCreatorToolMenuHandler::~ExerciseCreatorToolMenuHandler() = default;

GUIElement* ExerciseCreatorToolMenuHandler::CreateMenu()
{
    // pending: toolchain/components
    return nullptr;
}

void ExerciseCreatorToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
    // pending: toolchain/components
}
