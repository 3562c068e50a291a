/*
 * Collects formatted log text in one shared buffer that threads write to and read by copy. Append
 * formats before taking the lock, adds the text, notes where its line breaks fall and lets Trim
 * shorten the buffer once it outgrows its limit. One mutex guards the text, the offsets, the
 * scroll flag and the generation; text and offsets change under the same lock, so an offset keeps
 * pointing at its '\n'.
 */
#include "logging/profilerlog.h"

#include <algorithm>
#include <cstdio>

ProfilerLog& ProfilerLog::GetInstance()
{
    // Never destroyed: threads and static destructors may still log at exit.
    static ProfilerLog* s_log = new ProfilerLog;
    return *s_log;
}

void ProfilerLog::Append(const char* format, va_list args)
{
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (length <= 0)
        return;

    std::string large;
    const char* text = small;
    // vsnprintf returns the full length without the terminator, so 511 still fits the stack buffer
    // while 512 was cut and is formatted again at full size.
    if (static_cast<size_t>(length) >= sizeof(small))
    {
        large.resize(static_cast<size_t>(length) + 1);
        va_copy(copy, args);
        std::vsnprintf(&large[0], large.size(), format, copy);
        va_end(copy);
        text = large.c_str();
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t start = m_text.size();
    m_text.append(text, static_cast<size_t>(length));
    for (size_t i = start; i < m_text.size(); ++i)
    {
        if (m_text[i] == '\n')
            m_lineOffsets.push_back(static_cast<int>(i));
    }
    if (m_text.size() > kMaxBytes)
        Trim();
    m_scrollToBottom = true;
    ++m_generation;
}

void ProfilerLog::Trim()
{
    // Cut at the first line start that leaves at most kKeptBytes; when the
    // newest line alone is longer, keep its end.
    const size_t least = m_text.size() - kKeptBytes;
    // Searching from least - 1 lets a break just before the minimum cut count: with least 100, a
    // break at 99 gives a cut of exactly 100.
    auto firstKept = std::lower_bound(m_lineOffsets.begin(), m_lineOffsets.end(), static_cast<int>(least) - 1);
    size_t cut = least;
    // A break that is the very last character is passed over, since cutting after it would empty
    // the log.
    if (firstKept != m_lineOffsets.end() && static_cast<size_t>(*firstKept) + 1 < m_text.size())
        cut = static_cast<size_t>(*firstKept) + 1;
    m_text.erase(0, cut);
    // Offsets below the cut belong to erased text; the rest shift down with it.
    auto kept = std::lower_bound(m_lineOffsets.begin(), m_lineOffsets.end(), static_cast<int>(cut));
    m_lineOffsets.erase(m_lineOffsets.begin(), kept);
    for (int& offset : m_lineOffsets)
        offset -= static_cast<int>(cut);
}

void ProfilerLog::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text.clear();
    m_lineOffsets.clear();
    ++m_generation;
}

bool ProfilerLog::CopyIfChanged(uint64_t& generation, std::string& text, std::vector<int>& lineOffsets) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (generation == m_generation)
        return false;
    text = m_text;
    lineOffsets = m_lineOffsets;
    generation = m_generation;
    return true;
}

std::string ProfilerLog::GetText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
}

std::vector<int> ProfilerLog::GetLineOffsets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lineOffsets;
}

bool ProfilerLog::TakeScrollToBottom()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool flag = m_scrollToBottom;
    m_scrollToBottom = false;
    return flag;
}

void ProfilerLogPrint(const char* format, va_list args)
{
    ProfilerLog::GetInstance().Append(format, args);
}

void ProfilerClearLog()
{
    ProfilerLog::GetInstance().Clear();
}
