#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

extern char** environ;

namespace Platform
{
namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a running program is looked at.
constexpr int kPollMs = 20;
// How long a program may take to end after SIGTERM before it is killed.
constexpr milliseconds kTermGrace{1000};

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides)
{
    std::vector<std::string> merged;
    for (char** entry = environ; entry && *entry; ++entry)
    {
        const std::string text = *entry;
        const std::string prefix = text.substr(0, text.find('=') + 1);
        const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const std::string& o) {
            return !prefix.empty() && o.compare(0, prefix.size(), prefix) == 0;
        });
        if (!replaced)
            merged.push_back(text);
    }
    merged.insert(merged.end(), overrides.begin(), overrides.end());
    return merged;
}

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(&s[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// Takes what the non-blocking pipe holds; false once it is closed.
bool ReadAvailable(int fd, std::string& output)
{
    char buffer[4096];
    for (;;)
    {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, static_cast<size_t>(got));
        else if (got == 0)
            return false;
        else if (errno != EINTR)
            return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Reaps the child if it has ended; true then, with its status.
bool Reaped(pid_t pid, int& status)
{
    for (;;)
    {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        if (done == 0)
            return false;
        if (errno != EINTR)
        {
            // Reaped elsewhere (SIGCHLD ignored): the status is lost.
            status = -1;
            return true;
        }
    }
}

// Whatever the calling thread blocks or ignores, the program starts plain,
// so that a time limit's SIGTERM reaches it.
void PlainSignals(posix_spawnattr_t& attributes)
{
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// The program gets standard input, output and error and nothing more: a
// descriptor this process opened without O_CLOEXEC (a library's, another
// thread's between open and fcntl) would otherwise live on in it, holding
// files, sockets and pipe ends open for as long as it runs.
void CloseTheRest(posix_spawn_file_actions_t& actions)
{
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
}

void End(pid_t pid, int& status)
{
    kill(pid, SIGTERM);
    const Clock::time_point giveUp = Clock::now() + kTermGrace;
    while (Clock::now() < giveUp)
    {
        if (Reaped(pid, status))
            return;
        std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}
} // namespace

ProgramResult RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                         int timeLimitMs)
{
    ProgramResult result;
    if (arguments.empty())
    {
        result.startError = EINVAL;
        return result;
    }
    std::vector<std::string> args = arguments;
    std::vector<std::string> env = MergedEnvironment(environment);
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(env);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
    {
        result.startError = errno;
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    CloseTheRest(actions);
    posix_spawnattr_t attributes;
    PlainSignals(attributes);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0)
    {
        close(pipeFds[0]);
        result.startError = spawned;
        return result;
    }
    result.started = true;
    const int out = pipeFds[0];
    fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);

    const Clock::time_point deadline = Clock::now() + milliseconds(timeLimitMs);
    bool outputOpen = true;
    int status = 0;
    for (;;)
    {
        if (Reaped(pid, status))
            break;
        if (timeLimitMs > 0 && Clock::now() >= deadline)
        {
            result.timedOut = true;
            End(pid, status);
            break;
        }
        if (outputOpen)
        {
            pollfd readable{out, POLLIN, 0};
            poll(&readable, 1, kPollMs);
            outputOpen = ReadAvailable(out, result.output);
        }
        else
            std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    ReadAvailable(out, result.output);
    close(out);
    result.exitStatus = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
ProgramResult RunAttached(const std::vector<std::string>& arguments, const std::string& workingFolder)
{
    ProgramResult result;
    if (arguments.empty())
    {
        result.startError = EINVAL;
        return result;
    }
    std::vector<std::string> args = arguments;
    std::vector<std::string> env = MergedEnvironment({});
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    CloseTheRest(actions);
    posix_spawnattr_t attributes;
    PlainSignals(attributes);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        result.startError = spawned;
        return result;
    }
    result.started = true;
    int status = 0;
    pid_t done = -1;
    while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR)
    {
    }
    result.exitStatus = done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
} // namespace Platform
