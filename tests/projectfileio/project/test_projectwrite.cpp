// Projects written through the standard back end, checked with independent
// tools: the block file by orvreader.py (struct + lz4), the metadata archive
// by unzip and the restored store by plyvel.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "profiler/profiler.h"
#include "projectfileio/project/projectio.h"
#include "projectfixture.h"
#include "qxframework/qxfilesystem/diskfile.h"

using namespace ProjectTest;
using ProjectIO::Project;
using ProjectIO::ProjectImplStandard;
namespace stdfs = std::filesystem;

namespace
{
// Compares the whole store with a fixed set of keys and prints "ok" or the differences; a surplus
// key is an error just like a missing one. Numbers are stored as raw little-endian bytes, strings
// and lists behind a 32-bit count: "alpha" is 05 00 00 00 followed by its five letters. A change
// of encoding in the store has to be repeated here.
const char* const k_checkStore = R"PY(
import struct, sys
import plyvel

def s(b):
    return struct.pack('<i', len(b)) + b

expected = {
    b'::dirs::default': s(b'default'),
    b'::dirs::alpha': s(b'alpha'),
    b'currentExp': s(b'alpha'),
    b'voxelSize': struct.pack('<3f', 0.5, 0.5, 2.0),
    b'voxelUnit': s(b'\xb5m'),
    b'alpha::u_opacity': struct.pack('<f', 0.75),
    b'alpha::cutPlaneList': struct.pack('<i', 1) + struct.pack('<4f', 0, 0, 1, 5),
    b'default::colorSwitch::': struct.pack('<i', -3),
}
db = plyvel.DB(sys.argv[1], create_if_missing=False)
got = dict(db.iterator())
db.close()
problems = []
if sorted(got) != sorted(expected):
    problems.append('keys: %r' % sorted(set(got) ^ set(expected)))
for key, value in expected.items():
    if got.get(key) != value:
        problems.append('%r: got %r expected %s' % (key, got.get(key), value.hex()))
print('\n'.join(problems) if problems else 'ok')
)PY";

// Prints the stored bytes of one key as hex. A missing key yields None, which has no hex(), so the
// script ends with an error and its output cannot match.
const char* const k_readOneKey = R"PY(
import sys
import plyvel
db = plyvel.DB(sys.argv[1], create_if_missing=False)
print(db.get(sys.argv[2].encode()).hex())
db.close()
)PY";

// Writes exactly the keys that k_checkStore expects, so the two must change together. The order
// matters: PutInExperiment files a key under the experiment that is current at that moment.
void WriteExampleKeys(Project& p)
{
    ProjectIO::DBAccessor db = p.GetDBAccessor();
    p.AddExperiment("alpha");
    EXPECT_TRUE(db.Put("voxelSize", glm::vec3(0.5f, 0.5f, 2.0f)));
    // The byte 0xb5 on its own is not valid UTF-8; the store has to keep it as it is.
    EXPECT_TRUE(db.Put("voxelUnit", std::string("\xb5m")));
    // "default" is still the current experiment, so this becomes "default::colorSwitch::".
    EXPECT_TRUE(db.PutInExperiment("colorSwitch::", -3));
    // From here on keys go under "alpha::", although the accessor was fetched before the switch.
    p.SetExperiment("alpha");
    EXPECT_TRUE(db.PutInExperiment("u_opacity", 0.75f));
    EXPECT_TRUE(db.PutInExperiment("cutPlaneList", std::vector<glm::vec4>{{0, 0, 1, 5}}));
}

// Returns the script's output, which is "ok" and a line break when every key matches.
std::string StoreCheck(const std::string& folder)
{
    return OrvTest::RunPython(k_checkStore, {folder}).output;
}

// Fails every write once budget bytes have gone through, after writing the
// part of the last request that still fitted (a torn record).
class FailingFile : public QX::IFile
{
public:
    // The budget covers everything written through this object, so the file header uses it up as
    // well as the block records.
    FailingFile(const std::string& path, MODE mode, uint64_t budget)
        : m_inner(path, mode), m_budget(budget)
    {
    }
    // With no memory to point into, callers have to go through Read and Write.
    const char* GetPointerConst() const override { return nullptr; }
    char* GetPointer() override { return nullptr; }
    bool Open(const boost::filesystem::path& path, MODE mode) override { return m_inner.Open(path, mode); }
    bool Valid() const override { return m_inner.Valid(); }
    void Seek(size_t position) const override { m_inner.Seek(position); }
    size_t Tell() const override { return m_inner.Tell(); }
    size_t GetSize() const override { return m_inner.GetSize(); }
    bool Read(char* destination, size_t count, size_t* read) const override
    {
        return m_inner.Read(destination, count, read);
    }
    bool Write(const wchar_t*, size_t) override { return false; }
    bool Write(const char* source, size_t count) override
    {
        // The failure is permanent: a later, smaller request must not slip in behind the torn
        // record.
        if (m_failed)
            return false;
        // A request that ends exactly on the budget still succeeds. With a budget of 100 and 90
        // bytes written, a request for 10 passes, while one for 11 writes 10 bytes and fails.
        if (m_written + count > m_budget)
        {
            // The result of this partial write does not matter, since the request is reported as
            // failed either way.
            m_inner.Write(source, static_cast<size_t>(m_budget - m_written));
            m_written = m_budget;
            m_failed = true;
            return false;
        }
        m_written += count;
        return m_inner.Write(source, count);
    }
    void Flush() override { m_inner.Flush(); }

private:
    QX::DiskFile m_inner;
    uint64_t m_budget;
    uint64_t m_written = 0;
    bool m_failed = false;
};

