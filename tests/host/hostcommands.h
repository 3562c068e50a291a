#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/testsupport.h"

namespace HostTest
{
// What a command gave: its exit status, and its output and errors together.
struct CommandRun
{
    int status;
    std::string output;
};

// A word quoted for the shell; short, since the commands quote many paths.
inline std::string Q(const std::string& word)
{
    return OrvTest::ShellQuote(word);
}

// Runs `orvane <arguments>` with its output and errors together and no input.
inline OrvTest::ProcessResult Orvane(const std::string& arguments)
{
    return OrvTest::RunCommand(Q(ORV_HOST_PATH) + " " + arguments + " 2>&1 </dev/null");
}

// The same with no display to reach.
inline OrvTest::ProcessResult Headless(const std::string& arguments)
{
    return OrvTest::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + Q(ORV_HOST_PATH) + " " + arguments +
                               " 2>&1 </dev/null");
}

// Prints the rows of the CSV file argv[1] as a python list of lists.
const char* const k_readTable = R"PY(
import csv, sys
with open(sys.argv[1], newline='') as f:
    print([row for row in csv.reader(f)])
)PY";

// Runs `orvane <command> <arguments>` with its output and errors together
// and no input, outside any graphical login: no box waits for a person.
inline OrvTest::ProcessResult RunHost(const std::string& command, const std::string& arguments)
{
    return OrvTest::RunCommand("env -u XDG_SESSION_TYPE " + OrvTest::ShellQuote(ORV_HOST_PATH) + " " + command +
                               " " + arguments + " 2>&1 </dev/null");
}

// The script with the folder first on its module path (for the test
// scripts kept beside the tests).
inline std::string PythonWithModules(const std::string& folder, const std::string& script)
{
    std::string quoted;
    for (char c : folder)
        quoted += c == '\\' || c == '\'' ? std::string("\\") + c : std::string(1, c);
    return "import sys\nsys.path.insert(0, '" + quoted + "')\n" + script;
}

// The sky box of later runs, as a user sets it in their settings, which a
// first run writes. Empty when done, else why not.
inline std::string ChooseSkybox(int id)
{
    const OrvTest::ProcessResult version =
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " --version 2>&1");
    if (version.exitCode != 0)
        return version.output;
    const OrvTest::ProcessResult sky = OrvTest::RunPython(R"(
import os, re, sys
path = os.path.join(os.environ['XDG_DATA_HOME'], 'Orvane', 'config.xml')
text = open(path).read()
text, n = re.subn(r'(<int name="skyboxID" value=")[^"]*', r'\g<1>' + sys.argv[1], text)
assert n == 1, 'no skyboxID in ' + path
open(path, 'w').write(text)
)",
                                                          {std::to_string(id)});
    return sky.exitCode == 0 ? std::string() : sky.output;
}

// A black background for the pictures of later runs: the sky off.
inline std::string TurnTheSkyOff()
{
    return ChooseSkybox(-1);
}

// A converted project's blocks against numpy's volume (SOURCE.npy: frames,
// z, y, x, channels), checked by checkScript with the block size and height
// that orvane info reports: "ok\n", or what is wrong.
inline std::string CheckProjectBlocks(const std::string& orv, const std::string& npy, const std::string& checkScript)
{
    const OrvTest::ProcessResult info = RunHost("info", OrvTest::ShellQuote(orv));
    int block[3] = {0, 0, 0};
    int levels = 0;
    for (const std::string& line : OrvTest::SplitLines(info.output))
    {
        std::sscanf(line.c_str(), "Block size:  %d x %d x %d", &block[0], &block[1], &block[2]);
        std::sscanf(line.c_str(), "Levels:      %d", &levels);
    }
    if (levels == 0)
        return info.output;
    return OrvTest::RunPython(OrvTest::ReadFile(checkScript),
                              {orv, npy, std::to_string(block[0]), std::to_string(block[1]),
                               std::to_string(block[2]), std::to_string(levels - 1)})
        .output;
}

// The lines that say something is wrong.
inline std::vector<std::string> ErrorLines(const std::string& output)
{
    std::vector<std::string> lines;
    for (const std::string& line : OrvTest::SplitLines(output))
        if (line.rfind("orvane:", 0) == 0)
            lines.push_back(line);
    return lines;
}
} // namespace HostTest
