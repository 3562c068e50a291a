// Archives made to harm or cut short: extraction stays inside its folder and
// says why it refused; damaged data fail with a clear message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/filesystem.hpp>

#include <string>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxfilesystem/zipwriter.h"
#include "ziptestsupport.h"

using namespace ZipTest;
using OrvTest::LogCapture;
using OrvTest::ReadFile;
using QX::FileHandle;
using QX::IFile;
using QX::ZipReader;
namespace fs = boost::filesystem;

namespace
{
// Counts whatever is not a folder, at any depth. symlink_status looks at a link itself, so a link
// to a folder counts as one file, and the iterator does not descend into it by default.
size_t CountFiles(const std::string& folder)
{
    size_t count = 0;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
        if (!fs::is_directory(it->symlink_status()))
            ++count;
    return count;
}
} // namespace

TEST(ZipHostile, ExtractionStaysInsideItsFolder)
{
    const std::string scratch = OrvTest::MakeScratchDir("hostile");
    const std::string outside = scratch + "/outside";
    // Two levels below the scratch folder, so that names climbing out with ".." still land inside
    // the scratch folder, where the test can look for them: "../escape1.txt" would become
    // box/escape1.txt.
    const std::string target = scratch + "/box/out";
    fs::create_directories(outside);
    fs::create_directories(target);
    // A link the target folder already holds, pointing outside.
    ASSERT_EQ(symlink(outside.c_str(), (target + "/pre").c_str()), 0);

    const std::string zip = scratch + "/hostile.zip";
    int code = -1;
    // The entry 'link' is a symbolic link in the Unix manner: create_system 3 marks the attributes
    // as Unix ones, and their upper 16 bits hold the mode 0o120777. Its content is the link's
    // destination. 'pre/escape5.txt' has a harmless name and gets out just through the link
    // planted above.
    const std::string made = Python(R"(
import sys, zipfile
path, outside = sys.argv[1:3]
with zipfile.ZipFile(path, 'w') as z:
    z.writestr('good.txt', b'fine')
    z.writestr('../escape1.txt', b'x')
    z.writestr('a/../../escape2.txt', b'x')
    z.writestr(outside + '/escape3.txt', b'x')
    z.writestr('..\\escape4.txt', b'x')
    link = zipfile.ZipInfo('link')
    link.create_system = 3
    link.external_attr = 0o120777 << 16
    z.writestr(link, outside)
    z.writestr('pre/escape5.txt', b'x')
    z.writestr('sub/fine.txt', b'also fine')
    z.writestr('win\\dir\\fine.txt', b'backslashed')
    z.writestr('C:drive.txt', b'x')
)", {zip, outside}, &code);
    ASSERT_EQ(code, 0) << made;

    LogCapture log;
    ZipReader reader(Disk(zip, IFile::FILE_READ));
    ASSERT_TRUE(reader.IsValid());
    // One refused entry makes the whole call return false, yet the good entries before and after
    // it are still extracted, as the next checks show.
    EXPECT_FALSE(reader.UnzipTo(target));

    EXPECT_EQ(ReadFile(target + "/good.txt"), "fine");
    EXPECT_EQ(ReadFile(target + "/sub/fine.txt"), "also fine");
    // Backslashes separate levels.
    EXPECT_EQ(ReadFile(target + "/win/dir/fine.txt"), "backslashed");
    // Would be 1 if pre/escape5.txt had been written through the planted link.
    EXPECT_EQ(CountFiles(outside), 0u);
    for (const char* escaped : {"/box/escape1.txt", "/escape2.txt", "/box/escape2.txt", "/escape1.txt"})
        EXPECT_FALSE(fs::exists(scratch + escaped)) << escaped;
    // The status of the link itself is asked for; a plain exists() would follow it and report on
    // its destination.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target + "/link")));
    // good.txt, sub/fine.txt, win/dir/fine.txt and the link planted before:
    // nothing else.
    EXPECT_EQ(CountFiles(target), 4u);

    // The name given as '..\escape4.txt' is expected with a forward slash: separators are unified
    // before the name is judged and logged.
    const std::string text = log.Text();
    for (const std::string& reason :
         {std::string("../escape1.txt not extracted"), std::string("a/../../escape2.txt not extracted"),
          outside + "/escape3.txt not extracted: absolute path", std::string("../escape4.txt not extracted"),
          std::string("C:drive.txt not extracted"),
          std::string("link not extracted: symbolic links"), std::string("pre/escape5.txt not extracted"),
          std::string("is a symbolic link")})
        EXPECT_NE(text.find(reason), std::string::npos) << reason << "\n" << text;
}

