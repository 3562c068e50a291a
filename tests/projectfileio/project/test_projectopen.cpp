// Projects written, closed and opened again: every block must come back as
// it was written, through the renderer's non-blocking reads and through
// blocking ones; the metadata store must come back from its archive or its
// backup; damaged files must say what is wrong with them.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "misc/stringconversions.h"
#include "openfixture.h"

using namespace ProjectTest;
using ProjectIO::Project;
using ProjectIO::ProjectImplStandard;
namespace stdfs = std::filesystem;

namespace
{
MemoryReservation ReserveToRead(Project& p)
{
    const glm::ivec3 s = p.GetBlockSize();
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(p.GetDataType(), p.GetChannelCount());
    const uint64_t bytes = Raster::ConstructEmpty(type, s).GetDataSize();
    return p.GetReserver().Reserve(2 * bytes + 16);
}

size_t Count(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

const char* const k_readNote = R"PY(
import sys
import plyvel
db = plyvel.DB(sys.argv[1], create_if_missing=False)
v = db.get(b'note')
print(v.hex() if v is not None else 'none')
db.close()
)PY";
} // namespace

TEST(ProjectOpen, EveryBlockComesBackAsWritten)
{
    const std::string parent = OrvTest::MakeScratchDir("reopen");
    Layout layout;
    layout.channels = ProjectIO::TwoChannels;
    layout.blockSize = glm::ivec3(15, 8, 4); // rows of 60 bytes
    layout.frames = 2;
    Written w = WriteProject(parent, "cells", layout, [](Project& p) {
        p.SetVoxelSize(glm::vec3(0.5f, 0.5f, 2.0f));
        p.GetDBAccessor().Put("note", std::string("kept"));
    });

    Project p = ProjectIO::OpenProject(w.orv);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(p.GetBlockSize(), glm::ivec3(15, 8, 4));
    EXPECT_EQ(p.GetFrameCount(), 2);
    EXPECT_EQ(p.GetPyramidHeight(), 1);
    EXPECT_EQ(p.GetChannelCount(), ProjectIO::TwoChannels);
    EXPECT_EQ(p.GetDataType(), ProjectIO::UINT16);
    EXPECT_FALSE(p.IsSigned());
    EXPECT_EQ(p.GetVoxelSize(), glm::vec3(0.5f, 0.5f, 2.0f));
    EXPECT_EQ(p.GetDBAccessor().Get("note", ""), "kept");
    // Opening copies nothing: the archive stays until a change replaces it,
    // and that keeps it as the backup.
    EXPECT_FALSE(stdfs::exists(w.folder + "/cells.bak"));

    for (const auto& block : w.blocks)
    {
        const Raster r = LoadAsync(p, block.first.first, block.first.second);
        ASSERT_TRUE(r.Valid()) << block.first.first << ", " << block.first.second;
        EXPECT_EQ(r.GetDataType(), Raster::RG16);
        EXPECT_EQ(RasterBytes(r), block.second) << block.first.first << ", " << block.first.second;
    }
    p = Project();

    // Blocking reads of a fresh back end; keep decides whether they stay.
    p = ProjectIO::OpenProject(w.folder);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    for (const auto& block : w.blocks)
    {
        const int t = block.first.first;
        const int path = block.first.second;
        const bool keep = path % 2 == 0;
        const Raster r = p.GetBlockSynchronous(t, path, ReserveToRead(p), keep);
        ASSERT_TRUE(r.Valid()) << t << ", " << path;
        EXPECT_EQ(RasterBytes(r), block.second) << t << ", " << path;
        EXPECT_EQ(p.GetBlock(t, path, false).Valid(), keep) << t << ", " << path;
    }
}

