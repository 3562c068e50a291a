#include "menustates/surveymenustate.h"

#include <cctype>

#include <json/json.h>

#include "cloudxr/cloudxrconcierge.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "hud/hud.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "online/backend/backendcalls.h"
#include "online/http/joinurl.h"
#include "online/http/replylimits.h"
#include "online/http/service.h"
#include "online/http/urlrequest.h"
#include "online/login/userauthenticator.h"
#include "presentations/presentationmanager.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "vrselector/vrselector.h"

namespace
{
using namespace PanelAccess;

constexpr const char* kSurveyMenuStateSourceName = "sources/menustates/surveymenustate";
constexpr float kFirstRowTop = 200.0f;
constexpr float kSurveyRowStep = 100.0f;
constexpr int kChoices = 5;
constexpr int32_t kUnansweredMessageMs = 2500;

// The scheme compared as URLs compare it, without case.
bool IsHttpsAddress(const std::string& address)
{
    const std::string scheme = "https://";
    if (address.size() <= scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i])
            return false;
    return true;
}

const GUIRadioButton* RowRating(GUIElement* row)
{
    return dynamic_cast<const GUIRadioButton*>(row->FindElement("RadioButton"));
}
} // namespace

SurveyMenuState::SurveyMenuState(MenuStateMachine* machine)
    : ActionMenuState(machine, kSurveyMenuStateSourceName, __LINE__)
{
    m_questionTemplate.reset(GUILoader::GetInstance()->LoadDOC("SurveyQuestionTemplate.xml"));
}

void SurveyMenuState::OnEnter()
{
    ListenToAllActions();
    m_root.reset(GUILoader::GetInstance()->LoadDOC("SurveyMenu.xml"));
    m_actions["submit_action"] = [this](const QX::BasicEvents::GUIAction&) { Submit(); };
}

void SurveyMenuState::SetQuestions(const std::vector<std::string>& questions, const std::string& prompt)
{
    if (!m_root)
        return;
    GUIElement* rows = m_root->FindElement("Questions");
    if (rows)
        rows->DeleteChildren();
    if (GUILabel* label = dynamic_cast<GUILabel*>(m_root->FindElement("PromptLabel")))
        label->SetTextAndFlag(prompt, true);
    if (rows && m_questionTemplate)
        for (size_t n = 1; n <= questions.size(); ++n)
        {
            GUIElement* row = m_questionTemplate->Clone();
            if (GUIElement* question = row->FindElement("Question"))
                question->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT,
                                        kFirstRowTop + kSurveyRowStep * static_cast<float>(n - 1));
            if (GUILabel* label = dynamic_cast<GUILabel*>(row->FindElement("Label")))
                label->SetTextAndFlag(questions[n - 1], true);
            if (GUIRadioButton* rating = dynamic_cast<GUIRadioButton*>(row->FindElement("RadioButton")))
            {
                rating->SetItems(glm::ivec2(1, kChoices), -1, std::vector<std::string>(kChoices),
                                 glm::vec4(-1.0f));
                rating->SetAction("radio_button_" + std::to_string(n));
            }
            rows->AddChild(row);
        }
    if (QX::EventManager* events = IState::GetEventManager())
        m_root->RegisterEvents(events, kFrontStateMask);
}

std::string SurveyMenuState::ResponseBody() const
{
    Core* core = GetCore();
    Json::Value body(Json::objectValue);
    VRSelector* selector = core ? core->GetVRSelector() : nullptr;
    if (selector && selector->GetAutoBindSteamVR())
    {
        UserAuthenticator* login = core->GetUserAuthenticator();
        body["classID"] = login ? login->GetAdminID() : std::string();
    }
    else
    {
        CloudXRConcierge* concierge = core ? core->GetCloudXRConcierge() : nullptr;
        body["classID"] = concierge ? concierge->GetHardwareClassCode() : std::string();
    }
    PresentationManager* presentations = core ? core->GetPresentationManager() : nullptr;
    body["narrationName"] = presentations ? presentations->GetCurrentPresentation().header.title : std::string();
    if (GUIElement* rows = m_root ? m_root->FindElement("Questions") : nullptr)
        rows->ForEachChild([&body](GUIElement* row) {
            const GUIRadioButton* rating = RowRating(row);
            const GUILabel* label = dynamic_cast<const GUILabel*>(row->FindElement("Label"));
            if (rating && label)
                body["responses"][label->m_text] = std::to_string(rating->GetSelectedIndex() + 1);
        });
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, body) + "\n";
}

void SurveyMenuState::Submit()
{
    bool answered = true;
    if (GUIElement* rows = m_root ? m_root->FindElement("Questions") : nullptr)
        rows->ForEachChild([&answered](GUIElement* row) {
            const GUIRadioButton* rating = RowRating(row);
            if (!rating || rating->GetSelectedIndex() == -1)
                answered = false;
        });
    Core* core = GetCore();
    if (!answered)
    {
        if (HUD* hud = core ? core->GetHUD() : nullptr)
            hud->ShowText("Please answer all questions before submitting.", kUnansweredMessageMs, 1);
        return;
    }
    const std::string address = CloudXRConcierge::GetDashboardAddress();
    if (address.empty())
    {
        Print(PRINT_WARNING, "The survey answers are not sent: the configuration variable \"dashboardAddress\" is "
                             "empty");
        PrintFunc("File:%s\nline:%d\n", kSurveyMenuStateSourceName, __LINE__);
    }
    else if (!IsHttpsAddress(address))
    {
        // The request carries the client secret: never in clear text. The
        // address itself stays out of the log: it may carry more than a host.
        Print(PRINT_WARNING, "The survey answers are not sent: the configuration variable \"dashboardAddress\" is "
                             "not an https:// address");
        PrintFunc("File:%s\nline:%d\n", kSurveyMenuStateSourceName, __LINE__);
    }
    else
    {
        WebUtils::UrlRequest request;
        request.SetMethod(WebUtils::UrlRequest::POST);
        request.SetUrl(JoinUrl(address, "recordSurveyResponse"));
        request.SetMaxBodyBytes(WebUtils::ReplyLimit::kAnswer);
        request.SetCarriesSecret(true);
        BackEnd::AddClientSecret(request);
        request.SetHeader("Content-Type", "application/json");
        request.SetData(ResponseBody());
        WebUtils::Service::GetInstance()->AddRequest(request);
    }
    if (m_completionCallback)
        m_completionCallback();
}
