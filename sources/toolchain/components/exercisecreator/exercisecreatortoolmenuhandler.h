#pragma once

#include "toolchain/toolmenuhandler.h"

// The exercise creator tool's menu.
class ORV_API ExerciseCreatorToolMenuHandler : public ToolMenuHandler
{
public:
    explicit ExerciseCreatorToolMenuHandler(Tool* tool);
    ~ExerciseCreatorToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;

    // Into the list of exercise types.
    int32_t m_selectedExerciseType = 0;
};
