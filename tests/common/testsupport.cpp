#include "common/testsupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/keystreamscrambler.h"

namespace OrvTest
{
namespace
{
std::mutex s_logMutex;
std::vector<std::string> s_pieces;
std::vector<std::string> s_pythonPieces;

std::string Format(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(&out[0], out.size() + 1, format, args);
    return out;
}

void Record(const char* format, va_list args)
{
    std::string text = Format(format, args);
    std::lock_guard<std::mutex> lock(s_logMutex);
    s_pieces.push_back(text);
}

void RecordPython(const char* format, va_list args)
{
    std::string text = Format(format, args);
    std::lock_guard<std::mutex> lock(s_logMutex);
    s_pythonPieces.push_back(text);
}
} // namespace

std::string MakeScratchDir(const std::string& name)
{
    static int s_counter = 0;
    std::filesystem::path dir = std::filesystem::path(ScratchRoot()) / (name + "-" + std::to_string(++s_counter));
    std::filesystem::create_directories(dir);
    return dir.string();
}

int FreeLoopbackPort(bool udp)
{
    const int s = socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    const bool bound = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                       getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (s >= 0)
        close(s);
    EXPECT_TRUE(bound) << "no free loopback port";
    return bound ? ntohs(address.sin_port) : 0;
}

int FreeLoopbackPortRun(int count, bool udp)
{
    // Linux hands out ephemeral ports from 32768 on.
    constexpr int kLowest = 10000;
    constexpr int kEphemeral = 32768;
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(kLowest, kEphemeral - std::max(count, 1));
    auto isFree = [udp](int port) {
        const int s = socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool bound = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        if (s >= 0)
            close(s);
        return bound;
    };
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const int first = pick(random);
        bool free = true;
        for (int i = 0; free && i < count; ++i)
            free = isFree(first + i);
        if (free)
            return first;
    }
    ADD_FAILURE() << "no " << count << " free loopback ports in a row";
    return 0;
}

int ConnectLoopback(int port, int receiveBuffer)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0 && receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