const glm::ivec3 k_block(15, 8, 4); // R16 rows of 30 bytes, padded to 32
} // namespace

TEST(ProjectWrite, TwoLevelsAndTwoTimepointsDecodeToTheSourceVoxels)
{
    const std::string parent = OrvTest::MakeScratchDir("write");
    Created c = CreateStandard(parent, "cells");
    Project p = c.project;
    // Two frames with one level below the root make 1 + 8 = 9 blocks per frame, 18 in all.
    p.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, k_block, 2, 1);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_CONVERTING);

    // Four producers; paths 3 and 7 carry noise that LZ4 cannot shrink.
    Expected expected;
    std::vector<Raster> blocks;
    for (int t = 0; t < 2; ++t)
        for (int path = 0; path < 9; ++path)
        {
            blocks.push_back(MakeBlock(Raster::R16, k_block, t, path,
                                       path == 3 || path == 7 ? Fill::Noise : Fill::Smooth));
            expected.Add(t, path, blocks.back());
        }
    // Counted atomically because the four producers add to it at the same time.
    std::atomic<int> accepted{0};
    std::vector<std::thread> producers;
    for (int worker = 0; worker < 4; ++worker)
        producers.emplace_back([&, worker] {
            Project mine = p; // each producer has its own handle
            // Each worker takes every fourth block, so no block is added twice. Worker 1 gets 1,
            // 5, 9, 13 and 17, and index 17 is time point 1, path 8. The vector is only read while
            // the threads run.
            for (size_t i = worker; i < blocks.size(); i += 4)
            {
                const int t = static_cast<int>(i / 9);
                const int path = static_cast<int>(i % 9);
                if (mine.AddBlock(blocks[i], t, path, ReserveFor(mine, blocks[i]), false))
                    ++accepted;
            }
        });
    // All producers must be done before the conversion is ended, because blocks added afterwards
    // are refused.
    for (std::thread& t : producers)
        t.join();
    EXPECT_EQ(accepted.load(), 18);
    p.FinilizeConversion();
    EXPECT_EQ(p.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
    WriteExampleKeys(p);

    // The path has to be fetched while the back end exists; it is needed later to see that the
    // store is gone.
    const std::string store = c.impl->GetMetadataFolder().string();
    EXPECT_TRUE(stdfs::is_directory(store));
    // Both the handle p and the references inside c must go before the back end is destroyed. That
    // is when the metadata store is packed into the archive checked below.
    p.Close();
    c = Created();
    blocks.clear();

    const std::string orv = parent + "/cells/cells.orv";
    Json::Value f = ReadOrv(orv, expected.Save(parent + "/expected.bin"));
    EXPECT_EQ(Problems(f), "");
    EXPECT_TRUE(f["header"]["isBlockFile"].asBool());
    EXPECT_EQ(f["header"]["version"].asUInt(), 2u);
    EXPECT_EQ(f["header"]["blockSize"][0].asInt(), 15);
    EXPECT_EQ(f["header"]["blockSize"][1].asInt(), 8);
    EXPECT_EQ(f["header"]["blockSize"][2].asInt(), 4);
    EXPECT_EQ(f["header"]["frames"].asInt(), 2);
    EXPECT_EQ(f["header"]["pyramidHeight"].asInt(), 1);
    EXPECT_EQ(f["header"]["channels"].asInt(), 1);
    EXPECT_EQ(f["header"]["dataType"].asInt(), 1);
    EXPECT_TRUE(f["endsWithINDX"].asBool());
    // The table is larger than the number of blocks: 18 entries take a table of 32, the next power
    // of two.
    EXPECT_EQ(f["index"]["size"].asInt(), 32);
    EXPECT_EQ(f["index"]["blocksPerFrame"].asInt(), 9);
    EXPECT_EQ(f["index"]["stored"].asInt(), 18);
    EXPECT_EQ(f["walk"]["records"].asInt(), 18);
    EXPECT_TRUE(f["walk"]["reachesIndex"].asBool());
    ASSERT_EQ(f["records"].size(), 18u);
    for (const Json::Value& r : f["records"])
    {
        const bool noise = r["p"].asInt() == 3 || r["p"].asInt() == 7;
        // The raw size counts the padded rows: 32 * 8 * 4 = 1024 bytes, where the bare voxels
        // would be 30 * 8 * 4 = 960.
        EXPECT_EQ(r["rawSize"].asInt(), 32 * 8 * 4);
        EXPECT_EQ(r["kind"].asInt(), 0);
        if (noise)
        {
            // A compressed size of -1 marks a block stored as it is because LZ4 gained nothing.
            // Its record then holds the 1024 raw bytes and 8 more, 1032 in all.
            EXPECT_EQ(r["compSize"].asInt(), -1) << r.toStyledString();
            EXPECT_EQ(r["byteSize"].asInt(), 32 * 8 * 4 + 8);
        }
        else
        {
            EXPECT_GT(r["compSize"].asInt(), 0);
            EXPECT_LT(r["compSize"].asInt(), 32 * 8 * 4);
        }
    }

    // The archive is sound, replaces the store, and holds the keys as written.
    const std::string ovm = parent + "/cells/cells.ovm";
    EXPECT_EQ(OrvTest::RunCommand("unzip -tq " + OrvTest::ShellQuote(ovm)).exitCode, 0);
    // A leftover temporary file would mean that the finished archive was not moved into place.
    EXPECT_FALSE(stdfs::exists(ovm + ".tmp"));
    EXPECT_FALSE(stdfs::exists(store));
    EXPECT_EQ(StoreCheck(Unzip(ovm, "restored")), "ok\n");
    const std::vector<std::string> log = OrvTest::SplitLines(OrvTest::ReadFile(parent + "/cells/log.txt"));
    // Has to be an ASSERT, as the lines below index into the log.
    ASSERT_GE(log.size(), 20u);
    EXPECT_EQ(log[0], "Starting log.");
    EXPECT_NE(log[2].find("Added block. Free ram: "), std::string::npos);
}

