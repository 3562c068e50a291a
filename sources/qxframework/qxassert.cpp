/*
 * Turns printf-style messages into modal boxes and echoes each one to stdout first. The variadic
 * entry points open a va_list and hand it to shared helpers, which format the text into fixed
 * buffers and build the box request. A failing OVASSERT enters through AssertionFailed, which
 * logs, runs the DumpLog hook and then asks the user; the answer goes back to the macro as 0, 1 or
 * 2.
 */
#include "qxframework/qxassert.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include "logging/logging.h"
#include "platform/dialogs/dialogs.h"
#include "qxframework/qxstatictables.h"

DumpLogFuncType DumpLog = nullptr;

namespace
{
constexpr size_t kMessageBufferSize = 2048;
constexpr size_t kCaptionBufferSize = 256;

// Text beyond 2047 characters is cut off, and a formatting error gives an empty string.
std::string FormatMessage(const char* format, va_list args)
{
    char buffer[kMessageBufferSize];
    // vsnprintf leaves the list it reads unusable, so it works on a copy and the caller's args
    // stay valid for another pass.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    if (n < 0)
        buffer[0] = '\0';
    return buffer;
}

// Cuts the caption to 255 characters. The text goes through "%s", so a percent sign in it is
// printed as it stands.
std::string Caption(const char* text)
{
    char buffer[kCaptionBufferSize];
    std::snprintf(buffer, sizeof(buffer), "%s", text);
    return buffer;
}

// The box whose Yes, No and Cancel buttons carry the caller's labels. The
// label list is shared by the process, so boxes are labelled one at a time.
int LabelledMessageBox(const std::string& text, const std::string& caption, Platform::DialogButtons buttons,
                       Platform::DialogIcon icon, const std::vector<std::string>& labels)
{
    Platform::MessageBoxRequest request;
    {
        // The lock covers only the exchange of labels. It is released before the box opens, so a
        // box waiting for its answer does not hold up another thread.
        static std::mutex s_labelMutex;
        std::lock_guard<std::mutex> lock(s_labelMutex);
        std::vector<std::string>& shared = QX::MessageBoxLabels();
        if (&labels != &shared)
            shared = labels;
        request.labels = shared;
    }
    request.text = text;
    request.caption = caption;
    request.buttons = buttons;
    request.icon = icon;
    request.systemModal = true;
    return Platform::ShowMessageBox(request);
}

// For OVASSERT(n > 0, "bad n") the box reads "bad n", then "n > 0 - is false", under a caption
// naming file and line.
int AssertDialogV(const char* file, int line, const char* expression, const char* format, va_list args)
{
    std::string text = FormatMessage(format, args);
    text += "\n";
    text += expression;
    text += " - is false\n";

    char caption[kCaptionBufferSize];
    std::snprintf(caption, sizeof(caption), "OVASSERT failed at: %s(%d)", file, line);
    std::printf("%s\n%s\n", caption, text.c_str());
    // Flushed now because the modal box below waits for the user, and the message should already
    // be readable in the console.
    std::fflush(stdout);

    int result = LabelledMessageBox(text, caption, Platform::DialogButtons::YesNoCancel,
                                    Platform::DialogIcon::Warning, {"Debug", "Ignore", "Continue"});
    // Yes, No and Cancel carry Debug, Ignore and Continue. Any result other than No or Cancel
    // counts as Debug.
    switch (result)
    {
        case Platform::DIALOG_NO: return 1;
        case Platform::DIALOG_CANCEL: return 2;
        default: return 0;
    }
}

void SimpleBoxV(const char* captionText, bool error, const char* format, va_list args)
{
    std::string text = FormatMessage(format, args);
    text += "\n";
    std::string caption = Caption(captionText);
    std::printf("%s\n%s\n", caption.c_str(), text.c_str());
    std::fflush(stdout);

    Platform::MessageBoxRequest request;
    request.text = text;
    request.caption = caption;
    request.buttons = Platform::DialogButtons::Ok;
    request.icon = Platform::DialogIcon::Warning;
    request.error = error;
    Platform::ShowMessageBox(request);
}
} // namespace

// Shows the dialog alone: nothing goes to the log and DumpLog is not called, unlike in
// AssertionFailed.
int AssertMessage(const char* file, int line, const char* expression, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = AssertDialogV(file, line, expression, format, args);
    va_end(args);
    return result;
}

void ErrorMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    SimpleBoxV("Error", true, format, args);
    va_end(args);
}

void NotificationMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    SimpleBoxV("Notification", false, format, args);
    va_end(args);
}

int Ask(std::vector<std::string> options, const char* format, ...)
{
    // The program goes on after a failed check, so another count still reaches the code below and
    // gets a box with the single Ok button.
    OVASSERT(options.size() > 1 && options.size() < 4, "Should be 2 or 3");

    va_list args;
    va_start(args, format);
    std::string text = FormatMessage(format, args);
    va_end(args);
    text += "\n";
    std::string caption = Caption("Question");
    std::printf("%s\n%s\n", caption.c_str(), text.c_str());
    std::fflush(stdout);

    Platform::DialogButtons buttons = Platform::DialogButtons::Ok;
    if (options.size() == 2)
        buttons = Platform::DialogButtons::YesNo;
    else if (options.size() == 3)
        buttons = Platform::DialogButtons::YesNoCancel;

    // The options take the buttons in order: with {"Save", "Discard", "Back"}, pressing No returns
    // 1, the index of "Discard".
    int result = LabelledMessageBox(text, caption, buttons, Platform::DialogIcon::Question, options);
    switch (result)
    {
        case Platform::DIALOG_YES: return 0;
        case Platform::DIALOG_NO: return 1;
        case Platform::DIALOG_CANCEL: return 2;
        default: return -1;
    }
}

namespace QX
{
namespace Detail
{
int AssertionFailed(const char* file, int line, const char* expression, const char* format, ...)
{
    va_list args;
    va_start(args, format);

    Print(PRINT_WARNING, "%s(%d): %s", file, line, expression);
    PrintFunc("File:%s\nline:%d\n", file, line);
    PrintV(PRINT_WARNING, format, args);
    PrintFunc("File:%s\nline:%d\n", file, line);
    // The pointer is read once into a local, so the null test and the call use the same value. The
    // hook runs after the report is printed, so a log it saves can include this failure, and
    // before the dialog blocks.
    if (DumpLogFuncType hook = DumpLog)
        hook();
    int result = AssertDialogV(file, line, expression, format, args);

    va_end(args);
    return result;
}

void BreakIntoDebugger()
{
    // Linux lists the process id of an attached tracer here, or 0 when there is none. If the file
    // cannot be opened, the loop never runs and nothing happens.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.compare(0, 10, "TracerPid:") == 0)
        {
            // The prefix is 10 characters long and atoi skips the tab after it, so "TracerPid:", a
            // tab and 4312 give 4312 and the signal is raised. Without a debugger, SIGTRAP would
            // by default end the process, hence the test.
            if (std::atoi(line.c_str() + 10) != 0)
                std::raise(SIGTRAP);
            return;
        }
    }
}
} // namespace Detail
} // namespace QX
