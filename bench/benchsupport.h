#pragma once

// Peak memory of the running benchmark, for the figures printed next to a
// baseline.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/loopback.h"

namespace OrvBench
{

// The shortest of a few runs of one step, in seconds: the least disturbed by
// whatever else the machine does.
inline double BestSeconds(const std::function<void()>& step, int runs = 3)
{
    double best = 1e300;
    for (int run = 0; run < runs; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        step();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}
// Resets the process's peak resident size, so the next reading covers one step.
inline void ResetPeakRSS()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Peak resident memory of this process (VmHWM), in bytes.
inline uint64_t PeakRSS()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

inline double PeakMiB()
{
    return PeakRSS() / 1048576.0;
}

// One run of another program, measured from outside: its wall time and its
// own peak resident size (from wait4, so this process's memory is not in it).
struct ChildRun
{
    bool ok = false; // started and exited with status 0
    double seconds = 0.0;
    double peakMiB = 0.0;
};

// Runs argv (looked up on PATH) and waits for it; with quiet its standard
// output and error go to /dev/null.
inline ChildRun RunChild(const std::vector<std::string>& argv, bool quiet = false)
{
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
    {
        if (quiet)
        {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return run;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = usage.ru_maxrss / 1024.0;
    return run;
}

// A test server (argv[0] an absolute path) in a child process while the
// object lives; port is the last number of the "PORT ..." line it prints
// before "READY", 0 when it did not start.
struct ServerProcess
{
    pid_t pid = -1;
    int port = 0;
    FILE* out = nullptr;

    explicit ServerProcess(const std::vector<std::string>& argv)
    {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        pid = fork();
        if (pid == 0)
        {
            dup2(ends[1], 1);
            close(ends[0]);
            std::vector<char*> args;
            for (const std::string& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(ends[1]);
        out = fdopen(ends[0], "r");
        char line[256];
        while (out && std::fgets(line, sizeof(line), out))
        {
            const std::string text(line);
            if (text.rfind("PORT ", 0) == 0)
                port = std::atoi(text.substr(text.find_last_of(' ') + 1).c_str());
            if (text == "READY\n")
                break;
        }
    }
    ~ServerProcess()
    {
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        // Open until the end: a later line must not meet a closed pipe.
        if (out)
            std::fclose(out);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
};

// A test server script run by Debian's python3.
struct PythonServer : ServerProcess
{
    explicit PythonServer(const std::vector<std::string>& arguments) : ServerProcess(WithPython(arguments)) {}

    static std::vector<std::string> WithPython(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {"/usr/bin/python3"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
};

// The lines a shell command prints on its standard output.
inline std::vector<std::string> CommandLines(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::string> lines;
    char line[256];
    while (pipe && std::fgets(line, sizeof(line), pipe))
        lines.push_back(line);
    if (pipe)
        pclose(pipe);
    return lines;
}

// Writes a baseline script into folder, runs it with Debian's python3 and
// the folder as its argument, and returns the lines it printed.
inline std::vector<std::string> RunPythonBaseline(const char* script, const std::string& folder,
                                                  const std::string& name = "baselines.py")
{
    const std::string scriptPath = folder + "/" + name;
    FILE* file = std::fopen(scriptPath.c_str(), "w");
    if (file)
    {
        std::fputs(script, file);
        std::fclose(file);
    }
    return CommandLines("/usr/bin/python3 " + scriptPath + " " + folder);
}

// The numbers after the first word of the line that starts with word, or
// -1s.
inline std::vector<double> Figures(const std::vector<std::string>& lines, const std::string& word, size_t count)
{
    std::vector<double> figures(count, -1.0);
    for (const std::string& line : lines)
        if (line.rfind(word + " ", 0) == 0)
        {
            const char* p = line.c_str() + word.size();
            for (size_t i = 0; i < count; ++i)
            {
                char* end = nullptr;
                figures[i] = std::strtod(p, &end);
                p = end;
            }
        }
    return figures;
}

// A folder of its own under the temporary folder for an engine benchmark:
// its home (HOME and the XDG data and configuration folders) and working
// folder, so that nothing of the user's configuration or library is read or
// written; the engine's resources are the built ones. With ownProgramData
// the engine's program data folder is top/programdata as well. Empty when
// the folder cannot be entered.
inline std::filesystem::path EngineBenchFolder(const std::string& name, const char* resources,
                                               bool ownProgramData = false)
{
    const std::filesystem::path top =
        std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(top / "home");
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        setenv(variable, (top / "home").c_str(), 1);
    if (ownProgramData)
    {
        std::filesystem::create_directories(top / "programdata");
        setenv("ORVANE_PROGRAM_DATA", (top / "programdata").c_str(), 1);
    }
    setenv("ORVANE_RESOURCES", resources, 1);
    return chdir(top.c_str()) == 0 ? top : std::filesystem::path();
}

// text as one word for the shell.
inline std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline double MicrosecondsSince(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

// An 8-bit stack written by tifffile to tiff and converted by the host to
// orv: grid is the numpy index ranges of z, y and x ("0:12, 0:14, 0:16"),
// values their expression in x, y and z. The project file, empty when
// either step failed.
inline std::string ConvertedProject(const std::string& tiff, const std::string& orv, const std::string& grid,
                                    const std::string& values, const std::string& host)
{
    const bool made = RunChild({"/usr/bin/python3", "-c",
                                "import sys, numpy as np, tifffile\n"
                                "z, y, x = np.mgrid[" + grid + "]\n"
                                "tifffile.imwrite(sys.argv[1], (" + values + ").astype(np.uint8))\n",
                                tiff})
                          .ok &&
                      RunChild({host, "convert", tiff, "-o", orv}, true).ok;
    return made ? orv : std::string();
}

// An 8-bit side^3 stack ((3x + 5y + 7z) mod 256) written by tifffile to
// folder/name.tif and converted by the host to folder/name.orv; the project
// file, empty when either step failed.
inline std::string EightBitProject(const std::filesystem::path& folder, const std::string& name, int side,
                                   const std::string& host)
{
    const std::string n = std::to_string(side);
    return ConvertedProject((folder / (name + ".tif")).string(), (folder / (name + ".orv")).string(),
                            "0:" + n + ", 0:" + n + ", 0:" + n, "(x * 3 + y * 5 + z * 7) % 256", host);
}

// The 16 x 14 x 12 stack (40 + (7x + 5y + 3z) mod 200) the tool menu
// benchmarks open, converted to folder/out/volume.orv; empty when folder is
// (EngineBenchFolder failed) or a step failed.
inline std::string ToolMenuProject(const std::filesystem::path& folder, const std::string& host)
{
    if (folder.empty())
        return std::string();
    return ConvertedProject((folder / "volume.tif").string(), (folder / "out" / "volume.orv").string(),
                            "0:12, 0:14, 0:16", "40 + (x * 7 + y * 5 + z * 3) % 200", host);
}

// Starts the engine of driver (an ExecutionDriver) without its splash;
// false, said under the benchmark's name, when it does not start.
template <typename Driver>
bool StartEngine(const char* bench, Driver& driver)
{
    driver.SetShowSplash(false);
    if (driver.Initialize(false) == 0)
        return true;
    std::fprintf(stderr, "%s: the engine did not start\n", bench);
    return false;
}

// Opens the project at orv in the started engine and draws three frames;
// false, said, when it does not open.
template <typename Driver>
bool OpenProject(const char* bench, Driver& driver, const std::string& orv)
{
    if (!driver.GetApp()->OpenProjectByPath(orv))
    {
        std::fprintf(stderr, "%s: the project did not open\n", bench);
        return false;
    }
    for (int i = 0; i < 3; ++i)
        driver.Update();
    return true;
}

using OrvLoopback::FreeLoopbackPort;
using OrvLoopback::FreeLoopbackRun;
using OrvLoopback::LoopbackSocket;
using OrvLoopback::PortOf;
} // namespace OrvBench
