#include "foundation/voxels/autoannotation/runners/externalrunner.h"

#include <boost/filesystem/operations.hpp>

#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "misc/stringconversions.h"
#include "platform/process/process.h"
#include "python/pythonfolder.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kExternalRunnerSourceName = "externalrunner";

void PrintLocation(int line)
{
    PrintFunc("File:%s\nline:%d\n", kExternalRunnerSourceName, line);
}

// The script's path when it is a regular file right in the runner's folder
// of the Python folder with no link on the way; else empty, with the reason.
fs::path CheckedScript(const std::string& runner, const std::string& script, std::string& reason)
{
    reason = QX::SafePath::CheckFileName(runner);
    if (reason.empty())
        reason = QX::SafePath::CheckFileName(script);
    if (!reason.empty())
        return fs::path();
    boost::system::error_code error;
    const fs::path folder = fs::canonical(GetPythonFolder(), error);
    if (error)
    {
        reason = "there is no Python folder " + GetPythonFolder().string();
        return fs::path();
    }
    const fs::path expected = folder / runner / script;
    const fs::path resolved = fs::canonical(expected, error);
    if (error)
    {
        reason = "there is no script " + expected.string();
        return fs::path();
    }
    if (resolved != expected)
    {
        reason = "the script " + expected.string() + " is reached through a symbolic link";
        return fs::path();
    }
    if (!fs::is_regular_file(fs::symlink_status(resolved, error)))
    {
        reason = "the script " + expected.string() + " is not a regular file";
        return fs::path();
    }
    return resolved;
}
} // namespace

std::wstring GetRunnerScriptPath(const std::string& runner, const std::string& script)
{
    return Utf8ToWString((GetPythonFolder() / runner / script).string());
}

bool RunExternalRunner(const std::string& runner, const std::string& script,
                       const std::vector<const wchar_t*>& arguments, const fs::path& workingFolder)
{
    std::string reason;
    const fs::path scriptPath = CheckedScript(runner, script, reason);
    if (scriptPath.empty())
    {
        Print(PRINT_ERROR, "The runner \"%s\" with script \"%s\" is not started: %s", runner.c_str(), script.c_str(),
              reason.c_str());
        PrintLocation(__LINE__);
        return false;
    }
    if (arguments.empty() || !arguments[0] || arguments[0] != GetRunnerScriptPath(runner, script))
    {
        Print(PRINT_ERROR, "The runner \"%s\" is not started: its first argument is not its script's path",
              runner.c_str());
        PrintLocation(__LINE__);
        return false;
    }
    const std::string python = ConfigManager::GetStringVariable("externalRunnerPython");
    if (python.empty() || !fs::path(python).is_absolute())
    {
        Print(PRINT_ERROR, "The runner \"%s\" is not started: \"externalRunnerPython\" (\"%s\") is no absolute path",
              runner.c_str(), python.c_str());
        PrintLocation(__LINE__);
        return false;
    }
    std::vector<std::string> argv{python, scriptPath.string()};
    for (size_t i = 1; i < arguments.size(); ++i)
    {
        const std::wstring wide = arguments[i] ? std::wstring(arguments[i]) : std::wstring();
        const std::string text = WStringToUtf8(wide);
        if (!arguments[i] || (text.empty() && !wide.empty()))
        {
            Print(PRINT_ERROR, "The runner \"%s\" is not started: argument %zu is no text", runner.c_str(), i);
            PrintLocation(__LINE__);
            return false;
        }
        argv.push_back(text);
    }
    const Platform::ProgramResult result = Platform::RunAttached(argv, workingFolder.string());
    if (!result.started)
    {
        Print(PRINT_ERROR, "The runner \"%s\" could not start %s: error %d", runner.c_str(), python.c_str(),
              result.startError);
        PrintLocation(__LINE__);
        return false;
    }
    if (result.exitStatus != 0)
    {
        Print(PRINT_ERROR, "The runner \"%s\" (%s) failed with status %d", runner.c_str(), script.c_str(),
              result.exitStatus);
        PrintLocation(__LINE__);
        return false;
    }
    return true;
}
