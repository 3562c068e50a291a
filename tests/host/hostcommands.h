#pragma once

#include <string>
#include <vector>

#include "common/testsupport.h"

namespace HostTest
{
// Runs `orvane <command> <arguments>` with its output and errors together
// and no input, outside any graphical login: no box waits for a person.
inline OrvTest::ProcessResult RunHost(const std::string& command, const std::string& arguments)
{
    return OrvTest::RunCommand("env -u XDG_SESSION_TYPE " + OrvTest::ShellQuote(ORV_HOST_PATH) + " " + command +
                               " " + arguments + " 2>&1 </dev/null");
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
