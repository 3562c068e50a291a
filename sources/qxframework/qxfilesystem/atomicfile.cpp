/*
 * Replaces or creates a file by way of a temporary one beside it. The constructor creates the
 * temporary file and hands its stream to a DiskFile, through which callers write. Commit and
 * CommitNew let FinishWriting check and close it, then put it under the target name. A non-empty
 * m_temporary marks a file that still has to be removed, which Discard does, from the destructor
 * too.
 */
#include "qxframework/qxfilesystem/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "qxframework/qxfilesystem/diskfile.h"

namespace QX
{
namespace
{
// The process's file-creation mask, read without changing it.
mode_t CurrentUmask()
{
    // umask() can tell the mask only by setting a new one, which other threads creating files
    // would notice for a moment.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
    {
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

std::string ErrnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}
} // namespace

AtomicFileWriter::AtomicFileWriter(const boost::filesystem::path& target, int permissions) : m_target(target)
{
    boost::filesystem::path folder = target.parent_path();
    const std::string name = "." + target.filename().string() + ".tmp-XXXXXX";
    // For dir/a.txt this gives dir/.a.txt.tmp-XXXXXX. The folder must be the target's own, since
    // rename and link do not work across file systems.
    const std::string pattern = (folder.empty() ? boost::filesystem::path(name) : folder / name).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0)
    {
        m_error = ErrnoText("Cannot create a temporary file");
        return;
    }
    m_temporary = buffer.data();
    // A replaced file keeps its permissions; a new one gets what a plain
    // create would give it.
    struct stat info;
    // With a mask of 022 a new file gets 0666 & ~022 = 0644; mkostemp alone leaves it at 0600.
    mode_t mode = stat(target.c_str(), &info) == 0 ? (info.st_mode & 07777) : (0666 & ~CurrentUmask());
    if (permissions >= 0)
        mode = static_cast<mode_t>(permissions) & 07777;
    fchmod(fd, mode);
    FILE* stream = fdopen(fd, "w+b");
    if (!stream)
    {
        // The text is taken first because close and unlink may change errno. Without a stream the
        // descriptor still has to be closed here.
        m_error = ErrnoText("Cannot open the temporary file");
        close(fd);
        unlink(m_temporary.c_str());
        m_temporary.clear();
        return;
    }
    m_descriptor = fd;
    m_handle = FileHandle(new DiskFile(stream), m_temporary);
}

AtomicFileWriter::~AtomicFileWriter()
{
    Discard();
}

bool AtomicFileWriter::Valid() const
{
    return m_handle.Valid();
}

void AtomicFileWriter::Discard()
{
    m_handle.Close();
    m_descriptor = -1;
    if (!m_temporary.empty())
    {
        unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

bool AtomicFileWriter::FinishWriting(bool sync)
{
    if (!m_handle.Valid())
    {
        if (m_error.empty())
            m_error = "No temporary file to commit";
        Discard();
        return false;
    }
    // fflush reports what buffered writes could not deliver; a stream that
    // failed once refuses every later write, even an empty one.
    m_handle.Flush();
    if (!m_handle.Write("", 0))
    {
        m_error = "Writing the temporary file failed";
        Discard();
        return false;
    }
    // fsync covers only what has left the stream's buffer, hence the flush before it; the
    // descriptor goes with the stream, hence the close after it.
    if (sync && fsync(m_descriptor) != 0)
    {
        m_error = ErrnoText("Cannot sync the temporary file");
        Discard();
        return false;
    }
    m_handle.Close();
    m_descriptor = -1;
    return true;
}

bool AtomicFileWriter::Commit()
{
    if (!FinishWriting(access(m_target.c_str(), F_OK) == 0))
        return false;
    if (rename(m_temporary.c_str(), m_target.c_str()) != 0)
    {
        m_error = ErrnoText("Cannot rename the temporary file over the target");
        Discard();
        return false;
    }
    m_temporary.clear();
    return true;
}

bool AtomicFileWriter::CommitNew()
{
    if (!FinishWriting(false))
        return false;
    // A hard link is made only where no name exists yet, so a file that
    // appeared meanwhile is never replaced.
    if (link(m_temporary.c_str(), m_target.c_str()) != 0)
    {
        m_error = errno == EEXIST ? "The file " + m_target.string() + " exists"
                                  : ErrnoText("Cannot put the temporary file in place");
        Discard();
        return false;
    }
    // The link gave the file a second name, so removing the temporary name leaves the target
    // intact.
    Discard();
    return true;
}
} // namespace QX
