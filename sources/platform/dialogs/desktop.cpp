#include <unistd.h>
#include <utf8.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "logging/logging.h"
#include "platform/dialogs/dialogs.h"
#include "platform/process/process.h"

namespace Platform
{
namespace
{
// zenity's exit status for its answers, set through its environment, so
// that the second button, Escape (or closing, or the extra button) and
// zenity's own failure (1: no display) all differ.
constexpr int kSecondButtonStatus = 20;
constexpr int kEscapeStatus = 21;

const char* const kStandardLabels[] = {"Yes", "No", "Cancel"};

// zenity refuses an argument that is not UTF-8, and a text cut at its
// buffer's size may end inside a character: the rest is still shown.
std::string ValidText(const std::string& text)
{
    std::string valid;
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid));
    return valid;
}

// GTK takes '_' in a button's label for a mnemonic mark; doubled, it is
// shown as written.
std::string ButtonLabel(const MessageBoxRequest& request, size_t index)
{
    const std::string label = index < request.labels.size() ? request.labels[index] : kStandardLabels[index];
    std::string shown;
    for (char c : ValidText(label))
    {
        shown += c;
        if (c == '_')
            shown += '_';
    }
    return shown;
}

const char* IconName(DialogIcon icon)
{
    switch (icon)
    {
        case DialogIcon::Question: return "dialog-question";
        case DialogIcon::Information: return "dialog-information";
        case DialogIcon::Warning: break;
    }
    return "dialog-warning";
}

// The Yes, No and Cancel positions are zenity's OK, Cancel and extra
// buttons. The texts go as they are (--no-markup), one argument each.
std::vector<std::string> ZenityArguments(const MessageBoxRequest& request, unsigned long parentWindow)
{
    std::vector<std::string> args = {"zenity"};
    if (request.buttons == DialogButtons::Ok)
        args.push_back(request.error ? "--error" : "--info");
    else
        args.push_back("--question");
    args.push_back("--title=" + ValidText(request.caption));
    args.push_back("--text=" + ValidText(request.text));
    args.push_back("--no-markup");
    args.push_back(std::string("--icon-name=") + IconName(request.icon));
    args.push_back("--modal");
    if (parentWindow != 0)
    {
        char attach[40];
        std::snprintf(attach, sizeof attach, "--attach=0x%lx", parentWindow);
        args.push_back(attach);
    }
    if (request.buttons != DialogButtons::Ok)
    {
        args.push_back("--ok-label=" + ButtonLabel(request, 0));
        args.push_back("--cancel-label=" + ButtonLabel(request, 1));
        if (request.buttons == DialogButtons::YesNoCancel)
            args.push_back("--extra-button=" + ButtonLabel(request, 2));
    }
    return args;
}

// Boxes are shown one at a time: the labels belong to one box, and a
// person answers one question before the next.
std::mutex& BoxMutex()
{
    static std::mutex* s_mutex = new std::mutex;
    return *s_mutex;
}

bool EnvironmentSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}
} // namespace

DesktopDialogProvider::DesktopDialogProvider(unsigned long parentWindow, int timeLimitMs)
    : m_parentWindow(parentWindow), m_timeLimitMs(timeLimitMs)
{
}

int DesktopDialogProvider::ShowMessageBox(const MessageBoxRequest& request)
{
    ProgramResult run;
    {
        std::lock_guard<std::mutex> lock(BoxMutex());
        run = RunProgram(ZenityArguments(request, m_parentWindow),
                         {"ZENITY_CANCEL=" + std::to_string(kSecondButtonStatus),
                          "ZENITY_ESC=" + std::to_string(kEscapeStatus)},
                         m_timeLimitMs);
    }
    const bool ok = request.buttons == DialogButtons::Ok;
    if (run.started && !run.timedOut)
    {
        if (run.exitStatus == 0)
            return ok ? DIALOG_OK : DIALOG_YES;
        if (run.exitStatus == kSecondButtonStatus && !ok)
            return DIALOG_NO;
        if (run.exitStatus == kEscapeStatus)
            return DismissalAnswer(request.buttons);
    }
    if (!run.started && run.startError == ENOENT)
        Print(PRINT_WARNING, "No message box could be shown: install zenity");
    else if (!run.started)
        Print(PRINT_WARNING, "zenity could not be started: %s", std::strerror(run.startError));
    else if (run.timedOut)
        Print(PRINT_WARNING, "\"%s\" was not answered within %g s: it was closed and taken as dismissed",
              request.caption.c_str(), m_timeLimitMs / 1000.0);
    else
        Print(PRINT_WARNING, "zenity showed no box or gave no answer (exit status %d)", run.exitStatus);
    return HeadlessDialogProvider().ShowMessageBox(request);
}

bool DesktopDialogsWanted()
{
    if (!EnvironmentSet("DISPLAY") && !EnvironmentSet("WAYLAND_DISPLAY"))
        return false;
    const char* ci = std::getenv("CI");
    if (ci != nullptr && ci[0] != '\0' && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0)
        return false;
    if (isatty(STDIN_FILENO))
        return true;
    const char* session = std::getenv("XDG_SESSION_TYPE");
    return session != nullptr && (std::strcmp(session, "x11") == 0 || std::strcmp(session, "wayland") == 0);
}
} // namespace Platform
