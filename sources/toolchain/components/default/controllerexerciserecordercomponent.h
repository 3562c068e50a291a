#pragma once

#include "toolchain/toolcomponent.h"

// Hands the controller's buttons to the exercise being recorded.
class ORV_API ControllerExerciseRecorderComponent : public ToolComponent
{
public:
    explicit ControllerExerciseRecorderComponent(Tool* tool);
    ~ControllerExerciseRecorderComponent() override;

    // Taken when the exercise takes it.
    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
};
