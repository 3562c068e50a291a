/*
 * Exercises DiskFile on real files in scratch folders: opening in each mode, reading, writing,
 * seeking and reporting failures. The results are mostly checked from outside, by reading the file
 * again by its path, so a test first flushes the DiskFile or lets it go out of scope to get the
 * buffered bytes onto disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filehandle.h"

using OrvTest::ReadFile;
using OrvTest::WriteFile;
using QX::DiskFile;
using QX::IFile;

namespace
{
// A folder or a device counts as existing too; a path that stat cannot examine for whatever reason
// counts as missing.
bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}
} // namespace

// Each open mode against a missing and an existing file: whether it opens,
// whether it creates, truncates or keeps, and where a write lands.
TEST(DiskFile, OpenModes)
{
    struct Case
    {
        // An int, so that the table can also hold 7 and -1, which must open nothing and leave the
        // disk as it was.
        int mode;
        bool opensMissing;             // a missing file: Valid, and created
        bool opensExisting;            // the file "0123456789"
        std::string afterSeek2WriteAB; // that file after Seek(2) and Write("AB")
    };
    // The write modes empty the file first, so writing at 2 leaves a gap of two zero bytes before
    // AB; the explicit length 4 is needed because a plain literal would end at the first zero. The
    // append modes ignore the seek and write at the end, while FILE_READ_UPDATE overwrites in
    // place.
    const Case cases[] = {
        {IFile::FILE_READ, false, true, "0123456789"},
        {IFile::FILE_WRITE, true, true, std::string("\0\0AB", 4)},
        {IFile::FILE_APPEND, true, true, "0123456789AB"},
        {IFile::FILE_APPEND_PLUS, true, true, "0123456789AB"},
        {IFile::FILE_READ_UPDATE, false, true, "01AB456789"},
        {IFile::FILE_WRITE_UPDATE, true, true, std::string("\0\0AB", 4)},
        {IFile::FILE_APPEND_UPDATE, true, true, "0123456789AB"},
        {7, false, false, "0123456789"},
        {-1, false, false, "0123456789"},
    };
    const std::string dir = OrvTest::MakeScratchDir("modes");
    for (const Case& c : cases)
    {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        // Adding 1 turns -1 into 0, so the names carry no minus sign and stay different for each
        // mode.
        const std::string missing = dir + "/missing" + std::to_string(c.mode + 1);
        {
            DiskFile file(missing, static_cast<IFile::MODE>(c.mode));
            EXPECT_EQ(file.Valid(), c.opensMissing);
        }
        EXPECT_EQ(Exists(missing), c.opensMissing);
        if (c.opensMissing)
        {
            EXPECT_EQ(ReadFile(missing), "");
        }

        const std::string existing = dir + "/existing" + std::to_string(c.mode + 1);
        WriteFile(existing, "0123456789");
        {
            DiskFile file(existing, static_cast<IFile::MODE>(c.mode));
            ASSERT_EQ(file.Valid(), c.opensExisting);
            if (file.Valid())
            {
                file.Seek(2);
                const bool written = file.Write("AB", 2);
                file.Flush();
                EXPECT_EQ(written, c.mode != IFile::FILE_READ);
            }
        }
        EXPECT_EQ(ReadFile(existing), c.afterSeek2WriteAB);
    }
}

TEST(DiskFile, FoldersAndBadPathsDoNotOpen)
{
    const std::string dir = OrvTest::MakeScratchDir("folder");
    // On Linux fopen can open a folder for reading, so a stream that opened is not yet proof of a
    // file.
    EXPECT_FALSE(DiskFile(dir, IFile::FILE_READ).Valid());
    EXPECT_FALSE(DiskFile(dir + "/no/such/folder/file", IFile::FILE_WRITE).Valid());
}

// Reads and writes alternate on one update stream without a seek between
// them; each lands at the shared position.
TEST(DiskFile, ReadAndWriteAlternateOnOneStream)
{
    const std::string path = OrvTest::MakeScratchDir("alternate") + "/f.bin";
    WriteFile(path, "abcdefgh");
    {
        // C streams need a flush or a positioning call between a read and a write, which the
        // caller here leaves to DiskFile. Position by position: ab is read (2), XY replaces cd
        // (4), ef is read (6), Z replaces g (7), and h stays.
        DiskFile file(path, IFile::FILE_READ_UPDATE);
        ASSERT_TRUE(file.Valid());
        char two[2];
        ASSERT_TRUE(file.Read(two, 2));
        EXPECT_EQ(std::string(two, 2), "ab");
        ASSERT_TRUE(file.Write("XY", 2));
        ASSERT_TRUE(file.Read(two, 2));
        EXPECT_EQ(std::string(two, 2), "ef");
        EXPECT_EQ(file.Tell(), 6u);
        ASSERT_TRUE(file.Write("Z", 1));
        EXPECT_EQ(file.GetSize(), 8u);
        EXPECT_EQ(file.Tell(), 7u);
    }
    EXPECT_EQ(ReadFile(path), "abXYefZh");
}

TEST(DiskFile, ShortReadDeliversWhatThereIs)
{
    const std::string path = OrvTest::MakeScratchDir("short") + "/f.bin";
    WriteFile(path, "12345");
    DiskFile file(path, IFile::FILE_READ);
    file.Seek(3);
    char buffer[8] = {};
    // A starting value the read cannot produce, so a count left unset would show.
    size_t got = 99;
    // Three of the five bytes lie before the position, so a request for 8 fails yet still delivers
    // 2 and reports that count.
    EXPECT_FALSE(file.Read(buffer, 8, &got));
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(buffer, 2), "45");
    // Asking for nothing succeeds even at the end of the file, and resets the count from 2 to 0.
    EXPECT_TRUE(file.Read(buffer, 0, &got));
    EXPECT_EQ(got, 0u);
}

TEST(DiskFile, GetSizeKeepsThePosition)
{
    const std::string path = OrvTest::MakeScratchDir("size") + "/f.bin";
    DiskFile file(path, IFile::FILE_WRITE_UPDATE);
    ASSERT_TRUE(file.Write("0123456789", 10));
    file.Seek(4);
    EXPECT_EQ(file.GetSize(), 10u);
    EXPECT_EQ(file.Tell(), 4u);
    // Writing after GetSize tests the real stream position, not just the one Tell reports: x has
    // to replace the 4.
    ASSERT_TRUE(file.Write("x", 1));
    file.Flush();
    EXPECT_EQ(ReadFile(path), "0123x56789");
}

TEST(DiskFile, OpenSwitchesToAnotherFile)
{
    const std::string dir = OrvTest::MakeScratchDir("reopen");
    WriteFile(dir + "/a", "first");
    WriteFile(dir + "/b", "second");
    DiskFile file(dir + "/a", IFile::FILE_READ);
    ASSERT_TRUE(file.Valid());
    ASSERT_TRUE(file.Open(dir + "/b", IFile::FILE_READ));
    EXPECT_EQ(file.GetSize(), 6u);
    // A failed Open does not fall back to the file that was open before; the object ends up
    // without one, and reads and writes fail.
    EXPECT_FALSE(file.Open(dir + "/missing", IFile::FILE_READ));
    EXPECT_FALSE(file.Valid());
    char c;
    EXPECT_FALSE(file.Read(&c, 1));
    EXPECT_FALSE(file.Write("x", 1));
}

TEST(DiskFile, WideWriteTakesBytes)
{
    const std::string path = OrvTest::MakeScratchDir("wide") + "/f.bin";
    {
        DiskFile file(path, IFile::FILE_WRITE);
        const wchar_t text[] = L"AB";
        // The count is in bytes, not characters: with the 4-byte wchar_t of Linux it is 8, which
        // leaves out the terminating zero.
        ASSERT_TRUE(file.Write(text, 2 * sizeof(wchar_t)));
    }
    EXPECT_EQ(OrvTest::HexDump(ReadFile(path)), "41 00 00 00 42 00 00 00");
}

// A device that is always full: the buffered bytes are lost at the flush, so
// the next write must not report success.
TEST(DiskFile, WriteAfterAFailedFlushFails)
{
    if (!Exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    OrvTest::LogCapture log;
    DiskFile file("/dev/full", IFile::FILE_WRITE);
    ASSERT_TRUE(file.Valid());
    // The result is not checked, because the byte may only have reached the buffer and the device
    // refuses it at the flush.
    file.Write("x", 1);
    file.Flush();
    EXPECT_FALSE(file.Write("y", 1));
    EXPECT_NE(log.Text().find("Writing a file failed"), std::string::npos) << log.Text();
}
