#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

// Modal message boxes. The engine never draws these itself: a provider shows
// them. The default provider shows nothing, logs the text and answers as if
// the user had dismissed the box, so a process without a display never
// blocks. A host with a user interface installs the desktop provider below
// or its own.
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
    // Reports an error (rather than informs); providers may show it so.
    bool error = false;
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

// The answer of a box that nobody answers: Cancel where there is one, OK
// for a box with only OK, and a failure for a Yes/No box, which cannot be
// dismissed.
ORV_API int DismissalAnswer(DialogButtons buttons);

// Shows nothing; logs the box and gives a fixed answer, by default its
// dismissal.
class ORV_API HeadlessDialogProvider : public IDialogProvider
{
public:
    static constexpr int kDismiss = -1;

    explicit HeadlessDialogProvider(int answer = kDismiss);
    int ShowMessageBox(const MessageBoxRequest& request) override;

private:
    int m_answer;
};

// The user's desktop: each box is a zenity dialog, over parentWindow (the
// X11 window of the engine, 0 for none); without zenity the headless answer
// is given. A box blocks only the thread that raises it; boxes of several
// threads are shown one at a time. A box still open after timeLimitMs is
// closed and answered with its dismissal (0: no limit).
class ORV_API DesktopDialogProvider : public IDialogProvider
{
public:
    static constexpr int kDefaultTimeLimitMs = 10 * 60 * 1000;

    explicit DesktopDialogProvider(unsigned long parentWindow = 0, int timeLimitMs = kDefaultTimeLimitMs);
    int ShowMessageBox(const MessageBoxRequest& request) override;

private:
    unsigned long m_parentWindow;
    int m_timeLimitMs;
};

// Whether someone is there to answer boxes: the session has a display, is
// no CI run (CI unset, empty, "0" or "false"), and standard input is a
// terminal or the session is a graphical login (XDG_SESSION_TYPE "x11" or
// "wayland").
ORV_API bool DesktopDialogsWanted();

// Installs the provider every box goes to; null restores the headless one.
ORV_API void SetDialogProvider(std::shared_ptr<IDialogProvider> provider);
ORV_API std::shared_ptr<IDialogProvider> GetDialogProvider();

// Shows a box through the installed provider.
int ShowMessageBox(const MessageBoxRequest& request);
int ShowMessageBoxWithCheck(const MessageBoxRequest& request, bool& doNotAskAgain);
} // namespace Platform