// The back end is put together by hand here, because a mask file lies directly in the given folder
// and not in a project folder of its own.
TEST(ProjectWrite, MaskFilesHoldRawVoxels)
{
    const std::string parent = OrvTest::MakeScratchDir("mask");
    auto impl = std::make_shared<ProjectImplStandard>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    // Mask mode is set before the paths: the name is then taken with its extension, and the file
    // becomes parent/cells.ovk.
    impl->SetMaskMode(true);
    ASSERT_TRUE(impl->SetPaths(parent, "cells.ovk"));
    ASSERT_TRUE(impl->OpenBlockFile(QX::IFile::FILE_APPEND_PLUS));
    EXPECT_EQ(impl->GetPathToOrvFile().string(), parent + "/cells.ovk");
    Project p(impl);
    // Leaves p as the only owner, so that replacing p below really ends the back end and closes
    // the file.
    impl.reset();
    p.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(16, 8, 4), 1, 0);
    Expected expected;
    const Raster block = MakeBlock(Raster::R16, glm::ivec3(16, 8, 4), 0, 0, Fill::Smooth);
    expected.Add(0, 0, block);
    EXPECT_TRUE(p.AddBlock(block, 0, 0, ReserveFor(p, block), false));
    p.FinilizeConversion();
    p = Project(); // the last handle

    Json::Value f = ReadOrv(parent + "/cells.ovk", expected.Save(parent + "/expected.bin"));
    EXPECT_EQ(Problems(f), "");
    EXPECT_TRUE(f["header"]["isMaskFile"].asBool());
    ASSERT_EQ(f["records"].size(), 1u);
    // Mask records have a kind of their own, 2, where the compressed blocks of an image file have
    // 0.
    EXPECT_EQ(f["records"][0]["kind"].asInt(), 2);
    // 16 voxels of 2 bytes, 8 rows and 4 slices make 1024 bytes, without the 8 extra bytes that an
    // incompressible block in an .orv file carries.
    EXPECT_EQ(f["records"][0]["byteSize"].asInt(), 16 * 2 * 8 * 4);
    EXPECT_TRUE(stdfs::exists(parent + "/log_ovk.txt"));
}

// Both stores live side by side in one local data folder, so the project name alone cannot tell
// them apart. Each project writes a different value under the same key, and each archive must give
// back its own.
TEST(ProjectWrite, TwoProjectsOfOneNameKeepSeparateStores)
{
    const std::string parent = OrvTest::MakeScratchDir("twins");
    Created a = CreateStandard(parent + "/a", "brain");
    Created b = CreateStandard(parent + "/b", "brain");
    const stdfs::path storeA = a.impl->GetMetadataFolder().string();
    const stdfs::path storeB = b.impl->GetMetadataFolder().string();
    EXPECT_NE(storeA, storeB);
    // XDG_DATA_HOME must be set before this runs, since a std::string cannot be built from a null
    // pointer.
    const std::string localData = std::string(getenv("XDG_DATA_HOME")) + "/Orvane";
    for (const stdfs::path& store : {storeA, storeB})
    {
        EXPECT_EQ(store.parent_path().string(), localData);
        // rfind with position 0 tests for a prefix: names start with ".brain_" and end in "_meta",
        // and the part between makes them differ.
        EXPECT_EQ(store.filename().string().rfind(".brain_", 0), 0u) << store;
        EXPECT_EQ(store.filename().string().substr(store.filename().string().size() - 5), "_meta");
    }
    EXPECT_TRUE(a.project.GetDBAccessor().Put("who", std::string("a")));
    EXPECT_TRUE(b.project.GetDBAccessor().Put("who", std::string("b")));
    for (Created* c : {&a, &b})
    {
        // A conversion without any blocks is enough here; releasing the project afterwards writes
        // its archive.
        c->project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(8), 1, 0);
        c->project.FinilizeConversion();
        *c = Created();
    }
    // A length of 1 as four little-endian bytes, then 0x61, the letter a.
    EXPECT_EQ(OrvTest::RunPython(k_readOneKey, {Unzip(parent + "/a/brain/brain.ovm", "ua"), "who"}).output,
              "0100000061\n");
    EXPECT_EQ(OrvTest::RunPython(k_readOneKey, {Unzip(parent + "/b/brain/brain.ovm", "ub"), "who"}).output,
              "0100000062\n");
}

TEST(ProjectWrite, TheReplacedArchiveIsKeptAsTheBackup)
{
    const std::string parent = OrvTest::MakeScratchDir("backup");
    Created c = CreateStandard(parent, "scan");
    // The old archive is put there after the project was created, so it is first met when the back
    // end closes and writes its own.
    const std::string ovm = c.folder + "/scan.ovm";
    // The archive of the last session, written by python's zipfile.
    ASSERT_EQ(OrvTest::RunPython("import sys, zipfile\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('CURRENT', 'last session')\n",
                                 {ovm})
                  .exitCode,
              0);
    // Read before closing, because the file of this name is replaced then. The backup must equal
    // these bytes exactly.
    const std::string previous = OrvTest::ReadFile(ovm);
    c.project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(8), 1, 0);
    c.project.FinilizeConversion();
    c = Created();

    EXPECT_EQ(OrvTest::ReadFile(parent + "/scan/scan.bak"), previous);
    EXPECT_EQ(OrvTest::RunCommand("unzip -tq " + OrvTest::ShellQuote(ovm)).exitCode, 0);
    EXPECT_FALSE(stdfs::exists(ovm + ".tmp"));
}

