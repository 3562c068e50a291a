#pragma once

#include <string>
#include <vector>

// Runs outside programs: the desktop's helper programs (zenity) for the
// dialogs, and the analysis runners.
namespace Platform
{
struct ProgramResult
{
    // False when the program could not be started; startError is then the
    // errno (ENOENT: not on the PATH).
    bool started = false;
    int startError = 0;
    // The time limit ended it.
    bool timedOut = false;
    // Its exit status; -1 when a signal ended it.
    int exitStatus = -1;
    // What it wrote to standard output.
    std::string output;
};

// Runs arguments[0], looked up on the PATH, with exactly this argument
// vector: no shell, so no text in it is ever taken as a command. The
// environment is the process's own, with the "NAME=value" entries of
// environment in place of those of the same name. Standard input is
// /dev/null. With timeLimitMs above 0 the program is ended (SIGTERM, then
// SIGKILL) once that time is up; with 0 it may run as long as it likes.
ProgramResult RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
                         int timeLimitMs = 0);

// Runs the program at the path arguments[0] (not looked up on the PATH) with
// exactly this argument vector, no shell, and waits for it to end, however
// long it takes. It writes to this process's standard output and error;
// standard input is /dev/null. With a working folder it starts there. output
// stays empty and timedOut false.
ProgramResult RunAttached(const std::vector<std::string>& arguments, const std::string& workingFolder = {});
} // namespace Platform
