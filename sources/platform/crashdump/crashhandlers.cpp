/*
 * Turns a fatal signal or std::terminate into a crash report, then ends the process by a signal.
 * Install prepares what a handler cannot safely obtain later (the time table, the unwinder, an
 * alternate stack) and hooks the signals; the setters copy names into static buffers. On a crash,
 * OnSignal or OnTerminate claims the report for its thread, fills s_frames and s_cause, and enters
 * RunCrashPath, which does not return. That path writes the report first, then has the engine log
 * saved by a forked copy, then runs the optional actions under a SIGALRM watchdog. The static
 * buffers have no lock: the claim in s_reporter keeps other crashing threads off them.
 */
#include "platform/crashdump/crashhandlers.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <typeinfo>

#include "logging/logging.h"

namespace Platform
{
namespace CrashHandlers
{
namespace
{
// A signal's index here is also its index in s_previous, which is how Uninstall finds the action
// to put back.
constexpr int k_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t k_signalCount = sizeof(k_signals) / sizeof(k_signals[0]);
constexpr size_t k_folderCapacity = 4096;
constexpr size_t k_nameCapacity = 256;
// The 64 bytes leave room for what AddStem puts around the three texts: slash, date, time,
// separators and the terminator come to 22.
constexpr size_t k_stemCapacity = k_folderCapacity + 2 * k_nameCapacity + 64;
constexpr size_t k_alternateStackSize = size_t(1) << 20;
constexpr int k_maxFrames = 128;
// Exit status of a forked log writer that crashed or hit std::terminate.
constexpr int k_logChildFailed = 3;

const char k_caption[] = "Something went wrong...";
const char k_messageHead[] = "Orvane encountered an error and is about to close.\n\n"
                             "We have saved debugging information for this crash into a file:\n\n";
const char k_messageTail[] = "\n\nPlease send us that file, along with a detailed description of what you did before "
                             "the crash occurred.\n\nHaving this information will help us make Orvane better. Thanks!";

// Everything the crash path touches lives in static storage, prepared before
// any crash: a handler must not allocate.
char s_folder[k_folderCapacity];
char s_build[k_nameCapacity];
char s_revision[k_nameCapacity];
char s_stem[k_stemCapacity];
// The extra 16 bytes hold the "-crash.txt" that RunCrashPath appends to a stem of full length.
char s_path[k_stemCapacity + 16];
char s_cause[2048];
char s_report[k_stemCapacity + 4096];
char s_logLine[k_stemCapacity + 256];
char s_message[k_stemCapacity + 512];
void* s_frames[k_maxFrames];
// Allows 320 bytes a frame on average, 40960 in all; longer backtraces lose their end, as SafeText
// cuts them.
char s_backtrace[k_maxFrames * 320];
Actions s_actions;
TimeLimits s_limits;
Detail::LocalTimeTable s_timeTable;

// Counts nested Install calls; guarded by InstallMutex, like the two saved states below.
int s_installCount = 0;
struct sigaction s_previous[k_signalCount];
std::terminate_handler s_previousTerminate = nullptr;

// Kernel id of the thread that reports the crash; 0 while none does.
std::atomic<long> s_reporter{0};
static_assert(std::atomic<long>::is_always_lock_free, "the crash path needs a lock-free claim");
// Set only in the forked log writer, where both crash handlers exit at once instead of starting a
// second report.
volatile sig_atomic_t s_inLogChild = 0;
// The signal OnWatchdog ends the process with; RunCrashPath stores it before any watchdog is
// armed.
volatile sig_atomic_t s_endSignal = SIGABRT;

std::mutex& InstallMutex()
{
    // Allocated once and never deleted, so Install and Uninstall can still lock it while static
    // objects are being destroyed.
    static std::mutex* s_mutex = new std::mutex;
    return *s_mutex;
}

// Appends to a fixed buffer, cutting what does not fit; async-signal-safe.
class SafeText
{
public:
    // Writes the terminator at once, so the capacity must be at least 1, and wrapping a buffer
    // again discards its old text.
    SafeText(char* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) { m_buffer[0] = '\0'; }