// What an opening works out (the first block's hash, the histogram and gray
// level estimates, the default mask colours) and what is written again as
// it was (the current experiment, a value already stored, absent keys
// deleted) is no change: closing leaves the archive byte for byte and makes
// no backup. A real change is archived with what was worked out, and the
// archive it replaces becomes the backup.
TEST(ProjectOpen, ALookLeavesTheArchiveAndAChangeKeepsWhatWasWorkedOut)
{
    const std::string parent = OrvTest::MakeScratchDir("look");
    Written w = WriteProject(parent, "scan", Layout(),
                             [](Project& p) { p.GetDBAccessor().Put("note", std::string("first")); });
    const std::string ovm = w.folder + "/scan.ovm";
    const std::string bak = w.folder + "/scan.bak";
    const std::string archive = OrvTest::ReadFile(ovm);
    const auto look = [](Project& p) {
        p.CreateBlockHash();
        p.EstimateHistogram();
        p.EstimateTotalGrayLevel();
        p.UpdateMaskColorMap(p.GetCurrentExperiment(), {}, {}, 1);
        p.SetExperiment(p.GetCurrentExperiment());
        ProjectIO::DBAccessor db = p.GetDBAccessor();
        EXPECT_TRUE(db.Put("note", std::string("first")));
        EXPECT_TRUE(db.Delete("absent"));
        EXPECT_TRUE(db.DeleteWithPrefix("absent::"));
        EXPECT_FALSE(db.HasWritten());
        EXPECT_FALSE(p.GetBlockHash().empty());
    };
    {
        Project p = ProjectIO::OpenProject(w.orv);
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        look(p);
    }
    EXPECT_EQ(OrvTest::ReadFile(ovm), archive);
    EXPECT_FALSE(stdfs::exists(bak));

    {
        Project p = ProjectIO::OpenProject(w.orv);
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        look(p);
        EXPECT_TRUE(p.GetDBAccessor().Put("note", std::string("second")));
        EXPECT_TRUE(p.GetDBAccessor().HasWritten());
    }
    EXPECT_EQ(OrvTest::ReadFile(bak), archive);
    EXPECT_EQ(OrvTest::RunPython(R"PY(
import struct, sys
import plyvel
db = plyvel.DB(sys.argv[1], create_if_missing=False)
kv = dict(db.iterator())
db.close()
problems = []
if kv.get(b'note') != struct.pack('<i', 6) + b'second':
    problems.append('note %r' % kv.get(b'note'))
for key in (b'blockHash', b'estimatedHistogram', b'estimatedGrayLevelCh1', b'default::maskColorMap::1'):
    if key not in kv:
        problems.append('no %r' % key)
print('; '.join(problems) or 'ok')
)PY",
                                 {Unzip(ovm, "lookchanged")})
                  .output,
              "ok\n");
}

