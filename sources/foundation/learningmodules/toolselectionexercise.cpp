#include "foundation/learningmodules/toolselectionexercise.h"

#include "toolchain/toolchain.h"

ToolSelectionExercise::ToolSelectionExercise() = default;

ToolSelectionExercise::ToolSelectionExercise(const std::string& prompt_, const std::string& tool1_,
                                             const std::string& tool2_)
    : ToolSelectionExerciseRecord(prompt_, tool1_, tool2_)
{
}

void ToolSelectionExercise::Init(Core* core_)
{
    ToolSelectionExerciseRecord::Init(core_);
    prompt = WrapPrompt(prompt);
}

void ToolSelectionExercise::Update(float)
{
    const std::string primary = toolchain ? toolchain->GetPrimaryToolName() : std::string();
    const std::string secondary = toolchain ? toolchain->GetSecondaryToolName() : std::string();
    if ((tool1 == primary && (tool2.empty() || tool2 == secondary)) ||
        (tool1 == secondary && (tool2.empty() || tool2 == primary)))
        Complete();
    else
        ShowPrompt();
}

void ToolSelectionExercise::Stop()
{
    IExercise::Stop();
    ClearHudText();
}

void ToolSelectionExercise::Complete()
{
    IExercise::Complete();
    ClearHudText();
}
