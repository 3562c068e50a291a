#include <cerrno>
#include <cstring>

#include "logging/logging.h"
#include "platform/filedialog/filedialog.h"
#include "platform/process/process.h"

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
    const ProgramResult run = RunProgram(args);
    if (!run.started)
    {
        if (run.startError != ENOENT)
            Print(PRINT_WARNING, "zenity could not be started: %s", std::strerror(run.startError));
        return Outcome::Unavailable;
    }
    if (run.exitStatus != 0)
        return Outcome::Cancelled;
    std::string output = run.output;
    // One line: the path and its line break.
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    if (output.empty() || output.find('\n') != std::string::npos)
        return Outcome::Cancelled;
    path = output;
    return Outcome::Chosen;
}
} // namespace Platform