// A damaged archive must not become the backup: the backup may be all that
// is left of the metadata.
TEST(ProjectWrite, ADamagedArchiveDoesNotReplaceTheBackup)
{
    const std::string parent = OrvTest::MakeScratchDir("damaged");
    Created c = CreateStandard(parent, "scan");
    // It starts with the signature of a zip entry but has no central directory, so it looks like
    // an archive and cannot be read as one.
    OrvTest::WriteFile(c.folder + "/scan.ovm", "PK\x03\x04 cut short");
    OrvTest::WriteFile(c.folder + "/scan.bak", "the good backup");
    c.project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(8), 1, 0);
    c.project.FinilizeConversion();
    // Capturing starts right before the release, so the message must come from closing the
    // project.
    OrvTest::LogCapture log;
    c = Created();
    EXPECT_EQ(OrvTest::ReadFile(parent + "/scan/scan.bak"), "the good backup");
    EXPECT_NE(log.Text().find("does not become the backup"), std::string::npos) << log.Text();
    // The damaged file is still replaced by a sound archive; it is merely not kept.
    EXPECT_EQ(OrvTest::RunCommand("unzip -tq " + OrvTest::ShellQuote(parent + "/scan/scan.ovm")).exitCode, 0);
}

// The archive cannot be written when the project folder has vanished: the
// store must survive in the local application data, untouched.
TEST(ProjectWrite, AnArchiveThatCannotBeWrittenLeavesTheStoreInPlace)
{
    const std::string parent = OrvTest::MakeScratchDir("vanish");
    Created c = CreateStandard(parent, "scan");
    c.project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(8), 1, 0);
    c.project.FinilizeConversion();
    // The value is stored after the conversion ended, so the store holds something worth losing
    // when the archive fails.
    EXPECT_TRUE(c.project.GetDBAccessor().Put("note", std::string("keep me")));
    const std::string store = c.impl->GetMetadataFolder().string();
    // The block file is still open at this point. Linux lets an open file be unlinked, so only the
    // archive written on closing runs into the missing folder.
    stdfs::remove_all(c.folder);

    OrvTest::LogCapture log;
    c = Created();
    EXPECT_NE(log.Text().find("The metadata archive"), std::string::npos) << log.Text();
    ASSERT_TRUE(stdfs::is_directory(store));
    // The length 7 as four little-endian bytes, then the seven characters of "keep me".
    EXPECT_EQ(OrvTest::RunPython(k_readOneKey, {store, "note"}).output, "070000006b656570206d65\n");
}

TEST(ProjectWrite, FailedBlockWritesAreReportedByFinalizeConversion)
{
    const std::string parent = OrvTest::MakeScratchDir("fail");
    Created c = CreateStandard(parent, "scan");
    const std::string orv = c.folder + "/scan.orv";
    // The header and two smooth 8x8x8 records fit, the third record tears.
    const Raster probe = MakeBlock(Raster::R8, glm::ivec3(8), 0, 0, Fill::Noise);
    // Noise does not compress, so the size of a record is known beforehand: 24 bytes in front, 8
    // more, then the voxel data. With 512 bytes of data that is 544.
    const uint64_t recordBytes = 24 + 8 + probe.GetDataSize();
    // The file is swapped before Init so that the 36 header bytes count too. With records of 544
    // bytes the budget is 36 + 1088 + 10 = 1134, which leaves 10 bytes for the third record.
    c.impl->SetBlockFile(
        QX::FileHandle(new FailingFile(orv, QX::IFile::FILE_APPEND_PLUS, 36 + 2 * recordBytes + 10), orv));
    Project p = c.project;
    p.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(8), 1, 1);

    OrvTest::LogCapture log;
    std::vector<bool> results;
    for (int path = 0; path < 5; ++path)
    {
        const Raster block = MakeBlock(Raster::R8, glm::ivec3(8), 0, path, Fill::Noise);
        results.push_back(p.AddBlock(block, 0, path, ReserveFor(p, block), false));
        // Waiting after each block makes the outcome predictable. AddBlock only queues, so the
        // third block is accepted and its write fails afterwards; from the fourth on the failure
        // is known and blocks are refused. Without the wait, more blocks might be accepted first.
        p.Wait();
    }
    EXPECT_EQ(results, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(p.GetStatus(), ProjectIO::PS_CONVERSION_WAS_INTERRUPTED);
    EXPECT_NE(log.Text().find("Failed to write image data to the file."), std::string::npos);

    log.Clear();
    p.FinilizeConversion();
    // Refused blocks are not counted: three were accepted and two reached the file.
    EXPECT_NE(log.Text().find("did not finish: 2 of 3 blocks were written"), std::string::npos) << log.Text();
    EXPECT_EQ(p.GetStatus(), ProjectIO::PS_CONVERSION_WAS_INTERRUPTED);
    p = Project();
    c = Created();

    // No index: the file must not pass for a finished project.
    Json::Value f = ReadOrv(orv);
    EXPECT_FALSE(f["endsWithINDX"].asBool());
    // The size is that of the budget, torn bytes included, so nothing was cut off or added after
    // the failure.
    EXPECT_EQ(f["fileSize"].asUInt64(), 36 + 2 * recordBytes + 10);
    // The metadata is still archived.
    EXPECT_EQ(OrvTest::RunCommand("unzip -tq " + OrvTest::ShellQuote(parent + "/scan/scan.ovm")).exitCode, 0);
}

