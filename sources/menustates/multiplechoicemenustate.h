#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "menustates/actionmenustate.h"

class GUIElement;

// One multiple-choice question of a learning-module exercise
// ("MultipleChoiceMenu.xml" in view 0): the question and its lettered
// answers as a scrolling list, each item as tall as its wrapped text. The
// user picks one answer; submit hands its text to the exercise's callback.
// The exercise pushes the state, sets the callback, then the question.
// Main thread only.
class ORV_API MultipleChoiceMenuState : public ActionMenuState
{
public:
    using SubmitCallback = std::function<void(const std::string&)>;

    // Loads both item templates.
    explicit MultipleChoiceMenuState(MenuStateMachine* machine);

    void OnEnter() override;
    // Lays the items out again when the list's size changed, then colours
    // the submit button and the picked answer.
    void OnTick(float dt) override;
    bool IsProjectDependent() const override { return true; }
    MenuID GetType() const override { return MULTIPLE_CHOICE; }

    void SetSubmitCallback(const SubmitCallback& callback) { m_submitCallback = callback; }
    // Replaces the list by the question (number of count) and its answers;
    // selected is the answer picked before, empty for none. After OnEnter.
    void SetQuestion(const std::vector<std::string>& answers, const std::string& prompt, int questionNumber,
                     int questionCount, const std::string& selected);
    const std::string& GetSelectedAnswer() const { return m_selectedAnswer; }

private:
    // Wraps the text of child c of the list and sizes it from offset y;
    // returns its height in points, or -1 when its width is not known yet.
    float LayoutItem(GUIElement* item, int c, float y);

    std::unique_ptr<GUIElement> m_answerTemplate;
    std::unique_ptr<GUIElement> m_questionTemplate;
    std::vector<std::string> m_answers;
    std::string m_prompt;
    std::string m_selectedAnswer;
    int m_questionNumber = 0;
    int m_questionCount = 0;
    glm::vec2 m_recordedSize{0.0f};
    SubmitCallback m_submitCallback;
};
