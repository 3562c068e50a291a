#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/learningmodules/exercise.h"

class InteractiveObject;
class MultipleChoiceMenuState;

// A question with one right option among several, asked in the
// multiple-choice menu. A run of consecutive questions shares one menu.
class ORV_API MultipleChoiceExercise final : public IExercise
{
public:
    MultipleChoiceExercise();
    MultipleChoiceExercise(const std::string& prompt, const std::vector<std::string>& options,
                           const std::string& answer, int32_t questionType);
    MultipleChoiceExercise(Core* core, const std::string& prompt, const std::string& explanation, int32_t points,
                           const std::vector<std::string>& options, const std::string& answer);

    void Init(Core* core) override;
    void Start() override;
    void Stop() override;
    void Complete() override;
    bool GetIsFailable() override { return false; }
    bool RequiresVR() override { return false; }
    Types GetExerciseType() override { return MULTIPLE_CHOICE; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    std::string GetDetailedResultsHeader() override;
    std::string GetDetailedResults(int questionNumber) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

    std::string GetAnswer() const { return answer; }
    std::vector<std::string> GetAnswers() const { return {answer}; }
    std::vector<std::string> GetOptions() const { return options; }
    int32_t GetQuestionType() const { return questionType; }
    int32_t GetSequence() const { return sequence; }
    void SetSequence(int32_t value) { sequence = value; }
    int32_t GetTotalSequenceCount() const { return totalSequenceCount; }
    void SetTotalSequenceCount(int32_t value) { totalSequenceCount = value; }
    std::string GetSelectedAnswer() const { return selectedAnswer; }
    // Installs the answer callback on the menu and shows the question in it.
    void SetMenu(MultipleChoiceMenuState* menu);
    // What the menu hands over when the user submits an option.
    void OnAnswer(const std::string& choice);

private:
    int32_t version = k_mutipleChoiceExerciseVersion;
    std::vector<std::string> options;
    std::string answer;
    std::string selectedAnswer;
    int32_t sequence = 0;
    int32_t totalSequenceCount = 0;
    int32_t questionType = 1;
};

// Collects an opinion in the survey menu; scores nothing.
class ORV_API SurveyExercise final : public IExercise
{
public:
    SurveyExercise();

    void Init(Core* core) override;
    void Start() override;
    void Stop() override;
    void Complete() override;
    bool GetIsFailable() override { return false; }
    bool RequiresVR() override { return false; }
    Types GetExerciseType() override { return SURVEY; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

    std::vector<std::string> GetOptions() const { return options; }
    void SetOptions(const std::vector<std::string>& values) { options = values; }

private:
    void Restore();

    int32_t version = 1;
    std::vector<std::string> options;
    bool menuWasOpen = false;
    bool viewsVisible[6] = {false, false, false, false, false, false};
    bool menuPushed = false;
};

// A text to read and a Continue sphere in the scene to press.
class ORV_API PromptExercise final : public IExercise
{
public:
    PromptExercise();
    explicit PromptExercise(const std::string& prompt);
    PromptExercise(Core* core, const std::string& prompt, const std::string& explanation);

    void Init(Core* core) override;
    void Update(float dt) override;
    void Start() override;
    void Stop() override;
    void Complete() override;
    bool GetIsFailable() override { return false; }
    Types GetExerciseType() override { return PROMPT; }
    Json::Value GetAsJson() override;
    bool LoadFromJson(const Json::Value& json) override;
    void SerialiseSection(QXSerialisation::Serialiser& s) override;

    // Where the Continue sphere goes this frame.
    glm::vec3 ButtonPosition() const;
    // The same from the world transform's pivot and frame: pivot + 2 t
    // - 0.4 z/|z| - 0.1 z - 0.125 y, with y, z, t the frame's second to
    // fourth columns (|z| over four components).
    static glm::vec3 ButtonPosition(const glm::vec3& pivot, const glm::mat4& frame);
    const std::shared_ptr<InteractiveObject>& GetButton() const { return button; }

private:
    void RemoveButton();

    int32_t version = k_promptExerciseVersion;
    std::shared_ptr<InteractiveObject> button;
    std::shared_ptr<QX::Texture> label;
    glm::ivec2 labelSize{0};
    std::string group;
};
