#pragma once

#include <string>

#include "foundation/learningmodules/exercise.h"

// Take the given tools into the hands; either hand may hold either tool.
class ORV_API ToolSelectionExercise final : public IExercise
{
public:
    ToolSelectionExercise();
    ToolSelectionExercise(const std::string& prompt, const std::string& tool1, const std::string& tool2);

    void Init(Core* core) override;
    void Update(float dt) override;
    bool GetIsFailable() override { return false; }
    Types GetExerciseType() override { return TOOL_SELECTION; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

    std::string GetTool1() const { return tool1; }
    std::string GetTool2() const { return tool2; }

private:
    int32_t version = 1;
    std::string tool1;
    // Empty: the other hand may hold anything.
    std::string tool2;
};