TEST(ZipHostile, TruncatedArchivesFail)
{
    const std::string dir = OrvTest::MakeScratchDir("truncated");
    const std::string zip = dir + "/whole.zip";
    int code = -1;
    ASSERT_EQ(Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a.txt', b'abc' * 100000)
    z.writestr('b.bin', bytes(range(256)) * 4000, compress_type=zipfile.ZIP_STORED)
)", {zip}, &code), "");
    ASSERT_EQ(code, 0);
    const std::string whole = ReadFile(zip);
    // The end record is 22 bytes long, so a cut of 1 damages it and a cut of 22 removes it whole.
    // A cut of 60 also takes 38 of the 51 bytes (46 + 5 for the name) of the last directory
    // record. The last cut leaves only the first 4 bytes.
    for (size_t cut : {size_t(1), size_t(22), size_t(60), whole.size() / 2, whole.size() - 4})
    {
        LogCapture log;
        ZipReader reader(Memory(whole.substr(0, whole.size() - cut)));
        EXPECT_FALSE(reader.IsValid()) << "cut " << cut;
        // Holds down to the last cut, which leaves exactly 4 bytes; remains that short must still
        // be reported in the log.
        if (whole.size() - cut >= 4)
        {
            EXPECT_NE(log.Text().find("Zip file"), std::string::npos) << "cut " << cut;
        }
    }

    // Records that promise more data than the file holds: the entry fails
    // (no endless loop), extraction reports it and leaves no file.
    std::string patched = whole;
    const std::string patchedZip = dir + "/patched.zip";
    OrvTest::WriteFile(patchedZip, patched);
    // The second directory record is that of b.bin, as entries are listed in the order written.
    // Offset 20 holds the compressed size and offset 24 the uncompressed one. Both get the same
    // value, as fits a stored entry, and it stays below 0xFFFFFFFF, which would mean "see the
    // ZIP64 field".
    ASSERT_EQ(Python(R"(
import struct, sys
path = sys.argv[1]
raw = bytearray(open(path, 'rb').read())
c = raw.find(b'PK\x01\x02')
c = raw.find(b'PK\x01\x02', c + 4)
struct.pack_into('<II', raw, c + 20, 0x7FFFFFF0, 0x7FFFFFF0)
open(path, 'wb').write(raw)
)", {patchedZip}, &code), "");
    ASSERT_EQ(code, 0);
    LogCapture log;
    ZipReader reader(Disk(patchedZip, IFile::FILE_READ));
    // The directory itself is whole, so the archive opens; the false size shows when the entry is
    // opened.
    EXPECT_TRUE(reader.IsValid());
    EXPECT_FALSE(reader.OpenFile("b.bin").Valid());
    const std::string out = dir + "/out";
    EXPECT_FALSE(reader.UnzipTo(out));
    std::string abc;
    for (int i = 0; i < 100000; ++i)
        abc += "abc";
    // The damage to b.bin must not cost the sound entry before it.
    EXPECT_TRUE(SameBytes(ReadFile(out + "/a.txt"), abc));
    EXPECT_FALSE(fs::exists(out + "/b.bin"));
    EXPECT_NE(log.Text().find("is cut short: the data of b.bin lies past its end."), std::string::npos)
        << log.Text();
}

TEST(ZipHostile, CorruptedEntriesFail)
{
    const std::string dir = OrvTest::MakeScratchDir("corrupt");
    const std::string zip = dir + "/c.zip";
    int code = -1;
    // The first hit for each name is its local header, and the data follow the name at once, so
    // the changed byte lies 40 bytes into the data. Flipping bits keeps the length, so sizes and
    // offsets still agree and just the content is wrong.
    ASSERT_EQ(Python(R"(
import sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path, 'w') as z:
    z.writestr('stored.bin', bytes(range(256)) * 100)
    z.writestr('deflated.txt', b'some text ' * 5000, compress_type=zipfile.ZIP_DEFLATED)
raw = bytearray(open(path, 'rb').read())
for name in (b'stored.bin', b'deflated.txt'):
    at = raw.find(name) + len(name) + 40
    raw[at] ^= 0x55
open(path, 'wb').write(raw)
)", {zip}, &code), "");
    ASSERT_EQ(code, 0);
    LogCapture log;
    ZipReader reader(Disk(zip, IFile::FILE_READ));
    ASSERT_TRUE(reader.IsValid());
    EXPECT_FALSE(reader.OpenFile("stored.bin").Valid());
    EXPECT_FALSE(reader.OpenFile("deflated.txt").Valid());
    // Stored bytes need no decoding, so the checksum alone can notice the change. Damaged deflate
    // data may fail earlier, in decoding, hence no fixed message is expected for it.
    EXPECT_NE(log.Text().find("stored.bin fails its CRC-32 check."), std::string::npos) << log.Text();
    // Emptied so that the messages checked below come from UnzipTo and not from the two calls
    // above.
    log.Clear();
    const std::string out = dir + "/out";
    EXPECT_FALSE(reader.UnzipTo(out));
    EXPECT_FALSE(fs::exists(out + "/stored.bin"));
    EXPECT_FALSE(fs::exists(out + "/deflated.txt"));
    EXPECT_NE(log.Text().find("stored.bin could not be extracted."), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("deflated.txt could not be extracted."), std::string::npos) << log.Text();
}

// Sizes the data cannot decode to (beyond 1032:1 for deflate, 255:1 for
// LZ4) are refused before the memory is taken; the most compressible real
// entries still open.
TEST(ZipHostile, ImpossibleSizesAreRefusedBeforeAllocating)
{
    const std::string dir = OrvTest::MakeScratchDir("bomb");
    // Zeros compress close to the limit of either method, so these entries would be the first to
    // suffer from a limit set too tight.
    const std::string zeros(8 * 1048576, '\0');
    const std::string zip = dir + "/z.zip";
    {
        // The block ends the writer and its file handle before the archive is read back.
        QX::ZipWriter writer(Disk(zip, IFile::FILE_WRITE));
        ASSERT_TRUE(writer.AddFile("zeros.deflate", Memory(zeros), 8));
        ASSERT_TRUE(writer.AddFile("zeros.lz4", Memory(zeros), 30));
        ASSERT_TRUE(writer.AddFile("small.deflate", Memory(Text(4000)), 8));
        ASSERT_TRUE(writer.AddFile("small.lz4", Memory(Text(4000)), 30));
        ASSERT_TRUE(writer.Close());
    }
    {
        ZipReader reader(Disk(zip, IFile::FILE_READ));
        ASSERT_TRUE(reader.IsValid());
        EXPECT_TRUE(SameBytes(reader.OpenFile("zeros.deflate").ReadAll(), zeros));
        EXPECT_TRUE(SameBytes(reader.OpenFile("zeros.lz4").ReadAll(), zeros));
    }

    // The central ZIP64 sizes of the small entries now claim 64 GiB.
    const std::string patched = dir + "/patched.zip";
    int code = -1;
    // The ZIP64 field follows the name; 4 bytes of ID and length come before its first value, the
    // uncompressed size. 64 << 30 is 68719476736. The compressed size behind it keeps its true
    // value, so the ratio becomes impossible: 64 GiB would need at least 66,588,641 bytes of
    // deflate data, while these entries hold 4000 bytes of text.
    const std::string out = Python(R"(
import struct, sys
raw = bytearray(open(sys.argv[1], 'rb').read())
p = raw.find(b'PK\x01\x02')
while p >= 0:
    n = struct.unpack_from('<H', raw, p + 28)[0]
    name = bytes(raw[p + 46:p + 46 + n])
    if name.startswith(b'small'):
        struct.pack_into('<Q', raw, p + 46 + n + 4, 64 << 30)
    p = raw.find(b'PK\x01\x02', p + 46)
open(sys.argv[2], 'wb').write(raw)
)", {zip, patched}, &code);
    ASSERT_EQ(code, 0) << out;

    LogCapture log;
    ZipReader reader(Disk(patched, IFile::FILE_READ));
    ASSERT_TRUE(reader.IsValid());
    EXPECT_FALSE(reader.OpenFile("small.deflate").Valid());
    EXPECT_FALSE(reader.OpenFile("small.lz4").Valid());
    for (const char* name : {"small.deflate", "small.lz4"})
        EXPECT_NE(log.Text().find(std::string(name) + " claims 68719476736 bytes"), std::string::npos)
            << name << "\n" << log.Text();
    // Extraction fails for them too, and leaves no file.
    EXPECT_FALSE(reader.UnzipTo(dir + "/out"));
    EXPECT_FALSE(fs::exists(dir + "/out/small.deflate"));
    EXPECT_FALSE(fs::exists(dir + "/out/small.lz4"));
    // The call failed as a whole, but the sound entries were still written.
    EXPECT_TRUE(SameBytes(ReadFile(dir + "/out/zeros.lz4"), zeros));
}