// Init returns no result, so a failed header has to show in the status at once, and blocks must be
// refused from the start.
TEST(ProjectWrite, AHeaderThatCannotBeWrittenFailsTheConversion)
{
    const std::string parent = OrvTest::MakeScratchDir("header");
    Created c = CreateStandard(parent, "scan");
    const std::string orv = c.folder + "/scan.orv";
    // 20 bytes are fewer than the 36 of the header, so the very first write already tears.
    c.impl->SetBlockFile(QX::FileHandle(new FailingFile(orv, QX::IFile::FILE_APPEND_PLUS, 20), orv));
    OrvTest::LogCapture log;
    c.project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(8), 1, 0);
    EXPECT_EQ(c.project.GetStatus(), ProjectIO::PS_CONVERSION_WAS_INTERRUPTED);
    const Raster block = MakeBlock(Raster::R8, glm::ivec3(8), 0, 0, Fill::Smooth);
    EXPECT_FALSE(c.project.AddBlock(block, 0, 0, ReserveFor(c.project, block), false));
    c.project.FinilizeConversion();
    EXPECT_NE(log.Text().find("did not finish: 0 of 0 blocks were written; the header could not be written"),
              std::string::npos)
        << log.Text();
}

// Failures that the system itself reports: a full disk (the kernel's
// /dev/full refuses every byte with ENOSPC) and a project folder that cannot
// be made because a file has its name.
TEST(ProjectWrite, AFullDiskOrAFolderThatCannotBeMadeIsReported)
{
    const std::string parent = OrvTest::MakeScratchDir("system");
    OrvTest::WriteFile(parent + "/taken", "a file, not a folder");
    // Each case builds its own project; says is the part of the final message that names its
    // cause.
    struct Case
    {
        const char* what;
        std::function<Project()> create;
        const char* says;
    };
    const Case cases[] = {
        {"full disk",
         [&parent] {
             stdfs::create_directories(parent + "/full");
             auto impl = std::make_shared<ProjectImplStandard>();
             impl->SetPointer(impl);
             impl->InitMemoryReservation();
             EXPECT_TRUE(impl->SetPaths(parent + "/full", "scan"));
             // The link has to be made between SetPaths, which settles the file's path, and
             // OpenBlockFile, which then opens the device through it. Opening succeeds, as
             // /dev/full refuses only the writing.
             stdfs::create_symlink("/dev/full", impl->GetPathToOrvFile().string());
             EXPECT_TRUE(impl->OpenBlockFile(QX::IFile::FILE_APPEND_PLUS));
             return Project(impl);
         },
         "the header could not be written"},
        {"no folder", [&parent] { return ProjectIO::CreateProject(parent + "/taken", "scan"); }, "is not open"},
    };
    for (const Case& k : cases)
    {
        OrvTest::LogCapture log;
        Project p = k.create();
        p.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(8), 1, 0);
        const Raster block = MakeBlock(Raster::R8, glm::ivec3(8), 0, 0, Fill::Smooth);
        EXPECT_FALSE(p.AddBlock(block, 0, 0, ReserveFor(p, block), false)) << k.what;
        // Clears what Init and AddBlock logged, so the messages checked below must come from
        // FinilizeConversion itself.
        log.Clear();
        p.FinilizeConversion();
        EXPECT_NE(log.Text().find("did not finish"), std::string::npos) << k.what << ":\n" << log.Text();
        EXPECT_NE(log.Text().find(k.says), std::string::npos) << k.what << ":\n" << log.Text();
        EXPECT_NE(log.Text().find("Failed to write image data to the file."), std::string::npos) << k.what;
        EXPECT_EQ(p.GetStatus(), ProjectIO::PS_CONVERSION_WAS_INTERRUPTED) << k.what;
    }
}

TEST(ProjectWrite, DroppingTheLastHandleFinishesTheQueuedBlocks)
{
    const std::string parent = OrvTest::MakeScratchDir("drop");
    Created c = CreateStandard(parent, "scan");
    // Two levels below the root give 1 + 8 + 64 = 73 blocks, enough for a queue to build up.
    c.project.Init(ProjectIO::UINT16, ProjectIO::TwoChannels, glm::ivec3(16), 1, 2);
    Expected expected;
    for (int path = 0; path < 73; ++path)
    {
        // Every fifth path, starting with 0, is noise, so compressed and uncompressed records are
        // mixed: 15 of the 73 are noise.
        const Raster block = MakeBlock(Raster::RG16, glm::ivec3(16), 0, path, path % 5 ? Fill::Smooth : Fill::Noise);
        expected.Add(0, path, block);
        ASSERT_TRUE(c.project.AddBlock(block, 0, path, ReserveFor(c.project, block), false));
    }
    // No FinilizeConversion: the back end goes with its last reference,
    // while blocks are still being compressed and written.
    c = Created();
    Json::Value f = ReadOrv(parent + "/scan/scan.orv", expected.Save(parent + "/expected.bin"));
    EXPECT_EQ(Problems(f), "");
    EXPECT_EQ(f["index"]["stored"].asInt(), 73);
    // 73 blocks do not fit a table of 64, so it has 128 entries.
    EXPECT_EQ(f["index"]["size"].asInt(), 128);
}