TEST(ProjectOpen, TheStoreComesFromTheArchiveOrElseFromItsBackup)
{
    const std::string parent = OrvTest::MakeScratchDir("restore");
    Written w = WriteProject(parent, "scan", Layout(),
                             [](Project& p) { p.GetDBAccessor().Put("note", std::string("first")); });
    const std::string ovm = w.folder + "/scan.ovm";
    const std::string bak = w.folder + "/scan.bak";
    {
        Project p = ProjectIO::OpenProject(w.orv);
        EXPECT_EQ(p.GetDBAccessor().Get("note", ""), "first");
        p.GetDBAccessor().Put("note", std::string("second"));
    }
    // Closing wrote "second" to the archive and kept "first" as the backup.
    EXPECT_EQ(OrvTest::RunPython(k_readNote, {Unzip(ovm, "ovm")}).output, "060000007365636f6e64\n");
    EXPECT_EQ(OrvTest::RunPython(k_readNote, {Unzip(bak, "bak")}).output, "050000006669727374\n");

    // A damaged archive: the backup restores the store, and stays the backup.
    const std::string archive = OrvTest::ReadFile(ovm);
    OrvTest::WriteFile(ovm, archive.substr(0, archive.size() / 2));
    {
        OrvTest::LogCapture log;
        Project p = ProjectIO::OpenProject(w.orv);
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        EXPECT_EQ(p.GetDBAccessor().Get("note", ""), "first");
        EXPECT_NE(log.Text().find("scan.ovm is damaged"), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find("restored from the backup"), std::string::npos) << log.Text();
    }
    EXPECT_EQ(OrvTest::RunPython(k_readNote, {Unzip(bak, "bak2")}).output, "050000006669727374\n");
    EXPECT_EQ(OrvTest::RunPython(k_readNote, {Unzip(ovm, "ovm2")}).output, "050000006669727374\n");

    // Both damaged: reported, and the project opens with an empty store.
    OrvTest::WriteFile(ovm, "not an archive");
    OrvTest::WriteFile(bak, "not an archive either");
    {
        OrvTest::LogCapture log;
        Project p = ProjectIO::OpenProject(w.orv);
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        EXPECT_NE(log.Text().find("No valid .ovm or .bak files found to initialize project database."),
                  std::string::npos)
            << log.Text();
        EXPECT_EQ(p.GetDBAccessor().Get("note", "none"), "none");
        EXPECT_TRUE(p.GetDBAccessor().Put("note", std::string("third")));
    }
    // Neither file: an empty store, and nothing to report.
    stdfs::remove(ovm);
    stdfs::remove(bak);
    OrvTest::LogCapture log;
    Project p = ProjectIO::OpenProject(w.orv);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(p.GetDBAccessor().Get("note", "none"), "none");
    EXPECT_TRUE(p.GetDBAccessor().IsOpen());
    EXPECT_EQ(log.Text().find("No valid"), std::string::npos) << log.Text();
}

// A store left in place by a session that did not close (a crash) holds the
// newest metadata: it is used as it is, not replaced by the archive.
TEST(ProjectOpen, AStoreLeftByASessionThatDidNotCloseIsUsed)
{
    const std::string parent = OrvTest::MakeScratchDir("crash");
    Written w = WriteProject(parent, "scan", Layout(),
                             [](Project& p) { p.GetDBAccessor().Put("note", std::string("archived")); });
    const std::string store = ProjectImplStandard::MetadataFolderFor(stdfs::canonical(w.orv).string(), "scan").string();
    ASSERT_FALSE(stdfs::exists(store));
    stdfs::create_directories(store);
    ASSERT_EQ(OrvTest::RunCommand("unzip -q " + OrvTest::ShellQuote(w.folder + "/scan.ovm") + " -d " +
                                  OrvTest::ShellQuote(store))
                  .exitCode,
              0);
    ASSERT_EQ(OrvTest::RunPython("import sys, plyvel\n"
                                 "db = plyvel.DB(sys.argv[1]); db.put(b'note', b'\\x06\\0\\0\\0latest'); db.close()\n",
                                 {store})
                  .exitCode,
              0);
    Project p = ProjectIO::OpenProject(w.orv);
    EXPECT_EQ(p.GetDBAccessor().Get("note", ""), "latest");
}