    SafeText& Add(const char* text)
    {
        // Keeps the last byte for the terminator: with a capacity of 4, "abcd" is stored as "abc".
        while (*text && m_length + 1 < m_capacity)
            m_buffer[m_length++] = *text++;
        m_buffer[m_length] = '\0';
        return *this;
    }
    SafeText& Add(char c)
    {
        const char text[2] = {c, '\0'};
        return Add(text);
    }
    // Decimal, zero-padded to width.
    SafeText& Number(unsigned long long value, int width = 0)
    {
        // The largest 64-bit value has 20 digits. They come out lowest first, so they are
        // collected here and added in reverse.
        char digits[24];
        int count = 0;
        // Runs at least once, so that 0 gives "0" rather than nothing.
        do
        {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        // The width is a minimum: 7 with width 2 gives "07", while 2024 with width 2 is printed in
        // full.
        for (int i = count; i < width; ++i)
            Add('0');
        while (count > 0)
            Add(digits[--count]);
        return *this;
    }
    SafeText& Signed(long long value)
    {
        // Negated as unsigned, because the smallest long long has no positive counterpart and
        // negating it as signed would overflow.
        if (value < 0)
            return Add('-').Number(0ull - static_cast<unsigned long long>(value));
        return Number(static_cast<unsigned long long>(value));
    }
    SafeText& Hex(uintptr_t value)
    {
        static const char k_digits[] = "0123456789abcdef";
        // Two hex digits per byte, enough for any address; no terminator is needed, since the
        // digits are added one at a time.
        char digits[2 * sizeof(value)];
        int count = 0;
        do
        {
            digits[count++] = k_digits[value & 15];
            value >>= 4;
        } while (value > 0);
        Add("0x");
        while (count > 0)
            Add(digits[--count]);
        return *this;
    }

    const char* Text() const { return m_buffer; }
    size_t Length() const { return m_length; }

private:
    char* m_buffer;
    size_t m_capacity;
    size_t m_length = 0;
};

void WriteAll(int fd, const char* data, size_t length)
{
    // Goes on after a partial write and retries one interrupted by a signal. Any other error drops
    // the rest silently, as the crash path has nowhere better to report it.
    while (length > 0)
    {
        const ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        length -= static_cast<size_t>(written);
    }
}

void WriteAll(int fd, const SafeText& text)
{
    WriteAll(fd, text.Text(), text.Length());
}

void WriteAll(int fd, const char* text)
{
    WriteAll(fd, text, std::strlen(text));
}

long CurrentThreadId()
{
    return static_cast<long>(syscall(SYS_gettid));
}

void CopyInto(char* destination, size_t capacity, const std::string& source, const char* what)
{
    // The terminator needs a byte too: a source of 256 bytes for a 256-byte buffer is cut to 255
    // with a warning.
    if (source.size() >= capacity)
        Print(PRINT_WARNING, "Crash dumps: the %s is cut to %zu bytes", what, capacity - 1);
    const size_t length = std::min(source.size(), capacity - 1);
    std::memcpy(destination, source.data(), length);
    destination[length] = '\0';
}

// Shared by ComposeStem and the crash path, so both build names alike. Folder "/tmp/d", 9 March
// 2024 14:05, build "12" and revision "r7" give "/tmp/d/2024-03-09-(14-05)-12-r7"; with an empty
// folder the name is relative to the working directory.
void AddStem(SafeText& text, const Detail::CivilTime& time)
{
    if (s_folder[0] != '\0')
        text.Add(s_folder).Add('/');
    text.Number(static_cast<unsigned long long>(time.year), 4).Add('-');
    text.Number(static_cast<unsigned long long>(time.month), 2).Add('-');
    text.Number(static_cast<unsigned long long>(time.day), 2).Add("-(");
    text.Number(static_cast<unsigned long long>(time.hour), 2).Add('-');
    text.Number(static_cast<unsigned long long>(time.minute), 2).Add(")-");
    text.Add(s_build).Add('-').Add(s_revision);
}

void SetDisposition(int signal, void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Runs the handler on the thread's alternate stack where it has one, so the watchdog still
    // works when the normal stack is exhausted.
    action.sa_flags = SA_ONSTACK;
    sigaction(signal, &action, nullptr);
}

// Ends the process by the signal's default action (a core dump where the
// system keeps them), whatever thread or handler this runs in.
[[noreturn]] void EndProcess(int signal)
{
    // The default action goes in before the signal is unblocked, so that an instance already
    // pending ends the process instead of entering a handler again.
    SetDisposition(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    // A signal is blocked while its own handler runs; without this, raise would only leave it
    // pending.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    // Reached only if the signal did not end the process; 128 plus the signal number is the
    // shell's convention, 134 for SIGABRT.
    _exit(128 + signal);
}

void OnWatchdog(int)
{
    WriteAll(STDERR_FILENO, "Orvane: the crash handling overran its time limit; ending the process\n");
    EndProcess(s_endSignal);
}

// A SIGALRM after the given time ends the process; alarm(0) disarms it.
void ArmWatchdog(int seconds)
{
    // The handler has to be in place before the timer starts. Each call replaces the pending
    // alarm, so one time limit runs at a time.
    SetDisposition(SIGALRM, &OnWatchdog);
    alarm(static_cast<unsigned>(seconds));
}

// One thread reports; a second crash on it ends the process at once, and
// other threads that crash meanwhile wait for the end.
void ClaimReport(int signal)
{
    const long self = CurrentThreadId();
    long expected = 0;
    // Only the first thread to crash returns from this function; nothing resets the claim
    // afterwards.
    if (s_reporter.compare_exchange_strong(expected, self))
        return;
    if (expected == self)
    {
        WriteAll(STDERR_FILENO, "Orvane: crashed again while reporting a crash; ending the process\n");
        EndProcess(signal);
    }
    // pause returns after a handled signal, hence the loop. The reporting thread ends the whole
    // process, this one included.
    for (;;)
        pause();
}

const char* SignalName(int signal)
{
    switch (signal)
    {
        case SIGSEGV: return "SIGSEGV (invalid memory access)";
        case SIGBUS: return "SIGBUS (bus error)";
        case SIGILL: return "SIGILL (illegal instruction)";
        case SIGFPE: return "SIGFPE (arithmetic error)";
        case SIGABRT: return "SIGABRT (abort)";
    }
    return "signal";
}

// The signal is looked at first because the si_code numbers repeat between signals. Null means
// there is no text for the code, and DescribeSignal then leaves the detail out.
const char* SignalDetail(int signal, int code)
{
    switch (signal)
    {
        case SIGSEGV:
            if (code == SEGV_MAPERR)
                return "address not mapped";
            if (code == SEGV_ACCERR)
                return "access not permitted";
            break;
        case SIGBUS:
            if (code == BUS_ADRALN)
                return "misaligned address";
            if (code == BUS_ADRERR)
                return "address beyond the object";
            if (code == BUS_OBJERR)
                return "hardware error";
            break;
        case SIGILL:
            if (code == ILL_ILLOPC)
                return "illegal opcode";
            if (code == ILL_ILLOPN)
                return "illegal operand";
            if (code == ILL_PRVOPC)
                return "privileged opcode";
            break;
        case SIGFPE:
            if (code == FPE_INTDIV)
                return "integer divide by zero";
            if (code == FPE_INTOVF)
                return "integer overflow";
            if (code == FPE_FLTDIV)
                return "floating-point divide by zero";
            if (code == FPE_FLTINV)
                return "invalid floating-point operation";
            break;
    }
    return nullptr;
}

void DescribeSignal(int signal, const siginfo_t* info)
{
    SafeText cause(s_cause, sizeof(s_cause));
    cause.Add(SignalName(signal));
    // SignalName answers just "signal" for one it does not know, so the number is added to tell
    // which it was.
    if (signal != SIGSEGV && signal != SIGBUS && signal != SIGILL && signal != SIGFPE && signal != SIGABRT)
        cause.Add(' ').Number(static_cast<unsigned long long>(signal));
    if (!info)
        return;
    if (info->si_code <= 0)
    {
        // Sent rather than caused: abort(), raise() or kill.
        cause.Add(", raised by process ").Number(static_cast<unsigned long long>(info->si_pid));
        if (info->si_pid == getpid())
            cause.Add(" (this process)");
        // Leaves before si_addr is read: a signal that was sent carries no fault address.
        return;
    }
    if (const char* detail = SignalDetail(signal, info->si_code))
        cause.Add(": ").Add(detail);
    // For SIGSEGV and SIGBUS si_addr is the memory accessed; for SIGILL and SIGFPE it is the
    // failing instruction.
    cause.Add(signal == SIGSEGV || signal == SIGBUS ? " at address " : " at instruction ");
    cause.Hex(reinterpret_cast<uintptr_t>(info->si_addr));
}

// Calling a pure virtual function lands in the C++ runtime's __cxa_pure_virtual, which terminates
// without an exception; finding that name on the stack tells this case from a plain
// std::terminate.
bool CalledFromPureVirtual(int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        // A return address: the call is the byte before (see FormatBacktrace).
        Dl_info info;
        if (dladdr(static_cast<char*>(s_frames[i]) - 1, &info) && info.dli_sname && std::strcmp(info.dli_sname, "__cxa_pure_virtual") == 0)
            return true;
    }
    return false;
}

// Not in a signal handler: the exception may be inspected.
void DescribeTermination(int frames)
{
    SafeText cause(s_cause, sizeof(s_cause));
    const std::exception_ptr current = std::current_exception();
    if (!current)
    {
        cause.Add(CalledFromPureVirtual(frames) ? "pure virtual function call"
                                                : "std::terminate called without an active exception");
        return;
    }
    cause.Add("uncaught exception");
    if (const std::type_info* type = abi::__cxa_current_exception_type())
    {
        int status = -1;
        char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        // Falls back to the mangled name when demangling fails.
        cause.Add(" of type ").Add(status == 0 && name ? name : type->name());
        // __cxa_demangle returns memory from malloc; its text is already in s_cause, and freeing
        // null does nothing.
        std::free(name);
    }
    try
    {
        // Rethrown only to reach what(). An exception not derived from std::exception ends in the
        // empty catch, and the report keeps just its type.
        std::rethrow_exception(current);
    }
    catch (const std::exception& exception)
    {
        cause.Add(": ").Add(exception.what());
    }
    catch (...)
    {
    }
}

// "module(symbol+0xoffset)[0xaddress]" per frame, like backtrace_symbols_fd,
// from the same dladdr lookup, but with the symbol of the call rather than of
// the byte after it: a call to a no-return function (abort, a throw) is often
// the last instruction of its function, so its return address belongs to the
// next one. Only the interrupted instruction (exact) is looked up as it is.
void FormatBacktrace(int first, int frames, const void* exact)
{
    SafeText text(s_backtrace, sizeof(s_backtrace));
    for (int i = first; i < frames; ++i)
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(s_frames[i]);
        // An address of 0 is kept as it is, because subtracting 1 would wrap to the top of the
        // address space.
        const uintptr_t lookup = s_frames[i] == exact || address == 0 ? address : address - 1;
        Dl_info info;
        if (dladdr(reinterpret_cast<void*>(lookup), &info) && info.dli_fname)
        {
            text.Add(info.dli_fname).Add('(');
            // The offset counts from the real address, not the lookup: a return address 0x1005 in
            // a symbol at 0x1000 is looked up as 0x1004 but printed as +0x5. Without a symbol it
            // counts from the module's load address.
            if (info.dli_sname && info.dli_saddr)
                text.Add(info.dli_sname).Add('+').Hex(address - reinterpret_cast<uintptr_t>(info.dli_saddr));
            else
                text.Add('+').Hex(address - reinterpret_cast<uintptr_t>(info.dli_fbase));
            text.Add(')');
        }
        text.Add('[').Hex(address).Add("]\n");
    }
}

long ElapsedMilliseconds(const timespec& since)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and still adds up: from 1.9 s to 3.1 s gives 2000 - 800
    // = 1200.
    return (now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
}

// Has the engine's log written by a forked copy of this process and tells
// how that went in line. The copy runs ordinary code (files, the log's lock,
// the heap); whatever the crash left broken can make only the copy crash or
// hang, and it is killed once its time is up.
void SaveEngineLog(SafeText& line)
{
    if (!s_actions.writeLog)
        return;
    line.Add("Engine log: ");
    // _Fork skips the pthread_atfork handlers, which could wait for a lock the crash left held;
    // unlike fork, it may be called from a signal handler.
    const pid_t child = _Fork();
    if (child == 0)
    {
        // Matters for std::terminate, whose handler is still installed in the copy: OnTerminate
        // sees the flag and exits with k_logChildFailed.
        s_inLogChild = 1;
        for (int signal : k_signals)
            SetDisposition(signal, SIG_DFL);
        SetDisposition(SIGALRM, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        // The copy inherits the handler's mask, in which the crash signal may be blocked. Emptying
        // it lets a crash in the writer, or the alarm below, end the copy.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // A limit of the copy's own, in case nobody is left to kill it. The extra second lets the
        // parent's limit strike first: with 10 seconds there, 11 here.
        alarm(static_cast<unsigned>(s_limits.logSeconds) + 1);
        // Uses _exit so that the copy neither runs the process's exit handlers nor flushes stdio
        // buffers it inherited.
        _exit(s_actions.writeLog(s_stem) ? 0 : 1);
    }
    if (child < 0)
    {
        // No copy to isolate it in (no memory for one, say): write it here,
        // under the watchdog.
        ArmWatchdog(s_limits.logSeconds);
        const bool written = s_actions.writeLog(s_stem);
        alarm(0);
        if (written)
            line.Add(s_stem).Add(".txt\n");
        else
            line.Add("not saved (it could not be written)\n");
        return;
    }

    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int status = 0;
    bool ended = false;
    bool timedOut = false;
    // Polls every 10 ms instead of blocking in waitpid, so that the time limit can be checked
    // between the looks.
    for (;;)
    {
        const pid_t result = waitpid(child, &status, WNOHANG);
        if (result == child)
        {
            ended = true;
            break;
        }
        if (result < 0 && errno != EINTR)
            break; // reaped by someone else (SIGCHLD ignored)
        if (ElapsedMilliseconds(start) >= 1000L * s_limits.logSeconds)
        {
            kill(child, SIGKILL);
            // Collects the killed copy so that no zombie stays behind while the message is shown;
            // SIGKILL cannot be caught, so this blocking wait is normally short.
            while (waitpid(child, &status, 0) < 0 && errno == EINTR)
            {
            }
            timedOut = true;
            break;
        }
        const timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    // Success needs a seen exit with status 0. A copy that returned false (1) and one that hit
    // std::terminate (3) both read as "could not be written".
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        line.Add(s_stem).Add(".txt\n");
    else if (timedOut)
        line.Add("not saved (writing it took longer than ").Number(static_cast<unsigned>(s_limits.logSeconds)).Add(" s)\n");
    else if (ended && WIFSIGNALED(status))
        line.Add("not saved (its writer died of signal ").Number(static_cast<unsigned>(WTERMSIG(status))).Add(")\n");
    else if (ended)
        line.Add("not saved (it could not be written)\n");
    else
        line.Add("unknown (the end of its writer was not seen)\n");
}

// The dump folder with any missing parents: the folder usually sits in the
// engine's own folder of the user's documents, which need not exist yet.
void MakeFolders()
{
    if (s_folder[0] == '\0')
        return;
    // s_path is free until the report's name is composed.
    SafeText prefix(s_path, sizeof(s_path));
    for (const char* c = s_folder; *c; ++c)
    {
        // For "/a/b" this makes "/a", and the call after the loop makes "/a/b"; the leading slash
        // is skipped because the prefix is still empty. Results are ignored: an existing folder is
        // no error, and a real failure shows when the report is opened.
        if (*c == '/' && prefix.Length() > 0)
            mkdir(prefix.Text(), 0777);
        prefix.Add(*c);
    }
    mkdir(prefix.Text(), 0777);
}

// The frames from first on are reported; exact is the interrupted
// instruction when a signal interrupted one.
[[noreturn]] void RunCrashPath(int endSignal, int first, int frames, const void* exact)
{
    s_endSignal = endSignal;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Uses the table made by Install, because localtime_r may take a lock or read time zone files,
    // which a handler must not do.
    const Detail::CivilTime local = Detail::ToLocal(now.tv_sec, s_timeTable);
    SafeText stem(s_stem, sizeof(s_stem));
    AddStem(stem, local);

    SafeText report(s_report, sizeof(s_report));
    report.Add("Orvane crash report\nTime: ");
    report.Number(static_cast<unsigned>(local.year), 4).Add('-').Number(static_cast<unsigned>(local.month), 2);
    report.Add('-').Number(static_cast<unsigned>(local.day), 2).Add(' ');
    report.Number(static_cast<unsigned>(local.hour), 2).Add(':').Number(static_cast<unsigned>(local.minute), 2);
    report.Add(':').Number(static_cast<unsigned>(local.second), 2).Add(" (local time)\n");
    report.Add("Build: ").Add(s_build).Add("\nRevision: ").Add(s_revision).Add('\n');
    report.Add("Process: ").Number(static_cast<unsigned>(getpid()));
    report.Add(", thread ").Signed(CurrentThreadId()).Add('\n');
    report.Add("Cause: ").Add(s_cause).Add("\nBacktrace:\n");

    MakeFolders();
    // Starts s_path afresh, so it has to come after MakeFolders, which builds its prefixes in the
    // same buffer.
    SafeText path(s_path, sizeof(s_path));
    path.Add(s_stem).Add("-crash.txt");
    const int fd = open(s_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // Saved at once, since later calls overwrite errno; it is used only if the open failed.
    const int openError = errno;
    FormatBacktrace(first, frames, exact);
    if (fd >= 0)
    {
        // Written before the log and the actions run, so that a hang or second crash in those
        // leaves the cause and backtrace in the file.
        WriteAll(fd, report);
        WriteAll(fd, s_backtrace);
    }
    WriteAll(STDERR_FILENO, report);
    WriteAll(STDERR_FILENO, s_backtrace);

    SafeText line(s_logLine, sizeof(s_logLine));
    SaveEngineLog(line);
    if (fd >= 0)
    {
        WriteAll(fd, line);
        fsync(fd);
        close(fd);
    }
    else
    {
        // Reuses s_report, whose text has already gone to standard error.
        SafeText note(s_report, sizeof(s_report));
        note.Add("Crash report: could not create ").Add(s_path).Add(" (errno ");
        note.Number(static_cast<unsigned>(openError)).Add(")\n");
        WriteAll(STDERR_FILENO, note);
    }
    WriteAll(STDERR_FILENO, line);

    SafeText message(s_message, sizeof(s_message));
    message.Add(k_messageHead).Add(s_stem).Add(k_messageTail);
    WriteAll(STDERR_FILENO, k_caption);
    WriteAll(STDERR_FILENO, "\n");
    WriteAll(STDERR_FILENO, message);
    WriteAll(STDERR_FILENO, "\n");
    // Each action gets a time limit of its own. If it overruns, OnWatchdog ends the process and
    // the later steps are skipped.
    if (s_actions.showMessage)
    {
        ArmWatchdog(s_limits.messageSeconds);
        s_actions.showMessage(k_caption, s_message);
        alarm(0);
    }
    if (s_actions.postMortem)
    {
        ArmWatchdog(s_limits.postMortemSeconds);
        s_actions.postMortem();
        alarm(0);
    }
    // Ends by the original signal, so a parent process or debugger sees the real cause rather than
    // a normal exit.
    EndProcess(endSignal);
}

const void* InterruptedInstruction(const void* context)
{
    const auto* state = static_cast<const ucontext_t*>(context);
    // Null stands for an unknown instruction, as on processors without a branch below.
    if (!state)
        return nullptr;
#if defined(__x86_64__)
    return reinterpret_cast<const void*>(state->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<const void*>(state->uc_mcontext.pc);
#else
    return nullptr;
#endif
}

void OnSignal(int signal, siginfo_t* info, void* context)
{
    if (s_inLogChild)
        _exit(k_logChildFailed);
    ClaimReport(signal);
    const int frames = backtrace(s_frames, k_maxFrames);
    DescribeSignal(signal, info);
    // The report starts at the interrupted instruction, below this handler
    // and the kernel's signal frame.
    const void* exact = InterruptedInstruction(context);
    int first = 0;
    // Skips the frames of the handling itself: if the interrupted instruction is frame 2, frames 0
    // and 1 are left out.
    while (first < frames && s_frames[first] != exact)
        ++first;
    // The unwinder did not list the instruction; the whole backtrace is then reported rather than
    // none of it.
    if (first == frames)
        first = 0;
    RunCrashPath(signal, first, frames, exact);
}

[[noreturn]] void OnTerminate()
{
    if (s_inLogChild)
        _exit(k_logChildFailed);
    // Termination is reported and ended as SIGABRT, the signal the default terminate handler
    // raises through abort.
    ClaimReport(SIGABRT);
    const int frames = backtrace(s_frames, k_maxFrames);
    DescribeTermination(frames);
    // From the caller of this handler on.
    RunCrashPath(SIGABRT, 1, frames, nullptr);
}
} // namespace

void Install(const Actions& actions)
{
    std::lock_guard<std::mutex> lock(InstallMutex());
    // Replaced by every call, even a nested one, so the latest actions apply.
    s_actions = actions;
    if (s_installCount++ > 0)
        return;
    s_timeTable = Detail::MakeLocalTimeTable(time(nullptr));
    // The first backtrace loads the unwinder's library: do it now, not in a
    // handler.
    void* warm[2];
    backtrace(warm, 2);
    // Covers the calling thread only, since alternate stacks belong to a thread; others have to
    // call EnsureAlternateStack themselves to survive a stack overflow long enough to report it.
    EnsureAlternateStack();

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (size_t i = 0; i < k_signalCount; ++i)
        sigaction(k_signals[i], &action, &s_previous[i]);
    s_previousTerminate = std::set_terminate(&OnTerminate);
}

void Uninstall()
{
    std::lock_guard<std::mutex> lock(InstallMutex());
    // After two installs the first call only lowers the count to 1; a call with no install left is
    // ignored.
    if (s_installCount == 0 || --s_installCount > 0)
        return;
    for (size_t i = 0; i < k_signalCount; ++i)
    {
        struct sigaction current;
        // Restores an action only while ours is still in place, so a handler set by other code
        // since then is kept. The flag is tested first because sa_sigaction may share its storage
        // with sa_handler.
        if (sigaction(k_signals[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
            current.sa_sigaction == &OnSignal)
            sigaction(k_signals[i], &s_previous[i], nullptr);
    }
    if (std::get_terminate() == &OnTerminate)
        std::set_terminate(s_previousTerminate);
}

void SetFolder(const std::string& folder)
{
    CopyInto(s_folder, sizeof(s_folder), folder, "crash dump folder");
}

void SetIdentification(const std::string& build, const std::string& revision)
{
    CopyInto(s_build, sizeof(s_build), build, "build number");
    CopyInto(s_revision, sizeof(s_revision), revision, "revision text");
}

std::string ComposeStem(time_t when)
{
    struct tm parts;
    localtime_r(&when, &parts);
    Detail::CivilTime local;
    // struct tm counts years from 1900 and months from 0: 124 and 2 mean March 2024.
    local.year = parts.tm_year + 1900;
    local.month = parts.tm_mon + 1;
    local.day = parts.tm_mday;
    local.hour = parts.tm_hour;
    local.minute = parts.tm_min;
    local.second = parts.tm_sec;
    std::string buffer(k_stemCapacity, '\0');
    SafeText text(&buffer[0], buffer.size());
    AddStem(text, local);
    // Drops the unused zero bytes, so the string's size matches its text.
    buffer.resize(text.Length());
    return buffer;
}

std::string LastStem()
{
    // Empty until RunCrashPath has composed the stem, so during a crash it gives the actions the
    // name in use.
    return s_stem;
}

void SetTimeLimits(const TimeLimits& limits)
{
    // At least 1, because alarm(0) would switch the watchdog off instead of ending the wait at
    // once.
    s_limits.logSeconds = std::max(1, limits.logSeconds);
    s_limits.messageSeconds = std::max(1, limits.messageSeconds);
    s_limits.postMortemSeconds = std::max(1, limits.postMortemSeconds);
}

void EnsureAlternateStack()
{
    thread_local bool t_done = false;
    if (t_done)
        return;
    stack_t current;
    // A stack in use cannot be replaced. t_done stays false here, so a later call on this thread
    // tries again.
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_ONSTACK))
        return;
    // Keeps a stack someone else installed if it is large enough; a smaller one is replaced.
    if (!(current.ss_flags & SS_DISABLE) && current.ss_size >= k_alternateStackSize)
    {
        t_done = true;
        return;
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* memory = mmap(nullptr, k_alternateStackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                        -1, 0);
    if (memory == MAP_FAILED)
        return;
    // A guard page below: overflowing the alternate stack faults rather than
    // overwriting whatever lies there.
    mprotect(memory, page, PROT_NONE);
    stack_t stack;
    // The usable part starts above the guard page, at the low end, because stacks grow downwards
    // on the platforms handled here.
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = k_alternateStackSize;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) == 0)
        t_done = true;
    else
        munmap(memory, k_alternateStackSize + page);
}

namespace Detail
{
LocalTimeTable MakeLocalTimeTable(time_t now)
{
    tzset();
    const auto offsetAt = [](time_t when) {
        struct tm parts;
        localtime_r(&when, &parts);
        return parts.tm_gmtoff;
    };
    LocalTimeTable table;
    table.offsetBefore = offsetAt(now);
    table.offsetAfter = table.offsetBefore;
    // Means no change was found: ToLocal then uses offsetBefore for every earlier time.
    table.changeAt = std::numeric_limits<time_t>::max();
    constexpr time_t k_day = 86400;
    time_t low = now;
    // Looks day by day for the first change of offset within 400 days, then halves that day down
    // to the second, about 17 steps. A second change is not recorded.
    for (int day = 1; day <= 400; ++day)
    {
        time_t high = now + day * k_day;
        if (offsetAt(high) == table.offsetBefore)
        {
            // Keeps low at a time known to have the old offset, which the search below relies on.
            low = high;
            continue;
        }
        // The first second of the new offset lies in (low, high].
        while (high - low > 1)
        {
            const time_t middle = low + (high - low) / 2;
            if (offsetAt(middle) == table.offsetBefore)
                low = middle;
            else
                high = middle;
        }
        table.changeAt = high;
        table.offsetAfter = offsetAt(high);
        break;
    }
    return table;
}

CivilTime ToLocal(time_t when, const LocalTimeTable& table)
{
    // The second stored in changeAt already belongs to the new offset.
    const long long local =
        static_cast<long long>(when) + (when < table.changeAt ? table.offsetBefore : table.offsetAfter);
    long long days = local / 86400;
    long long seconds = local % 86400;
    // Division rounds towards zero, so times before 1970 need correcting: -1 gives 0 days and -1
    // seconds, which becomes day -1 and 86399, or 23:59:59 on 31 December 1969.
    if (seconds < 0)
    {
        seconds += 86400;
        --days;
    }
    // Days since 1970-01-01 to the proleptic Gregorian calendar, counted in
    // 400-year eras that start on 1 March.
    days += 719468;
    // An era has 146097 days. Subtracting 146096 first makes negative days round down instead of
    // towards zero.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365. For 1970-01-01, day 719468 lies in era 4 as
    // day 135080, which gives year 369 of the era and day 306 of that year.
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // From March on, every five months span 153 days, so a month's start follows from a formula
    // without a table; February's varying length falls at the end. Day 306 gives index 10, which
    // is January, and day 1.
    const long long monthIndex = (5 * dayOfYear + 2) / 153; // 0 = March
    CivilTime result;
    result.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    result.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February close a year that began in March, so they belong to the next calendar
    // year: 369 + 1600 + 1 = 1970.
    result.year = static_cast<int>(yearOfEra + era * 400 + (result.month <= 2 ? 1 : 0));
    result.hour = static_cast<int>(seconds / 3600);
    result.minute = static_cast<int>(seconds / 60 % 60);
    result.second = static_cast<int>(seconds % 60);
    return result;
}
} // namespace Detail
} // namespace CrashHandlers
} // namespace Platform
