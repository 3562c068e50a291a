#include "virtualdisplay/confirmationprompt.h"

#include "engine/core.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "virtualdisplay/virtualdisplay.h"

using PanelAccess::VIEW_PROMPT;

ConfirmationPrompt::ConfirmationPrompt(Core* core)
    : m_core(core), m_self(std::make_shared<ConfirmationPrompt*>(this))
{
}

ConfirmationPrompt::~ConfirmationPrompt()
{
    *m_self = nullptr;
}

void ConfirmationPrompt::SetTitleAndLabel(const std::string& label, const std::string& title)
{
    m_label = label;
    m_title = title;
}

void ConfirmationPrompt::SetOption1Text(const std::string& text)
{
    m_option1Text = text;
}

void ConfirmationPrompt::SetOption2Text(const std::string& text)
{
    m_option2Text = text;
}

void ConfirmationPrompt::SetOption3Text(const std::string& text)
{
    m_option3Text = text;
}

std::function<void()> ConfirmationPrompt::Wrap(const std::function<void()>& callback)
{
    if (!callback)
        return nullptr;
    std::weak_ptr<ConfirmationPrompt*> self = m_self;
    return [callback, self]() {
        callback();
        // The press took the view down already; the callback may have
        // put another prompt on it.
        if (std::shared_ptr<ConfirmationPrompt*> prompt = self.lock())
            if (*prompt)
                (*prompt)->ClearContent();
    };
}

void ConfirmationPrompt::SetOption1(const std::function<void()>& callback)
{
    m_option1 = Wrap(callback);
}

void ConfirmationPrompt::SetOption2(const std::function<void()>& callback)
{
    m_option2 = Wrap(callback);
}

void ConfirmationPrompt::SetOption3(const std::function<void()>& callback)
{
    m_option3 = Wrap(callback);
}

void ConfirmationPrompt::SetIcon(const std::shared_ptr<QX::Texture>& icon)
{
    m_icon = icon;
}

void ConfirmationPrompt::SetPreviewImage(std::shared_ptr<QX::Texture>) {}

void ConfirmationPrompt::Show()
{
    if (m_visible)
        return;
    MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr;
    if (!menus)
        return;
    m_visible = true;
    // Option 2 goes first on screen.
    if (!menus->ShowPrompt(m_label, m_title, m_option2Text, m_option1Text, m_option3Text, m_option2, m_option1,
                           m_option3, m_icon))
        m_visible = false;
}

void ConfirmationPrompt::Reset()
{
    // Shown, view 7 holds this prompt: it goes with the content, or the
    // view would refuse every later prompt.
    if (m_visible)
        if (VirtualDisplay* display = m_core ? m_core->GetVirtualDisplay() : nullptr)
            display->SetViewVisible(VIEW_PROMPT, false);
    ClearContent();
}

void ConfirmationPrompt::ClearContent()
{
    m_visible = false;
    m_option1 = nullptr;
    m_option2 = nullptr;
    m_option3 = nullptr;
    m_icon.reset();
    m_label.clear();
    m_option1Text.clear();
    m_option2Text.clear();
    m_option3Text.clear();
}

void ConfirmationPrompt::SetVisible(bool visible)
{
    m_visible = visible;
    if (VirtualDisplay* display = m_core ? m_core->GetVirtualDisplay() : nullptr)
        display->SetViewVisible(VIEW_PROMPT, visible);
}

const std::string& ConfirmationPrompt::GetOptionText(int option) const
{
    static const std::string kNone;
    switch (option)
    {
    case 1: return m_option1Text;
    case 2: return m_option2Text;
    case 3: return m_option3Text;
    default: return kNone;
    }
}

bool ConfirmationPrompt::HasOption(int option) const
{
    switch (option)
    {
    case 1: return static_cast<bool>(m_option1);
    case 2: return static_cast<bool>(m_option2);
    case 3: return static_cast<bool>(m_option3);
    default: return false;
    }
}
