// Archives we write against the standard tools, and archives the standard
// tools write against our reader.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxfilesystem/zipwriter.h"
#include "ziptestsupport.h"

using namespace ZipTest;
using OrvTest::ReadFile;
using OrvTest::ShellQuote;
using QX::FileHandle;
using QX::IFile;
using QX::ZipReader;
using QX::ZipWriter;

namespace
{
// These two names take the two ways a name can be stored: as code page 437 bytes without a flag,
// or as UTF-8 with the flag set.
const char* kUtf8Cafe = "caf\xc3\xa9/\xc3\xa9t\xc3\xa9.txt"; // in code page 437
const char* kUtf8Han = "\xe4\xb8\xad.txt";                 // not in code page 437

// What an entry must read back as: its name in UTF-8 and its plain content.
struct Written
{
    std::string name;
    std::string bytes;
};

// The same files, each way we can add them, with methods 0 and 8.
std::vector<Written> WriteSample(const std::string& zip)
{
    // The calls below use these by index, so the order here must match theirs. The streamed sizes
    // sit around the 1 MiB chunk: 3 chunks and 5 bytes, one byte over a chunk, exactly one chunk,
    // and nothing.
    std::vector<Written> files = {
        {"docs/readme.txt", Text(5000)},
        {"data.bin", Noise(300000)},
        {"empty.txt", ""},
        {"empty-stored.bin", ""},
        {kUtf8Cafe, Text(100, 3)},
        {kUtf8Han, Text(50, 4)},
        {"streamed/big.txt", Text(3 * 1048576 + 5, 9)},
        {"streamed/stored.bin", Noise(1048577, 2)},
        {"streamed/exact.txt", Text(1048576, 5)},
        {"streamed/empty.txt", ""},
    };
    ZipWriter writer(Disk(zip, IFile::FILE_WRITE));
    EXPECT_TRUE(writer.AddDirectory("docs/"));
    EXPECT_TRUE(writer.AddFile("docs/readme.txt", Memory(files[0].bytes), 8));
    // The name is passed as std::string here, as a path on the next line and as a C string
    // elsewhere, so that each overload of AddFile is used.
    EXPECT_TRUE(writer.AddFile(std::string("data.bin"), Memory(files[1].bytes), 0));
    EXPECT_TRUE(writer.AddFile(boost::filesystem::path("empty.txt"), Memory(files[2].bytes), 8));
    EXPECT_TRUE(writer.AddFile("empty-stored.bin", Memory(files[3].bytes), 0));
    EXPECT_TRUE(writer.AddDirectory("caf\xc3\xa9/"));
    EXPECT_TRUE(writer.AddFile(kUtf8Cafe, Memory(files[4].bytes), 8));
    EXPECT_TRUE(writer.AddFile(kUtf8Han, Memory(files[5].bytes), 8));
    // Given without the closing slash, which the writer adds: the list python prints has
    // "streamed/".
    EXPECT_TRUE(writer.AddDirectory("streamed"));
    EXPECT_TRUE(writer.AddFileInParts("streamed/big.txt", Memory(files[6].bytes), 8));
    EXPECT_TRUE(writer.AddFileInParts("streamed/stored.bin", Memory(files[7].bytes), 0));
    EXPECT_TRUE(writer.AddFileInParts("streamed/exact.txt", Memory(files[8].bytes), 8));
    EXPECT_TRUE(writer.AddFileInParts("streamed/empty.txt", Memory(files[9].bytes), 8));
    // Closed by hand to see the result; left to the destructor, a failure would go unnoticed here.
    EXPECT_TRUE(writer.Close());
    return files;
}
} // namespace

