/*
 * Collects thread states and memory figures from the threads that report them and hands out copies
 * for display. One mutex guards both maps, while the two memory figures are independent atomics
 * that need no lock, so they may stem from slightly different moments. DumpLog works on a copy of
 * the log text and leaves the maps alone.
 */
#include "profiler/profiler.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "logging/profilerlog.h"
#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/filehandle.h"
#include "qxframework/qxfilesystem/keystreamscrambler.h"

Profiler* Profiler::GetInstance()
{
    static Profiler* s_instance = new Profiler;
    return s_instance;
}

void Profiler::RegisterThreadGroup(const std::string& name, const std::vector<uint32_t>& threadIds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threadGroups[name] = threadIds;
    // Threads that left the group keep their entry in the state map; only the group's list is
    // replaced.
    for (uint32_t id : threadIds)
        m_threadStates[id] = THREAD_WAITING;
}

void Profiler::SetThreadState(uint32_t threadId, uint8_t state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threadStates[threadId] = state;
}

bool Profiler::DumpLog(QX::FileHandle file)
{
    std::string text = ProfilerLog::GetInstance().GetText();
    if (!text.empty())
        QX::KeystreamScrambler::ApplyWithKey(&text[0], text.size(), ORV_PROFILER_LOG_KEY);
    file.Seek(0);
    // An empty log counts as success once the file is valid, with nothing written.
    return file.Valid() && (text.empty() || file.Write(text.data(), text.size()));
}

void Profiler::SetReservedRam(uint64_t bytes)
{
    m_reservedRam.store(bytes);
}

void Profiler::SetCacheSize(uint64_t bytes)
{
    m_cacheSize.store(bytes);
}

std::map<std::string, std::vector<uint32_t>> Profiler::GetThreadGroups() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threadGroups;
}

std::map<uint32_t, uint8_t> Profiler::GetThreadStates() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threadStates;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> Profiler::GetGroupThreadStates()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> groups;
    for (const auto& group : m_threadGroups)
    {
        std::vector<uint8_t> states;
        // emplace adds Waiting just where the id has no entry: for ids 7 (Working) and 9 (unknown)
        // the result is {1, 0}, and 9 is in the map from then on.
        for (uint32_t id : group.second)
            states.push_back(m_threadStates.emplace(id, THREAD_WAITING).first->second);
        groups.emplace_back(group.first, std::move(states));
    }
    return groups;
}

uint32_t Profiler::CurrentThreadId()
{
    // The kernel's thread id: unique among live threads and what debuggers show.
    thread_local uint32_t s_id = static_cast<uint32_t>(syscall(SYS_gettid));
    return s_id;
}