TEST(ProjectWrite, KeptBlocksAreServedFromTheCacheBeforeTheyReachTheDisk)
{
    const std::string parent = OrvTest::MakeScratchDir("cache");
    Created c = CreateStandard(parent, "scan");
    Project& p = c.project;
    p.Init(ProjectIO::UINT8, ProjectIO::ThreeChannels, glm::ivec3(7, 5, 3), 1, 1);
    const Raster kept = MakeBlock(Raster::RGB8, glm::ivec3(7, 5, 3), 0, 1, Fill::Noise);
    const Raster notKept = MakeBlock(Raster::RGB8, glm::ivec3(7, 5, 3), 0, 2, Fill::Noise);
    // The two calls differ in the last argument, which decides whether the block stays in the
    // cache; the lookups below depend on that alone.
    ASSERT_TRUE(p.AddBlock(kept, 0, 1, ReserveFor(p, kept), true));
    ASSERT_TRUE(p.AddBlock(notKept, 0, 2, ReserveFor(p, notKept), false));
    const Raster cached = p.GetBlock(0, 1, false);
    ASSERT_TRUE(cached.Valid());
    EXPECT_EQ(RasterBytes(cached), RasterBytes(kept));
    EXPECT_FALSE(p.GetBlock(0, 2, false).Valid());

    // The budget may take a cached block back.
    p.Wait();
    // Path 1 is the only block that was kept, so freeing one block empties the cache. Waiting
    // first makes sure that its write is over.
    c.impl->FreeBlock();
    EXPECT_FALSE(p.GetBlock(0, 1, false).Valid());

    p.FinilizeConversion();
    OrvTest::LogCapture log;
    // A finished conversion is not a state for reading blocks. The request gives an invalid raster
    // and a message.
    EXPECT_FALSE(p.GetBlock(0, 1, false).Valid());
    EXPECT_NE(log.Text().find("Project is not in correct state for getting block"), std::string::npos);
}

TEST(ProjectWrite, BlocksThatCannotBeStoredAreRefused)
{
    const std::string parent = OrvTest::MakeScratchDir("refuse");
    Created c = CreateStandard(parent, "scan");
    Project& p = c.project;
    const glm::ivec3 size(8, 8, 8);
    // Valid are time points 0 and 1 and paths 0 to 8. The cases below lie just outside these
    // ranges.
    p.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, size, 2, 1);
    struct Case
    {
        const char* what;
        Raster block;
        int timepoint;
        int path;
    };
    const Raster good = MakeBlock(Raster::R16, size, 0, 0, Fill::Smooth);
    // RG8 takes two bytes per voxel just like R16, so its data size is the same and the type
    // itself has to be compared.
    const Case cases[] = {
        {"wrong size", MakeBlock(Raster::R16, glm::ivec3(8, 8, 4), 0, 0, Fill::Smooth), 0, 0},
        {"wrong type", MakeBlock(Raster::RG8, size, 0, 0, Fill::Smooth), 0, 0},
        {"empty raster", Raster(), 0, 0},
        {"path beyond the pyramid", good, 0, 9},
        {"negative path", good, 0, -1},
        {"time point beyond the frames", good, 2, 0},
        {"negative time point", good, -1, 0},
    };
    OrvTest::LogCapture log;
    // The reservation is always made for the good block, so a refusal is due to the block or its
    // position and not to the memory reserved.
    for (const Case& k : cases)
        EXPECT_FALSE(p.AddBlock(k.block, k.timepoint, k.path, ReserveFor(p, good), true)) << k.what;
    // The last time point and the last path are still accepted, which pins the upper limits from
    // the inside.
    EXPECT_TRUE(p.AddBlock(good, 1, 8, ReserveFor(p, good), false));
    p.FinilizeConversion();
    EXPECT_FALSE(p.AddBlock(good, 0, 0, ReserveFor(p, good), false)) << "after the conversion ended";
    log.Clear();
    // A second call changes nothing and only logs a message; the status below is still
    // PS_CONVERSION_DONE.
    p.FinilizeConversion();
    EXPECT_NE(log.Text().find("Project is not in conversion state, but 'FinalizeConversion' was called."),
              std::string::npos);

    Project copy = p;
    copy.Close();
    EXPECT_EQ(p.GetStatus(), ProjectIO::PS_CONVERSION_DONE); // the other copy keeps the back end
    c = Created();
    Json::Value f = ReadOrv(parent + "/scan/scan.orv");
    EXPECT_EQ(Problems(f), "");
    // The refused blocks have left no entry in the index.
    EXPECT_EQ(f["index"]["stored"].asInt(), 1);
}

TEST(ProjectWrite, AStoppedWriterRefusesBlocks)
{
    const std::string parent = OrvTest::MakeScratchDir("stopped");
    Created c = CreateStandard(parent, "scan");
    Project copy = c.project;
    c.project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(8), 1, 0);
    c.project.Close();
    const Raster block = MakeBlock(Raster::R8, glm::ivec3(8), 0, 0, Fill::Smooth);
    EXPECT_FALSE(copy.AddBlock(block, 0, 0, ReserveFor(copy, block), false));
    EXPECT_EQ(copy.GetStatus(), ProjectIO::PS_CONVERTING);
}

