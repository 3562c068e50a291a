#pragma once

#include <string>

#include "foundation/learningmodules/exerciserecords.h"

// Take the given tools into the hands; either hand may hold either tool.
class ORV_API ToolSelectionExercise final : public ToolSelectionExerciseRecord
{
public:
    ToolSelectionExercise();
    ToolSelectionExercise(const std::string& prompt, const std::string& tool1, const std::string& tool2);

    void Init(Core* core) override;
    void Update(float dt) override;
    void Stop() override;
    void Complete() override;
};
