#pragma once

// Outside runners: Python programs that the engine starts for long analyses,
// each in a folder of its own under the Python folder (GetPythonFolder).

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"

// The Python folder, the runner's folder and the script, as the first entry
// of a runner's argument list. UTF-8 names become UTF-32 code points.
ORV_API std::wstring GetRunnerScriptPath(const std::string& runner, const std::string& script);

// Runs script of the folder runner with the interpreter of the setting
// "externalRunnerPython" and blocks until it ends; true only when it exits
// with status 0. arguments[0] must be GetRunnerScriptPath(runner, script);
// the others reach the script in order, as UTF-8. runner and script must be
// single file names, and the script a regular file in the runner's folder
// of the Python folder, reached through no symbolic link; otherwise nothing
// is started. With a working folder the runner starts there. Standard
// output is shared with the engine. Needs no other thread while it waits.
ORV_API bool RunExternalRunner(const std::string& runner, const std::string& script,
                               const std::vector<const wchar_t*>& arguments,
                               const boost::filesystem::path& workingFolder = {});
