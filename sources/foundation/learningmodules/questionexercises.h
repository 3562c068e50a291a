#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/learningmodules/exerciserecords.h"

class InteractiveObject;
class MultipleChoiceMenuState;

// A question with one right option among several, asked in the
// multiple-choice menu. A run of consecutive questions shares one menu.
class ORV_API MultipleChoiceExercise final : public MultipleChoiceExerciseRecord
{
public:
    MultipleChoiceExercise();
    MultipleChoiceExercise(const std::string& prompt, const std::vector<std::string>& options,
                           const std::string& answer, int32_t questionType);
    MultipleChoiceExercise(Core* core, const std::string& prompt, const std::string& explanation, int32_t points,
                           const std::vector<std::string>& options, const std::string& answer);

    void Start() override;
    void Stop() override;
    void Complete() override;

    // Installs the answer callback on the menu and shows the question in it.
    void SetMenu(MultipleChoiceMenuState* menu);
};

// Collects an opinion in the survey menu; scores nothing.
class ORV_API SurveyExercise final : public SurveyExerciseRecord
{
public:
    SurveyExercise();

    void Start() override;
    void Stop() override;
    void Complete() override;

private:
    void Restore();

    bool menuWasOpen = false;
    bool viewsVisible[6] = {false, false, false, false, false, false};
    bool menuPushed = false;
};

// A text to read and a Continue sphere in the scene to press.
class ORV_API PromptExercise final : public PromptExerciseRecord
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

    // Where the Continue sphere goes this frame.
    glm::vec3 ButtonPosition() const;
    // The same from the world transform's pivot and frame: pivot + 2 t
    // - 0.4 z/|z| - 0.1 z - 0.125 y, with y, z, t the frame's second to
    // fourth columns (|z| over four components).
    static glm::vec3 ButtonPosition(const glm::vec3& pivot, const glm::mat4& frame);
    const std::shared_ptr<InteractiveObject>& GetButton() const { return button; }

private:
    void RemoveButton();

    std::shared_ptr<InteractiveObject> button;
    std::shared_ptr<QX::Texture> label;
    glm::ivec2 labelSize{0};
    std::string group;
};
