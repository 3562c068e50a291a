#include "menustates/menustatemachine.h"

#include "engine/core.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxtextengine/textengine.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/constants.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
constexpr int kPromptView = 7;
constexpr uint64_t kPromptMask = 128;

void SetLabel(GUIElement* root, const char* name, const std::string& text)
{
    if (GUILabel* label = dynamic_cast<GUILabel*>(root->FindElement(name)))
        label->SetTextAndFlag(text, true);
}

void Show(GUIElement* element, bool shown)
{
    if (!element)
        return;
    element->m_visible = shown;
    element->SetActive(shown);
}
} // namespace

MenuStateMachine::MenuStateMachine(Core* core) : m_core(core)
{
    if (!core)
        return;
    m_eventManager = core->GetEventManager();
    m_virtualDisplay = core->GetVirtualDisplay();
    if (m_eventManager)
        m_eventManager->Register<QX::BasicEvents::GUIAction>(this, QX::k_allEventsMask);
}

MenuStateMachine::~MenuStateMachine()
{
    // The trees leave the event manager before they go.
    if (m_promptRoot)
        m_promptRoot->UnregisterEvents();
    if (m_oldPromptRoot)
        m_oldPromptRoot->UnregisterEvents();
}

bool MenuStateMachine::ShowPrompt(const std::string& label, const std::string& title, const std::string& option1Text,
                                  const std::string& option2Text, const std::string& option3Text,
                                  const std::function<void()>& option1, const std::function<void()>& option2,
                                  const std::function<void()>& option3, const std::shared_ptr<QX::Texture>& icon)
{
    if (!m_virtualDisplay || m_virtualDisplay->IsViewVisible(kPromptView))
        return false;
    std::unique_ptr<GUIElement> root(GUILoader::GetInstance()->LoadDOC("Prompt.xml"));
    if (!root)
        return false;
    if (m_oldPromptRoot)
        m_oldPromptRoot->UnregisterEvents();
    m_oldPromptRoot = std::move(m_promptRoot);
    if (m_oldPromptRoot)
        m_oldPromptRoot->UnregisterEvents();
    m_promptRoot = std::move(root);
    if (m_eventManager)
        m_promptRoot->RegisterEvents(m_eventManager, kPromptMask);
    m_promptTimeLeft = -1.0f;
    m_promptOption1Callback = option1;
    m_promptOption2Callback = option2;
    m_promptOption3Callback = option3;

    GUIElement* button1 = m_promptRoot->FindElement("Option1Button");
    GUIElement* button2 = m_promptRoot->FindElement("Option2Button");
    Show(button1, static_cast<bool>(option1));
    Show(button2, static_cast<bool>(option2));
    const bool three = static_cast<bool>(option3);
    Show(m_promptRoot->FindElement("Option3Button"), three);
    const float width = three ? 270.0f : 400.0f;
    if (button1)
        button1->SetConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_PT, width);
    if (button2)
    {
        button2->SetConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_PT, width);
        button2->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, three ? 355.0f : 500.0f);
    }

    SetLabel(m_promptRoot.get(), "promptLabel", label);
    SetLabel(m_promptRoot.get(), "promptTitle", title);
    SetLabel(m_promptRoot.get(), "option1Label", option1Text);
    SetLabel(m_promptRoot.get(), "option2Label", option2Text);
    SetLabel(m_promptRoot.get(), "option3Label", option3Text);

    GUIElement* iconElement = m_promptRoot->FindElement("Icon");
    float height = Constants::confirmationPromptHeight;
    if (icon && iconElement)
    {
        iconElement->m_visible = true;
        if (const std::shared_ptr<QX::Material>& material = iconElement->GetRenderProxy().GetMaterial())
            material->SetFirstTexture(icon);
        height *= 1.5f;
    }
    else if (iconElement)
        iconElement->m_visible = false;
    m_virtualDisplay->SetPromptHeight(height, true);
    // Laid out at once, so that the buttons take cursor input from the first
    // frame on.
    m_promptRoot->Layout(m_virtualDisplay->GetSurface(kPromptView), 0.0f, true);
    m_virtualDisplay->SetViewVisible(kPromptView, true);
    return true;
}

void MenuStateMachine::OnTick(float dt, QX::Camera* camera)
{
    TickStates(dt, camera);
    if (m_virtualDisplay && m_promptRoot && m_virtualDisplay->IsViewVisible(kPromptView))
        m_promptRoot->Layout(m_virtualDisplay->GetSurface(kPromptView), dt, true);
    // The replaced prompt's button event has returned by now.
    if (m_oldPromptRoot)
    {
        m_oldPromptRoot->UnregisterEvents();
        m_oldPromptRoot.reset();
    }
    if (m_promptTimeLeft > 0.0f)
    {
        m_promptTimeLeft -= dt;
        if (m_promptTimeLeft <= 0.0f && m_virtualDisplay)
            m_virtualDisplay->SetViewVisible(kPromptView, false);
    }
    TickViewerPodium(dt);
}

void MenuStateMachine::OnUIPreRender()
{
    PreRenderPanels();
    if (m_virtualDisplay && m_promptRoot && m_virtualDisplay->IsViewVisible(kPromptView))
    {
        m_virtualDisplay->Bind(kPromptView);
        m_promptRoot->Draw(m_virtualDisplay->GetProjectionMatrix(kPromptView), true);
        TextEngine::GetInstance()->Flush();
        m_virtualDisplay->DrawCursor(kPromptView);
        m_virtualDisplay->UnBind();
    }
    PreRenderToolListAndPodium();
}

void MenuStateMachine::OnUIRender(QX::Camera* camera)
{
    if (m_virtualDisplay)
    {
        if (IsMenuOpen())
            m_virtualDisplay->Draw(camera, true, false);
        else if (m_virtualDisplay->HasHandleMenu())
            m_virtualDisplay->Draw(camera, false, false);
    }
    RenderFrontState(camera);
}

void MenuStateMachine::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    const std::function<void()>* callback = nullptr;
    if (event.m_action == "promptOption1")
        callback = &m_promptOption1Callback;
    else if (event.m_action == "promptOption2")
        callback = &m_promptOption2Callback;
    else if (event.m_action == "promptOption3")
        callback = &m_promptOption3Callback;
    else
        return;
    if (m_virtualDisplay)
        m_virtualDisplay->SetViewVisible(kPromptView, false);
    // Runs after the event has returned: the callback may show the next
    // prompt, which replaces the tree that sent this event.
    if (*callback)
        TaskManager::GetInstance()->AddCallback(new std::function<void()>(*callback));
}
