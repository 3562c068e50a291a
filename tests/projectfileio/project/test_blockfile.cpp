// The pieces of the block file format: index sizing and its table, record
// framing, the content hash and the trailers, and the recency heap.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "projectfileio/project/index.h"
#include "projectfileio/project/minheap.h"
#include "projectfileio/project/record.h"
#include "qxframework/qxfilesystem/memoryfile.h"

using namespace ProjectIO;

namespace
{
QX::FileHandle MemoryFile()
{
    return QX::FileHandle(new QX::MemoryFileAppenable(), "memory");
}

std::string Bytes(QX::FileHandle& file)
{
    return std::string(file.GetPointerConst(), file.GetSize());
}

// A private copy, so that temporaries can be read.
QX::FileHandle ReadOnly(const std::string& bytes)
{
    return QX::FileHandle(new QX::MemoryFile(bytes.data(), bytes.size()), "bytes");
}
} // namespace

TEST(BlockIndex, SizesArePowersOfTwoThatNeverShrink)
{
    struct Case
    {
        int frames;
        int height;
        int blocksPerFrame;
        int size;
    };
    for (const Case& c : {Case{1, 0, 1, 1}, Case{3, 2, 73, 256}, Case{2, 1, 9, 32}, Case{1, 3, 585, 1024},
                          Case{0, 2, 73, 0}})
    {
        Index index;
        index.Create(8, c.frames, c.height);
        EXPECT_EQ(index.blocksPerFrame, c.blocksPerFrame) << c.frames << " " << c.height;
        EXPECT_EQ(index.size, c.size) << c.frames << " " << c.height;
        EXPECT_EQ(index.offsets.size(), static_cast<size_t>(c.size));
        EXPECT_EQ(index.rasters.size(), static_cast<size_t>(c.size));
        ASSERT_EQ(index.useStamps.size(), static_cast<size_t>(c.size));
        for (int64_t stamp : index.useStamps)
            EXPECT_EQ(stamp, INT64_MAX);
    }

    Index index;
    index.Create(8, 3, 2);
    index.SetOffset(2, 72, 999);
    index.Create(8, 1, 2);
    EXPECT_EQ(index.size, 256);
    index.Create(8, 4, 2); // 292 entries
    EXPECT_EQ(index.size, 512);
    EXPECT_EQ(index.GetOffset(2, 72), 999u);
    EXPECT_EQ(index.GetFlatIndex(2, 72), 218u);
}

TEST(BlockIndex, AnIndexTooBigForAnyMachineIsRefused)
{
    OrvTest::LogCapture log;
    Index index;
    index.Create(8, 2, 1);
    index.Create(8, 1, 10); // 8^11 / 7 entries, above 2^30
    EXPECT_NE(log.Text().find("Something went wrong, index is too big."), std::string::npos);
    EXPECT_EQ(index.size, 32);
    EXPECT_EQ(index.blocksPerFrame, 9);
    index.Create(8, 1, 40); // the count does not even fit 32 bits
    EXPECT_EQ(index.size, 32);
}

TEST(BlockIndex, EntriesOutsideTheIndexAreReported)
{
    Index index;
    index.Create(8, 1, 0);
    OrvTest::LogCapture log;
    index.GetRaster(0, 5) = Raster::ConstructEmpty(Raster::R8, glm::ivec3(2));
    index.GetCacheEntry(3, 0) = 7;
    EXPECT_EQ(index.GetOffset(1, 0), 0u);
    EXPECT_NE(log.Text().find("Out of index."), std::string::npos);
    EXPECT_FALSE(index.rasters[0].Valid());
    EXPECT_EQ(index.useStamps[0], INT64_MAX);

    log.Clear();
    EXPECT_EQ(index.GetOffset(0, 0), 0u);
    EXPECT_NE(log.Text().find("Out of order block processing: tried to get offset of block at path 0, but it was zero."),
              std::string::npos);
}

TEST(BlockIndex, TableOfOneBlock)
{
    Index index;
    index.Create(8, 1, 0);
    index.SetOffset(0, 0, 36);
    index.indexOffset = 0x1234;
    QX::FileHandle file = MemoryFile();
    index.WriteTable(file);
    EXPECT_EQ(OrvTest::HexDump(Bytes(file)), OrvTest::HexDump(OrvTest::FromHex("01000000"
                                                                              "01000000"
                                                                              "01000000"
                                                                              "2400000000000000"
                                                                              "3412000000000000"
                                                                              "494e4458")));

    Index parsed;
    parsed.ReadTable(ReadOnly(Bytes(file)));
    EXPECT_EQ(parsed.size, 1);
    EXPECT_EQ(parsed.offsets, std::vector<uint64_t>{36});
    EXPECT_EQ(parsed.indexOffset, 0x1234u);
    EXPECT_EQ(parsed.index_magicword, IO_INDEX_TABLE_DONE);
    EXPECT_THROW(parsed.ReadTable(ReadOnly(Bytes(file).substr(0, 30))), std::runtime_error);
}

