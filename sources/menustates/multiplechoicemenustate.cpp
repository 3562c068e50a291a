#include "menustates/multiplechoicemenustate.h"

#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxtextengine/textengine.h"

namespace
{
using namespace PanelAccess;

constexpr const char* kMultipleChoiceMenuStateSourceName = "sources/menustates/multiplechoicemenustate";
constexpr float kRowHeight = 85.0f;
constexpr float kFirstOffset = 10.0f;
constexpr float kGap = 20.0f;
constexpr float kBaseHeight = 65.0f;
constexpr float kLineHeight = 30.0f;
// The room the answer's letter takes beside its text.
constexpr float kLetterWidth = 50.0f;

int CountLineBreaks(const std::string& text)
{
    int count = 0;
    for (size_t at = text.find("<n>"); at != std::string::npos; at = text.find("<n>", at + 3))
        ++count;
    return count;
}

// The element's width in points, from its last layout.
float WidthInPoints(const GUIElement* element)
{
    if (!element || element->GetUnitsPerPixel().x == 0.0f)
        return 0.0f;
    return 2.0f * element->m_halfSize.x / element->GetUnitsPerPixel().x * element->GetPointsPerPixel().x;
}

GUIElement* PlacedClone(const GUIElement& itemTemplate, float top)
{
    GUIElement* item = itemTemplate.Clone();
    item->ClearConstraints();
    item->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_ABS, 0.0f);
    item->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, top);
    item->AddConstraint(GUI_CONSTRAINT_RIGHT, GUI_UNIT_ABS, 0.0f);
    return item;
}
} // namespace

MultipleChoiceMenuState::MultipleChoiceMenuState(MenuStateMachine* machine)
    : ActionMenuState(machine, kMultipleChoiceMenuStateSourceName, __LINE__)
{
    m_answerTemplate.reset(GUILoader::GetInstance()->LoadDOC("MultipleChoiceItemTemplate.xml"));
    m_questionTemplate.reset(GUILoader::GetInstance()->LoadDOC("MultipleChoiceQuestionItemTemplate.xml"));
}

void MultipleChoiceMenuState::OnEnter()
{
    ListenToAllActions();
    m_root.reset(GUILoader::GetInstance()->LoadDOC("MultipleChoiceMenu.xml"));
    m_actions["multiple_choice_action"] = [this](const QX::BasicEvents::GUIAction& action) {
        m_selectedAnswer = action.m_argument;
    };
    m_actions["submit_action"] = [this](const QX::BasicEvents::GUIAction&) {
        // A copy: the callback may set the next question.
        const std::string answer = m_selectedAnswer;
        if (m_submitCallback)
            m_submitCallback(answer);
    };
}

void MultipleChoiceMenuState::SetQuestion(const std::vector<std::string>& answers, const std::string& prompt,
                                          int questionNumber, int questionCount, const std::string& selected)
{
    m_answers = answers;
    m_prompt = prompt;
    m_questionNumber = questionNumber;
    m_questionCount = questionCount;
    m_selectedAnswer = selected;
    GUIScrollWindow* list = dynamic_cast<GUIScrollWindow*>(Find(m_root.get(), "ScrollList"));
    if (!list)
        return;
    list->DeleteChildren();
    if (m_questionTemplate)
        list->AddChild(PlacedClone(*m_questionTemplate, 0.0f));
    if (m_answerTemplate)
        for (size_t i = 0; i < answers.size(); ++i)
        {
            GUIElement* item = PlacedClone(*m_answerTemplate, kRowHeight * static_cast<float>(i + 1));
            if (GUILabel* letter = dynamic_cast<GUILabel*>(item->FindElement("ThumbnailText")))
                letter->SetTextAndFlag("<b>" + std::string(1, static_cast<char>('A' + i)) + "</b>", true);
            if (GUIButton* button = dynamic_cast<GUIButton*>(item->FindElement("MultipleChoiceItem")))
                button->SetArgument(answers[i]);
            list->AddChild(item);
        }
    list->SetInternalLength(kRowHeight * static_cast<float>(answers.size() + 1));
    list->SetSnapSpacing(kRowHeight);
    if (QX::EventManager* events = IState::GetEventManager())
        m_root->RegisterEvents(events, kFrontStateMask);
    m_recordedSize = glm::vec2(0.0f);
}

float MultipleChoiceMenuState::LayoutItem(GUIElement* item, int c, float y)
{
    const bool question = c == 0;
    GUILabel* label = dynamic_cast<GUILabel*>(item->FindElement(question ? "QuestionLabel" : "ButtonLabel"));
    GUIElement* gray = item->FindElement("Gray");
    std::string text = question ? "<b>Q " + std::to_string(m_questionNumber) + "/" +
                                      std::to_string(m_questionCount) + "</b>:  " + m_prompt
                       : static_cast<size_t>(c - 1) < m_answers.size() ? m_answers[static_cast<size_t>(c - 1)]
                                                                       : std::string();
    const float grayWidth = WidthInPoints(gray);
    if (grayWidth <= 0.0f)
        return -1.0f;
    const int width = static_cast<int>(grayWidth - (question ? 0.0f : kLetterWidth));
    TextEngine* engine = TextEngine::GetInstance();
    engine->SetDPI(72, 72);
    if (width > 0 && label)
        text = engine->GetWordWrappedString(text, width, label->m_fontStyle);
    if (label)
        label->SetTextAndFlag(text, true);
    const float height = kBaseHeight + kLineHeight * static_cast<float>(CountLineBreaks(text));
    if (!question)
        if (GUIElement* letter = item->FindElement("ThumbnailContainer"))
            letter->SetConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_PT, height);
    if (GUIElement* body = item->FindElement(question ? "QuestionItem" : "MultipleChoiceItem"))
        body->SetConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_PT, height);
    if (gray)
        gray->SetConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_PT, height);
    item->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, y);
    return height;
}

void MultipleChoiceMenuState::OnTick(float)
{
    GUIScrollWindow* list = dynamic_cast<GUIScrollWindow*>(Find(m_root.get(), "ScrollList"));
    if (!list)
        return;
    if (list->m_halfSize != m_recordedSize)
    {
        m_recordedSize = list->m_halfSize;
        float y = kFirstOffset;
        int c = 0;
        bool measured = true;
        list->ForEachChild([&](GUIElement* item) {
            const float height = LayoutItem(item, c++, y);
            if (height < 0.0f)
                measured = false;
            else
                y += height + kGap;
        });
        // Items added since the last layout have no width yet: the next
        // tick lays them out again.
        if (!measured)
            m_recordedSize = glm::vec2(0.0f);
        list->SetInternalLength(y);
        if (!list->GetChildren().empty())
            list->SetSnapSpacing(y / static_cast<float>(list->GetChildren().size()));
    }

    const glm::vec4 accent = GUILoader::GetInstance()->GetColorVariable("AccentSolid");
    const glm::vec4 inactive = GUILoader::GetInstance()->GetColorVariable("InactiveButton");
    const bool picked = !m_selectedAnswer.empty();
    if (GUIElement* submit = Find(m_root.get(), "SubmitButton"))
    {
        submit->SetActive(picked);
        SetColour(submit, picked ? accent : inactive);
    }
    list->ForEachChild([&](GUIElement* item) {
        const GUIButton* button = dynamic_cast<const GUIButton*>(item->FindElement("MultipleChoiceItem"));
        if (!button)
            return;
        const glm::vec4& colour = button->GetArgument() == m_selectedAnswer ? accent : inactive;
        SetColour(item->FindElement("Gray"), colour);
        SetColour(item->FindElement("ThumbnailContainer"), colour);
    });
}
