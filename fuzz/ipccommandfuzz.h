// The engine's command-socket commands for their fuzz targets, one target a
// command: the input is the argument text. An engine with its window (it
// needs a display: Xvfb) runs the command as the receive thread does, its
// frames going on meanwhile, until the command has finished. A text longer
// than the command takes is refused as the socket refuses it; no text it
// takes may make the process's memory grow past a bound while it runs, nor
// hold the command past a time limit. The working folder is a scratch
// folder with a two-plane TIFF series in "series/"; every setting and user
// folder is the scratch folder's; no service address is set, so nothing
// leaves the machine.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tiffio.h>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "fuzzsupport.h"
#include "ipc/ipccommand.h"
#include "ipc/ipcprotocol.h"
#include "ipc/nnglistener.h"

namespace OrvFuzz
{
namespace IPCFuzz
{
// What running one accepted argument may add to the process's resident
// memory at its peak. Under AddressSanitizer freed memory waits in the
// allocator's quarantine (256 MiB at most) before it is reused.
#if defined(__SANITIZE_ADDRESS__)
constexpr long long kMemoryBoundKb = (128 + 256) << 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long long kMemoryBoundKb = (128 + 256) << 10;
#else
constexpr long long kMemoryBoundKb = 128 << 10;
#endif
#else
constexpr long long kMemoryBoundKb = 128 << 10;
#endif
constexpr std::chrono::seconds kTimeLimit(60);

// A field of /proc/self/status in kB; -1 when missing.
inline long long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::atoll(line.c_str() + prefix.size());
    return -1;
}

inline std::unique_ptr<ExecutionDriver>& Driver()
{
    static std::unique_ptr<ExecutionDriver> driver;
    return driver;
}

// Looks at the process while a command runs, as the command's own steps may
// run for long on the main thread: the process may not grow past the bound,
// nor the command run past the time limit.
class Watchdog
{
public:
    Watchdog() : m_thread([this] { Watch(); }) {}
    ~Watchdog()
    {
        m_stop = true;
        m_thread.join();
    }
    void Begin(int32_t id, long long baselineKb)
    {
        m_id = id;
        m_baselineKb = baselineKb;
        m_deadline = std::chrono::steady_clock::now() + kTimeLimit;
        m_active = true;
    }
    void End() { m_active = false; }

private:
    void Watch()
    {
        while (!m_stop)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!m_active)
                continue;
            const long long grown = StatusKb("VmRSS") - m_baselineKb;
            if (grown > kMemoryBoundKb)
            {
                std::fprintf(stderr, "command %d grew the process by %lld kB (bound %lld kB)\n", m_id.load(), grown,
                             kMemoryBoundKb);
                std::abort();
            }
            if (std::chrono::steady_clock::now() > m_deadline.load())
            {
                std::fprintf(stderr, "command %d has not finished after %lld s\n", m_id.load(),
                             static_cast<long long>(kTimeLimit.count()));
                std::abort();
            }
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_active{false};
    std::atomic<int32_t> m_id{0};
    std::atomic<long long> m_baselineKb{0};
    std::atomic<std::chrono::steady_clock::time_point> m_deadline{};
    std::thread m_thread;
};

inline std::unique_ptr<Watchdog>& Dog()
{
    static std::unique_ptr<Watchdog> dog;
    return dog;
}

inline void Stop()
{
    Dog().reset();
    Driver().reset();
}

// The peak that VmHWM reports starts again from the present size.
inline bool ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

inline void WriteSeriesPlane(const std::string& path, int plane)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    Require(tiff != nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 6);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 6);
    std::vector<uint16_t> row(8);
    for (uint32_t y = 0; y < 6; ++y)
    {
        for (uint32_t x = 0; x < 8; ++x)
            row[x] = static_cast<uint16_t>(plane * 1000 + y * 8 + x);
        Require(TIFFWriteScanline(tiff, row.data(), y, 0) == 1);
    }
    TIFFClose(tiff);
}

