#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logging/logging.h"
#include "platform/filedialog/filedialog.h"

extern char** environ;

namespace Platform
{
namespace
{
// "*.png;*.jpg" as zenity's "*.png *.jpg".
std::string ZenityPatterns(const std::string& patterns)
{
    std::string out;
    for (const std::string& one : SplitFilterPatterns(patterns))
        out += (out.empty() ? "" : " ") + one;
    return out;
}
} // namespace

// The program is started with an argument vector, never through a shell, so
// no title or filter text is ever taken as a command.
DesktopFileDialogProvider::Outcome DesktopFileDialogProvider::ShowZenity(const FileDialogRequest& request,
                                                                         std::string& path) const
{
    std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + request.title};
    if (request.save)
        args.push_back("--save");
    for (const auto& filter : request.filters)
        args.push_back("--file-filter=" + filter.first + " | " + ZenityPatterns(filter.second));
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return Outcome::Unavailable;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0)
    {
        close(pipeFds[0]);
        if (spawned != ENOENT)
            Print(PRINT_WARNING, "zenity could not be started: %s", std::strerror(spawned));
        return Outcome::Unavailable;
    }
    std::string output;
    char buffer[4096];
    for (;;)
    {
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Outcome::Cancelled;
    // One line: the path and its line break.
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    if (output.empty() || output.find('\n') != std::string::npos)
        return Outcome::Cancelled;
    path = output;
    return Outcome::Chosen;
}
} // namespace Platform
