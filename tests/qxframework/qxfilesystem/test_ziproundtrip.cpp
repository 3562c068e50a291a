// Round trips through our own writer and reader: scrambled entries, LZ4
// blocks, streamed entries, failures of the writer, extraction progress and
// cancelling, and the lookups of the reader's tree.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <atomic>
#include <map>
#include <thread>
#include <string>
#include <vector>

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
using QX::ZipWriter;

namespace
{
// An archive in memory that grows as it is written. Copies of the handle share it: the tests give
// one to a writer and then read the result through their own.
FileHandle Growable()
{
    return FileHandle(new QX::MemoryFileAppenable(), "archive");
}

// Takes the length from the handle, as archives are full of zero bytes. The result is a copy,
// which a test may change without touching the archive.
std::string Bytes(const FileHandle& handle)
{
    return std::string(handle.GetPointerConst(), handle.GetSize());
}

// A source that announces more bytes than it can deliver.
class ShortSource : public IFile
{
public:
    // GetSize answers with the announced size, while Read is limited by the real bytes.
    ShortSource(size_t announced, size_t real) : m_announced(announced), m_bytes(Text(real)) {}
    // With no pointer to offer, the content can be had through Read alone, where the shortage
    // shows.
    const char* GetPointerConst() const override { return nullptr; }
    char* GetPointer() override { return nullptr; }
    bool Open(const boost::filesystem::path&, MODE) override { return false; }
    bool Valid() const override { return true; }
    void Seek(size_t position) const override { m_position = position; }
    size_t Tell() const override { return m_position; }
    size_t GetSize() const override { return m_announced; }
    // Hands over what is left and returns false if that is less than asked for. With 1048676 real
    // bytes, a first read of 1048576 succeeds and a second one delivers 100 and fails.
    bool Read(char* destination, size_t count, size_t* read) const override
    {
        // A position past the end counts as nothing left; the bare subtraction would wrap round to
        // a huge unsigned number.
        const size_t left = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
        const size_t got = std::min(left, count);
        std::copy(m_bytes.data() + m_position, m_bytes.data() + m_position + got, destination);
        m_position += got;
        if (read)
            *read = got;
        return got == count;
    }
    bool Write(const wchar_t*, size_t) override { return false; }
    bool Write(const char*, size_t) override { return false; }
    void Flush() override {}

private:
    size_t m_announced;
    std::string m_bytes;
    // Mutable because Seek and Read are const in the interface, yet move the position.
    mutable size_t m_position = 0;
};

// Central directory of an archive as python reads the raw records:
// name -> (flags, method, crc, compressed size, uncompressed size).
std::string CentralRecords(const std::string& zip)
{
    // Prints one line for each record, without the name, so callers pick records by their order.
    // It starts from the ZIP64 end record, found through the locator 42 bytes before the end. It
    // relies on the ZIP64 field being the first extra field with all three 8-byte values in it,
    // and on records without comments, which the step to the next record leaves out.
    return Python(R"(
import struct, sys
raw = open(sys.argv[1], 'rb').read()
z64 = struct.unpack_from('<Q', raw, len(raw) - 42 + 8)[0]
count, size, offset = struct.unpack_from('<QQQ', raw, z64 + 32)
p = offset
for _ in range(count):
    flags, method, crc = struct.unpack_from('<HHxxxxI', raw, p + 8)
    n, m = struct.unpack_from('<HH', raw, p + 28)
    usize, csize, local = struct.unpack_from('<QQQ', raw, p + 46 + n + 4)
    print(flags, method, crc, csize, usize)
    p += 46 + n + m
)", {zip});
}
} // namespace

