#include "toolchain/components/default/controllerexerciserecordercomponent.h"

#include "engine/core.h"
#include "learningmodules/learningmodulerecorderstate.h"
#include "toolchain/tool.h"

namespace
{
LearningModuleRecorderState* ExerciseRecorderState(Tool* tool)
{
    Core* core = tool ? tool->GetCore() : nullptr;
    return core ? core->GetLearningModuleRecorderState() : nullptr;
}
} // namespace

ControllerExerciseRecorderComponent::ControllerExerciseRecorderComponent(Tool* tool) : ToolComponent(tool)
{
}

ControllerExerciseRecorderComponent::~ControllerExerciseRecorderComponent() = default;

bool ControllerExerciseRecorderComponent::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button)
{
    LearningModuleRecorderState* state = ExerciseRecorderState(m_tool);
    return state && state->OnPress(controller, other, button);
}

bool ControllerExerciseRecorderComponent::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button)
{
    LearningModuleRecorderState* state = ExerciseRecorderState(m_tool);
    return state && state->OnUnpress(controller, other, button);
}
