#pragma once

#include "toolchain/toolcomponent.h"

// Hands the controller's buttons to the running learning-module exercise.
class ORV_API ControllerExerciseComponent : public ToolComponent
{
public:
    explicit ControllerExerciseComponent(Tool* tool);
    ~ControllerExerciseComponent() override;

    // Taken when the exercise takes it.
    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
};
