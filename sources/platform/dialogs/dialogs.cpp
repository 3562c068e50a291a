/*
 * Routes message boxes to one shared provider and supplies the fallback that logs a box and
 * answers without a user. Callers take a counted reference to the provider under a mutex, release
 * the mutex and only then show the box. The slot starts with a headless provider and gets a new
 * one when null is set, so it never holds null.
 */
#include "platform/dialogs/dialogs.h"

#include <mutex>

#include "logging/logging.h"

namespace Platform
{
IDialogProvider::~IDialogProvider() = default;

int IDialogProvider::ShowMessageBoxWithCheck(const MessageBoxRequest& request, bool& doNotAskAgain)
{
    doNotAskAgain = false;
    return ShowMessageBox(request);
}

HeadlessDialogProvider::HeadlessDialogProvider(int answer) : m_answer(answer)
{
}

int HeadlessDialogProvider::ShowMessageBox(const MessageBoxRequest& request)
{
    Print(PRINT_WARNING, "%s: %s", request.caption.c_str(), request.text.c_str());
    // kDismiss picks the answer by the request's buttons; another value is returned whatever the
    // buttons are.
    return m_answer != kDismiss ? m_answer : DismissalAnswer(request.buttons);
}

int DismissalAnswer(DialogButtons buttons)
{
    switch (buttons)
    {
        case DialogButtons::Ok: return DIALOG_OK;
        case DialogButtons::YesNoCancel: return DIALOG_CANCEL;
        case DialogButtons::YesNo: return DIALOG_FAILED;
    }
    return DIALOG_FAILED;
}

namespace
{
std::mutex& ProviderMutex()
{
    static std::mutex* s_mutex = new std::mutex;
    return *s_mutex;
}

std::shared_ptr<IDialogProvider>& ProviderSlot()
{
    // Never destroyed: a worker may raise a box while the process exits.
    static auto* s_provider = new std::shared_ptr<IDialogProvider>(std::make_shared<HeadlessDialogProvider>());
    return *s_provider;
}
} // namespace

void SetDialogProvider(std::shared_ptr<IDialogProvider> provider)
{
    if (!provider)
        provider = std::make_shared<HeadlessDialogProvider>();
    std::lock_guard<std::mutex> lock(ProviderMutex());
    ProviderSlot() = std::move(provider);
}

std::shared_ptr<IDialogProvider> GetDialogProvider()
{
    std::lock_guard<std::mutex> lock(ProviderMutex());
    // The copy keeps a provider alive while its box is open, even if SetDialogProvider replaces it
    // meanwhile.
    return ProviderSlot();
}

int ShowMessageBox(const MessageBoxRequest& request)
{
    // The provider is called without the lock: a box blocks only its caller.
    return GetDialogProvider()->ShowMessageBox(request);
}

int ShowMessageBoxWithCheck(const MessageBoxRequest& request, bool& doNotAskAgain)
{
    // Cleared here too, so an override that does not write the flag still leaves it false.
    doNotAskAgain = false;
    return GetDialogProvider()->ShowMessageBoxWithCheck(request, doNotAskAgain);
}
} // namespace Platform
