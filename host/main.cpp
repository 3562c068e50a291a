// orvane: runs the engine's main jobs from a terminal.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/ovapplication.h"
#include "logging/logging.h"
#include "orvbuildinfo.h"

namespace
{
const char* kUsage =
    "Usage: orvane <command> [options]\n"
    "\n"
    "Options:\n"
    "  --version    print the build number and source revision\n"
    "  --help       print this text\n";

// The engine's log goes to standard error in a terminal.
void LogToStderr(const char* format, va_list args)
{
    std::vfprintf(stderr, format, args);
}

// The library reads the build number and revision from "buildInfo.txt" in its
// resource archive; the texts compiled into this command stand in only for
// what the archive does not give.
int PrintVersion()
{
    std::string build;
    std::string revision;
    const LoggingFuncType previous = LoggingFunc;
    LoggingFunc = nullptr;
    {
        ovApplication app;
        app.SetupFileSystem();
        build = app.GetBuildNumber();
        revision = app.GetGitDescribe();
    }
    LoggingFunc = previous;
    if (build.empty())
        build = ORV_BUILD_NUMBER;
    if (revision.empty())
        revision = ORV_GIT_DESCRIBE;
    std::printf("Orvane build %s (revision %s)\n", build.c_str(), revision.c_str());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    LoggingFunc = &LogToStderr;

    if (argc < 2)
    {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "--version" || command == "version")
        return PrintVersion();
    if (command == "--help" || command == "-h" || command == "help")
    {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::fprintf(stderr, "orvane: unknown command '%s'\n\n%s", command.c_str(), kUsage);
    return 2;
}
