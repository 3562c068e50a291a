// A program that installs crash dumps and then crashes in the way its first
// argument names. Usage: crashdump_helper <way> <work folder> [<dump folder>]
// The dump folder defaults to <work folder>/CrashDumps. The message shown goes
// to <work folder>/message.txt; the post-mortem functions leave marker files.
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "logging/logging.h"
#include "misc/crashdump/crashdump.h"
#include "platform/crashdump/crashhandlers.h"
#include "platform/dialogs/dialogs.h"

// The tests look for these function names in the backtrace as "(CrashByAbort+0x". C linkage keeps
// the name unmangled, default visibility lets it be looked up at run time, and noinline gives the
// function a frame of its own.
#define HELPER_API extern "C" __attribute__((visibility("default"), noinline))

namespace
{
std::string s_work;
std::string s_way;

// An empty text still creates the file, and that is enough for the tests that only ask whether a
// marker exists.
void Touch(const std::string& name, const std::string& text = "")
{
    std::ofstream(s_work + "/" + name) << text;
}

class FileDialogs : public Platform::IDialogProvider
{
public:
    int ShowMessageBox(const Platform::MessageBoxRequest& request) override
    {
        Touch("message.txt", request.caption + "\n" + request.text);
        return Platform::DIALOG_OK;
    }
};

// Volatile makes the compiler read these at run time, so it can neither fold the division nor
// reason away the null write or the recursion.
volatile int s_zero = 0;
int* volatile s_nowhere = nullptr;
// 1 << 30 frames of at least 512 bytes would need 512 GiB of stack, so the stack runs out long
// before this limit is reached.
volatile int s_depthLimit = 1 << 30;
} // namespace

HELPER_API void CrashByNullWrite()
{
    *s_nowhere = 42;
}

HELPER_API void CrashByAbort()
{
    std::abort();
}

HELPER_API int CrashByDivision()
{
    return 7 / s_zero;
}

HELPER_API void CrashByTrap()
{
    __builtin_trap();
}

HELPER_API void CrashByBusError()
{
    // Touching a mapped page beyond the end of its file.
    const std::string path = s_work + "/empty.bin";
    FILE* file = std::fopen(path.c_str(), "w+");
    // The file was just truncated to length 0, so the mapping succeeds but no file data stands
    // behind the page. The write below then raises SIGBUS, not SIGSEGV.
    char* page = static_cast<char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fileno(file), 0));
    page[0] = 1;
}

HELPER_API int CrashByRecursion(int depth)
{
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (depth > s_depthLimit)
        return 0;
    // Adding pad[0] after the call leaves work for this frame to do, so the recursion cannot
    // become a loop that uses no stack.
    return CrashByRecursion(depth + 1) + pad[0];
}

HELPER_API void ThrowUncaught()
{
    throw std::runtime_error("helper exception 42");
}

struct Base;
Base* volatile s_underConstruction = nullptr;

HELPER_API void CallThroughBase();

struct Base
{
    Base()
    {
        // Publishing the pointer through a volatile variable hides the object's type from the
        // compiler, so the call stays a real virtual call.
        s_underConstruction = this;
        CallThroughBase();
    }
    virtual ~Base() = default;
    virtual void Run() = 0;
};

struct Derived : Base
{
    // Needed only so that Derived can be created. The crash comes in Base's constructor, before
    // this override is in the table.
    void Run() override {}
};

HELPER_API void CallThroughBase()
{
    // While Base is being built the object's table is Base's: Run is pure.
    s_underConstruction->Run();
    s_zero = 0; // keeps this frame: no tail call
}

// Log writers for the ways that check how a failing writer is contained.
bool HangingLogWriter(const char*)
{
    for (;;)
        pause();
}

bool CrashingLogWriter(const char*)
{
    CrashByNullWrite();
    return true;
}

// Writes the same layout as FileDialogs, caption, newline, text, so the tests compare both with
// one expected message.
void MessageToFile(const char* caption, const char* text)
{
    Touch("message.txt", std::string(caption) + "\n" + text);
}

void PostMortemToFile()
{
    Touch("postmortem", Platform::CrashHandlers::LastStem());
    // Only the low eight bits reach the parent, so -1 is seen as exit code 255.
    std::_Exit(-1);
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    s_way = argv[1];
    s_work = argv[2];
    const std::string folder = argc > 3 ? argv[3] : s_work + "/CrashDumps";
    // No core files in the test folders.
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    Platform::SetDialogProvider(std::make_shared<FileDialogs>());
    // These two lines are the whole log that the tests expect to read back, so another Print
    // before the crash would break the comparison.
    Print(PRINT_INFO, "helper started: %s", s_way.c_str());
    Print(PRINT_WARNING, "a line with \xc3\xa9 to keep");

    CrashDump crashDump;
    crashDump.SetPathForSavingCrashDumps(folder);
    crashDump.SetBuildNumber("5120", "main-4f2a");
    crashDump.AddPostMortem([] { Touch("first-postmortem"); });
    // The marker is written before the function crashes, hangs or returns, so the tests can tell
    // that it was entered in those cases too.
    crashDump.AddPostMortem([] {
        Touch("postmortem", Platform::CrashHandlers::LastStem());
        if (s_way == "crash-in-postmortem")
            CrashByNullWrite();
        if (s_way == "hang-in-postmortem")
            for (;;)
                pause();
        if (s_way != "postmortem-returns")
            std::_Exit(-1);
    });
    Platform::CrashHandlers::TimeLimits limits;
    limits.postMortemSeconds = 1;
    Platform::CrashHandlers::SetTimeLimits(limits);

    if (s_way == "log-hangs" || s_way == "log-crashes")
    {
        Platform::CrashHandlers::Actions actions;
        actions.writeLog = s_way == "log-hangs" ? &HangingLogWriter : &CrashingLogWriter;
        actions.showMessage = &MessageToFile;
        actions.postMortem = &PostMortemToFile;
        Platform::CrashHandlers::Install(actions);
        // The same limits object is passed again, so the one second for the post-mortem function
        // stays in force beside the new log limit.
        limits.logSeconds = 1;
        Platform::CrashHandlers::SetTimeLimits(limits);
        CrashByNullWrite();
    }
    else if (s_way == "null-write" || s_way == "postmortem-returns" || s_way == "crash-in-postmortem" ||
        s_way == "hang-in-postmortem")
        CrashByNullWrite();
    else if (s_way == "abort")
        CrashByAbort();
    else if (s_way == "divide-by-zero")
        std::printf("%d\n", CrashByDivision());
    else if (s_way == "illegal-instruction")
        CrashByTrap();
    else if (s_way == "bus-error")
        CrashByBusError();
    else if (s_way == "stack-overflow")
        std::printf("%d\n", CrashByRecursion(0));
    else if (s_way == "uncaught-exception")
        ThrowUncaught();
    else if (s_way == "pure-virtual")
        Derived derived;
    else if (s_way == "thread-null-write")
        std::thread(CrashByNullWrite).join();
    else if (s_way == "two-threads-abort")
    {
        std::thread first(CrashByAbort);
        std::thread second(CrashByAbort);
        first.join();
        second.join();
    }
    // Reached when the chosen way did not end the process or the name matched none. Exit code 0
    // then fails the tests, which expect 255 or a signal.
    Print(PRINT_INFO, "no crash");
    return 0;
}
