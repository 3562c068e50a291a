#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

// The engine's in-memory log: what the profiler window shows and what a crash
// dump saves. The default LoggingFunc appends here. It keeps at most
// kMaxBytes: past that the oldest lines go, so that an engine that logs for
// days does not fill its memory.
class ProfilerLog
{
public:
    static constexpr size_t kMaxBytes = size_t(16) << 20;
    // What is left after the oldest lines went: room for a quarter of the
    // limit before the next trim, so each trim's copy is paid for by as many
    // bytes of new text.
    static constexpr size_t kKeptBytes = kMaxBytes - kMaxBytes / 4;

    static ProfilerLog& GetInstance();

    void Append(const char* format, va_list args);
    void Clear();

    // Copies, so that readers on other threads never see a buffer mid-append.
    std::string GetText() const;
    // Positions of every line break appended so far.
    std::vector<int> GetLineOffsets() const;
    // Returns the scroll-to-bottom flag and clears it.
    bool TakeScrollToBottom();
    // Copies text and line offsets only when the log changed since the
    // generation given (0 before the first copy), which it then updates.
    bool CopyIfChanged(uint64_t& generation, std::string& text, std::vector<int>& lineOffsets) const;

private:
    ProfilerLog() = default;
    // Drops the oldest lines down to kKeptBytes (a line longer than that
    // keeps its end). Under the mutex.
    void Trim();

    mutable std::mutex m_mutex;
    std::string m_text;
    std::vector<int> m_lineOffsets;
    bool m_scrollToBottom = false;
    // Counts changes; starts above 0 so that a first copy always happens.
    uint64_t m_generation = 1;
};

// Appends printf-formatted text to the log; the initial LoggingFunc.
ORV_API void ProfilerLogPrint(const char* format, va_list args);
// Empties the log.
ORV_API void ProfilerClearLog();
