#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qxframework/qxexport.h"

namespace QX
{
class FileHandle;
}
class ProfilerWindow;

// What the profiler window shows: worker threads by group and their states,
// and the memory budget's figures. Written from any thread.
class ORV_API Profiler
{
public:
    enum ThreadState : uint8_t
    {
        THREAD_WAITING = 0,
        THREAD_WORKING = 1,
        THREAD_THROTTLED = 2,
    };

    // Created on first use, never destroyed.
    static Profiler* GetInstance();

    // The group's list becomes exactly these threads, each shown as Waiting.
    void RegisterThreadGroup(const std::string& name, const std::vector<uint32_t>& threadIds);
    void SetThreadState(uint32_t threadId, uint8_t state);
    void SetReservedRam(uint64_t bytes);
    void SetCacheSize(uint64_t bytes);

    std::map<std::string, std::vector<uint32_t>> GetThreadGroups() const;
    std::map<uint32_t, uint8_t> GetThreadStates() const;
    // Every group in name order with the states of its threads; a thread
    // without a recorded state is recorded as Waiting.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> GetGroupThreadStates();
    uint64_t GetReservedRam() const { return m_reservedRam.load(); }
    uint64_t GetCacheSize() const { return m_cacheSize.load(); }

    // Writes the in-memory log into file from position 0, scrambled with the
    // log key (no length, no terminator); the same scrambling with the same
    // key turns it back into text. False when the write failed.
    bool DumpLog(QX::FileHandle file);

    // The window (profiler/window): Open, Close and Update run on the thread
    // that polls the engine's window events (the hot key's thread).
    // Opens the profiler window afresh, drawn by a thread of its own
    // (closing one that is open). Logs when no window can be made.
    void Open();
    // Ends the window's thread and destroys the window, if there is one.
    // Refused (std::system_error, resource deadlock) on the window's thread.
    void Close();
    // Once per frame after the window events were polled: hands text copied
    // in the window to the clipboard, and destroys a window whose close box
    // was pressed.
    void Update();

    // A small number that names the calling thread in SetThreadState.
    static uint32_t CurrentThreadId();

private:
    Profiler() = default;

    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<uint32_t>> m_threadGroups;
    std::map<uint32_t, uint8_t> m_threadStates;
    std::atomic<uint64_t> m_reservedRam{0};
    std::atomic<uint64_t> m_cacheSize{0};
    // On the frame thread only.
    std::shared_ptr<ProfilerWindow> m_window;
};
