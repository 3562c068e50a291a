#pragma once

#include <string>

namespace Platform
{
// An exclusive lock on a file, respected by other processes and by every other
// FileLock of this process: an open-file-description lock, held by this
// object's own descriptor, so closing some other descriptor of the same file
// never drops it. Released by Unlock or by the destructor, and by the system
// when the process dies.
class FileLock
{
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens the file (creating it, owner read and write only) and takes the
    // lock, waiting for another holder to let go when wait is true. False,
    // with GetError, when the file cannot be opened or, without wait, someone
    // else holds the lock. A lock already held is released first.
    bool Lock(const std::string& path, bool wait = true);
    void Unlock();
    bool IsLocked() const { return m_descriptor >= 0; }
    const std::string& GetError() const { return m_error; }

private:
    int m_descriptor = -1;
    std::string m_error;
};

enum class FileLockProbe
{
    Missing,    // no file at the path
    Free,       // nobody holds a lock on it
    Held,       // some process holds a lock on it
    Unopenable, // it exists but cannot be opened for reading and writing
};

// A file or folder that a process keeps locked while it works on it, so
// that another can tell a temporary one still being written (held) from one
// that a killed process left behind (free): an exclusive flock on the path's
// own file, held by this object's descriptor and dropped by the system when
// the process dies.
class PathLock
{
public:
    enum Result
    {
        LOCKED,      // this object holds the lock, and the path names the locked file
        HELD,        // another holder has it (only without waiting)
        GONE,        // the path names nothing, or no longer the file that was locked
        UNSUPPORTED, // the file system takes no such lock
    };
    PathLock() = default;
    ~PathLock();
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;

    // Locks the file or folder at path, which create makes (an empty file)
    // when it is absent; a symbolic link is never followed. A lock already
    // held is released first.
    Result Lock(const std::string& path, bool wait, bool create = false);
    void Unlock();

private:
    int m_descriptor = -1;
};

// Whether someone holds a lock (an open-file-description lock or a plain
// fcntl lock, of any process) on the whole of an existing file, without
// taking one and without waiting. The file is opened and closed again: a
// plain fcntl lock that this very process holds on it would be dropped by
// that close, so callers must know that this process holds none.
FileLockProbe ProbeFileLock(const std::string& path);
} // namespace Platform