TEST(BlockFormat, HeaderBytes)
{
    QX::FileHandle file = MemoryFile();
    MainHeader main;
    main.blockSize = glm::ivec3(64, 32, 16);
    main.frames = 3;
    main.pyramidHeight = 2;
    main.channels = 4;
    main.dataType = 3;
    WriteFileHeader(file, FirstHeader(), main);
    EXPECT_EQ(OrvTest::HexDump(Bytes(file)), OrvTest::HexDump(OrvTest::FromHex("6f72766102000000"
                                                                              "4000000020000000"
                                                                              "1000000003000000"
                                                                              "0200000004000000"
                                                                              "03000000")));
    FirstHeader first;
    MainHeader read;
    ReadFileHeader(ReadOnly(Bytes(file)), first, read);
    EXPECT_EQ(first.magicInt, IO_MAGIC_INT);
    EXPECT_EQ(read.blockSize, main.blockSize);
    EXPECT_EQ(read.dataType, 3);
}

TEST(BlockFormat, RecordHeadersAcceptOneByteToOneGibibyte)
{
    struct Case
    {
        uint32_t marker;
        int32_t byteSize;
        bool accepted;
        const char* message;
    };
    const Case cases[] = {
        {IO_BLOCK_START, 1, true, ""},
        {IO_BLOCK_START, 0x40000000, true, ""},
        {IO_BLOCK_START, 0, false, "but bad block size 0 found."},
        {IO_BLOCK_START, 0x40000001, false, "but bad block size 1073741825 found."},
        {IO_BLOCK_START, -1, false, "but bad block size -1 found."},
        {0x12345678, 8, false, "but BlockStart marker not found."},
    };
    for (const Case& c : cases)
    {
        std::string bytes(20, '\0');
        const int32_t words[5] = {static_cast<int32_t>(c.marker), c.byteSize, 1, 2, 0};
        std::memcpy(&bytes[0], words, sizeof(words));
        OrvTest::LogCapture log;
        BlockRecord record;
        EXPECT_EQ(record.ReadHeader(ReadOnly(bytes)), c.accepted) << c.byteSize;
        EXPECT_NE(log.Text().find(c.message), std::string::npos) << log.Text();
    }
    OrvTest::LogCapture log;
    BlockRecord record;
    EXPECT_FALSE(record.ReadHeader(ReadOnly("fvg")));
    EXPECT_NE(log.Text().find("position 3, but BlockStart marker not found."), std::string::npos) << log.Text();
}

TEST(BlockFormat, RecordsRoundTripAndCheckTheirEndMarker)
{
    BlockRecord record;
    record.Allocate(5);
    std::memcpy(record.GetPayload(), "abcde", 5);
    record.SetPayloadSize(5);
    record.header.timepoint = 3;
    record.header.pyramidPath = 9;
    record.header.kind = IO_RECORD_RAW;
    QX::FileHandle file = MemoryFile();
    ASSERT_TRUE(record.Write(file));
    const std::string bytes = Bytes(file);
    EXPECT_EQ(OrvTest::HexDump(bytes), OrvTest::HexDump(OrvTest::FromHex("66766775050000000300000009000000"
                                                                         "02000000") +
                                                        "abcde" + OrvTest::FromHex("69786846")));

    BlockRecord read;
    QX::FileHandle in = ReadOnly(bytes);
    ASSERT_TRUE(read.ReadHeader(in));
    ASSERT_TRUE(read.ReadBody(in));
    EXPECT_EQ(std::string(read.GetPayload(), 5), "abcde");
    EXPECT_EQ(read.header.pyramidPath, 9);

    std::string broken = bytes;
    broken[broken.size() - 1] = 'X';
    QX::FileHandle bad = ReadOnly(broken);
    OrvTest::LogCapture log;
    ASSERT_TRUE(read.ReadHeader(bad));
    EXPECT_FALSE(read.ReadBody(bad));
    EXPECT_FALSE(read.ReadBody(ReadOnly(bytes.substr(20, 7))));
    EXPECT_EQ(log.Text(), "");
}