inline void Folder(const char* variable, const std::string& name)
{
    const std::string folder = FreshFolder(name);
    Require(setenv(variable, folder.c_str(), 1) == 0);
}

// From LLVMFuzzerInitialize.
inline void StartEngine(const char* target)
{
    Init();
    UseOwnSettings();
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "%s needs a display: run it under xvfb-run\n", target);
        std::abort();
    }
    Folder("HOME", "home");
    Folder("ORVANE_PROGRAM_DATA", "programdata");
    Folder("XDG_RUNTIME_DIR", "run");
    // Private, as a login's runtime folder is: the engine's sockets go there.
    Require(chmod(std::getenv("XDG_RUNTIME_DIR"), 0700) == 0);
    Require(setenv("ORVANE_RESOURCES", ORV_FUZZ_ENGINE_RESOURCES, 1) == 0);
    // Paths of the commands' arguments are taken from here.
    const std::string work = FreshFolder("work");
    Require(chdir(work.c_str()) == 0);
    Require(mkdir("series", 0700) == 0);
    WriteSeriesPlane("series/z_1.tif", 1);
    WriteSeriesPlane("series/z_2.tif", 2);
    // Kept loaded, the software rasteriser's memory stays named for the leak
    // checker's suppressions after GLFW ends.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    Driver().reset(new ExecutionDriver());
    Driver()->SetShowSplash(false);
    Require(Driver()->Initialize(false, false) == 0 && Driver()->GetApp() && Driver()->GetApp()->GetCore());
    // A project that does not open is given up soon.
    ConfigManager::SetIntVariableInMemory("ipcOpenProjectSeconds", 2);
    Dog().reset(new Watchdog());
    std::atexit(Stop);
}

// A path of an argument that stays below the working folder: relative,
// without a ".." part. Others are not run, as a command may write there.
inline bool StaysHere(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return false;
    size_t start = 0;
    while (start <= path.size())
    {
        const size_t end = std::min(path.find('/', start), path.size());
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// Runs command id with the bytes as its argument text; the replies it gave,
// in order. Refused: the one reply of a text that is too long.
inline std::vector<std::string> Run(int32_t id, const uint8_t* data, size_t size)
{
    std::string argument(reinterpret_cast<const char*>(data), size);
    argument.push_back('\0');
    if (IsIPCArgumentTooLong(id, argument.size()))
    {
        Require(size > MaxIPCArgumentBytes(id));
        return {kIPCTooLongReply};
    }
    Core* core = Driver()->GetApp()->GetCore();
    std::shared_ptr<IPCCommand> command = NNGListener::CreateCommand(id, core);
    Require(command != nullptr);
    const long long before = StatusKb("VmRSS");
    const bool reset = ResetPeak();
    const long long peakBefore = StatusKb("VmHWM");
    std::vector<std::string> replies;
    Dog()->Begin(id, before);
    command->Execute(argument.data(), argument.size());
    while (!command->IsFinished())
    {
        while (command->HasReplies())
            replies.push_back(command->PopReply());
        command->RunWaitingStep();
        Driver()->Update();
    }
    Dog()->End();
    while (command->HasReplies())
        replies.push_back(command->PopReply());
    // A peak between two looks of the watchdog.
    const long long peak = StatusKb("VmHWM");
    // Without the reset the peak is the process's since its start.
    const long long grown = peak - (reset ? before : std::max(before, peakBefore));
    if (grown > kMemoryBoundKb)
    {
        std::fprintf(stderr, "command %d with %zu argument bytes grew the process by %lld kB at its peak (bound %lld kB)\n",
                     id, size, grown, kMemoryBoundKb);
        std::abort();
    }
    // A frame for what the command left to the main thread after its end.
    Driver()->Update();
    return replies;
}

// The reply is one of the texts.
inline void RequireOneOf(const std::vector<std::string>& replies, std::initializer_list<const char*> texts)
{
    Require(replies.size() == 1);
    for (const char* text : texts)
        if (replies[0] == text)
            return;
    Require(false);
}
} // namespace IPCFuzz
} // namespace OrvFuzz