TEST(ProjectOpen, DamagedFilesSayWhatIsWrong)
{
    const std::string parent = OrvTest::MakeScratchDir("damaged");
    Layout layout;
    layout.dataType = ProjectIO::UINT8;
    Written w = WriteProject(parent, "scan", layout);
    const std::string good = OrvTest::ReadFile(w.orv);
    const FileMap map = MapFile(good);
    const uint64_t root = GetU64(good, map.Entry(0));

    struct Case
    {
        const char* what;
        std::function<std::string(std::string)> edit;
        ProjectIO::ProjectStatus status;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"zero length", [](std::string) { return std::string(); }, ProjectIO::PS_INVALID, "fewer than a header"},
        {"cut inside the header", [](std::string b) { return b.substr(0, 20); }, ProjectIO::PS_INVALID,
         "fewer than a header"},
        {"foreign", [](std::string b) { return "GIF89a" + b.substr(6); }, ProjectIO::PS_INVALID,
         "Not a Keldris project file."},
        {"newer version",
         [](std::string b) {
             PutU32(b, 4, 3);
             return b;
         },
         ProjectIO::PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_ORVANE,
         "The file was created by a newer version of Orvane."},
        {"cut before the end of the index", [](std::string b) { return b.substr(0, b.size() - 5); },
         ProjectIO::PS_CONVERSION_WAS_INTERRUPTED, "Orv file is broken."},
        {"cut inside the first record", [](std::string b) { return b.substr(0, 60); },
         ProjectIO::PS_CONVERSION_WAS_INTERRUPTED, "did not finish"},
        {"index offset moved",
         [](std::string b) {
             PutU64(b, b.size() - 12, GetU64(b, b.size() - 12) + 8);
             return b;
         },
         ProjectIO::PS_INVALID, "The file is invalid. Conversion process was interrupted."},
        {"index count too large",
         [map](std::string b) {
             PutU32(b, map.table + 8, 0x7FFFFFF0);
             return b;
         },
         ProjectIO::PS_INVALID, "The file is invalid. Conversion process was interrupted."},
        {"root record damaged",
         [root](std::string b) {
             b[root] ^= 0x55;
             return b;
         },
         ProjectIO::PS_INVALID, "Specified file is corrupted."},
        {"nine channels",
         [](std::string b) {
             PutU32(b, 28, 9);
             return b;
         },
         ProjectIO::PS_INVALID, "does not describe a volume"},
        {"blocks of a million voxels a side",
         [](std::string b) {
             PutU32(b, 8, 1000000);
             return b;
         },
         ProjectIO::PS_INVALID, "does not describe a volume"},
        {"index of another pyramid",
         [map](std::string b) {
             PutU32(b, map.table + 4, 73);
             return b;
         },
         ProjectIO::PS_INVALID, "does not fit its header"},
    };
    int n = 0;
    for (const Case& k : cases)
    {
        const std::string folder = parent + "/case" + std::to_string(n++);
        stdfs::create_directories(folder + "/scan");
        OrvTest::WriteFile(folder + "/scan/scan.orv", k.edit(good));
        OrvTest::LogCapture log;
        Project p = ProjectIO::OpenProject(folder + "/scan/scan.orv");
        EXPECT_EQ(p.GetStatus(), k.status) << k.what;
        EXPECT_NE(log.Text().find(k.says), std::string::npos) << k.what << ":\n" << log.Text();
        EXPECT_NE(log.Text().find("cannot be opened"), std::string::npos) << k.what;
        // Reads are refused, never attempted.
        EXPECT_FALSE(p.GetBlock(0, 0, true).Valid()) << k.what;
        EXPECT_FALSE(p.GetBlockSynchronous(0, 1, MemoryReservation(), false).Valid()) << k.what;
        // Nothing of the unreadable project is restored or rewritten.
        p = Project();
        EXPECT_EQ(OrvTest::ReadFile(folder + "/scan/scan.orv"), k.edit(good)) << k.what;
        EXPECT_FALSE(stdfs::exists(folder + "/scan/scan.ovm")) << k.what;
    }
}

