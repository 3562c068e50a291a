#pragma once

// A folder that takes no new file for the object's lifetime, also for root
// (mode 0555, and the immutable attribute where the file system has one).
// Locked says whether a probe file could still be made there; tests skip
// when not.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/testsupport.h"

namespace MeshTest
{
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const std::string& folder) : m_folder(folder)
    {
        ::chmod(folder.c_str(), 0555);
        if (::geteuid() == 0)
            OrvTest::RunCommand("chattr +i " + OrvTest::ShellQuote(folder) + " 2>/dev/null");
        const std::string probe = folder + "/.probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        m_locked = fd < 0;
        if (fd >= 0)
        {
            ::close(fd);
            ::unlink(probe.c_str());
        }
    }
    ~ReadOnlyFolder()
    {
        if (::geteuid() == 0)
            OrvTest::RunCommand("chattr -i " + OrvTest::ShellQuote(m_folder) + " 2>/dev/null");
        ::chmod(m_folder.c_str(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool Locked() const { return m_locked; }

private:
    std::string m_folder;
    bool m_locked = false;
};
} // namespace MeshTest
