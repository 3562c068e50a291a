#pragma once

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

// The engine's in-memory log: what the profiler window shows and what a crash
// dump saves. The default LoggingFunc appends here.
class ProfilerLog
{
public:
    static ProfilerLog& GetInstance();

    void Append(const char* format, va_list args);
    void Clear();

    // Copies, so that readers on other threads never see a buffer mid-append.
    std::string GetText() const;
    // Positions of every line break appended so far.
    std::vector<int> GetLineOffsets() const;
    // Returns the scroll-to-bottom flag and clears it.
    bool TakeScrollToBottom();

private:
    ProfilerLog() = default;

    mutable std::mutex m_mutex;
    std::string m_text;
    std::vector<int> m_lineOffsets;
    bool m_scrollToBottom = false;
};

// Appends printf-formatted text to the log; the initial LoggingFunc.
ORV_API void ProfilerLogPrint(const char* format, va_list args);
// Empties the log.
ORV_API void ProfilerClearLog();
