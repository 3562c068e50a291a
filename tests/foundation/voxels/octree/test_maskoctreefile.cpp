// The mask octree file and its backup without a context: sizes, allocation
// and index writes, the recovery table, record reads. orvreader.py checks
// every file written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "common/testsupport.h"
#include "foundation/voxels/octree/maskoctreefile.h"
#include "projectfileio/project/maskfile.h"

namespace fs = boost::filesystem;
using MaskOctree::MaskOctreeFile;
using MaskOctree::ReadResult;

namespace
{
// A tree of 8 children a node with height 2 gives 1 + 8 + 64 = 73 blocks per frame, so 3 frames
// need 219 index entries and 1 frame needs 73. Tests that want small records replace blockSize
// afterwards.
MaskOctree::Layout Layout64(int frames = 3)
{
    MaskOctree::Layout layout;
    layout.blockSize = glm::ivec3(64, 64, 32);
    layout.frames = frames;
    layout.pyramidHeight = 2;
    layout.treeK = 8;
    return layout;
}

// Reads the whole file unformatted, so whitespace and zero bytes survive. A file that cannot be
// opened gives an empty string, not an error.
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary: it is closed at the end of this statement, so the bytes are in
    // the file before the caller opens it again.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// orvreader.py's verdict: "" when the file (and its backup) has no problem.
std::string Problems(const std::string& path)
{
    const OrvTest::ProcessResult r = OrvTest::RunCommand(std::string("/usr/bin/python3 ") + ORV_ORVREADER + " " + path +
                                                         " | /usr/bin/python3 -c \"import json,sys; "
                                                         "print(';'.join(json.load(sys.stdin)['problems']))\"");
    // EXPECT, not ASSERT: gtest's fatal assertions return without a value and do not compile in a
    // helper that returns one.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string out = r.output;
    // The Python print ends its line, so even an empty verdict arrives as a newline; it is
    // stripped to let callers compare with "".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The driver's side of one append: allocate at the append offset, write the
// record, write the index after it.
uint64_t Append(MaskOctreeFile& file, ProjectIO::Index& index, uint64_t& writtenEnd, int frame, int block)
{
    // The new record starts where the index stands and overwrites it. Until WriteIndex has run,
    // the file has no complete index, which is the state the recovery test imitates.
    const uint64_t offset = index.indexOffset;
    index.SetOffset(frame, block, offset);
    // Moved on before the write, so that the index handed to WriteIndex already stands behind the
    // new record. With 64 x 64 x 32 blocks it goes from 36 to 36 + 24 + 262144 = 262204.
    index.indexOffset += file.GetLayout().RecordBytes();
    std::string why;
    EXPECT_TRUE(file.AppendRecord(frame, block, offset, why)) << why;
    writtenEnd = offset + file.GetLayout().RecordBytes();
    EXPECT_TRUE(file.WriteIndex(index, writtenEnd, why)) << why;
    return offset;
}

struct MaskFileTest : ::testing::Test
{
    // Members are initialized in the order they are declared, so folder has to stay above path,
    // which is built from it.
    std::string folder = OrvTest::MakeScratchDir("maskfile");
    std::string path = folder + "/volume.ovk";
};
} // namespace

TEST_F(MaskFileTest, NewFileAndFirstAppendHaveTheLayoutSizes)
{
    MaskOctreeFile file(path, Layout64());
    ProjectIO::Index index;
    std::string why;
    ASSERT_TRUE(file.Create(index, why)) << why;
    EXPECT_EQ(index.blocksPerFrame, 73);
    // The 219 entries needed are rounded up to 256.
    EXPECT_EQ(index.size, 256);
    // 36 bytes of file header, 24 of table overhead and 256 entries of 8 bytes: 36 + 24 + 2048 =
    // 2108.
    EXPECT_EQ(fs::file_size(path), 2108u);
    EXPECT_EQ(Problems(path), "");

    uint64_t end = 0;
    EXPECT_EQ(Append(file, index, end, 0, 0), 36u);
    // Two bytes a voxel: 64 * 64 * 32 * 2. The 24 bytes of the record header are not part of the
    // body.
    EXPECT_EQ(file.GetLayout().BodyBytes(), 262144u);
    EXPECT_EQ(end, 262204u);
    // The record ends at 262204 and the table of 24 + 2048 bytes follows it. The table moved and
    // did not grow.
    EXPECT_EQ(fs::file_size(path), 264276u);
    EXPECT_EQ(Problems(path), "");

    // Reopened: the record is there with the index right after it.
    ProjectIO::Index read;
    ASSERT_EQ(file.Read(read, why), ReadResult::Opened) << why;
    EXPECT_EQ(read.indexOffset, 262204u);
    EXPECT_EQ(read.offsets[0], 36u);
    std::vector<char> body;
    EXPECT_TRUE(file.ReadBody(read.offsets[0], 0, 0, body, why)) << why;
    EXPECT_EQ(body.size(), 262144u);
}

TEST_F(MaskFileTest, WidthsRoundUpToMultiplesOfFour)
{
    for (int width : {30, 31})
    {
        const glm::ivec3 mask = ProjectIO::MaskBlockSizeFor(glm::ivec3(width, 5, 1));
        EXPECT_EQ(mask, glm::ivec3(32, 8, 4)) << width;
        MaskOctree::Layout layout;
        layout.blockSize = mask;
        // A row of 32 voxels takes 64 bytes, with 8 rows and 4 slices: 2048 bytes for both widths.
        EXPECT_EQ(layout.BodyBytes(), 64u * 8 * 4) << width;
    }
}

// Allocated records that are not written yet stay 0 in the file; stale
// flags are kept and their records read at the even offset.
TEST_F(MaskFileTest, UnwrittenAllocationsAndStaleEntries)
{
    MaskOctree::Layout layout = Layout64(1);
    layout.blockSize = glm::ivec3(8, 8, 8);
    MaskOctreeFile file(path, layout);
    ProjectIO::Index index;
    std::string why;
    ASSERT_TRUE(file.Create(index, why));
    uint64_t end = 0;
    const uint64_t first = Append(file, index, end, 0, 9);
    // Block 1 is allocated after 9 but its record is not written.
    index.SetOffset(0, 1, index.indexOffset);
    // indexOffset now lies one record past end. WriteIndex is still given end, which tells it how
    // far the file really holds records.
    index.indexOffset += layout.RecordBytes();
    // Record offsets here are even, which leaves the lowest bit free as the stale flag: 36 becomes
    // 37.
    index.offsets[9] |= 1;
    ASSERT_TRUE(file.WriteIndex(index, end, why)) << why;
    EXPECT_EQ(Problems(path), "");

    ProjectIO::Index read;
    ASSERT_EQ(file.Read(read, why), ReadResult::Opened) << why;
    EXPECT_EQ(read.offsets[9], first + 1);
    // Block 1 was allocated at or past the written end, so its entry is 0 in the file although the
    // index in memory holds an offset. A reader is thus not sent to bytes that hold no record.
    EXPECT_EQ(read.offsets[1], 0u);
    // The table stands at the end of the written records, not at the larger indexOffset kept in
    // memory.
    EXPECT_EQ(read.indexOffset, end);
    std::vector<char> body;
    EXPECT_TRUE(file.ReadBody(read.offsets[9], 0, 9, body, why)) << why;
    // The record of another block, or of another frame, is refused.
    EXPECT_FALSE(file.ReadBody(read.offsets[9], 0, 8, body, why));
    EXPECT_FALSE(file.ReadBody(read.offsets[9], 1, 9, body, why));
}

TEST_F(MaskFileTest, RecordHeadersWithBadSizesFail)
{
    MaskOctree::Layout layout = Layout64(1);
    layout.blockSize = glm::ivec3(4, 4, 4);
    MaskOctreeFile file(path, layout);
    ProjectIO::Index index;
    std::string why;
    ASSERT_TRUE(file.Create(index, why));
    uint64_t end = 0;
    Append(file, index, end, 0, 0);
    for (int32_t size : {0, 0x40000001})
    {
        std::string bytes = Bytes(path);
        // The record starts at 36 and its size field is 4 bytes in. The second pass overwrites the
        // same four bytes, so the two bad sizes do not add up.
        std::memcpy(&bytes[40], &size, 4);
        Put(path, bytes);
        // A new capture on each pass, so a message from the first size cannot satisfy the check
        // for the second.
        OrvTest::LogCapture log;
        std::vector<char> body;
        EXPECT_FALSE(file.ReadBody(36, 0, 0, body, why)) << size;
        EXPECT_NE(log.Text().find("but bad block size " + std::to_string(size) + " found."), std::string::npos)
            << log.Text();
    }
}

// Each damaged state ends readable (recovered from the backup) or untouched
// with the reason given.
TEST_F(MaskFileTest, RecoveryTable)
{
    // The table takes 1,048 bytes; records of 16^3 (8,216 bytes) reach past
    // the index they are written over, records of 4^3 (152 bytes) do not.
    enum Damage
    {
        CutInRecordWithBackup,
        CutInRecordWithoutBackup,
        StaleTailAfterShortRecord,
        DamagedBackupAndCut,
        OtherProjectsHeader,
        IntactWithoutBackup,
    };
    struct Case
    {
        // side is the edge of the cubic mask block. It decides whether a further record would
        // cover the whole old table (16) or only its beginning (4).
        Damage damage;
        ReadResult result;
        const char* name;
        int side;
    };
    const Case cases[] = {
        {CutInRecordWithBackup, ReadResult::Recovered, "cut inside a record, with .mib", 16},
        {CutInRecordWithoutBackup, ReadResult::Broken, "cut inside a record, without .mib", 16},
        {StaleTailAfterShortRecord, ReadResult::Recovered, "stale INDX tail after a short record", 4},
        {DamagedBackupAndCut, ReadResult::Broken, "damaged .mib", 16},
        {OtherProjectsHeader, ReadResult::Broken, "another project's header", 4},
        {IntactWithoutBackup, ReadResult::Opened, "intact file, backup missing", 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MaskOctree::Layout layout = Layout64(1);
        layout.blockSize = glm::ivec3(c.side);
        const uint64_t record = layout.RecordBytes();
        // The cases share one path. Without removing both files, a backup left by one case could
        // change the outcome of the next.
        fs::remove(path);
        fs::remove(MaskOctree::BackupPath(path));
        MaskOctreeFile file(path, layout);
        ProjectIO::Index index;
        std::string why;
        ASSERT_TRUE(file.Create(index, why));
        uint64_t end = 0;
        Append(file, index, end, 0, 0);
        Append(file, index, end, 0, 3);
        const std::string good = Bytes(path);
        // The first append ends at 36 + record and the second at 36 + 2 * record, so everything
        // from end on is the table.
        const std::string table = good.substr(static_cast<size_t>(end));
        // Cases that declare locals have braces of their own, since C++ does not let a jump to a
        // later label pass an initialized variable in the same scope.
        switch (c.damage)
        {
        case CutInRecordWithBackup:
        case CutInRecordWithoutBackup:
        case DamagedBackupAndCut:
        {
            // A third record cut halfway, over and past the index it
            // overwrote.
            ASSERT_GT(record / 2, table.size());
            std::string cut = good.substr(0, static_cast<size_t>(end));
            // Half a record is 4108 bytes against 1048 of table, so nothing of the old index
            // remains and the file no longer ends in "INDX". The backup is the one source left for
            // it.
            cut += std::string(static_cast<size_t>(record / 2), '\x66');
            Put(path, cut);
            if (c.damage == CutInRecordWithoutBackup)
                fs::remove(MaskOctree::BackupPath(path));
            if (c.damage == DamagedBackupAndCut)
            {
                std::string mib = Bytes(MaskOctree::BackupPath(path).string());
                // XOR with a nonzero value changes the byte whatever it held, so the damage does
                // not depend on the backup's content.
                mib[20] ^= 0x7F;
                Put(MaskOctree::BackupPath(path).string(), mib);
            }
            break;
        }
        case StaleTailAfterShortRecord:
        {
            // A record shorter than the table written over it, the old tail
            // (still ending in "INDX") left behind.
            ASSERT_LT(record, table.size());
            std::string shorter = good;
            const std::string zeros(static_cast<size_t>(record), '\0');
            // Replaced in place, so the length stays the same: 152 bytes change at 340 and the
            // last 896 bytes of the old table remain. An end tag alone must therefore not pass for
            // a whole index.
            shorter.replace(static_cast<size_t>(end), zeros.size(), zeros);
            const uint32_t start = ProjectIO::IO_BLOCK_START;
            std::memcpy(&shorter[static_cast<size_t>(end)], &start, 4);
            ASSERT_EQ(shorter.substr(shorter.size() - 4), "INDX");
            Put(path, shorter);
            break;
        }
        case OtherProjectsHeader:
        {
            std::string other = good;
            // Only the low byte of the width changes, from 4 to 32. The backup is still there, but
            // a header that does not fit the layout is not repaired from it.
            other[8] = 32; // mask block width 32
            Put(path, other);
            break;
        }
        case IntactWithoutBackup:
            fs::remove(MaskOctree::BackupPath(path));
            break;
        }
        // Taken after the damage and before Read, because Read may itself write both files.
        const std::string before = Bytes(path);
        const bool hadBackup = fs::exists(MaskOctree::BackupPath(path));
        const std::string backupBefore = hadBackup ? Bytes(MaskOctree::BackupPath(path).string()) : "";
        OrvTest::LogCapture log;
        ProjectIO::Index read;
        const ReadResult result = file.Read(read, why);
        EXPECT_EQ(result, c.result) << why;
        if (result == ReadResult::Broken)
        {
            EXPECT_FALSE(why.empty());
            EXPECT_EQ(Bytes(path), before) << "a broken file is never written";
            EXPECT_EQ(fs::exists(MaskOctree::BackupPath(path)), hadBackup);
            if (hadBackup)
            {
                EXPECT_EQ(Bytes(MaskOctree::BackupPath(path).string()), backupBefore);
            }
            continue;
        }
        if (result == ReadResult::Recovered)
        {
            EXPECT_NE(log.Text().find("The .ovk file has been recovered with last backup."), std::string::npos);
        }
        EXPECT_EQ(Problems(path), "");
        // Recovery drops the unfinished third record and puts the table back at end, byte for byte
        // as after the second append. The intact file must come through unchanged.
        EXPECT_EQ(Bytes(path), good);
        // Both completed appends read back.
        std::vector<char> body;
        EXPECT_TRUE(file.ReadBody(read.offsets[0], 0, 0, body, why)) << why;
        EXPECT_TRUE(file.ReadBody(read.offsets[3], 0, 3, body, why)) << why;
        // This also holds for the case that deleted the backup: opening an intact file makes a new
        // one.
        EXPECT_TRUE(fs::exists(MaskOctree::BackupPath(path)));
    }
}

TEST_F(MaskFileTest, CreateReplacesAnOldFileWithAnEmptyIndex)
{
    MaskOctree::Layout layout = Layout64(1);
    layout.blockSize = glm::ivec3(8, 8, 8);
    MaskOctreeFile file(path, layout);
    ProjectIO::Index index;
    std::string why;
    ASSERT_TRUE(file.Create(index, why));
    uint64_t end = 0;
    Append(file, index, end, 0, 0);
    // Another name for the old file still sees the old bytes: it was
    // replaced by rename, not truncated.
    const std::string keep = folder + "/keep.ovk";
    fs::create_hard_link(path, keep);
    const std::string old = Bytes(path);
    // The index passed in still holds the entry 36 from the append, so the zeros checked below
    // show that Create clears the caller's index as well as the file.
    ASSERT_TRUE(file.Create(index, why)) << why;
    EXPECT_EQ(Bytes(keep), old);
    // 73 entries are rounded up to 128, and no record is left between header and table: 1084
    // bytes.
    EXPECT_EQ(fs::file_size(path), 36u + 24 + 8 * 128);
    for (uint64_t entry : index.offsets)
        EXPECT_EQ(entry, 0u);
    EXPECT_EQ(Problems(path), "");
}
