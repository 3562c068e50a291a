#include "platform/filelock/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Platform
{
FileLock::~FileLock()
{
    Unlock();
}

bool FileLock::Lock(const std::string& path, bool wait)
{
    Unlock();
    m_error.clear();
    int fd;
    do
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        m_error = "Cannot open the lock file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct flock request;
    std::memset(&request, 0, sizeof(request));
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 0; // the whole file, however long it grows
    int result;
    do
        result = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &request);
    while (result != 0 && errno == EINTR);
    if (result != 0)
    {
        m_error = (errno == EAGAIN || errno == EACCES) ? "The lock file " + path + " is held elsewhere"
                                                       : "Cannot lock " + path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    m_descriptor = fd;
    return true;
}

FileLockProbe ProbeFileLock(const std::string& path)
{
    int fd;
    do
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FileLockProbe::Missing : FileLockProbe::Unopenable;
    struct flock request;
    std::memset(&request, 0, sizeof(request));
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 0;
    // Asks only: the lock is never taken, so no other holder is ever kept out.
    const int result = fcntl(fd, F_OFD_GETLK, &request);
    close(fd);
    if (result != 0)
        return FileLockProbe::Unopenable;
    return request.l_type == F_UNLCK ? FileLockProbe::Free : FileLockProbe::Held;
}

void FileLock::Unlock()
{
    if (m_descriptor < 0)
        return;
    // Closing the last descriptor of the open file description releases the lock.
    close(m_descriptor);
    m_descriptor = -1;
}

PathLock::~PathLock()
{
    Unlock();
}

PathLock::Result PathLock::Lock(const std::string& path, bool wait, bool create)
{
    Unlock();
    int fd;
    do
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | (create ? O_CREAT : 0), 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? GONE : UNSUPPORTED;
    int result;
    do
        result = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (result != 0 && errno == EINTR);
    if (result != 0)
    {
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? HELD : UNSUPPORTED;
    }
    // Someone may have removed or replaced it before the lock was ours.
    struct stat held, named;
    if (fstat(fd, &held) != 0 || lstat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino)
    {
        close(fd);
        return GONE;
    }
    m_descriptor = fd;
    return LOCKED;
}

void PathLock::Unlock()
{
    if (m_descriptor < 0)
        return;
    close(m_descriptor);
    m_descriptor = -1;
}
} // namespace Platform
