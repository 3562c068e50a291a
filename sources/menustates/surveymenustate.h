#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "menustates/actionmenustate.h"

class GUIElement;

// A learning module's survey ("SurveyMenu.xml" in view 0): one row per
// question, each rated from 1 to 5. Submit refuses a form with a question
// left open; otherwise it posts the ratings to the dashboard service
// ("recordSurveyResponse" under the configuration variable
// "dashboardAddress", with the client secret "clientSecret") and calls the
// exercise's completion callback. An address that is not https:// is
// refused with a warning (the secret never goes in clear text); the
// exercise goes on. The reply is not awaited. Main thread only.
class ORV_API SurveyMenuState : public ActionMenuState
{
public:

    // Loads the row template.
    explicit SurveyMenuState(MenuStateMachine* machine);

    void OnEnter() override;
    bool IsProjectDependent() const override { return true; }
    MenuID GetType() const override { return SURVEY; }

    void SetCompletionCallback(const std::function<void()>& callback) { m_completionCallback = callback; }
    // Replaces the rows by one per question, under the prompt. After
    // OnEnter.
    void SetQuestions(const std::vector<std::string>& questions, const std::string& prompt);
    // The action "submit_action".
    void Submit();
    // The request's body: class, narration and each row's rating by its
    // question, as one line of JSON with a line feed at its end.
    std::string ResponseBody() const;

private:
    std::unique_ptr<GUIElement> m_questionTemplate;
    std::function<void()> m_completionCallback;
};
