// Open-file-description locks: other holders in this process and in other
// processes are kept out, and closing an unrelated descriptor of the file
// keeps the lock (the trap of plain fcntl locks).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/testsupport.h"
#include "platform/filelock/filelock.h"

using Platform::FileLock;

namespace
{
// Asks another process for a POSIX lock on the file without waiting; prints
// "locked" or "busy".
std::string ProbeFromPython(const std::string& path)
{
    OrvTest::ProcessResult result = OrvTest::RunPython(R"(
import fcntl, sys
f = open(sys.argv[1], 'r+')
try:
    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
    print('locked')
except OSError:
    print('busy')
)", {path});
    EXPECT_EQ(result.exitCode, 0);
    return result.output;
}
} // namespace

TEST(FileLock, KeepsOutHoldersOfThisAndOtherProcessesUntilReleased)
{
    const std::string path = OrvTest::MakeScratchDir("lock") + "/config.lock";
    FileLock first;
    ASSERT_TRUE(first.Lock(path)) << first.GetError();
    EXPECT_TRUE(first.IsLocked());

    FileLock second;
    EXPECT_FALSE(second.Lock(path, false));
    EXPECT_FALSE(second.IsLocked());
    EXPECT_NE(second.GetError().find("held elsewhere"), std::string::npos) << second.GetError();
    EXPECT_EQ(ProbeFromPython(path), "busy\n");

    // A descriptor of the same file opened and closed elsewhere in the
    // process does not release the lock.
    const int other = open(path.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    close(other);
    EXPECT_FALSE(second.Lock(path, false));
    EXPECT_EQ(ProbeFromPython(path), "busy\n");

    first.Unlock();
    EXPECT_FALSE(first.IsLocked());
    EXPECT_EQ(ProbeFromPython(path), "locked\n");
    EXPECT_TRUE(second.Lock(path, false)) << second.GetError();
}

TEST(FileLock, ReportsAFileThatCannotBeOpened)
{
    FileLock lock;
    const std::string path = OrvTest::MakeScratchDir("nolock") + "/missing/folder/config.lock";
    EXPECT_FALSE(lock.Lock(path));
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_NE(lock.GetError().find(path), std::string::npos) << lock.GetError();
}

// The probe asks only: it finds holders of this and other processes and
// never takes or drops a lock.
TEST(FileLockProbe, TellsMissingFreeHeldAndUnopenableFiles)
{
    const std::string folder = OrvTest::MakeScratchDir("probe");
    const std::string path = folder + "/LOCK";
    EXPECT_EQ(Platform::ProbeFileLock(path), Platform::FileLockProbe::Missing);
    EXPECT_EQ(Platform::ProbeFileLock(folder + "/no/such/LOCK"), Platform::FileLockProbe::Missing);
    OrvTest::WriteFile(path, "");
    EXPECT_EQ(Platform::ProbeFileLock(path), Platform::FileLockProbe::Free);
    EXPECT_EQ(ProbeFromPython(path), "locked\n") << "the probe left no lock behind";

    FileLock holder;
    ASSERT_TRUE(holder.Lock(path, false));
    EXPECT_EQ(Platform::ProbeFileLock(path), Platform::FileLockProbe::Held);
    EXPECT_EQ(Platform::ProbeFileLock(path), Platform::FileLockProbe::Held);
    EXPECT_EQ(ProbeFromPython(path), "busy\n") << "the holder still holds it";
    holder.Unlock();
    EXPECT_EQ(Platform::ProbeFileLock(path), Platform::FileLockProbe::Free);

    if (geteuid() != 0)
    {
        const std::string readOnly = folder + "/readonly";
        OrvTest::WriteFile(readOnly, "");
        ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
        EXPECT_EQ(Platform::ProbeFileLock(readOnly), Platform::FileLockProbe::Unopenable);
    }
}