// A record whose header names another block is never shown in the asked
// block's place; a block whose reads fail is tried a few times, then given
// up, and is read again once it can be.
TEST(ProjectOpen, UnreadableBlocksAreRetriedThenGivenUp)
{
    const std::string parent = OrvTest::MakeScratchDir("unreadable");
    Layout layout;
    layout.dataType = ProjectIO::UINT8;
    Written w = WriteProject(parent, "scan", layout);
    std::string bytes = OrvTest::ReadFile(w.orv);
    const FileMap map = MapFile(bytes);
    // Entries 1 and 2 swapped: each points at the other block's record.
    const uint64_t one = GetU64(bytes, map.Entry(1));
    const uint64_t two = GetU64(bytes, map.Entry(2));
    PutU64(bytes, map.Entry(1), two);
    PutU64(bytes, map.Entry(2), one);
    OrvTest::WriteFile(w.orv, bytes);

    Project p = ProjectIO::OpenProject(w.orv);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    OrvTest::LogCapture log;
    EXPECT_FALSE(p.GetBlockSynchronous(0, 1, ReserveToRead(p), true).Valid());
    EXPECT_NE(log.Text().find("Block path 1 is not valid"), std::string::npos) << log.Text();
    EXPECT_FALSE(p.GetBlock(0, 1, false).Valid());

    // In the background: three reads, then no more.
    log.Clear();
    const std::string given = "Block (0, 2) of";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (log.Text().find("not shown after 3 attempts") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
    {
        EXPECT_FALSE(p.GetBlock(0, 2, true).Valid());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(log.Text().find("not shown after 3 attempts"), std::string::npos) << log.Text();
    EXPECT_EQ(Count(log.Text(), given), 3u) << log.Text();
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(p.GetBlock(0, 2, true).Valid());
    p.Wait();
    EXPECT_EQ(Count(log.Text(), given), 3u) << "a block given up is read no more";
    // A blocking read still tries.
    EXPECT_FALSE(p.GetBlockSynchronous(0, 2, ReserveToRead(p), true).Valid());
    EXPECT_EQ(Count(log.Text(), given), 4u) << log.Text();

    // Written anew (a live acquisition), the block is read again.
    const Raster block = MakeBlock(Raster::R8, glm::ivec3(8), 0, 2, Fill::Smooth);
    ASSERT_EQ(RasterBytes(block), w.blocks.at({0, 2}));
    ASSERT_TRUE(p.AddBlock(block, 0, 2, ReserveFor(p, block), false));
    p.Wait();
    const Raster r = LoadAsync(p, 0, 2);
    ASSERT_TRUE(r.Valid());
    EXPECT_EQ(RasterBytes(r), w.blocks.at({0, 2}));
    p = Project();

    // The file now ends with a fresh index that holds the new record.
    Json::Value f = ReadOrv(w.orv);
    EXPECT_TRUE(f["endsWithINDX"].asBool());
    EXPECT_EQ(f["index"]["stored"].asInt(), 9);
}

TEST(ProjectOpen, CacheStatesAndRecency)
{
    const std::string parent = OrvTest::MakeScratchDir("recency");
    Layout layout;
    layout.dataType = ProjectIO::UINT8;
    Written w = WriteProject(parent, "scan", layout);
    std::shared_ptr<ProjectImplStandard> impl = OpenBackEnd(w.folder, "scan");
    ASSERT_EQ(impl->GetStatus(), ProjectIO::PS_VALID);
    Project p(impl);

    // Two asks for a missing block schedule one read.
    std::atomic<int> asked{0};
    auto counting = [&asked] {
        ++asked;
        return true;
    };
    EXPECT_FALSE(p.GetBlock(0, 1, true, counting).Valid());
    p.GetBlock(0, 1, true, counting);
    p.Wait();
    ASSERT_TRUE(LoadAsync(p, 0, 1).Valid());
    EXPECT_EQ(asked.load(), 1);

    // A read no longer wanted when its turn comes reads nothing.
    EXPECT_FALSE(p.GetBlock(0, 2, true, [] { return false; }).Valid());
    p.Wait();
    EXPECT_FALSE(p.GetBlock(0, 2, false).Valid());
    EXPECT_FALSE(p.GetBlock(0, 2, true, counting).Valid()) << "not cached, not pending: a new read";
    ASSERT_TRUE(LoadAsync(p, 0, 2).Valid());
    EXPECT_EQ(asked.load(), 2);
    ASSERT_TRUE(LoadAsync(p, 0, 3).Valid());

    // Loaded 1, 2, 3. A GetBlock hit does not make 1 recent...
    EXPECT_TRUE(p.GetBlock(0, 1, false).Valid());
    impl->FreeBlock();
    EXPECT_FALSE(p.GetBlock(0, 1, false).Valid());
    EXPECT_TRUE(p.GetBlock(0, 2, false).Valid());
    // ...a blocking read does: with 2, 3, 1 loaded, 2 becomes the newest.
    ASSERT_TRUE(LoadAsync(p, 0, 1).Valid());
    EXPECT_TRUE(p.GetBlockSynchronous(0, 2, MemoryReservation(), true).Valid());
    impl->FreeBlock();
    EXPECT_FALSE(p.GetBlock(0, 3, false).Valid());
    impl->FreeBlock();
    EXPECT_FALSE(p.GetBlock(0, 1, false).Valid());
    EXPECT_TRUE(p.GetBlock(0, 2, false).Valid());
    impl->FreeBlock();
    EXPECT_FALSE(p.GetBlock(0, 2, false).Valid());
    impl->FreeBlock(); // nothing left: nothing happens

    // Not kept: read, handed out, not cached.
    const Raster r = p.GetBlockSynchronous(0, 5, MemoryReservation(), false);
    EXPECT_EQ(RasterBytes(r), w.blocks.at({0, 5}));
    EXPECT_FALSE(p.GetBlock(0, 5, false).Valid());
    // Outside the pyramid: reported, empty.
    OrvTest::LogCapture log;
    EXPECT_FALSE(p.GetBlock(0, 9, true).Valid());
    EXPECT_NE(log.Text().find("Out of index."), std::string::npos);
    EXPECT_FALSE(p.GetBlockSynchronous(1, 0, MemoryReservation(), true).Valid());
    EXPECT_NE(log.Text().find("it was never written"), std::string::npos) << log.Text();
}

// Readers on several threads under a budget of a few blocks: blocks are
// evicted and read again, and every block read is the one written.
TEST(ProjectOpen, ASmallBudgetEvictsAndReloads)
{
    const std::string parent = OrvTest::MakeScratchDir("budget");
    Layout layout;
    layout.blockSize = glm::ivec3(16);
    layout.pyramidHeight = 2; // 73 blocks of 8 KiB
    Written w = WriteProject(parent, "scan", layout);
    Project p = ProjectIO::OpenProject(w.orv);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    const uint64_t limit = 160 * 1024;
    p.SetCacheSize(limit);

    std::atomic<int> wrong{0};
    std::atomic<int> missing{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int k = 0; k < 4; ++k)
        readers.emplace_back([&, k] {
            Project mine = p;
            std::mt19937 random(static_cast<uint32_t>(k));
            for (int i = 0; i < 120; ++i)
            {
                const int path = static_cast<int>(random() % 73);
                const Raster r = LoadAsync(mine, 0, path);
                if (!r.Valid())
                    ++missing;
                else if (RasterBytes(r) != w.blocks.at({0, path}))
                    ++wrong;
                ++reads;
            }
        });
    readers.emplace_back([&] {
        Project mine = p;
        std::mt19937 random(99);
        for (int i = 0; i < 120; ++i)
        {
            const int path = static_cast<int>(random() % 73);
            const Raster r = mine.GetBlockSynchronous(0, path, ReserveToRead(mine), i % 2 == 0);
            if (!r.Valid())
                ++missing;
            else if (RasterBytes(r) != w.blocks.at({0, path}))
                ++wrong;
        }
    });
    for (std::thread& t : readers)
        t.join();
    p.Wait();
    EXPECT_EQ(reads.load(), 480);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(missing.load(), 0);
    // What is still cached fits the budget.
    EXPECT_LE(p.GetReserver().GetUsed(), limit);
    int cached = 0;
    for (int path = 0; path < 73; ++path)
        cached += p.GetBlock(0, path, false).Valid() ? 1 : 0;
    EXPECT_LT(cached, 20);
}

// A background read waiting for room that only the caller can give back
// must not keep a closing project from closing.
TEST(ProjectOpen, ClosingDoesNotWaitForAReadThatWaitsForMemory)
{
    const std::string parent = OrvTest::MakeScratchDir("stuck");
    Layout layout;
    layout.blockSize = glm::ivec3(16); // 8 KiB blocks
    Written w = WriteProject(parent, "scan", layout);
    for (bool terminate : {false, true})
    {
        Project p = ProjectIO::OpenProject(w.orv);
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        p.SetCacheSize(40 * 1024);
        // Held by the caller, not by the cache: no eviction frees it.
        MemoryReservation held = p.GetReserver().Reserve(30 * 1024);
        ASSERT_EQ(held.GetSize(), 30u * 1024);
        EXPECT_FALSE(p.GetBlock(0, 1, true).Valid());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(p.GetBlock(0, 1, false).Valid()) << "the read waits for room";
        const auto start = std::chrono::steady_clock::now();
        if (terminate)
            p.Close();
        else
            p = Project();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << terminate;
    }
}

TEST(ProjectOpen, OpeningAnOpenProjectSharesItsBackEnd)
{
    const std::string parent = OrvTest::MakeScratchDir("registry");
    Written w = WriteProject(parent, "scan", Layout());
    Project a = ProjectIO::OpenProject(w.orv);
    Project b = ProjectIO::OpenProject(w.folder); // the same project, named by its folder
    a.SetCacheSize(123456789);
    EXPECT_EQ(b.GetCacheSize(), 123456789u);
    a = Project();
    b = Project();
    Project c = ProjectIO::OpenProject(w.orv);
    ASSERT_EQ(c.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_NE(c.GetCacheSize(), 123456789u) << "a new back end once the old one is gone";
}

TEST(ProjectCreate, ANameThatIsNotOneFileNameTouchesNothing)
{
    const std::string parent = OrvTest::MakeScratchDir("names");
    stdfs::create_directories(parent + "/inner");
    stdfs::create_directories(parent + "/victim");
    OrvTest::WriteFile(parent + "/victim/data.txt", "precious");
    OrvTest::LogCapture log;
    for (const char* name : {"", ".", "..", "../victim", "victim/..", "a/b", "/tmp", "x\n"})
    {
        Project p = ProjectIO::CreateProject(parent + "/inner", name);
        EXPECT_EQ(p.GetStatus(), ProjectIO::PS_INVALID) << name;
        EXPECT_NE(log.Text().find("cannot be named"), std::string::npos) << name;
        log.Clear();
    }
    EXPECT_EQ(OrvTest::ReadFile(parent + "/victim/data.txt"), "precious");
    EXPECT_TRUE(stdfs::is_empty(parent + "/inner"));
}

TEST(ProjectCreate, ReplacesTheOldFolderAndAStaleStore)
{
    const std::string parent = OrvTest::MakeScratchDir("replace");
    stdfs::create_directories(parent + "/scan/sub");
    OrvTest::WriteFile(parent + "/scan/notes.txt", "old");
    // A store left by an earlier project of this path.
    const std::string store =
        ProjectImplStandard::MetadataFolderFor(stdfs::canonical(parent).string() + "/scan/scan.orv", "scan").string();
    stdfs::create_directories(store);
    OrvTest::WriteFile(store + "/CURRENT", "garbage");

    Project p = ProjectIO::CreateProject(parent, "scan");
    EXPECT_FALSE(stdfs::exists(parent + "/scan/notes.txt"));
    EXPECT_FALSE(stdfs::exists(parent + "/scan/sub"));
    EXPECT_TRUE(stdfs::is_regular_file(parent + "/scan/scan.orv"));
    EXPECT_EQ(stdfs::file_size(parent + "/scan/scan.orv"), 0u);
    EXPECT_EQ(p.GetDBAccessor().GetPath(), Utf8ToWString(store));
    EXPECT_TRUE(p.GetDBAccessor().Put("fresh", 1));
    EXPECT_EQ(p.GetProjectName(), "scan");

    // A mask file: no folder, no store.
    Project mask = ProjectIO::CreateProject(parent, "scan_Run2.ovk", true);
    EXPECT_TRUE(stdfs::is_regular_file(parent + "/scan_Run2.ovk"));
    EXPECT_FALSE(mask.GetDBAccessor().IsOpen());
    mask.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(8), 1, 0);
    const Raster block = MakeBlock(Raster::R16, glm::ivec3(8), 0, 0, Fill::Smooth);
    EXPECT_TRUE(mask.AddBlock(block, 0, 0, ReserveFor(mask, block), false));
    mask.FinilizeConversion();
    mask = Project();
    Json::Value f = ReadOrv(parent + "/scan_Run2.ovk");
    EXPECT_EQ(Problems(f), "");
    EXPECT_TRUE(f["header"]["isMaskFile"].asBool());
}

TEST(ProjectLock, ProbingFindsHoldersAndNeverReleasesOurs)
{
    const std::string parent = OrvTest::MakeScratchDir("lock");
    Written w = WriteProject(parent, "scan", Layout());
    EXPECT_FALSE(ProjectIO::WasProjectFileOpened(parent + "/nothing-here"));
    EXPECT_FALSE(ProjectIO::WasProjectFileOpened(w.orv)) << "closed: no store";

    // Open in this process: asking, again and again, must leave LevelDB's
    // lock in place, so that no other process can open the store.
    {
        Project p = ProjectIO::OpenProject(w.orv);
        ASSERT_TRUE(p.GetDBAccessor().IsOpen());
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(ProjectIO::WasProjectFileOpened(w.orv));
        const std::string store = WStringToUtf8(p.GetDBAccessor().GetPath());
        const OrvTest::ProcessResult other = OrvTest::RunPython(R"PY(
import sys, plyvel
try:
    plyvel.DB(sys.argv[1], create_if_missing=False).close()
    print('opened')
except Exception:
    print('locked')
)PY",
                                                                {store});
        EXPECT_EQ(other.output, "locked\n");
        EXPECT_TRUE(p.GetDBAccessor().Put("still", 1)) << "the store still works";
    }
    EXPECT_FALSE(ProjectIO::WasProjectFileOpened(w.orv));

    // A store inside the project folder, held by another process.
    const std::string inside = w.folder + "/.scan_meta";
    const std::string release = parent + "/release";
    const std::string script = parent + "/hold.py";
    OrvTest::WriteFile(script, R"PY(
import os, sys, time
import plyvel
db = plyvel.DB(sys.argv[1], create_if_missing=True)
print('ready', flush=True)
for _ in range(3000):
    if os.path.exists(sys.argv[2]):
        break
    time.sleep(0.01)
db.close()
)PY");
    FILE* holder = popen(("/usr/bin/python3 " + OrvTest::ShellQuote(script) + " " + OrvTest::ShellQuote(inside) +
                          " " + OrvTest::ShellQuote(release))
                             .c_str(),
                         "r");
    ASSERT_NE(holder, nullptr);
    char line[16] = {};
    ASSERT_NE(fgets(line, sizeof(line), holder), nullptr);
    EXPECT_STREQ(line, "ready\n");
    EXPECT_TRUE(ProjectIO::WasProjectFileOpened(w.folder));
    OrvTest::WriteFile(release, "");
    EXPECT_EQ(pclose(holder), 0);
    // Nobody holds it now: free, and the lock file is left as it was.
    const std::string lockBefore = OrvTest::ReadFile(inside + "/LOCK");
    EXPECT_FALSE(ProjectIO::WasProjectFileOpened(w.folder));
    EXPECT_EQ(OrvTest::ReadFile(inside + "/LOCK"), lockBefore);
}
