/*
 * Implements IFile on a buffered stdio stream. Reads and writes share one file position and pass
 * through Turn, which puts a seek between them when the direction changes, as stdio requires.
 * m_direction remembers the last kind of transfer; Seek and GetSize reposition the stream
 * themselves and so reset it to None. Without an open stream, calls do nothing or report zero or
 * failure, except that a read of zero bytes succeeds.
 */
#include "qxframework/qxfilesystem/diskfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "logging/logging.h"

namespace QX
{
namespace
{
// Binary modes; "e" keeps the descriptor out of child processes.
const char* ModeString(IFile::MODE mode)
{
    switch (mode)
    {
        case IFile::FILE_READ: return "rbe";
        case IFile::FILE_WRITE: return "wbe";
        case IFile::FILE_APPEND: return "abe";
        case IFile::FILE_APPEND_PLUS: return "a+be";
        case IFile::FILE_READ_UPDATE: return "r+be";
        case IFile::FILE_WRITE_UPDATE: return "w+be";
        case IFile::FILE_APPEND_UPDATE: return "a+be";
    }
    return nullptr;
}
} // namespace

DiskFile::DiskFile(const boost::filesystem::path& path, MODE mode)
{
    Open(path, mode);
}

DiskFile::DiskFile(FILE* stream) : m_stream(stream)
{
}

DiskFile::~DiskFile()
{
    Close();
}

void DiskFile::Close()
{
    if (!m_stream)
        return;
    // fclose writes out what is still buffered, so a full disk may show up only here. The stream
    // is gone even when it fails, so the pointer is dropped either way.
    if (std::fclose(m_stream) != 0)
        Print(PRINT_ERROR, "Closing a file failed: %s", std::strerror(errno));
    m_stream = nullptr;
    m_direction = Direction::None;
}

bool DiskFile::Open(const boost::filesystem::path& path, MODE mode)
{
    // The previous file is closed before the new one is tried: after a failed Open the object
    // holds no file.
    Close();
    const char* modeString = ModeString(mode);
    if (!modeString)
        return false;
    FILE* stream = std::fopen(path.c_str(), modeString);
    if (!stream)
        return false;
    // A folder opens on this platform but is no file.
    struct stat info;
    if (fstat(fileno(stream), &info) != 0 || S_ISDIR(info.st_mode))
    {
        std::fclose(stream);
        return false;
    }
    m_stream = stream;
    return true;
}

void DiskFile::Turn(Direction next) const
{
    // Seeking by 0 from the current position moves nothing but satisfies stdio. The first transfer
    // after an open or a Seek needs none.
    if (m_direction != Direction::None && m_direction != next)
        fseeko(m_stream, 0, SEEK_CUR);
    m_direction = next;
}

void DiskFile::Seek(size_t position) const
{
    if (!m_stream)
        return;
    fseeko(m_stream, static_cast<off_t>(position), SEEK_SET);
    m_direction = Direction::None;
}

size_t DiskFile::Tell() const
{
    if (!m_stream)
        return 0;
    off_t position = ftello(m_stream);
    return position < 0 ? 0 : static_cast<size_t>(position);
}

size_t DiskFile::GetSize() const
{
    if (!m_stream)
        return 0;
    off_t position = ftello(m_stream);
    // Seeking to the end also writes out buffered data, so the size includes it. The position is
    // put back afterwards.
    fseeko(m_stream, 0, SEEK_END);
    off_t size = ftello(m_stream);
    fseeko(m_stream, position, SEEK_SET);
    m_direction = Direction::None;
    return size < 0 ? 0 : static_cast<size_t>(size);
}

bool DiskFile::Read(char* destination, size_t count, size_t* read) const
{
    if (!m_stream)
    {
        if (read)
            *read = 0;
        return count == 0;
    }
    Turn(Direction::Reading);
    size_t got = count == 0 ? 0 : std::fread(destination, 1, count, m_stream);
    if (read)
        *read = got;
    // A short read at the end of the file returns false, yet the bytes that came are in
    // destination and counted in read.
    return got == count;
}

bool DiskFile::WriteBytes(const void* source, size_t count)
{
    // A stream whose earlier flush failed has lost bytes: refuse to go on as
    // if it had not.
    if (!m_stream || std::ferror(m_stream))
        return false;
    Turn(Direction::Writing);
    if (count == 0)
        return true;
    return std::fwrite(source, 1, count, m_stream) == count;
}

bool DiskFile::Write(const wchar_t* source, size_t count)
{
    return WriteBytes(source, count);
}

bool DiskFile::Write(const char* source, size_t count)
{
    return WriteBytes(source, count);
}

void DiskFile::Flush()
{
    if (m_stream && std::fflush(m_stream) != 0)
        Print(PRINT_ERROR, "Writing a file failed: %s", std::strerror(errno));
}
} // namespace QX
