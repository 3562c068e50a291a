#pragma once

#include <cstdint>

#include "toolchain/toolmenuhandler.h"

class LearningModuleRecorderState;

// The exercise creator tool's menu: the exercise types that can be recorded
// in the hand, the chosen type's description and the button that records a
// question of it or cancels the recording. Whether a recording runs is the
// learning-module recorder's; the button's label follows it through the
// recorder's per-hand menus-dirty flags. Main thread.
class ORV_API ExerciseCreatorToolMenuHandler : public ToolMenuHandler
{
public:
    static constexpr int kTypeCount = 3;
    static const char* const kExerciseCreatorTypeNames[kTypeCount];
    static const char* const kExerciseCreatorTypeDescriptions[kTypeCount];

    explicit ExerciseCreatorToolMenuHandler(Tool* tool);
    ~ExerciseCreatorToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsDisabled() override { return false; }
    void RefreshMenu();

    // Into the list of exercise types.
    int32_t m_selectedExerciseType = 0;

private:
    LearningModuleRecorderState* Recorder() const;
};