// The digests are checked against python3-xxhash.
TEST(BlockFormat, ContentHashIsFourSeededDigests)
{
    FirstHeader first;
    first.version = IO_VERSION | IO_SIGNED | HAS_EMBEDDED_OVM | HAS_FULL_HASH | IO_SELF_SIGNED;
    MainHeader main;
    main.blockSize = glm::ivec3(32, 32, 16);
    main.frames = 2;
    main.pyramidHeight = 1;
    main.channels = 1;
    main.dataType = 1;
    const std::string table = "table bytes as stored";
    const std::string payload = "payload of the root block";
    const std::array<uint8_t, 32> hash =
        ComputeContentHash(first, main, table.data(), table.size(), payload.data(), payload.size());

    const char* const script = R"PY(
import struct, sys, xxhash
seeds = [0x6F7276612D686431, 0x6F7276612D686432, 0x6F7276612D686433, 0x6F7276612D686434]
parts = [b'orva' + struct.pack('<I', 2 | 0x80000), struct.pack('<7i', 32, 32, 16, 2, 1, 1, 1),
         b'table bytes as stored', b'payload of the root block']
print(b''.join(struct.pack('<Q', xxhash.xxh64_intdigest(p, seed=s)) for p, s in zip(parts, seeds)).hex())
)PY";
    std::string hex;
    for (uint8_t byte : hash)
    {
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02x", byte);
        hex += digits;
    }
    EXPECT_EQ(OrvTest::RunPython(script).output, hex + "\n");
}

TEST(BlockFormat, TheIndexEndsBeforeTheTrailers)
{
    struct Case
    {
        uint32_t version;
        uint64_t trailerBytes;
        bool trailers;
    };
    const uint64_t archive = 100;
    const Case cases[] = {
        {IO_VERSION, 0, false},
        {IO_VERSION | IO_SIGNED_CUSTOM_KEY, 0, false},
        {IO_VERSION | IO_SIGNED, 160, true},
        {IO_VERSION | IO_SIGNED | IO_SIGNED_CUSTOM_KEY, 0, false},
        {IO_VERSION | IO_SELF_SIGNED, 160, true},
        {IO_VERSION | IO_SELF_SIGNED | IO_SIGNED_CUSTOM_KEY, 160, true},
        {IO_VERSION | IO_SIGNED | HAS_EMBEDDED_OVM, 160 + archive + 8, true},
        {IO_VERSION | IO_SELF_SIGNED | HAS_EMBEDDED_OVM | HAS_FULL_HASH, 160 + archive + 8 + 256, true},
        {IO_VERSION | HAS_FULL_HASH, 256, true},
    };
    for (const Case& c : cases)
    {
        // 200 bytes of header and table, then the trailers.
        std::string file(200, 'i');
        if ((c.version & IO_SELF_SIGNED) || ((c.version & IO_SIGNED) && !(c.version & IO_SIGNED_CUSTOM_KEY)))
            file += std::string(160, 's');
        if (c.version & HAS_EMBEDDED_OVM)
        {
            file += std::string(archive, 'z');
            const uint64_t length = archive;
            file.append(reinterpret_cast<const char*>(&length), 8);
        }
        if (c.version & HAS_FULL_HASH)
            file += std::string(256, 'h');
        ASSERT_EQ(file.size(), 200 + c.trailerBytes);
        uint64_t end = 0;
        uint64_t archiveOffset = 0;
        uint64_t archiveLength = 0;
        ASSERT_TRUE(FindIndexTableEnd(ReadOnly(file), c.version, end, &archiveOffset, &archiveLength)) << c.version;
        EXPECT_EQ(end, 200u) << std::hex << c.version;
        EXPECT_EQ(HasTrailers(c.version), c.trailers) << std::hex << c.version;
        if (c.version & HAS_EMBEDDED_OVM)
        {
            EXPECT_EQ(file.substr(archiveOffset, archiveLength), std::string(archive, 'z'));
        }
    }
    uint64_t end = 0;
    EXPECT_FALSE(FindIndexTableEnd(ReadOnly(std::string(100, 'x')), IO_VERSION | IO_SIGNED, end));
    std::string lying(300, 'x');
    const uint64_t huge = 1ull << 40;
    lying.append(reinterpret_cast<const char*>(&huge), 8);
    EXPECT_FALSE(FindIndexTableEnd(ReadOnly(lying), IO_VERSION | HAS_EMBEDDED_OVM, end));
}

TEST(RecencyHeap, LeastRecentlyStampedComesFirst)
{
    std::vector<int64_t> stamps{50, 10, INT64_MAX, 30, 20, 40};
    MinHeap heap(&stamps);
    for (uint64_t i : {0, 1, 3, 4, 5, 1})
        heap.Push(i);
    OrvTest::LogCapture log;
    heap.Push(6);
    EXPECT_NE(log.Text().find("Invalid position"), std::string::npos);

    // A refreshed stamp breaks the order until the heap is rebuilt.
    stamps[1] = 60;
    heap.Rebuild();
    std::vector<uint64_t> order;
    uint64_t top = 0;
    while (heap.PopTop(top))
        order.push_back(top);
    EXPECT_EQ(order, (std::vector<uint64_t>{4, 3, 5, 0, 1, 1}));
}
