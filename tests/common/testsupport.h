#pragma once

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

namespace OrvTest
{
// The fresh folder this test process runs in; HOME, XDG_DATA_HOME,
// XDG_CONFIG_HOME and TMPDIR point inside it.
const std::string& ScratchRoot();
// A new empty folder below the scratch root.
std::string MakeScratchDir(const std::string& name);

struct ProcessResult
{
    int exitCode = -1;
    std::string output; // standard output
};
// Runs a shell command line; standard error passes through to the test log.
ProcessResult RunCommand(const std::string& commandLine);
// Runs a python3 script (Debian's interpreter) with arguments, each quoted.
ProcessResult RunPython(const std::string& script, const std::vector<std::string>& args = {});
// The same for a script file, run where it lies: its folder comes first on
// its module path, as for `python3 path`.
ProcessResult RunPythonFile(const std::string& path, const std::vector<std::string>& args = {});
// The first length bytes (all by default) of a file scrambled with the key,
// turned back by the independent python scrambler (keystream.py); empty,
// with a test failure, when python fails.
std::string UnscrambleWithPython(const std::string& path, const std::string& key, size_t length = std::string::npos);
// Single-quotes a word for the shell.
std::string ShellQuote(const std::string& word);
// A port of 127.0.0.1 that no socket of the kind holds at the moment (the
// system's choice for port 0).
int FreeLoopbackPort(bool udp = false);
// The first of count ports of 127.0.0.1 in a row that no socket of the kind
// holds, drawn at random below the system's ephemeral range: a server
// started afterwards on them cannot lose one to another test's outgoing
// connection, and tests running side by side rarely draw the same ones.
int FreeLoopbackPortRun(int count, bool udp = false);
// A blocking TCP connection to 127.0.0.1:port, with a receive buffer of
// that many bytes when not 0; -1 when it could not be made.
int ConnectLoopback(int port, int receiveBuffer = 0);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
std::string HexDump(const std::string& bytes);
// "0a1bff" -> bytes; stops at the first incomplete pair.
std::string FromHex(const std::string& hex);
// The lines of a text, without their line breaks.
std::vector<std::string> SplitLines(const std::string& text);
// The white-space separated words of a text.
std::vector<std::string> Words(const std::string& text);
// The ids of the X windows `xdotool search --all ARGUMENTS` finds: those
// that meet every condition (xdotool's default is any one). xdotool walks
// the whole window tree, and a window another test closes during the walk
// makes it quit with an X error and nothing found; the search is repeated
// until a walk runs through (for up to ten seconds).
std::vector<std::string> SearchWindows(const std::string& arguments);
// Presses and releases Escape over every window of the process, the events
// sent to each window itself (tests/common/sendkey.c says why); false when
// it has none or none took them.
bool PressEscapeOver(int pid);
// The arguments the fake zenity (tests/common/zenity) was last started with
// in that folder, without the program's name.
std::vector<std::string> FakeZenityArguments(const std::string& folder);

// A child process whose standard output comes through a pipe.
struct ChildProcess
{
    int pid = -1;
    int output = -1;
    std::string unread; // output not yet consumed by WaitForLine
    std::string all;    // everything it printed
};

// Starts argv[0] with the other words as its arguments; pid -1 when it
// cannot be started.
ChildProcess SpawnChild(std::vector<std::string> argv);
// Reads the child's output until `line` stands in it as a whole line (true,
// consuming the output through that line), or to its end or the time limit.
bool WaitForLine(ChildProcess& child, const std::string& line, int seconds);
// The next line the child prints, without its line break: false at its end
// or when none came within the time.
bool NextLine(ChildProcess& child, std::string& line, int milliseconds);
// Starts a loopback test server that prints "PORT ..." lines, then "READY":
// the words after each "PORT", in order; empty when it did not get ready
// within 30 s.
std::vector<std::string> SpawnServer(ChildProcess& child, const std::vector<std::string>& argv);

// The cloud tests' two peers: the storage peer (cloudservers.py), which
// checks every request's signature with the keys, and the login back end
// (loginservers.py), which signs in t@example.org (password "pw", token "UT")
// and hands out those keys. Both are stopped when it goes.
struct SignedInPeers
{
    SignedInPeers(const std::string& cloudScript, const std::string& loginScript, const std::string& folder,
                  const std::string& access, const std::string& secret, const std::string& session);
    ~SignedInPeers();
    SignedInPeers(const SignedInPeers&) = delete;
    SignedInPeers& operator=(const SignedInPeers&) = delete;
    // The user's reply names the teacher's id, or none when empty; the
    // running back end reads the file again for the next sign-in.
    void SetAdmin(const std::string& admin);
    bool Running() const { return !storage.empty() && !backend.empty(); }

    std::string storage; // "http://127.0.0.1:PORT"
    std::string backend; // "http://127.0.0.1:PORT/backend", for "usageServiceAddress"

private:
    std::string m_folder, m_access, m_secret, m_session;
    ChildProcess m_cloud, m_login;
};
// Kills the child (when asked to), reads what it printed to the end and
// reaps it. The wait status.
int ReapChild(ChildProcess& child, bool killIt);

// Replaces LoggingFunc and PythonLoggingFunc for its lifetime and records
// every piece they receive, formatted, in order.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> Pieces() const;
    std::vector<std::string> PythonPieces() const;
    std::string Text() const;
    void Clear();

private:
    using Func = void (*)(const char*, va_list);
    Func m_previous;
    Func m_previousPython;
};

// Sends the process's standard output (C stdio and the descriptor) to a file
// of the scratch folder until Finish or the end of its lifetime. GoogleTest
// reports failures on standard output too: check after Finish.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    // Restores standard output and returns everything written to it since
    // the capture began.
    std::string Finish();
    // The file that receives it.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_saved = -1;
};

// Sets (or, with null, removes) an environment variable for its lifetime and
// puts the old value back after, so that a test leaves the process as it
// found it for the tests that follow in the same process.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

// An X server of its own (Xvfb), on a display it picks, gone with the object:
// for tests whose keys or grabs must not meet other tests' windows.
struct OwnXServer
{
    OwnXServer();
    ~OwnXServer();
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;
    std::string display; // ":N", empty when it did not start
    int pid = 0;
};

// Several variables set or removed (null) in turn, each one's old value put
// back in the reverse order when it goes: a name set twice ends as it began.
class ScopedEnvs
{
public:
    ScopedEnvs() = default;
    ~ScopedEnvs();
    ScopedEnvs(const ScopedEnvs&) = delete;
    ScopedEnvs& operator=(const ScopedEnvs&) = delete;

    void Set(const char* name, const char* value) { m_changes.push_back(std::make_unique<ScopedEnv>(name, value)); }
    void Set(const std::string& name, const std::string& value) { Set(name.c_str(), value.c_str()); }
    void Unset(const char* name) { Set(name, nullptr); }

private:
    std::vector<std::unique_ptr<ScopedEnv>> m_changes;
};

// Whether this process has a file mapped whose path holds part (a library:
// "/libavcodec.so"), as the kernel lists its mappings.
bool IsMapped(const std::string& part);
} // namespace OrvTest
