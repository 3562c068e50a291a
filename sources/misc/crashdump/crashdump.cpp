/*
 * Supplies the platform's crash handlers with three actions: writing the profiler's log to a text
 * file, showing a message box and running an optional callback. The handlers stay installed while
 * some CrashDump object still shares the installation, and the last owner to go removes them. The
 * callback is kept apart from that, once for the whole process.
 */
#include "misc/crashdump/crashdump.h"

#include <ctime>
#include <exception>

#include "logging/logging.h"
#include "platform/crashdump/crashhandlers.h"
#include "platform/dialogs/dialogs.h"
#include "profiler/profiler.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
std::function<void()>& PostMortem()
{
    // Never destroyed: a crash may come during static destruction.
    static auto* s_postMortem = new std::function<void()>;
    return *s_postMortem;
}

bool WriteLog(const char* stem)
{
    const std::string path = std::string(stem) + ".txt";
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_WRITE, QX::Location::WorkingDir);
    if (!file.Valid())
    {
        Print(PRINT_ERROR, "Could not create the crash log %s", path.c_str());
        return false;
    }
    const bool written = Profiler::GetInstance()->DumpLog(file);
    // Flushed even after a failed dump, so that whatever was written reaches the file.
    file.Flush();
    if (!written)
        Print(PRINT_ERROR, "Could not write the crash log %s", path.c_str());
    return written;
}

void ShowMessage(const char* caption, const char* text)
{
    // An exception must not leave an action that runs while a crash is being handled.
    try
    {
        Platform::MessageBoxRequest request;
        request.caption = caption;
        request.text = text;
        request.buttons = Platform::DialogButtons::Ok;
        request.icon = Platform::DialogIcon::Warning;
        request.systemModal = true;
        Platform::ShowMessageBox(request);
    }
    catch (...)
    {
    }
}

void RunPostMortem()
{
    try
    {
        // Calling an empty std::function would throw, so an unset callback is skipped.
        if (PostMortem())
            PostMortem()();
    }
    catch (...)
    {
    }
}
} // namespace

// Ties Install to Uninstall by lifetime; it cannot be copied, so each Install is matched by one
// Uninstall.
struct CrashDump::Installation
{
    Installation()
    {
        Platform::CrashHandlers::Actions actions;
        actions.writeLog = &WriteLog;
        actions.showMessage = &ShowMessage;
        actions.postMortem = &RunPostMortem;
        Platform::CrashHandlers::Install(actions);
    }
    ~Installation() { Platform::CrashHandlers::Uninstall(); }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;
};

// Copies share this installation, whereas another object built here calls Install again.
CrashDump::CrashDump() : m_installation(std::make_shared<Installation>())
{
}

CrashDump::CrashDump(const CrashDump& other) = default;
CrashDump::CrashDump(CrashDump&& other) noexcept = default;
CrashDump& CrashDump::operator=(const CrashDump& other) = default;
CrashDump& CrashDump::operator=(CrashDump&& other) noexcept = default;
CrashDump::~CrashDump() = default;

void CrashDump::SetPathForSavingCrashDumps(const std::string& folder)
{
    Platform::CrashHandlers::SetFolder(folder);
}

void CrashDump::SetBuildNumber(const std::string& buildNumber, const std::string& revision)
{
    Platform::CrashHandlers::SetIdentification(buildNumber, revision);
}

void CrashDump::AddPostMortem(std::function<void()> postMortem)
{
    // Replaces the earlier callback; an empty function turns it off.
    PostMortem() = std::move(postMortem);
}

void CrashDump::DumpLog()
{
    // The composed stem is a temporary that lives until WriteLog returns, so its pointer stays
    // valid throughout the call.
    WriteLog(Platform::CrashHandlers::ComposeStem(std::time(nullptr)).c_str());
}
