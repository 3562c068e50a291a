#include "foundation/learningmodules/toolselectionexercise.h"

#include "toolchain/toolchain.h"

ToolSelectionExercise::ToolSelectionExercise()
{
    SetDefaultPoints(1);
}

ToolSelectionExercise::ToolSelectionExercise(const std::string& prompt_, const std::string& tool1_,
                                             const std::string& tool2_)
    : IExercise(nullptr, prompt_, "", 1, ""), tool1(tool1_), tool2(tool2_)
{
}

void ToolSelectionExercise::Init(Core* core_)
{
    // The results' points stay at their defaults: holding tools scores
    // nothing.
    core = core_;
    results.explanation = ResultText();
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