// A record added to a finished file goes over its old table; when it is
// shorter, the old table's last bytes, "INDX" included, stay at the end. The
// back end must still end the file with a fresh table that lists every block.
TEST(ProjectWrite, AddingToAFinishedFileEndsItWithAFreshIndex)
{
    const std::string parent = OrvTest::MakeScratchDir("live");
    Created c = CreateStandard(parent, "live");
    const glm::ivec3 size(8);
    c.project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, size, 1, 2);
    Expected expected;
    for (int path : {0, 1})
    {
        const Raster block = MakeBlock(Raster::R8, size, 0, path, Fill::Noise);
        expected.Add(0, path, block);
        ASSERT_TRUE(c.project.AddBlock(block, 0, path, ReserveFor(c.project, block), false));
    }
    c.project.FinilizeConversion();
    // The length with the first table at its end, used as the mark for whether the file grew.
    const uint64_t finishedSize = stdfs::file_size(c.folder + "/live.orv");

    // After a finished conversion AddBlock refuses blocks; this puts the back end in a state in
    // which it accepts them again.
    ProjectIO::ProjectImplStandardTestAccess::MarkOpened(*c.impl);
    // A smooth block makes a record far shorter than the 1048-byte table.
    const Raster block = MakeBlock(Raster::R8, size, 0, 9, Fill::Smooth);
    expected.Add(0, 9, block);
    ASSERT_TRUE(c.project.AddBlock(block, 0, 9, ReserveFor(c.project, block), false));
    c.project.Wait();
    // Taking everything from four bytes before the old end shows two things: the file has not
    // grown, and the old table's ending is still its last four bytes. Those bytes alone therefore
    // do not prove that the table is up to date.
    EXPECT_EQ(OrvTest::ReadFile(parent + "/live/live.orv").substr(finishedSize - 4), "INDX");
    c = Created();

    const std::string bytes = OrvTest::ReadFile(parent + "/live/live.orv");
    EXPECT_GT(bytes.size(), finishedSize);
    // find gives the first match, so a match before the last four bytes is a leftover of the old
    // table, with the new table behind it.
    EXPECT_NE(bytes.find("INDX"), bytes.size() - 4) << "the old table's INDX is still inside the file";
    Json::Value f = ReadOrv(parent + "/live/live.orv", expected.Save(parent + "/expected.bin"));
    EXPECT_EQ(Problems(f), "");
    EXPECT_EQ(f["index"]["size"].asInt(), 128);
    // The fresh table lists the two blocks from before and the one added later.
    EXPECT_EQ(f["index"]["stored"].asInt(), 3);
}

TEST(ProjectHandle, DimensionsAndMaskFileNames)
{
    const std::string parent = OrvTest::MakeScratchDir("dims");
    Created c = CreateStandard(parent, "brain");
    Project& p = c.project;
    // Three levels below the root double each side three times: 64 * 8 = 512 in x and y, 32 * 8 =
    // 256 in z.
    p.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(64, 64, 32), 1, 3);
    // The profiler shows the back end's threads: a compression worker per
    // hardware thread, one writer. The compression workers start with the
    // first block.
    const Raster block = MakeBlock(Raster::R8, glm::ivec3(64, 64, 32), 0, 0, Fill::Smooth);
    ASSERT_TRUE(p.AddBlock(block, 0, 0, ReserveFor(p, block), false));
    const auto groups = Profiler::GetInstance()->GetThreadGroups();
    ASSERT_EQ(groups.count("LZ4 Compression"), 1u);
    ASSERT_EQ(groups.count("Project IO"), 1u);
    // hardware_concurrency may return 0 when the number is unknown; one worker is expected then.
    EXPECT_EQ(groups.at("LZ4 Compression").size(), std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(groups.at("Project IO").size(), 1u);
    // Without a stored voxel size the answer is 1 on each axis. The Put below changes the result
    // of the dimensions that follow.
    EXPECT_EQ(p.GetVoxelSize(), glm::vec3(1.0f));
    ASSERT_TRUE(p.GetDBAccessor().Put("voxelSize", glm::vec3(1.0f, 1.0f, 2.0f)));
    // Voxel counts times voxel size: 512 * 1, 512 * 1 and 256 * 2.
    EXPECT_EQ(p.GetProjectDimensions(), glm::vec3(512.0f, 512.0f, 512.0f));
    EXPECT_EQ(p.GetProjectDimensionsInUnitVoxels(), glm::ivec3(512, 512, 256));
    EXPECT_EQ(p.GetTreeK(), 8);
    EXPECT_EQ(p.GetOvkFilePathStr("default"), c.folder + "/brain.ovk");
    // Only the exact spelling "default" gives the plain file name; any other case is an experiment
    // of its own and is added to the name.
    EXPECT_EQ(p.GetOvkFilePathStr("Default"), c.folder + "/brain_Default.ovk");
    EXPECT_EQ(p.GetOvkFilePathStr("Run2"), c.folder + "/brain_Run2.ovk");
    EXPECT_EQ(p.GetProjectName(), "brain");
    EXPECT_EQ(p.GetPathToMeshes().string(), c.folder + "/brain_meshes");
    EXPECT_EQ(p.GetProjectHash(), std::string(256, '\0'));
    EXPECT_FALSE(p.IsSigned());
}

TEST(ProjectHandle, BackEndsAndTheirReferences)
{
    // This object lives on the stack and no shared pointer owns it, so there is nothing Lock could
    // share.
    ProjectImplStandard loose;
    EXPECT_EQ(loose.Lock(), nullptr) << "no SetPointer, no reference";

    OrvTest::LogCapture log;
    // An Imaris back end that has opened no file yet.
    Project imaris = Project::CreateImaris();
    EXPECT_EQ(imaris.GetStatus(), ProjectIO::PS_INVALID);
    EXPECT_TRUE(imaris.GetPathToOrvFile().empty());
    // An OME-Zarr back end that has opened no store yet.
    Project zarr = Project::CreateZarr();
    EXPECT_EQ(zarr.GetStatus(), ProjectIO::PS_INVALID);
    EXPECT_TRUE(zarr.GetPathToOrvFile().empty());
    Project test = Project::CreateTestProject();
    EXPECT_EQ(test.GetStatus(), ProjectIO::PS_INVALID);

    // Copies share one back end, which goes with the last of them.
    auto impl = std::make_shared<ProjectImplStandard>();
    // The back end may keep no owning reference to itself here, or it would never be destroyed and
    // the last check of this test would fail.
    impl->SetPointer(impl);
    std::weak_ptr<ProjectImplStandard> watch = impl;
    Project a(impl);
    impl.reset();
    Project b = a;
    a.Close();
    EXPECT_FALSE(watch.expired());
    // Assigning another project to b drops the last reference to the first back end, just as Close
    // would.
    b = Project::CreateTestProject();
    EXPECT_TRUE(watch.expired());
}

