/*
 * Checks FileHandle over disk files, fixed memory files and growable ones: typed values, lines,
 * strings, sharing between copies, and compressed blocks. Python serves as the second opinion on
 * byte layouts and on LZ4. A compressed block is a 4-byte little-endian count followed by the
 * stored bytes, where a count of -1 marks data kept raw. Reading and writing move one position
 * held by the file, so a test that reads back its own writes through one handle must seek to 0
 * first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filehandle.h"
#include "qxframework/qxfilesystem/memoryfile.h"

using OrvTest::HexDump;
using OrvTest::ReadFile;
using OrvTest::WriteFile;
using QX::DiskFile;
using QX::FileHandle;
using QX::IFile;

namespace
{
// The handle takes over the new DiskFile whether or not it opened; callers learn that from Valid.
FileHandle OpenDisk(const std::string& path, IFile::MODE mode)
{
    return FileHandle(new DiskFile(path, mode), path);
}

// The size is passed along, so bytes may contain zeros. The path is just a label for GetPath.
FileHandle OverBytes(const std::string& bytes)
{
    return FileHandle(new QX::MemoryFile(bytes.data(), bytes.size()), "memory");
}

// EXPECT is used because a fatal ASSERT needs a function returning void. A failed script is
// therefore recorded and its output still returned, so the caller's own comparison fails as well.
std::string CheckedPython(const std::string& script, const std::vector<std::string>& args = {})
{
    OrvTest::ProcessResult result = OrvTest::RunPython(script, args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

// Takes two digits at a time, so "feff" gives the bytes 0xfe and 0xff. A lone last digit is
// dropped, and stoi throws on a pair that does not start with a hex digit.
std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}
} // namespace

// Every typed write against the bytes Python's struct packs for the same
// values, then every typed read back.
TEST(FileHandle, TypedValuesAreLittleEndian)
{
    const std::string path = OrvTest::MakeScratchDir("typed") + "/values.bin";
    {
        FileHandle h = OpenDisk(path, IFile::FILE_WRITE);
        ASSERT_TRUE(h.Valid());
        EXPECT_TRUE(h.WriteBool(true));
        EXPECT_TRUE(h.WriteBool(false));
        EXPECT_TRUE(h.WriteByte(-2));
        EXPECT_TRUE(h.WriteInt16(-300));
        EXPECT_TRUE(h.WriteUInt16(65000));
        EXPECT_TRUE(h.WriteInt(-123456789));
        EXPECT_TRUE(h.WriteUInt(4000000000u));
        EXPECT_TRUE(h.WriteFloat(1.5f));
        EXPECT_TRUE(h.WriteInt64(-1234567890123LL));
        EXPECT_TRUE(h.WriteUInt64(18000000000000000000ULL));
        EXPECT_TRUE(h.WriteDouble(-2.25));
    }
    // The < in the format means little-endian without padding, so the eleven values take 43 bytes:
    // 1+1+1+2+2+4+4+4+8+8+8. A padded or differently ordered write would shift everything after
    // it.
    const std::string expected =
        CheckedPython("import struct\n"
                      "print(struct.pack('<??bhHiIfqQd', True, False, -2, -300, 65000, -123456789, 4000000000, 1.5,"
                      " -1234567890123, 18000000000000000000, -2.25).hex(), end='')\n");
    EXPECT_EQ(HexDump(ReadFile(path)), HexDump(Unhex(expected)));

    FileHandle h = OpenDisk(path, IFile::FILE_READ);
    // The two flags start out opposite to what the file holds, so a read that reports success
    // without storing anything is caught.
    bool b1 = false, b2 = true;
    int8_t i8 = 0;
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    float f = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    double d = 0;
    // The file holds no type marks, so the reads must follow the order of the writes exactly; &&
    // keeps that order and stops at the first failure.
    ASSERT_TRUE(h.ReadBool(b1) && h.ReadBool(b2) && h.ReadByte(i8) && h.ReadInt16(i16) && h.ReadUInt16(u16) &&
                h.ReadInt(i32) && h.ReadUInt(u32) && h.ReadFloat(f) && h.ReadInt64(i64) && h.ReadUInt64(u64) &&
                h.ReadDouble(d));
    EXPECT_TRUE(b1);
    EXPECT_FALSE(b2);
    EXPECT_EQ(i8, -2);
    EXPECT_EQ(i16, -300);
    EXPECT_EQ(u16, 65000);
    EXPECT_EQ(i32, -123456789);
    EXPECT_EQ(u32, 4000000000u);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(i64, -1234567890123LL);
    EXPECT_EQ(u64, 18000000000000000000ULL);
    EXPECT_EQ(d, -2.25);
    // At the end: the read fails and the target keeps its value.
    EXPECT_FALSE(h.ReadInt(i32));
    EXPECT_EQ(i32, -123456789);
}

TEST(FileHandle, ShortTypedReadFailsAndKeepsTheTarget)
{
    FileHandle h = OverBytes(std::string("\x01\x02\x03", 3));
    int32_t value = 77;
    EXPECT_FALSE(h.ReadInt(value));
    EXPECT_EQ(value, 77);
    // The target is kept but the position is not: the three bytes there were have been consumed,
    // so a caller that wants to retry must seek back.
    EXPECT_EQ(h.Tell(), 3u);
}

TEST(FileHandle, ReadLine)
{
    struct Case
    {
        std::string bytes;
        char delimiter;
        std::vector<std::string> lines; // read until the position reaches the size
    };
    // One carriage return before the end of a line is dropped, and only when the delimiter is a
    // newline: with ';' the text "ab\r" stays whole, and "x\r\r\n" loses just one of its two.
    const Case cases[] = {
        {"ab\r\ncd", '\n', {"ab", "cd"}},
        {"ab\r", ';', {"ab\r"}},
        {"ab\r;cd\r", ';', {"ab\r", "cd\r"}},
        {"one\n\ntwo\n", '\n', {"one", "", "two"}},
        {"x\r\r\n", '\n', {"x\r"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(HexDump(c.bytes));
        FileHandle h = OverBytes(c.bytes);
        std::vector<std::string> lines;
        // A delimiter at the very end does not start another line: after "two\n" the position
        // equals the size, so no empty fourth line is read.
        while (h.Tell() < h.GetSize())
        {
            std::string line;
            h.ReadLine(line, c.delimiter);
            lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines);
    }
    FileHandle empty = OverBytes("");
    // ReadLine clears its target even when there is nothing to read, so text from an earlier line
    // cannot linger.
    std::string line = "stale";
    empty.ReadLine(line);
    EXPECT_EQ(line, "");
}

TEST(FileHandle, WriteStringWritesTheCharactersAlone)
{
    const std::string path = OrvTest::MakeScratchDir("text") + "/out.csv";
    {
        FileHandle h = OpenDisk(path, IFile::FILE_WRITE);
        ASSERT_TRUE(h.WriteString("x,y\n"));
        // An empty string writes no bytes at all, neither a length nor a terminator, so the
        // position stays at 4. Text written this way lacks the prefix that ReadString expects.
        ASSERT_TRUE(h.WriteString(""));
        EXPECT_EQ(h.Tell(), 4u);
    }
    EXPECT_EQ(ReadFile(path), "x,y\n");
}

TEST(FileHandle, ReadStringTakesALengthPrefix)
{
    std::string value;
    // The literal is split before abc because a hex escape takes in all hex digits that follow,
    // and a, b and c are such digits. The 11 bytes are a length of 3, the text, and a length of 0
    // for the empty string.
    FileHandle h = OverBytes(std::string("\x03\x00\x00\x00" "abc" "\x00\x00\x00\x00", 11));
    ASSERT_TRUE(h.ReadString(value));
    EXPECT_EQ(value, "abc");
    ASSERT_TRUE(h.ReadString(value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(h.ReadString(value));
}

// Lengths the rest of the file cannot hold are refused before the string
// is resized: such bytes may come from the network.
TEST(FileHandle, ReadStringRefusesImpossibleLengths)
{
    // After the 4-byte length three bytes remain in each case, so 3 would be the largest length
    // that can be honoured.
    const std::string cases[] = {
        std::string("\xff\xff\xff\xff" "abc", 7),  // -1
        std::string("\x04\x00\x00\x00" "abc", 7),  // one more than there is
        std::string("\xff\xff\xff\x7f" "abc", 7),  // 2^31 - 1
    };
    for (const std::string& bytes : cases)
    {
        SCOPED_TRACE(HexDump(bytes));
        std::string value = "kept";
        FileHandle h = OverBytes(bytes);
        EXPECT_FALSE(h.ReadString(value));
        EXPECT_EQ(value, "kept");
    }
}

TEST(FileHandle, CopiesShareTheFileAndMovesEmptyTheSource)
{
    FileHandle a = OverBytes("0123456789");
    FileHandle b = a;
    char c;
    // The position belongs to the shared file, so a read through one copy moves the other, and a
    // seek works the same way in reverse.
    ASSERT_TRUE(a.Read(&c, 1));
    EXPECT_EQ(b.Tell(), 1u);
    b.Seek(5);
    EXPECT_EQ(a.Tell(), 5u);

    FileHandle moved = std::move(a);
    // A moved-from handle has neither file nor path, whereas a closed one, further down, loses the
    // file but keeps its path.
    EXPECT_FALSE(a.Valid());
    EXPECT_TRUE(a.GetPath().empty());
    EXPECT_EQ(moved.GetPath(), "memory");
    EXPECT_EQ(moved.Tell(), 5u);

    // The weak pointer watches the file without keeping it alive. Closing one handle gives up only
    // its own share, so the file lasts until b, the last holder, closes too.
    std::weak_ptr<IFile> watch = moved.file;
    moved.Close();
    EXPECT_FALSE(moved.Valid());
    EXPECT_EQ(moved.GetPath(), "memory");
    EXPECT_FALSE(watch.expired());
    b.Close();
    EXPECT_TRUE(watch.expired());
}

TEST(FileHandle, HandleWithoutFileFailsEverything)
{
    FileHandle h;
    char c = 0;
    int32_t v = 0;
    std::string s;
    EXPECT_FALSE(h.Valid());
    EXPECT_FALSE(h.Read(&c, 1));
    EXPECT_FALSE(h.Write(&c, 1));
    EXPECT_FALSE(h.ReadInt(v));
    EXPECT_FALSE(h.WriteInt(v));
    EXPECT_FALSE(h.ReadAll(s));
    // Open works on the file object a handle already has; an empty handle has none, so it fails
    // instead of creating one.
    EXPECT_FALSE(h.Open("x", IFile::FILE_READ));
    EXPECT_EQ(h.GetSize(), 0u);
    EXPECT_EQ(h.GetPointerConst(), nullptr);
}

TEST(FileHandle, ReadAllKeepsThePosition)
{
    const std::string path = OrvTest::MakeScratchDir("all") + "/f.bin";
    // The length 9 keeps the zero in the middle (4 + 1 + 4 bytes), and seeking to 5 below skips
    // just past it.
    WriteFile(path, std::string("head\0tail", 9));
    FileHandle h = OpenDisk(path, IFile::FILE_READ);
    EXPECT_EQ(h.ReadAll(), std::string("head\0tail", 9));
    EXPECT_EQ(h.Tell(), 0u);
    h.Seek(5);
    std::string rest;
    // ReadAll takes what lies between the position and the end, not the whole file, and then
    // returns to where it began.
    EXPECT_TRUE(h.ReadAll(rest));
    EXPECT_EQ(rest, "tail");
    EXPECT_EQ(h.Tell(), 5u);
}

// --- compressed blocks ---

TEST(FileHandleCompressed, IncompressibleDataIsStoredRaw)
{
    // Random bytes have no repeats worth encoding, so LZ4 cannot shrink them and the raw form is
    // chosen, with ff ff ff ff as its count of -1.
    std::mt19937 random(7);
    std::string data(4096, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    FileHandle h(new QX::MemoryFileAppenable(), "block");
    ASSERT_TRUE(h.WriteCompressed(data.data(), data.size()));
    const std::string stored(h.GetPointerConst(), h.GetSize());
    EXPECT_EQ(HexDump(stored.substr(0, 4)), "ff ff ff ff");
    EXPECT_EQ(stored.substr(4), data);

    h.Seek(0);
    std::string back(data.size(), '\0');
    size_t read = 0;
    ASSERT_TRUE(h.ReadCompressed(&back[0], back.size(), &read));
    EXPECT_EQ(back, data);
    // The reported number leaves out the 4-byte count. It equals the data size only because this
    // block is raw; for a compressed block it is the compressed size.
    EXPECT_EQ(read, data.size());
}

TEST(FileHandleCompressed, EmptyDataIsTheCountAlone)
{
    FileHandle h(new QX::MemoryFileAppenable(), "block");
    // A null source is accepted when the size is 0.
    ASSERT_TRUE(h.WriteCompressed(nullptr, 0));
    EXPECT_EQ(HexDump(std::string(h.GetPointerConst(), h.GetSize())), "ff ff ff ff");
    h.Seek(0);
    char none;
    EXPECT_TRUE(h.ReadCompressed(&none, 0));
    EXPECT_EQ(h.Tell(), 4u);
}

// Our block is plain LZ4: Python's decoder restores it; and a block Python's
// encoder made is read back by ReadCompressed.
TEST(FileHandleCompressed, BlocksAreInterchangeableWithPythonLz4)
{
    const size_t size = 1 << 20;
    std::string data(size, '\0');
    // The letter changes every 64 bytes and every fifth byte is lower case: bytes 0 and 1 are a
    // and A, bytes 64 and 65 are B and b. The pattern repeats after 2240 bytes, well within LZ4's
    // reach, so the data compresses.
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i / 64) % 7 + (i % 5 == 0 ? 'a' : 'A'));
    const std::string dir = OrvTest::MakeScratchDir("lz4");
    WriteFile(dir + "/plain.bin", data);
    {
        FileHandle h = OpenDisk(dir + "/ours.bin", IFile::FILE_WRITE);
        ASSERT_TRUE(h.WriteCompressed(data.data(), data.size()));
    }
    const std::string ours = ReadFile(dir + "/ours.bin");
    int32_t count = 0;
    std::memcpy(&count, ours.data(), 4);
    // This also rules out the raw marker: -1 cast to size_t would make the size checks below
    // meaningless.
    ASSERT_GT(count, 0);
    EXPECT_LT(static_cast<size_t>(count), size);
    EXPECT_EQ(ours.size(), 4u + static_cast<size_t>(count));

    // A bare LZ4 block does not record its decoded size, so the script has to supply it when
    // decoding. When encoding, store_size=False keeps the library from putting a size of its own
    // in front, which ReadCompressed would take for block data.
    const std::string script =
        "import lz4.block, struct, sys\n"
        "d = sys.argv[1]\n"
        "plain = open(d + '/plain.bin', 'rb').read()\n"
        "ours = open(d + '/ours.bin', 'rb').read()\n"
        "n = struct.unpack('<i', ours[:4])[0]\n"
        "ok = lz4.block.decompress(ours[4:4 + n], uncompressed_size=len(plain)) == plain\n"
        "block = lz4.block.compress(plain, store_size=False)\n"
        "open(d + '/theirs.bin', 'wb').write(struct.pack('<i', len(block)) + block)\n"
        "print('decoded' if ok else 'different', end='')\n";
    EXPECT_EQ(CheckedPython(script, {dir}), "decoded");

    // The script creates theirs.bin, so it has to run before this open.
    FileHandle theirs = OpenDisk(dir + "/theirs.bin", IFile::FILE_READ);
    std::string back(size, '\0');
    size_t read = 0;
    ASSERT_TRUE(theirs.ReadCompressed(&back[0], size, &read));
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of a mebibyte each.
    EXPECT_TRUE(back == data);
    EXPECT_EQ(read + 4, theirs.GetSize());
    EXPECT_EQ(theirs.Tell(), theirs.GetSize());
}

// Damaged or mismatched blocks are failures, never success.
TEST(FileHandleCompressed, BadBlocksAreRefused)
{
    std::string data(1000, 'q');
    for (size_t i = 0; i < data.size(); i += 10)
        data[i] = static_cast<char>('a' + i % 26);
    FileHandle good(new QX::MemoryFileAppenable(), "block");
    ASSERT_TRUE(good.WriteCompressed(data.data(), data.size()));
    const std::string block(good.GetPointerConst(), good.GetSize());
    // The cases below rely on a truly compressed block; a raw one would be larger than the data
    // because of its count.
    ASSERT_LT(block.size(), data.size());

    std::string damaged = block;
    // Damage starts at 4, behind the count, so the block still has its right length and only the
    // decoding can expose it.
    for (size_t i = 4; i < damaged.size(); i += 3)
        damaged[i] = static_cast<char>(0xff);
    std::string longerCount = block;
    longerCount[0] = static_cast<char>(longerCount[0] + 1);

    struct Case
    {
        const char* name;
        std::string bytes;
        size_t size;
    };
    // Two cases pass an intact block with a wrong size, so success requires the decoded length to
    // equal the requested one exactly. Three bytes cannot even hold the count.
    const Case cases[] = {
        {"damaged", damaged, data.size()},
        {"size too large", block, data.size() + 1},
        {"size too small", block, data.size() - 1},
        {"count beyond the file", longerCount, data.size()},
        {"truncated count", block.substr(0, 3), data.size()},
    };
    // One capture spans all the cases, so the message looked for at the end may come from any of
    // them.
    OrvTest::LogCapture log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FileHandle h = OverBytes(c.bytes);
        std::string back(c.size, '\0');
        EXPECT_FALSE(h.ReadCompressed(&back[0], c.size));
    }
    EXPECT_NE(log.Text().find("uncompressedSize == compressedSize"), std::string::npos);
}

// A write that does not fit is reported: a fixed 4-byte file takes the count
// but not the bytes, a 2-byte one not even the count.
TEST(FileHandleCompressed, FailedWritesAreReported)
{
    std::string compressible(256, 'z');
    std::string raw = "\x01\x7f\x33\x90";
    // The raw bytes need 4 + 4 = 8, which just fits the largest room. The compressible ones never
    // fit: an LZ4 block of this data ends in five literal bytes after a token, so with the count
    // it takes at least 10.
    for (size_t room : {size_t(2), size_t(4), size_t(8)})
    {
        SCOPED_TRACE(room);
        FileHandle a(new QX::MemoryFile(nullptr, room), "fixed");
        EXPECT_FALSE(a.WriteCompressed(compressible.data(), compressible.size()));
        FileHandle b(new QX::MemoryFile(nullptr, room), "fixed");
        EXPECT_EQ(b.WriteCompressed(raw.data(), raw.size()), room >= 8);
    }
    const std::string path = OrvTest::MakeScratchDir("ro") + "/f.bin";
    WriteFile(path, "");
    // Here the open mode refuses the write, not a lack of room.
    FileHandle readOnly = OpenDisk(path, IFile::FILE_READ);
    EXPECT_FALSE(readOnly.WriteCompressed(compressible.data(), compressible.size()));
}

namespace
{
// A growable file whose n-th write fails (counting from 1) and writes nothing.
class FailsOneWrite : public QX::MemoryFileAppenable
{
public:
    explicit FailsOneWrite(int failing) : m_failing(failing) {}
    bool Write(const char* source, size_t count) override
    {
        // The failed write is counted too, so just one call is refused and later ones go through.
        // A WriteCompressed that looked only at its last write would miss a failure of the first.
        if (++m_writes == m_failing)
            return false;
        return MemoryFileAppenable::Write(source, count);
    }

private:
    int m_failing;
    int m_writes = 0;
};
} // namespace

// Raw storage takes two writes; either one failing fails the whole.
TEST(FileHandleCompressed, EitherFailedWriteOfARawBlockIsReported)
{
    const std::string raw = "\x01\x7f\x33\x90";
    for (int failing : {1, 2})
    {
        SCOPED_TRACE(failing);
        FileHandle h(new FailsOneWrite(failing), "flaky");
        EXPECT_FALSE(h.WriteCompressed(raw.data(), raw.size()));
    }
    // A failure set for the third write is not reached, which confirms that raw storage makes no
    // more than two.
    FileHandle h(new FailsOneWrite(3), "flaky");
    EXPECT_TRUE(h.WriteCompressed(raw.data(), raw.size()));
}