std::string ShellQuote(const std::string& word)
{
    std::string out = "'";
    for (char c : word)
    {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

ProcessResult RunCommand(const std::string& commandLine)
{
    ProcessResult result;
    FILE* pipe = popen(commandLine.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        result.output.append(buffer, n);
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ProcessResult RunPython(const std::string& script, const std::vector<std::string>& args)
{
    static int s_counter = 0;
    std::string path = ScratchRoot() + "/script-" + std::to_string(++s_counter) + ".py";
    WriteFile(path, script);
    return RunPythonFile(path, args);
}

ProcessResult RunPythonFile(const std::string& path, const std::vector<std::string>& args)
{
    std::string command = std::string(ORV_PYTHON) + " " + ShellQuote(path);
    for (const std::string& arg : args)
        command += " " + ShellQuote(arg);
    return RunCommand(command);
}

std::string UnscrambleWithPython(const std::string& path, const std::string& key, size_t length)
{
    std::string command = std::string(ORV_PYTHON) + " " + ShellQuote(std::string(ORV_TEST_COMMON_DIR) + "/keystream.py") + " " +
                          ShellQuote(path) + " " + ShellQuote(key) + " " +
                          std::to_string(QX::KeystreamScrambler::kFirstKeySeed) + " " +
                          std::to_string(QX::KeystreamScrambler::kSecondKeySeed);
    if (length != std::string::npos)
        command += " " + std::to_string(length);
    const ProcessResult result = RunCommand(command);
    EXPECT_EQ(result.exitCode, 0) << command;
    return result.exitCode == 0 ? result.output : std::string();
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string HexDump(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::vector<std::string> SearchWindows(const std::string& arguments)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;)
    {
        const std::string out = RunCommand("xdotool search --all " + arguments + " 2>&1").output;
        if (out.find("X Error") == std::string::npos || std::chrono::steady_clock::now() > giveUp)
        {
            std::vector<std::string> ids;
            for (const std::string& word : Words(out))
                if (word.find_first_not_of("0123456789") == std::string::npos)
                    ids.push_back(word);
            return ids;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool PressEscapeOver(int pid)
{
    const std::vector<std::string> ids = SearchWindows("--pid " + std::to_string(pid));
    if (ids.empty())
        return false;
    std::string line = ShellQuote(ORV_SENDKEY) + " Escape";
    for (const std::string& id : ids)
        line += " " + id;
    return RunCommand(line).exitCode == 0;
}

std::vector<std::string> FakeZenityArguments(const std::string& folder)
{
    // Each ended by a NUL, so that line breaks in them survive.
    const std::string all = ReadFile(folder + "/argv");
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
        args.push_back(all.substr(start, end - start));
    return args;
}

// The engine's workers may be logging while a test swaps the hooks.
ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name)
{
    if (const char* old = std::getenv(name))
    {
        m_had = true;
        m_old = old;
    }
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

ScopedEnvs::~ScopedEnvs()
{
    while (!m_changes.empty())
        m_changes.pop_back();
}

LogCapture::LogCapture()
    : m_previous(__atomic_load_n(&LoggingFunc, __ATOMIC_ACQUIRE)),
      m_previousPython(__atomic_load_n(&PythonLoggingFunc, __ATOMIC_ACQUIRE))
{
    Clear();
    __atomic_store_n(&LoggingFunc, &Record, __ATOMIC_RELEASE);
    __atomic_store_n(&PythonLoggingFunc, &RecordPython, __ATOMIC_RELEASE);
}

LogCapture::~LogCapture()
{
    __atomic_store_n(&LoggingFunc, m_previous, __ATOMIC_RELEASE);
    __atomic_store_n(&PythonLoggingFunc, m_previousPython, __ATOMIC_RELEASE);
}

std::vector<std::string> LogCapture::Pieces() const
{
    std::lock_guard<std::mutex> lock(s_logMutex);
    return s_pieces;
}

std::vector<std::string> LogCapture::PythonPieces() const
{
    std::lock_guard<std::mutex> lock(s_logMutex);
    return s_pythonPieces;
}

std::string LogCapture::Text() const
{
    std::string out;
    for (const std::string& piece : Pieces())
        out += piece;
    return out;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(s_logMutex);
    s_pieces.clear();
    s_pythonPieces.clear();
}

bool IsMapped(const std::string& part)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}
} // namespace OrvTest

extern char** environ;

namespace OrvTest
{
ChildProcess SpawnChild(std::vector<std::string> argv)
{
    ChildProcess child;
    std::vector<char*> words;
    for (std::string& word : argv)
        words.push_back(&word[0]);
    words.push_back(nullptr);
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    pid_t pid = -1;
    if (posix_spawn(&pid, words[0], &actions, nullptr, words.data(), environ) == 0)
        child.pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    child.output = pipeEnds[0];
    return child;
}

std::vector<std::string> SpawnServer(ChildProcess& child, const std::vector<std::string>& argv)
{
    std::vector<std::string> ports;
    child = SpawnChild(argv);
    if (child.pid <= 0 || !WaitForLine(child, "READY", 30))
        return ports;
    for (const std::string& line : SplitLines(child.all))
        if (line.rfind("PORT ", 0) == 0)
            ports.push_back(line.substr(5));
    return ports;
}

SignedInPeers::SignedInPeers(const std::string& cloudScript, const std::string& loginScript, const std::string& folder,
                             const std::string& access, const std::string& secret, const std::string& session)
    : m_folder(folder), m_access(access), m_secret(secret), m_session(session)
{
    SetAdmin("admin-7");
    const std::vector<std::string> cloud = SpawnServer(m_cloud, {ORV_PYTHON, cloudScript, access, secret, session});
    const std::vector<std::string> login =
        SpawnServer(m_login, {ORV_PYTHON, loginScript, folder + "/login.jsonl", folder + "/login.json"});
    if (cloud.empty() || login.empty())
        return;
    storage = "http://127.0.0.1:" + Words(cloud[0]).back();
    backend = "http://127.0.0.1:" + Words(login[0]).back() + "/backend";
}

SignedInPeers::~SignedInPeers()
{
    for (ChildProcess* child : {&m_cloud, &m_login})
        if (child->pid > 0)
            ReapChild(*child, true);
}

void SignedInPeers::SetAdmin(const std::string& admin)
{
    std::string reply = "{\"user_token\": \"UT\", \"user_token_expiration\": \"2099-01-01T00:00:00Z\", "
                        "\"user_email\": \"t@example.org\", \"aws_role_id\": \"x:y:u-42\", "
                        "\"aws_role_id_dydb_s3\": \"x:y:u1\"";
    if (!admin.empty())
        reply += ", \"admin_id\": \"" + admin + "\"";
    for (const char* suffix : {"", "_dydb_s3"})
        reply += std::string(", \"aws_key_id") + suffix + "\": \"" + m_access + "\", \"aws_key_secret" + suffix +
                 "\": \"" + m_secret + "\", \"aws_session_token" + suffix + "\": \"" + m_session +
                 "\", \"aws_key_expiration" + suffix + "\": \"2099-01-01T00:00:00\"";
    reply += "}";
    // Whole or not at all: the back end may be reading it.
    WriteFile(m_folder + "/login.new", "{\"silent\": false, \"users\": {\"t@example.org\": {\"password\": "
                                       "\"pw\", \"token\": \"UT\", \"reply\": " + reply + "}}}");
    std::rename((m_folder + "/login.new").c_str(), (m_folder + "/login.json").c_str());
}

namespace
{
// What the child printed within the time, added to its output: the bytes
// taken, 0 when none came, -1 at its end.
ssize_t TakeOutput(ChildProcess& child, int milliseconds)
{
    struct pollfd request = {child.output, POLLIN, 0};
    if (poll(&request, 1, milliseconds) <= 0)
        return 0;
    char buffer[4096];
    const ssize_t got = read(child.output, buffer, sizeof(buffer));
    if (got <= 0)
        return -1;
    child.unread.append(buffer, static_cast<size_t>(got));
    child.all.append(buffer, static_cast<size_t>(got));
    return got;
}
} // namespace

bool WaitForLine(ChildProcess& child, const std::string& line, int seconds)
{
    const std::string wanted = line + "\n";
    auto position = [&]() -> size_t {
        if (child.unread.compare(0, wanted.size(), wanted) == 0)
            return 0;
        const size_t at = child.unread.find("\n" + wanted);
        return at == std::string::npos ? at : at + 1;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (position() == std::string::npos && std::chrono::steady_clock::now() < deadline)
        if (TakeOutput(child, 1000) < 0)
            return false;
    const size_t at = position();
    if (at == std::string::npos)
        return false;
    child.unread.erase(0, at + wanted.size());
    return true;
}

bool NextLine(ChildProcess& child, std::string& line, int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;)
    {
        const size_t end = child.unread.find('\n');
        if (end != std::string::npos)
        {
            line = child.unread.substr(0, end);
            child.unread.erase(0, end + 1);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || TakeOutput(child, static_cast<int>(left.count())) < 0)
            return false;
    }
}

int ReapChild(ChildProcess& child, bool killIt)
{
    if (killIt)
        kill(child.pid, SIGKILL);
    char buffer[4096];
    ssize_t got;
    while ((got = read(child.output, buffer, sizeof(buffer))) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            child.all.append(buffer, static_cast<size_t>(got));
    int status = -1;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    close(child.output);
    child.pid = -1;
    return status;
}
StdoutCapture::StdoutCapture()
{
    static int s_counter = 0;
    m_path = ScratchRoot() + "/stdout-" + std::to_string(++s_counter) + ".txt";
    std::fflush(stdout);
    m_saved = dup(STDOUT_FILENO);
    const int file = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, STDOUT_FILENO);
    close(file);
}

StdoutCapture::~StdoutCapture()
{
    Finish();
}

std::string StdoutCapture::Finish()
{
    std::fflush(stdout);
    if (m_saved >= 0)
    {
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    return ReadFile(m_path);
}
OwnXServer::OwnXServer()
{
    const std::string dir = MakeScratchDir("own-x");
    RunCommand("Xvfb -displayfd 3 -nolisten tcp -screen 0 320x240x24 3>" + ShellQuote(dir + "/display") +
               " >/dev/null 2>&1 </dev/null & echo $! >" + ShellQuote(dir + "/pid"));
    for (int i = 0; i < 200 && display.empty(); ++i)
    {
        const std::string number = ReadFile(dir + "/display");
        if (!number.empty() && number.back() == '\n')
            display = ":" + number.substr(0, number.size() - 1);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    pid = std::atoi(ReadFile(dir + "/pid").c_str());
}

OwnXServer::~OwnXServer()
{
    if (pid > 0)
        kill(pid, SIGTERM);
}

} // namespace OrvTest
