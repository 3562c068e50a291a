#include "foundation/voxels/masks/maskproofing/maskprooflogger.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"
#include "misc/timestamp.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace
{
const char* const k_source = "sources/foundation/voxels/masks/maskproofing/maskprooflogger";

// A message at level, followed by where it was raised.
void Report(int level, int line, const char* format, const char* detail = "")
{
    Print(level, format, detail);
    PrintFunc("File:%s\nline:%d\n", k_source, line);
}
} // namespace

MaskProofLogger::MaskProofLogger() : m_clock([] { return std::time(nullptr); }) {}

MaskProofLogger::~MaskProofLogger() = default;

void MaskProofLogger::SetClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock([] { return std::time(nullptr); });
}

std::string MaskProofLogger::GetLogPath() const
{
    return m_file.Valid() ? m_file.GetPath().string() : std::string();
}

bool MaskProofLogger::WriteRow(const std::string& text)
{
    const std::string row = FormatTimestamp(m_clock()) + "," + text + "\n";
    if (!m_file.WriteString(row))
    {
        Report(PRINT_ERROR, __LINE__, "Could not write to the mask proofreading log %s.",
               m_file.GetPath().string().c_str());
        return false;
    }
    return true;
}

bool MaskProofLogger::BeginSession(const std::string& name, uint16_t maskCount)
{
    if (m_state != SESSION_NONE || m_file.Valid())
    {
        Report(PRINT_ERROR, __LINE__, "Could not begin MaskProofLogger session; another session is already running.");
        return false;
    }
    const std::string fileName = name + ".csv";
    if (!QX::SafePath::IsSafeFileName(name) || !QX::SafePath::IsSafeFileName(fileName))
    {
        Report(PRINT_ERROR, __LINE__, "Could not open log file with name %s", name.c_str());
        return false;
    }
    const boost::filesystem::path path = QX::FileSystem::GetWritePath(fileName, QX::Location::Documents);
    // Exclusive: an earlier log of the same name is never emptied.
    std::FILE* stream = path.empty() ? nullptr : std::fopen(path.string().c_str(), "wx");
    if (stream == nullptr)
    {
        Report(PRINT_ERROR, __LINE__, "Could not open log file with name %s", name.c_str());
        return false;
    }
    // Unbuffered: a row the disk refuses fails its own write.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    m_file = QX::FileHandle(new QX::DiskFile(stream), path);
    if (!WriteRow("BEGIN," + std::to_string(maskCount)))
    {
        m_file.Close();
        m_file = QX::FileHandle();
        boost::system::error_code ignored;
        boost::filesystem::remove(path, ignored);
        return false;
    }
    m_startCount = maskCount;
    m_state = SESSION_RUNNING;
    m_start = m_clock();
    m_accumulated = 0.0;
    m_mergeCount = 0;
    m_deleteCount = 0;
    return true;
}

bool MaskProofLogger::LogMerge(uint16_t firstId, uint16_t secondId)
{
    if (!m_file.Valid())
    {
        Report(PRINT_ERROR, __LINE__, "Could not log MERGE; no session is currently running.");
        return false;
    }
    if (!WriteRow("MERGE," + std::to_string(firstId) + "," + std::to_string(secondId)))
        return false;
    ++m_mergeCount;
    return true;
}

bool MaskProofLogger::LogDelete(uint16_t id)
{
    if (!m_file.Valid())
    {
        Report(PRINT_ERROR, __LINE__, "Could not log DELETE; no session is currently running.");
        return false;
    }
    if (!WriteRow("DELETE," + std::to_string(id)))
        return false;
    ++m_deleteCount;
    return true;
}

bool MaskProofLogger::PauseSession()
{
    if (m_state != SESSION_RUNNING || !m_file.Valid())
    {
        Report(PRINT_ERROR, __LINE__, "Could not pause MaskProofLogger session; no session is currently running.");
        return false;
    }
    m_accumulated += static_cast<double>(m_clock() - m_start);
    m_state = SESSION_PAUSED;
    return true;
}

bool MaskProofLogger::UnpauseSession()
{
    if (m_state != SESSION_PAUSED || !m_file.Valid())
    {
        Report(PRINT_ERROR, __LINE__, "Could not unpause MaskProofLogger session; no session is currently paused.");
        return false;
    }
    m_start = m_clock();
    m_state = SESSION_RUNNING;
    return true;
}

double MaskProofLogger::GetSessionDuration() const
{
    switch (m_state)
    {
        case SESSION_RUNNING: return m_accumulated + static_cast<double>(m_clock() - m_start);
        case SESSION_PAUSED: return m_accumulated;
        case SESSION_NONE: return 0.0;
    }
    Report(PRINT_WARNING, __LINE__, "Encountered unknown session state in MaskProofLogger::GetSessionDuration().");
    return 0.0;
}

bool MaskProofLogger::EndSession(uint16_t maskCount)
{
    if (m_state == SESSION_NONE || !m_file.Valid())
    {
        Report(PRINT_ERROR, __LINE__, "Could not end MaskProofLogger session; no session is currently running.");
        return false;
    }
    m_totalAdditions = static_cast<int>(maskCount) - m_startCount + m_mergeCount + m_deleteCount;
    char duration[64];
    const std::to_chars_result r = std::to_chars(duration, duration + sizeof(duration), GetSessionDuration(),
                                                 std::chars_format::fixed, 6);
    const std::string rows[] = {"END," + std::to_string(maskCount), "TOTAL MERGE," + std::to_string(m_mergeCount),
                                "TOTAL DELETE," + std::to_string(m_deleteCount),
                                "TOTAL ADD," + std::to_string(m_totalAdditions),
                                "TOTAL DURATION," + std::string(duration, r.ptr)};
    bool written = true;
    for (const std::string& row : rows)
        written = written && WriteRow(row);
    m_file.Close();
    m_file = QX::FileHandle();
    m_state = SESSION_NONE;
    return written;
}