TEST(ZipInterop, WrittenArchivesPassTheStandardTools)
{
    const std::string dir = OrvTest::MakeScratchDir("interop");
    const std::string zip = dir + "/out.zip";
    const std::vector<Written> files = WriteSample(zip);

    int code = -1;
    std::string out = Shell("unzip -t " + ShellQuote(zip), &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;

    // Warnings may go to the error stream, so it is merged into the searched text. No sample name
    // holds "error" or "warning", which would spoil the search.
    out = Shell("zipinfo -v " + ShellQuote(zip) + " 2>&1", &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;

    out = Shell("/usr/bin/python3 -m zipfile -t " + ShellQuote(zip) + " 2>&1", &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("Done testing"), std::string::npos) << out;

    // Names as python decodes them (code page 437, or UTF-8 when flagged),
    // the methods, and a CRC python computes itself.
    out = Python(R"(
import sys, zipfile, zlib
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        data = z.read(i)
        assert zlib.crc32(data) == i.CRC, i.filename
        print(i.filename, i.compress_type, len(data), sep='|')
)", {zip}, &code);
    EXPECT_EQ(code, 0) << out;
    // One line for each entry, in the order of the central directory. Comparing whole lists also
    // catches a missing, doubled or moved entry. Folders show as stored with size 0, and 3145733
    // is 3 * 1048576 + 5.
    const std::vector<std::string> lines = OrvTest::SplitLines(out);
    std::vector<std::string> expected = {"docs/|0|0",
                                         "docs/readme.txt|8|5000",
                                         "data.bin|0|300000",
                                         "empty.txt|8|0",
                                         "empty-stored.bin|0|0",
                                         "caf\xc3\xa9/|0|0",
                                         std::string(kUtf8Cafe) + "|8|100",
                                         std::string(kUtf8Han) + "|8|50",
                                         "streamed/|0|0",
                                         "streamed/big.txt|8|3145733",
                                         "streamed/stored.bin|0|1048577",
                                         "streamed/exact.txt|8|1048576",
                                         "streamed/empty.txt|8|0"};
    EXPECT_EQ(lines, expected);

    // Both extract every file byte for byte.
    const std::string byUnzip = dir + "/unzip";
    const std::string byPython = dir + "/python";
    // The UTF-8 locale lets unzip create the Chinese name as it is, and -o keeps it from stopping
    // to ask before it overwrites.
    out = Shell("LC_ALL=C.UTF-8 unzip -q -o " + ShellQuote(zip) + " -d " + ShellQuote(byUnzip) + " 2>&1", &code);
    EXPECT_EQ(code, 0) << out;
    out = Python("import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\n", {zip, byPython},
                 &code);
    EXPECT_EQ(code, 0) << out;
    for (const Written& file : files)
    {
        // unzip turns code page 437 names of archives made on DOS-like
        // systems into Latin-1, whatever the locale.
        const std::string unzipName = file.name == kUtf8Cafe ? "caf\xe9/\xe9t\xe9.txt" : file.name;
        EXPECT_TRUE(SameBytes(ReadFile(byUnzip + "/" + unzipName), file.bytes)) << "unzip: " << file.name;
        EXPECT_TRUE(SameBytes(ReadFile(byPython + "/" + file.name), file.bytes)) << "python: " << file.name;
    }
}

// Archives written by python's zipfile in the forms standard tools produce:
// stored and deflated, extra fields in both headers, ZIP64 records and
// fields, data descriptors, files without folder entries, UTF-8 names.
class PythonArchive : public ::testing::TestWithParam<const char*>
{
};

// Python writes the archive in the form the parameter names, puts the plain files under "expected"
// and prints their names. The reader must then give the same bytes twice: entry by entry through
// OpenFile, and on disk through UnzipTo.
TEST_P(PythonArchive, ReadsBackByteExact)
{
    const std::string variant = GetParam();
    // The variant is part of the folder name, so the instances of this test do not share files.
    const std::string dir = OrvTest::MakeScratchDir("python-" + variant);
    const std::string zip = dir + "/in.zip";
    const std::string expected = dir + "/expected";
    int code = -1;
    // Lowering ZIP64_LIMIT to 16 and ZIP_FILECOUNT_LIMIT to 2 makes zipfile write ZIP64 records
    // for six small entries. The sink that cannot seek keeps it from going back to fill in the
    // local header, so it sets flag bit 3 and puts sizes and CRC in a descriptor behind the data.
    // The asserts near the end make sure these forms really came out, or the variants would test
    // nothing special.
    const std::string out = Python(R"(
import io, os, struct, sys, zipfile
path, variant, expected = sys.argv[1:4]
entries = {
    'a.txt': b'hello zip\n' * 1000,
    'sub/b.bin': bytes((i * 7 + i // 251) % 256 for i in range(70000)),
    'sub/deeper/c.txt': b'',
    'd.txt': b'x',
    '\u00e9t\u00e9.txt': b'summer',
    'big.bin': bytes((i * 31 + i // 4093) % 256 for i in range(2621440)),
}
method = zipfile.ZIP_STORED if variant == 'stored' else zipfile.ZIP_DEFLATED
if variant in ('zip64', 'zip64extra'):
    zipfile.ZIP64_LIMIT = 16
    zipfile.ZIP_FILECOUNT_LIMIT = 2

def fill(z):
    if variant == 'folders':
        z.mkdir('sub')
        z.mkdir('sub/deeper')
    for name, data in entries.items():
        info = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 5))
        info.compress_type = method
        if variant in ('extra', 'zip64extra'):
            # Other extra fields before (local header) or after (central
            # directory) the ZIP64 field.
            info.extra = struct.pack('<HH', 0xCAFE, 6) + b'abcdef' + struct.pack('<HH', 0x7855, 0)
        if variant in ('zip64', 'zip64extra'):
            with z.open(info, 'w', force_zip64=True) as f:
                f.write(data)
        else:
            z.writestr(info, data)

if variant == 'descriptor':
    class Unseekable(io.RawIOBase):
        def __init__(self):
            self.data = bytearray()
        def writable(self):
            return True
        def write(self, b):
            self.data += b
            return len(b)
    sink = Unseekable()
    with zipfile.ZipFile(sink, 'w', method) as z:
        fill(z)
    open(path, 'wb').write(sink.data)
else:
    with zipfile.ZipFile(path, 'w', method) as z:
        fill(z)
raw = open(path, 'rb').read()
if variant in ('zip64', 'zip64extra'):
    assert b'PK\x06\x06' in raw and b'PK\x06\x07' in raw
if variant == 'descriptor':
    assert struct.unpack_from('<H', raw, 6)[0] & 8
for name, data in entries.items():
    target = os.path.join(expected, name)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    open(target, 'wb').write(data)
    print(name)
)", {zip, variant, expected}, &code);
    ASSERT_EQ(code, 0) << out;
    const std::vector<std::string> names = OrvTest::SplitLines(out);
    ASSERT_EQ(names.size(), 6u);

    FileHandle archive = Disk(zip, IFile::FILE_READ);
    ZipReader reader(archive);
    ASSERT_TRUE(reader.IsValid());
    // Also 6 for "folders", which holds two folder entries more: entries for folders are not
    // counted.
    EXPECT_EQ(reader.GetEntryCount(), 6);
    for (const std::string& name : names)
    {
        FileHandle entry = reader.OpenFile(name.c_str());
        ASSERT_TRUE(entry.Valid()) << name;
        EXPECT_TRUE(SameBytes(entry.ReadAll(), ReadFile(expected + "/" + name))) << name;
    }
    const std::string target = dir + "/extracted";
    // Just the "folders" variant lists its folders. For the others extraction has to create sub
    // and sub/deeper from the file names alone.
    EXPECT_TRUE(reader.UnzipTo(target));
    for (const std::string& name : names)
        EXPECT_TRUE(SameBytes(ReadFile(target + "/" + name), ReadFile(expected + "/" + name))) << name;
}

// Each string becomes a test of its own and reaches the script as its second argument, so a new
// variant needs a branch there, or it is written as a plain deflated archive.
INSTANTIATE_TEST_SUITE_P(Variants, PythonArchive,
                         ::testing::Values("stored", "deflated", "extra", "zip64", "zip64extra", "descriptor",
                                           "folders"));

// 70,000 entries: the end record holds the marker 0xFFFF, the ZIP64 record
// the whole count; standard tools and our reader agree.
TEST(ZipInterop, SeventyThousandEntries)
{
    const std::string dir = OrvTest::MakeScratchDir("many");
    const std::string zip = dir + "/many.zip";
    // Must stay above 65535, the most a 16-bit count can hold; the script below repeats the
    // number.
    constexpr int kCount = 70000;
    {
        ZipWriter writer(Disk(zip, IFile::FILE_WRITE));
        for (int i = 0; i < kCount; ++i)
        {
            const std::string text = std::to_string(i);
            // Odd numbers are deflated and even ones stored, so both methods occur throughout the
            // archive.
            ASSERT_TRUE(writer.AddFile(("f" + text).c_str(), Memory(text), i % 2 ? 8 : 0));
        }
        ASSERT_TRUE(writer.Close());
    }
    int code = -1;
    // The end record is the last 22 bytes and the 20-byte locator stands before it, hence 42. The
    // locator holds the offset of the ZIP64 end record at byte 8, and that record holds its two
    // entry counts from byte 24 on.
    std::string out = Python(R"(
import struct, sys, zipfile
raw = open(sys.argv[1], 'rb').read()
end = raw[-22:]
z64 = struct.unpack_from('<Q', raw, len(raw) - 42 + 8)[0]
print(struct.unpack_from('<HH', end, 8), struct.unpack_from('<QQ', raw, z64 + 24))
with zipfile.ZipFile(sys.argv[1]) as z:
    names = z.namelist()
    assert len(names) == 70000
    assert z.read('f69999') == b'69999' and z.read('f0') == b'0'
    assert z.testzip() is None
)", {zip}, &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out, "(65535, 65535) (70000, 70000)\n");
    out = Shell("unzip -tqq " + ShellQuote(zip) + " 2>&1", &code);
    EXPECT_EQ(code, 0) << out;

    FileHandle archive = Disk(zip, IFile::FILE_READ);
    ZipReader reader(archive);
    ASSERT_TRUE(reader.IsValid());
    ASSERT_EQ(reader.GetEntryCount(), kCount);
    // Entries on both sides of the places where a 16-bit count would go wrong: 70000 cut to 16
    // bits is 4464, so a reader using it would stop after f4463. Then come the two sides of 65535
    // and the last entry.
    for (int i : {0, 1, 4463, 4464, 65535, 65536, 69999})
        EXPECT_EQ(reader.OpenFile(("f" + std::to_string(i)).c_str()).ReadAll(), std::to_string(i));
}
