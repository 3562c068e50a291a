#pragma once

#include <functional>
#include <memory>
#include <string>

#include "qxframework/qxexport.h"

class Core;
namespace QX
{
class Texture;
}

// The one reusable question box of the VR menus: a title, a body text, up to
// three options with their callbacks and an optional icon, handed to the
// menu state machine's prompt on view 7. By convention option 1 is the main
// action and option 2 "Cancel"; on screen option 2 comes first. An option's
// callback runs, and then the prompt resets, when the user presses it. Main
// thread only.
class ORV_API ConfirmationPrompt
{
public:
    explicit ConfirmationPrompt(Core* core);
    ~ConfirmationPrompt();
    ConfirmationPrompt(const ConfirmationPrompt&) = delete;
    ConfirmationPrompt& operator=(const ConfirmationPrompt&) = delete;

    // The body text first, then the title.
    void SetTitleAndLabel(const std::string& label, const std::string& title);
    void SetOption1Text(const std::string& text);
    void SetOption2Text(const std::string& text);
    void SetOption3Text(const std::string& text);
    // The option runs a copy of the callback, then resets the prompt. An
    // empty callback leaves the option unset.
    void SetOption1(const std::function<void()>& callback);
    void SetOption2(const std::function<void()>& callback);
    void SetOption3(const std::function<void()>& callback);
    void SetIcon(const std::shared_ptr<QX::Texture>& icon);
    // Keeps nothing: the prompt shows no preview.
    void SetPreviewImage(std::shared_ptr<QX::Texture> image);

    // Hands the content to the menu state machine; nothing while shown. When
    // the machine refuses (another prompt is on view 7) the prompt stays
    // hidden with its content, so that a later Show tries again.
    void Show();
    // Drops callbacks, icon, label and option texts, and takes view 7 down
    // when this prompt is shown there; the title stays.
    void Reset();
    // Shows or hides view 7 without touching the content.
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }

    const std::string& GetTitle() const { return m_title; }
    const std::string& GetLabel() const { return m_label; }
    const std::string& GetOptionText(int option) const;
    bool HasOption(int option) const;
    const std::shared_ptr<QX::Texture>& GetIcon() const { return m_icon; }

private:
    std::function<void()> Wrap(const std::function<void()>& callback);
    // Reset without touching the view.
    void ClearContent();

    Core* m_core = nullptr;
    bool m_visible = false;
    std::function<void()> m_option1;
    std::function<void()> m_option2;
    std::function<void()> m_option3;
    std::shared_ptr<QX::Texture> m_icon;
    std::string m_label;
    std::string m_title;
    std::string m_option1Text;
    std::string m_option2Text;
    std::string m_option3Text;
    // Lets a queued option outlive the prompt harmlessly.
    std::shared_ptr<ConfirmationPrompt*> m_self;
};