TEST(ProjectHandle, UnsafeProjectNamesAreRefused)
{
    ProjectImplStandard impl;
    OrvTest::LogCapture log;
    // An empty name, the parent folder, names with a separator and one with a control character.
    // Any of the first four could place files outside a folder of the project's own.
    for (const char* name : {"", "..", "a/b", "../escape", "x\n"})
        EXPECT_FALSE(impl.SetPaths(OrvTest::MakeScratchDir("names"), name)) << name;
    // A refused name leaves no path behind, not even part of one.
    EXPECT_TRUE(impl.GetPathToOrvFile().empty());
}

TEST(ProjectHandle, ExperimentsReachTheStore)
{
    const std::string parent = OrvTest::MakeScratchDir("experiments");
    Created c = CreateStandard(parent, "brain");
    Project& p = c.project;
    p.AddExperiment("b");
    // The key is written raw with its prefix, so the copy is seen to work on the stored key names:
    // "b::x" must appear as "c::x".
    ASSERT_TRUE(p.GetDBAccessor().PutRaw("b::x", "1"));
    std::filesystem::create_directories(c.folder + "/brain_meshes/b");
    OrvTest::WriteFile(c.folder + "/brain_meshes/b/m.obj", "v 0 0 0\n");
    EXPECT_TRUE(p.CopyExperiment("b", "c"));
    EXPECT_EQ(OrvTest::ReadFile(c.folder + "/brain_meshes/c/m.obj"), "v 0 0 0\n");
    std::string value;
    EXPECT_TRUE(p.GetDBAccessor().GetRaw("c::x", &value));
    // Makes "b" the current experiment, so the deletion below is tried on the one in use.
    p.SetExperiment("b");
    EXPECT_EQ(p.GetCurrentExperiment(), "b");
    p.DeleteExperiment("b");
    EXPECT_FALSE(stdfs::exists(c.folder + "/brain_meshes/b"));
    EXPECT_FALSE(p.GetDBAccessor().GetRaw("b::x", &value));
    // A name that would lead out of the meshes folder touches no folder.
    std::filesystem::create_directories(c.folder + "/keep");
    // Joined to the meshes folder this would name brain_meshes/../keep, the folder made above.
    // That it survives shows that the name is checked before a folder is removed.
    p.DeleteExperiment("../keep");
    EXPECT_TRUE(stdfs::exists(c.folder + "/keep"));
}

// Readers look blocks up while a live acquisition grows the index frame by
// frame (ThreadSanitizer watches the shared vectors).
TEST(ProjectWrite, TheIndexGrowsWhileReadersLookUpBlocks)
{
    const std::string parent = OrvTest::MakeScratchDir("grow");
    Created c = CreateStandard(parent, "live");
    const glm::ivec3 size(4);
    // The project starts with a single frame, so every later time point makes the index grow.
    c.project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, size, 1, 1);
    const Raster first = MakeBlock(Raster::R8, size, 0, 0, Fill::Smooth);
    ASSERT_TRUE(c.project.AddBlock(first, 0, 0, ReserveFor(c.project, first), false));
    c.project.FinilizeConversion();
    // Lets AddBlock accept blocks again after the conversion has ended, as a live acquisition
    // needs.
    ProjectIO::ProjectImplStandardTestAccess::MarkOpened(*c.impl);

    std::atomic<bool> stop{false};
    std::atomic<int> hits{0};
    // Looks up time points from the start that have not been added yet, so each lookup must cope
    // with an index that is still too short and return an invalid raster.
    std::thread reader([&] {
        Project mine = c.project;
        while (!stop)
            for (int t = 0; t < 12; ++t)
                if (mine.GetBlock(t, t % 9, false).Valid())
                    ++hits;
    });
    Expected expected;
    expected.Add(0, 0, first);
    // One block per time point at path t % 9: time point 8 gets path 8, time point 9 gets the root
    // again, and 10 and 11 get paths 1 and 2.
    for (int t = 1; t < 12; ++t)
    {
        const Raster block = MakeBlock(Raster::R8, size, t, t % 9, Fill::Smooth);
        expected.Add(t, t % 9, block);
        // The blocks are kept in the cache so that the reader has something to find.
        ASSERT_TRUE(c.project.AddBlock(block, t, t % 9, ReserveFor(c.project, block), true));
    }
    c.project.Wait();
    // Stopping earlier could end the reader before it has found a block, and the test would then
    // have exercised failed lookups alone.
    while (hits.load() == 0)
        std::this_thread::yield();
    stop = true;
    // The reader uses c and holds a handle of its own, so it must have ended before c is replaced
    // and the back end closes.
    reader.join();
    c = Created();

    Json::Value f = ReadOrv(parent + "/live/live.orv", expected.Save(parent + "/expected.bin"));
    EXPECT_EQ(Problems(f), "");
    // Only time points 0 and 9 have a root block, so the header counts 9 + 1 = 10 frames, while
    // the index still lists all 12 blocks.
    EXPECT_EQ(f["header"]["frames"].asInt(), 10) << "the root block of time point 9 is the last root";
    EXPECT_EQ(f["index"]["stored"].asInt(), 12);
}