TEST(ZipRoundTrip, ScrambledEntriesNeedTheirKey)
{
    const std::string text = Text(20000, 11);
    const std::string noise = Noise(5000, 12);
    const char* key = "QuietHarborLanternMoss";
    FileHandle archive = Growable();
    {
        ZipWriter writer(archive, key);
        // The literal is split after \xa9 because the "c" that follows is a hex digit and would be
        // read as part of the escape.
        ASSERT_TRUE(writer.AddDirectory("s\xc3\xa9" "cret/", true));
        ASSERT_TRUE(writer.AddFile("s\xc3\xa9" "cret/stored.bin", Memory(noise), 0, true));
        ASSERT_TRUE(writer.AddFile("s\xc3\xa9" "cret/deflated.txt", Memory(text), 8, true));
        ASSERT_TRUE(writer.AddFile("s\xc3\xa9" "cret/lz4.txt", Memory(text), 30, true));
        ASSERT_TRUE(writer.AddFileInParts("s\xc3\xa9" "cret/streamed.txt", Memory(text), 8, true));
        ASSERT_TRUE(writer.AddFile("plain.txt", Memory(text), 8, false));
        ASSERT_TRUE(writer.Close());
    }
    const std::string raw = Bytes(archive);
    // The search is for the plain ASCII part of the folder name, so it does not depend on how the
    // accented letter is stored.
    EXPECT_EQ(raw.find("cret"), std::string::npos) << "names are scrambled";
    EXPECT_EQ(raw.find(noise.substr(0, 64)), std::string::npos) << "data are scrambled";
    EXPECT_NE(raw.find("plain.txt"), std::string::npos);

    // Scrambling changes neither the CRC nor the compressed size.
    const std::string zip = OrvTest::MakeScratchDir("scrambled") + "/s.zip";
    OrvTest::WriteFile(zip, raw);
    const std::vector<std::string> records = OrvTest::SplitLines(CentralRecords(zip));
    // The folder, four scrambled files and plain.txt, in that order.
    ASSERT_EQ(records.size(), 6u);
    // Records 2 and 5 hold the same text with the same method, one scrambled and one not. Cutting
    // each line at its first space drops the flags, and the rest (method, CRC and both sizes) must
    // be equal.
    EXPECT_EQ(records[2].substr(records[2].find(' ')), records[5].substr(records[5].find(' ')))
        << records[2] << " / " << records[5];
    // Bit 0 of the flags marks a scrambled entry. The accented letter exists in code page 437, so
    // the UTF-8 flag, 2048, is not added; with it the line would begin with 2.
    EXPECT_EQ(records[2][0], '1');
    EXPECT_EQ(records[5][0], '0');

    ZipReader reader(Memory(raw), key);
    ASSERT_TRUE(reader.IsValid());
    EXPECT_TRUE(reader.DirExists("s\xc3\xa9" "cret"));
    EXPECT_TRUE(SameBytes(reader.OpenFile("s\xc3\xa9" "cret/stored.bin").ReadAll(), noise));
    EXPECT_TRUE(SameBytes(reader.OpenFile("s\xc3\xa9" "cret/deflated.txt").ReadAll(), text));
    EXPECT_TRUE(SameBytes(reader.OpenFile("s\xc3\xa9" "cret/lz4.txt").ReadAll(), text));
    EXPECT_TRUE(SameBytes(reader.OpenFile("s\xc3\xa9" "cret/streamed.txt").ReadAll(), text));
    const std::string out = OrvTest::MakeScratchDir("scrambled-out");
    EXPECT_TRUE(reader.UnzipTo(out));
    EXPECT_TRUE(SameBytes(ReadFile(out + "/s\xc3\xa9" "cret/streamed.txt"), text));
    EXPECT_TRUE(SameBytes(ReadFile(out + "/s\xc3\xa9" "cret/lz4.txt"), text));
    EXPECT_TRUE(SameBytes(ReadFile(out + "/plain.txt"), text));

    // Another key garbles names and data: nothing scrambled opens.
    LogCapture log;
    ZipReader wrong(Memory(raw), "another key");
    EXPECT_FALSE(wrong.FileExists("s\xc3\xa9" "cret/stored.bin"));
    // Entries that are not scrambled open whatever key the reader was given.
    EXPECT_TRUE(SameBytes(wrong.OpenFile("plain.txt").ReadAll(), text));
    // ID 0 is the folder entry, whose garbled name no longer ends in '/'.
    ASSERT_EQ(wrong.GetEntryCount(), 6);
    // IDs follow the order of the archive: 1 to 4 are the scrambled files, 5 is plain.txt. The
    // stored one turns into other bytes and fails its CRC, while garbled compressed data can
    // already fail in decoding; the log must show both kinds.
    for (int id = 1; id <= 4; ++id)
        EXPECT_FALSE(wrong.OpenFile(id).Valid()) << id;
    EXPECT_NE(log.Text().find("fails its CRC-32 check"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Error decompressing"), std::string::npos) << log.Text();
}

// Every size around the 8-byte word and the 1 MiB chunk, streamed with
// methods 0 and 8, scrambled and not, read whole and extracted.
TEST(ZipRoundTrip, StreamedEntriesOfEverySize)
{
    const std::string dir = OrvTest::MakeScratchDir("streamed");
    const std::string zip = dir + "/s.zip";
    const std::vector<size_t> sizes = {0, 1, 7, 8, 1048575, 1048576, 1048577};
    std::map<std::string, std::string> expected;
    {
        ZipWriter writer(Disk(zip, IFile::FILE_WRITE), "streaming key");
        for (int method : {0, 8})
            for (bool scramble : {false, true})
                for (size_t size : sizes)
                {
                    // The name tells the case when a check fails: "m8-s-1048576" is deflated,
                    // scrambled and exactly one chunk long.
                    const std::string name = "m" + std::to_string(method) + (scramble ? "-s-" : "-p-") +
                                             std::to_string(size);
                    // The seed depends on size and method, so that entries mixed up with each
                    // other do not pass by having the same start.
                    const std::string bytes = Text(size, static_cast<uint32_t>(size + method));
                    std::vector<float> shares;
                    ASSERT_TRUE(writer.AddFileInParts(name.c_str(), Memory(bytes), method, scramble,
                                                      [&](float share) { shares.push_back(share); }))
                        << name;
                    // An empty entry has no share to report, so no call is demanded for it. For
                    // the others the last report must be the full 1.
                    if (size != 0)
                    {
                        ASSERT_FALSE(shares.empty()) << name;
                        EXPECT_FLOAT_EQ(shares.back(), 1.0f) << name;
                    }
                    expected[name] = bytes;
                }
        ASSERT_TRUE(writer.Close());
    }
    FileHandle archive = Disk(zip, IFile::FILE_READ);
    ZipReader reader(archive, "streaming key");
    ASSERT_TRUE(reader.IsValid());
    for (const auto& entry : expected)
        EXPECT_TRUE(SameBytes(reader.OpenFile(entry.first.c_str()).ReadAll(), entry.second)) << entry.first;
    const std::string out = dir + "/out";
    ASSERT_TRUE(reader.UnzipTo(out));
    for (const auto& entry : expected)
        EXPECT_TRUE(SameBytes(ReadFile(out + "/" + entry.first), entry.second)) << entry.first;

    // Python checks the unscrambled ones (CRC and complete deflate streams).
    int code = -1;
    // Python does not know this scrambling, so entries with flag bit 0 set are passed over.
    const std::string result = Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        if not i.flag_bits & 1:
            z.read(i)
            print(i.filename, i.file_size)
)", {zip}, &code);
    EXPECT_EQ(code, 0) << result;
    // 2 methods times 7 sizes; the 14 scrambled entries are not printed.
    EXPECT_EQ(OrvTest::SplitLines(result).size(), 14u) << result;
}

// Method 30 holds exactly one LZ4 block, as python's lz4 module reads it.
TEST(ZipRoundTrip, Lz4EntriesAreOneBlock)
{
    const std::string text = Text(300000, 21);
    FileHandle archive = Growable();
    {
        ZipWriter writer(archive);
        // LZ4 would need at least one byte even for empty input; the entry is expected to hold
        // none at all, see "30 0 0" below.
        ASSERT_TRUE(writer.AddFile("empty.lz4", Memory(""), 30));
        ASSERT_TRUE(writer.AddFile("text.lz4", Memory(text), 30));
        ASSERT_TRUE(writer.Close());
    }
    const std::string zip = OrvTest::MakeScratchDir("lz4") + "/l.zip";
    OrvTest::WriteFile(zip, Bytes(archive));
    int code = -1;
    // Walks the local headers from the start of the file, taking both sizes from the ZIP64 field
    // behind the name. It stops at the first signature of another kind, where the central
    // directory begins. The whole data go to one block.decompress call, which would fail if they
    // were framed or split into several blocks.
    const std::string out = Python(R"(
import struct, sys, zlib, lz4.block
raw = open(sys.argv[1], 'rb').read()
p = 0
while raw[p:p + 4] == b'PK\x03\x04':
    method, crc = struct.unpack_from('<HxxxxI', raw, p + 8)
    n, m = struct.unpack_from('<HH', raw, p + 26)
    usize, csize = struct.unpack_from('<QQ', raw, p + 30 + n + 4)
    data = raw[p + 30 + n + m:p + 30 + n + m + csize]
    plain = lz4.block.decompress(data, uncompressed_size=usize) if csize else b''
    assert zlib.crc32(plain) == crc
    print(method, csize, len(plain))
    p += 30 + n + m + csize
)", {zip}, &code);
    ASSERT_EQ(code, 0) << out;
    const std::vector<std::string> lines = OrvTest::SplitLines(out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "30 0 0");
    // Just the method is fixed here; the compressed size depends on the LZ4 library. The script
    // has checked the content by its CRC.
    EXPECT_EQ(lines[1].substr(0, 3), "30 ");

    ZipReader reader(archive);
    EXPECT_EQ(reader.OpenFile("empty.lz4").GetSize(), 0u);
    // An empty entry gives a valid handle of size 0, which sets it apart from an entry that failed
    // to open.
    EXPECT_TRUE(reader.OpenFile("empty.lz4").Valid());
    EXPECT_TRUE(SameBytes(reader.OpenFile("text.lz4").ReadAll(), text));
}

// An entry abandoned midway (cancelled, or its source cut short) leaves its
// bytes behind without a record; the entries after it are found where their
// records say.
TEST(ZipRoundTrip, AbandonedEntriesDoNotShiftLaterOnes)
{
    const std::string dir = OrvTest::MakeScratchDir("abandoned");
    const std::string zip = dir + "/a.zip";
    // Several chunks long, so that cancelling after the first report really happens in the middle.
    const std::string big = Text(3 * 1048576, 31);
    LogCapture log;
    {
        ZipWriter writer(Disk(zip, IFile::FILE_WRITE));
        ASSERT_TRUE(writer.AddFile("before.txt", Memory("before"), 8));
        bool cancel = false;
        // The callback raises the flag that the writer watches through the pointer. The call must
        // then return false although neither source nor target failed.
        EXPECT_FALSE(writer.AddFileInParts("cancelled.txt", Memory(big), 8, false,
                                           [&](float) { cancel = true; }, &cancel));
        // One full chunk and 100 bytes of the three chunks announced: the first part is written
        // before the shortage is found.
        FileHandle shortSource(new ShortSource(3 * 1048576, 1048576 + 100), "short");
        EXPECT_FALSE(writer.AddFileInParts("short-streamed.txt", shortSource, 0));
        // The same shortage for an entry added whole, where all 5000 bytes are asked for and 10
        // exist.
        EXPECT_FALSE(writer.AddFile("short-whole.txt", FileHandle(new ShortSource(5000, 10), "short"), 8));
        EXPECT_FALSE(writer.AddFile("no-source.txt", FileHandle(), 8));
        EXPECT_FALSE(writer.AddFile("bad-method.txt", Memory("x"), 5));
        // LZ4 entries are a single block and so cannot be written in parts; method 30 is accepted
        // by AddFile alone.
        EXPECT_FALSE(writer.AddFileInParts("lz4-streamed.txt", Memory("x"), 30));
        // A bad source or a refused method spoils one entry, not the archive, so the writer goes
        // on. A failed write is different, see FailedWritesAreReported.
        EXPECT_TRUE(writer.IsGood());
        ASSERT_TRUE(writer.AddFile("after.txt", Memory("after"), 8));
        ASSERT_TRUE(writer.AddFileInParts("after-streamed.txt", Memory(big), 8));
        ASSERT_TRUE(writer.Close());
    }
    EXPECT_NE(log.Text().find("Cannot read short-streamed.txt"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Unsupported compression method 5"), std::string::npos) << log.Text();
    int code = -1;
    const std::string out = Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    print(' '.join(z.namelist()))
    print(z.read('after.txt').decode())
)", {zip}, &code);
    EXPECT_EQ(code, 0) << out;
    // The abandoned entries have no record, so they are not listed. Reading after.txt shows that
    // its recorded offset allows for the bytes left before it.
    EXPECT_EQ(out, "before.txt after.txt after-streamed.txt\nafter\n");
    ZipReader reader(Disk(zip, IFile::FILE_READ));
    EXPECT_EQ(reader.GetEntryCount(), 3);
    EXPECT_TRUE(SameBytes(reader.OpenFile("after-streamed.txt").ReadAll(), big));
}

TEST(ZipRoundTrip, FailedWritesAreReported)
{
    LogCapture log;
    // Room for 100 bytes only.
    FileHandle small(new QX::MemoryFile(nullptr, 100), "small");
    ZipWriter writer(small);
    EXPECT_TRUE(writer.AddDirectory("d/"));
    // Stored, so that its 1000 bytes cannot shrink to fit.
    EXPECT_FALSE(writer.AddFile("d/big.bin", Memory(Noise(1000)), 0));
    EXPECT_FALSE(writer.IsGood());
    // Once a write has failed the writer stays failed and refuses even a one-byte entry.
    EXPECT_FALSE(writer.AddFile("d/tiny.bin", Memory("x"), 0));
    EXPECT_FALSE(writer.Close());
    // Asking again must not turn the failure into success.
    EXPECT_FALSE(writer.Close());
    EXPECT_NE(log.Text().find("d/big.bin"), std::string::npos) << log.Text();
}

// With no entries the archive is the three end records alone, and it opens.
TEST(ZipRoundTrip, EmptyArchive)
{
    FileHandle archive = Growable();
    {
        // Close is not called: the destructor writes the end records.
        ZipWriter writer(archive);
    }
    const std::string raw = Bytes(archive);
    // 56 bytes for the ZIP64 end record, 20 for its locator and 22 for the end record.
    ASSERT_EQ(raw.size(), 98u);
    const std::string zip = OrvTest::MakeScratchDir("empty") + "/e.zip";
    OrvTest::WriteFile(zip, raw);
    int code = -1;
    const std::string out = Python(R"(
import struct, sys, zipfile
raw = open(sys.argv[1], 'rb').read()
print(raw[:4] == b'PK\x06\x06', struct.unpack_from('<QQQQ', raw, 24))
print(raw[56:60] == b'PK\x06\x07', struct.unpack_from('<Q', raw, 64)[0])
print(raw[76:80] == b'PK\x05\x06', struct.unpack_from('<HH', raw, 84))
print(zipfile.ZipFile(sys.argv[1]).namelist())
)", {zip}, &code);
    EXPECT_EQ(code, 0) << out;
    // The three records start at 0, 56 and 76. The first has zero entries, directory size and
    // directory offset; the locator points back to offset 0; the end record repeats the zero
    // counts.
    EXPECT_EQ(out, "True (0, 0, 0, 0)\nTrue 0\nTrue (0, 0)\n[]\n");

    ZipReader reader(archive);
    EXPECT_TRUE(reader.IsValid());
    EXPECT_EQ(reader.GetEntryCount(), 0);
    EXPECT_TRUE(reader.UnzipTo(OrvTest::MakeScratchDir("empty-out")));
    // A python-written empty archive (the end record alone) opens as well.
    ASSERT_EQ(Python("import sys, zipfile\nzipfile.ZipFile(sys.argv[1], 'w').close()\n", {zip}, &code), "");
    EXPECT_TRUE(ZipReader(Disk(zip, IFile::FILE_READ)).IsValid());
}

TEST(ZipRoundTrip, ExtractionReportsProgressAndCancels)
{
    // Noise hardly compresses, so the deflated entry is about as large as its source and both
    // entries take several steps.
    const std::string first = Noise(3 * 1048576, 41);
    const std::string second = Noise(2 * 1048576, 42);
    FileHandle archive = Growable();
    {
        ZipWriter writer(archive);
        ASSERT_TRUE(writer.AddFile("a.bin", Memory(first), 0));
        ASSERT_TRUE(writer.AddFile("b.bin", Memory(second), 8));
        ASSERT_TRUE(writer.Close());
    }
    ZipReader reader(archive);
    std::vector<float> shares;
    const std::string out = OrvTest::MakeScratchDir("progress");
    // The shares cover the whole extraction, not each file: they must keep rising across the
    // change from a.bin to b.bin.
    ASSERT_TRUE(reader.UnzipTo(out, [&](float share) { shares.push_back(share); }));
    ASSERT_GE(shares.size(), 5u);
    for (size_t i = 1; i < shares.size(); ++i)
        EXPECT_GT(shares[i], shares[i - 1]);
    EXPECT_GT(shares.front(), 0.0f);
    // Extraction does not report 1 itself; success is told by the return value. AddFileInParts
    // differs and ends with a report of 1.
    EXPECT_LT(shares.back(), 1.0f);
    EXPECT_TRUE(SameBytes(ReadFile(out + "/a.bin"), first));
    EXPECT_TRUE(SameBytes(ReadFile(out + "/b.bin"), second));

    // Cancelled during the first entry: nothing half-written is left, and an
    // older file of that name stays as it was.
    const std::string cancelled = OrvTest::MakeScratchDir("cancelled");
    OrvTest::WriteFile(cancelled + "/a.bin", "old");
    bool cancel = false;
    int calls = 0;
    // The first call sets the flag and a second would clear it again, so an extraction that went
    // on after the first report would finish and fail the checks below.
    EXPECT_FALSE(reader.UnzipTo(cancelled, [&](float) { cancel = ++calls == 1; }, &cancel));
    EXPECT_EQ(calls, 1);
    // The new content can therefore not have been written straight into the file of that name.
    EXPECT_EQ(ReadFile(cancelled + "/a.bin"), "old");
    EXPECT_FALSE(boost::filesystem::exists(cancelled + "/b.bin"));
    size_t count = 0;
    for (boost::filesystem::directory_iterator it(cancelled), end; it != end; ++it)
        ++count;
    // The one file is the old a.bin.
    EXPECT_EQ(count, 1u) << "no temporary file left behind";
}

TEST(ZipRoundTrip, TreeLookups)
{
    FileHandle archive = Growable();
    {
        ZipWriter writer(archive);
        ASSERT_TRUE(writer.AddDirectory("shaders/"));
        ASSERT_TRUE(writer.AddFile("shaders/x.fs", Memory("fs"), 8));
        ASSERT_TRUE(writer.AddFile("loose/in/folder.txt", Memory("implicit folders"), 0));
        // Listed again after its files: the folder keeps them.
        ASSERT_TRUE(writer.AddDirectory("shaders/"));
        ASSERT_TRUE(writer.Close());
    }
    LogCapture log;
    ZipReader reader(archive);
    ASSERT_TRUE(reader.IsValid());
    // The empty path is the root of the tree.
    ZipReader::Directory* root = reader.GetDirectory("");
    ASSERT_NE(root, nullptr);
    // "shaders" and "loose"; the second listing of shaders adds no second node, and "loose" exists
    // though just a file path names it.
    EXPECT_EQ(root->m_subdirectories.size(), 2u);
    ASSERT_NE(reader.GetDirectory("shaders/"), nullptr);
    // The same node, not an equal one: a closing slash makes no difference.
    EXPECT_EQ(reader.GetDirectory("shaders/"), reader.GetDirectory("shaders"));
    EXPECT_EQ(reader.GetDirectory("nothing"), nullptr);
    EXPECT_TRUE(reader.FileExists("shaders/x.fs"));
    // Lookups heed upper and lower case, in folder names as well as in file names.
    EXPECT_FALSE(reader.FileExists("Shaders/x.fs"));
    EXPECT_FALSE(reader.FileExists("shaders/X.fs"));
    EXPECT_TRUE(reader.DirExists("loose/in"));
    EXPECT_EQ(reader.OpenFile("loose/in/folder.txt").ReadAll(), "implicit folders");
    uint64_t size = 0;
    EXPECT_TRUE(reader.GetFileSize("loose/in/folder.txt", size));
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(reader.OpenFile("shaders/x.fs").GetPath(), boost::filesystem::path("shaders/x.fs"));
    // Asking for something that is not there is an ordinary question and leaves no message, unlike
    // opening by a wrong ID below.
    EXPECT_TRUE(log.Text().empty()) << log.Text();

    EXPECT_FALSE(reader.OpenFile(-1).Valid());
    // IDs run from 0 to the count less 1. The archive has two files, as folders are not counted,
    // so 2 is the first ID past the end.
    EXPECT_FALSE(reader.OpenFile(reader.GetEntryCount()).Valid());
    EXPECT_NE(log.Text().find("has no ID -1 to open."), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("has no ID 2 to open."), std::string::npos) << log.Text();
}

TEST(ZipRoundTrip, NonArchivesAreRefusedQuietly)
{
    LogCapture log;
    // Input that does not look like an archive, or an empty handle, is turned down without a
    // message, so callers can simply try a file.
    EXPECT_FALSE(ZipReader(Memory("")).IsValid());
    EXPECT_FALSE(ZipReader(Memory("PK")).IsValid());
    EXPECT_FALSE(ZipReader(Memory("not a zip archive at all")).IsValid());
    EXPECT_FALSE(ZipReader(FileHandle()).IsValid());
    EXPECT_TRUE(log.Text().empty()) << log.Text();

    // An archive comment puts the end record away from the end: refused.
    FileHandle archive = Growable();
    {
        ZipWriter writer(archive);
        ASSERT_TRUE(writer.AddFile("a.txt", Memory("a"), 0));
    }
    std::string raw = Bytes(archive);
    // The last two bytes of the end record are the length of the comment, low byte first. Setting
    // the low byte to 5 makes the archive correct for the "hello" added next, so it is refused for
    // the place of its end record and not for a false length.
    raw[raw.size() - 2] = 5;
    raw += "hello";
    EXPECT_FALSE(ZipReader(Memory(raw)).IsValid());
    EXPECT_NE(log.Text().find("missing end of central directory sign."), std::string::npos) << log.Text();
}

// Many threads read entries of one archive at once; every read sees its own
// entry's bytes.
TEST(ZipRoundTrip, ConcurrentReadsShareOneArchive)
{
    const std::string zip = OrvTest::MakeScratchDir("concurrent") + "/c.zip";
    constexpr int kEntries = 16;
    {
        ZipWriter writer(Disk(zip, IFile::FILE_WRITE));
        for (int i = 0; i < kEntries; ++i)
        {
            const std::string name = "e" + std::to_string(i);
            // The seed is the entry's number, so bytes taken from another entry do not match.
            // Every third entry is stored and the others are deflated, so both ways of reading run
            // side by side.
            ASSERT_TRUE(writer.AddFile(name.c_str(), Memory(Text(40000, i)), i % 3 == 0 ? 0 : 8));
        }
        ASSERT_TRUE(writer.Close());
    }
    // All threads use this one reader on one open file, so reads that disturbed each other's file
    // position would show up as wrong bytes.
    ZipReader reader(Disk(zip, IFile::FILE_READ));
    ASSERT_TRUE(reader.IsValid());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // t is captured by value, since the loop changes it while threads are starting. The rest is
    // captured by reference and outlives the threads, which are joined below.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
            {
                // Threads start at different entries (0, 7, 14, 5 and so on) and step by one, so
                // 20 rounds take each thread through all 16 entries, four of them twice.
                const int i = (t * 7 + round) % kEntries;
                // Mismatches are only counted here, in an atomic, and judged once on the main
                // thread.
                if (reader.OpenFile(("e" + std::to_string(i)).c_str()).ReadAll() != Text(40000, i))
                    ++wrong;
            }
        });
    // Joined before the count is read; destroying a thread that is still joinable would end the
    // program.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
