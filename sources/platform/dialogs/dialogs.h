#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

// Modal message boxes. The engine never draws these itself: a provider shows
// them. The default provider shows nothing, logs the text and answers as if
// the user had dismissed the box, so a process without a display never
// blocks. A host with a user interface installs its own provider.
namespace Platform
{
enum class DialogButtons
{
    Ok,
    YesNo,
    YesNoCancel,
};

enum class DialogIcon
{
    Warning,
    Question,
    Information,
};

// Result codes, numbered as the message boxes of the original platform.
enum DialogResult
{
    DIALOG_FAILED = 0,
    DIALOG_OK = 1,
    DIALOG_CANCEL = 2,
    DIALOG_YES = 6,
    DIALOG_NO = 7,
};

struct MessageBoxRequest
{
    std::string text;
    std::string caption;
    DialogButtons buttons = DialogButtons::Ok;
    DialogIcon icon = DialogIcon::Warning;
    bool systemModal = true;
    // Labels for the Yes, No and Cancel buttons, in that order; empty keeps
    // the standard labels.
    std::vector<std::string> labels;
    // Adds a "do not ask again" check box (ShowMessageBoxWithCheck).
    bool offerDoNotAskAgain = false;
};

class ORV_API IDialogProvider
{
public:
    virtual ~IDialogProvider();
    // Shows the box, blocks the calling thread until it is answered and
    // returns a DialogResult.
    virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
    // As ShowMessageBox, with the "do not ask again" check box when the
    // request offers one; doNotAskAgain tells whether the user ticked it.
    // Providers without a check box show the plain box and never tick it.
    virtual int ShowMessageBoxWithCheck(const MessageBoxRequest& request, bool& doNotAskAgain);
};

// Shows nothing; logs the box and gives a fixed answer. By default the
// answer is the box's dismissal: Cancel where there is one, OK for a box
// with only OK, and a failure for a Yes/No box, which cannot be dismissed.
class ORV_API HeadlessDialogProvider : public IDialogProvider
{
public:
    static constexpr int kDismiss = -1;

    explicit HeadlessDialogProvider(int answer = kDismiss);
    int ShowMessageBox(const MessageBoxRequest& request) override;

private:
    int m_answer;
};

// Installs the provider every box goes to; null restores the headless one.
ORV_API void SetDialogProvider(std::shared_ptr<IDialogProvider> provider);
ORV_API std::shared_ptr<IDialogProvider> GetDialogProvider();

// Shows a box through the installed provider.
int ShowMessageBox(const MessageBoxRequest& request);
int ShowMessageBoxWithCheck(const MessageBoxRequest& request, bool& doNotAskAgain);
} // namespace Platform
