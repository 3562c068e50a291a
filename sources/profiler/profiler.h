#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

namespace QX
{
class FileHandle;
}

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
    uint64_t GetReservedRam() const { return m_reservedRam.load(); }
    uint64_t GetCacheSize() const { return m_cacheSize.load(); }

    // Writes the in-memory log into file from position 0, scrambled with the
    // log key (no length, no terminator); the same scrambling with the same
    // key turns it back into text. False when the write failed.
    bool DumpLog(QX::FileHandle file);

    // Opens the profiler window afresh on a thread of its own (closing one
    // that is open).
    void Open();

    // A small number that names the calling thread in SetThreadState.
    static uint32_t CurrentThreadId();

private:
    Profiler() = default;

    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<uint32_t>> m_threadGroups;
    std::map<uint32_t, uint8_t> m_threadStates;
    std::atomic<uint64_t> m_reservedRam{0};
    std::atomic<uint64_t> m_cacheSize{0};
};
