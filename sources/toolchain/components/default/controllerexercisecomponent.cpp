#include "toolchain/components/default/controllerexercisecomponent.h"

#include "engine/core.h"
#include "learningmodules/learningmodulestate.h"
#include "toolchain/tool.h"

namespace
{
LearningModuleState* ExerciseState(Tool* tool)
{
    Core* core = tool ? tool->GetCore() : nullptr;
    return core ? core->GetLearningModuleState() : nullptr;
}
} // namespace

ControllerExerciseComponent::ControllerExerciseComponent(Tool* tool) : ToolComponent(tool)
{
}

ControllerExerciseComponent::~ControllerExerciseComponent() = default;

bool ControllerExerciseComponent::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button)
{
    LearningModuleState* state = ExerciseState(m_tool);
    return state && state->OnPress(controller, other, button);
}

bool ControllerExerciseComponent::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button)
{
    LearningModuleState* state = ExerciseState(m_tool);
    return state && state->OnUnpress(controller, other, button);
}
