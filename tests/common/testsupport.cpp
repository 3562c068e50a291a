#include "common/testsupport.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "logging/logging.h"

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
    std::string command = std::string(ORV_PYTHON) + " " + ShellQuote(path);
    for (const std::string& arg : args)
        command += " " + ShellQuote(arg);
    return RunCommand(command);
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

// The engine's workers may be logging while a test swaps the hooks.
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
} // namespace OrvTest
