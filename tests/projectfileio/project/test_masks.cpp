// Mask files written by a back end in mask mode and read back three ways: as
// a mask-mode project, as the mask blocks of the volume project (at the
// record offsets that the independent reader finds in the mask file), and
// through the mask octree reader.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "openfixture.h"
#include "projectfileio/project/maskoctreereader.h"
#include "taskmanager/taskmanager.h"

using namespace ProjectTest;
using ProjectIO::MaskOctreeReader;
using ProjectIO::Project;
namespace stdfs = std::filesystem;

namespace
{
const glm::ivec3 k_blockSize(6, 5, 3);
const glm::ivec3 k_maskSize(8, 8, 4);
const int k_height = 2;
const int k_perFrame = 73;

struct MaskFile
{
    std::string path;
    std::map<int, std::string> blocks;  // the voxels of every written mask block
    std::map<int, uint64_t> offsets;    // record offsets, as the independent reader finds them
};

// The mask of a path: ids that depend on the path, zero elsewhere. The root
// holds 0, 7, 3 and 7 and nothing else.
Raster MakeMask(int path)
{
    Raster r = Raster::ConstructEmpty(Raster::R16, k_maskSize);
    std::vector<uint16_t> v(r.GetDataSize() / 2, 0);
    if (path == 0)
    {
        v[1] = 7;
        v[2] = 3;
        v[v.size() - 1] = 7;
    }
    else
    {
        for (size_t i = 0; i < v.size(); ++i)
            if ((i * 7 + static_cast<size_t>(path)) % 5 == 0)
                v[i] = static_cast<uint16_t>(100 + path + i % 3);
    }
    std::memcpy(r.GetData(), v.data(), r.GetDataSize());
    return r;
}

// The mask file folder/fileName of every path but those in skip, written
// through a back end in mask mode and checked by the independent reader.
MaskFile WriteMaskFile(const std::string& folder, const std::string& fileName, const std::set<int>& skip = {})
{
    MaskFile m;
    m.path = folder + "/" + fileName;
    Expected expected;
    {
        Project p = ProjectIO::CreateProject(folder, fileName, true);
        p.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, k_maskSize, 1, k_height);
        EXPECT_EQ(p.GetStatus(), ProjectIO::PS_CONVERTING);
        for (int path = 0; path < k_perFrame; ++path)
        {
            if (skip.count(path))
                continue;
            const Raster r = MakeMask(path);
            m.blocks[path] = RasterBytes(r);
            expected.Add(0, path, r);
            EXPECT_TRUE(p.AddBlock(r, 0, path, ReserveFor(p, r), false));
        }
        p.FinilizeConversion();
        EXPECT_EQ(p.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
    }
    EXPECT_TRUE(stdfs::exists(folder + "/log_ovk.txt"));
    const Json::Value orv = ReadOrv(m.path, expected.Save(m.path + ".expected"));
    EXPECT_EQ(Problems(orv), "");
    EXPECT_TRUE(orv["header"]["isMaskFile"].asBool());
    EXPECT_EQ(orv["header"]["dataType"].asInt(), 1);
    EXPECT_EQ(orv["header"]["channels"].asInt(), 1);
    for (const Json::Value& r : orv["records"])
    {
        EXPECT_EQ(r["kind"].asInt(), 2);
        m.offsets[r["p"].asInt()] = r["offset"].asUInt64();
    }
    EXPECT_EQ(m.offsets.size(), m.blocks.size());
    return m;
}

// A copy of a mask file with some index entries replaced.
void CopyWithEntries(const std::string& from, const std::string& to, const std::map<int, uint64_t>& entries)
{
    std::string bytes = OrvTest::ReadFile(from);
    const FileMap map = MapFile(bytes);
    for (const auto& e : entries)
        PutU64(bytes, map.Entry(e.first), e.second);
    OrvTest::WriteFile(to, bytes);
}

std::string Zeros()
{
    return std::string(static_cast<size_t>(2 * k_maskSize.x * k_maskSize.y * k_maskSize.z), '\0');
}

// The renderer's way: asks once per "frame" until the volume block comes,
// then takes its mask.
std::pair<Raster, Raster> LoadWithMask(Project& p, int path, uint64_t offset)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline)
    {
        Raster volume = p.GetBlockWithMask(0, path, offset, true, [] { return true; });
        if (volume.Valid())
            return {volume, p.GetMaskBlockRaster(0, path)};
        TaskManager::GetInstance()->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

MemoryReservation MaskReservation(Project& p)
{
    return p.GetReserver().Reserve(2 * Zeros().size() + 16);
}

// The path of the block of level that holds cell (in that level's cells):
// from the root, child 8p + 1 + octant, the octant from the cell's bits.
int PathOfCell(const glm::ivec3& cell, int level)
{
    int path = 0;
    for (int l = level - 1; l >= 0; --l)
    {
        const int octant = ((cell.x >> l) & 1) + 2 * ((cell.y >> l) & 1) + 4 * ((cell.z >> l) & 1);
        path = 8 * path + 1 + octant;
    }
    return path;
}

struct Scan
{
    Written volume;
    MaskFile mask;
};

// A volume project of 73 blocks of 6 x 5 x 3 and its default mask file, in
// which path 5 and path 20 were never written.
Scan WriteScan(const std::string& name)
{
    Scan s;
    Layout layout;
    layout.dataType = ProjectIO::UINT8;
    layout.blockSize = k_blockSize;
    layout.pyramidHeight = k_height;
    s.volume = WriteProject(OrvTest::MakeScratchDir(name), "scan", layout);
    s.mask = WriteMaskFile(s.volume.folder, "scan.ovk", {5, 20});
    return s;
}
} // namespace

TEST(MaskBlocks, MaskBlocksAreTheBlockSizeRaisedToMultiplesOfFour)
{
    const std::pair<glm::ivec3, glm::ivec3> cases[] = {
        {{64, 64, 30}, {64, 64, 32}},
        {{6, 5, 3}, {8, 8, 4}},
        {{8, 8, 8}, {8, 8, 8}},
        {{1, 2, 13}, {4, 4, 16}},
    };
    const std::string parent = OrvTest::MakeScratchDir("masksize");
    int n = 0;
    for (const auto& c : cases)
    {
        Created created = CreateStandard(parent, "p" + std::to_string(n++));
        created.impl->Init(ProjectIO::UINT8, ProjectIO::SingleChannel, c.first, 1, 0);
        EXPECT_EQ(created.impl->GetMaskBlockSize(), c.second) << c.first.x << " " << c.first.y << " " << c.first.z;
    }
}

TEST(MaskBlocks, AMaskFileReadsBackAsWrittenEveryWay)
{
    const Scan s = WriteScan("maskread");

    // As a project of its own, in mask mode.
    {
        auto impl = std::make_shared<ProjectIO::ProjectImplStandard>();
        impl->SetPointer(impl);
        impl->InitMemoryReservation();
        impl->SetMaskMode(true);
        ASSERT_TRUE(impl->SetPaths(s.volume.folder, "scan.ovk"));
        ASSERT_TRUE(impl->OpenBlockFile(QX::IFile::FILE_READ_UPDATE));
        impl->CreateIndex();
        ASSERT_EQ(impl->GetStatus(), ProjectIO::PS_VALID);
        Project m(impl);
        EXPECT_EQ(m.GetBlockSize(), k_maskSize);
        for (const auto& b : s.mask.blocks)
        {
            EXPECT_EQ(RasterBytes(m.GetBlockSynchronous(0, b.first, MemoryReservation(), false)), b.second) << b.first;
            EXPECT_EQ(RasterBytes(LoadAsync(m, 0, b.first)), b.second) << b.first;
        }
    }

    // As the mask blocks of the volume project.
    Project p = ProjectIO::OpenProject(s.volume.orv);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(p.GetPathToOvkFile(), stdfs::path(s.mask.path));
    for (int path = 0; path < k_perFrame; ++path)
    {
        const bool stored = s.mask.blocks.count(path) != 0;
        const uint64_t offset = stored ? s.mask.offsets.at(path) : 0;
        const std::string mask = stored ? s.mask.blocks.at(path) : Zeros();
        const std::string volume = s.volume.blocks.at({0, path});
        const Raster sync = p.GetMaskBlockSynchronous(path, offset, MaskReservation(p), false);
        EXPECT_EQ(sync.GetDataType(), Raster::R16);
        EXPECT_EQ(sync.GetSize(), k_maskSize);
        EXPECT_EQ(RasterBytes(sync), mask) << path;
        // Neither cached yet, then (every third path) the volume first.
        if (path % 3 == 2)
        {
            EXPECT_EQ(RasterBytes(LoadAsync(p, 0, path)), volume);
        }
        const std::pair<Raster, Raster> both = LoadWithMask(p, path, offset);
        EXPECT_EQ(RasterBytes(both.first), volume) << path;
        EXPECT_EQ(RasterBytes(both.second), mask) << path;
    }

    // Offset 1 marks a block known to be empty: no record is read.
    {
        Project q = ProjectIO::OpenProject(s.volume.orv);
        q.DeleteAllMaskBlocks();
        OrvTest::LogCapture log;
        const std::pair<Raster, Raster> both = LoadWithMask(q, 9, 1);
        EXPECT_EQ(RasterBytes(both.first), s.volume.blocks.at({0, 9}));
        EXPECT_EQ(RasterBytes(both.second), Zeros());
        EXPECT_EQ(RasterBytes(q.GetMaskBlockSynchronous(10, 1, MemoryReservation(), false)), Zeros());
        EXPECT_EQ(log.Text().find("Failed to read"), std::string::npos) << log.Text();
    }
}

TEST(MaskBlocks, CachedMasksAreDroppedOnRequest)
{
    const Scan s = WriteScan("maskdrop");
    Project p = ProjectIO::OpenProject(s.volume.orv);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    for (int path : {1, 2, 3})
        EXPECT_EQ(RasterBytes(p.GetMaskBlockSynchronous(path, s.mask.offsets.at(path), MaskReservation(p), true)),
                  s.mask.blocks.at(path));
    EXPECT_EQ(RasterBytes(p.GetMaskBlockRaster(0, 1)), s.mask.blocks.at(1));
    EXPECT_FALSE(p.GetMaskBlockRaster(0, 4).Valid());

    p.DeleteMaskBlocks({1}, 0);
    EXPECT_FALSE(p.GetMaskBlockRaster(0, 1).Valid());
    EXPECT_TRUE(p.GetMaskBlockRaster(0, 2).Valid());
    {
        OrvTest::LogCapture log;
        p.DeleteMaskBlocks({k_perFrame * 4}, 0);
        EXPECT_NE(log.Text().find("Out of index."), std::string::npos) << log.Text();
    }
    p.DeleteAllMaskBlocks();
    EXPECT_FALSE(p.GetMaskBlockRaster(0, 2).Valid());
    EXPECT_FALSE(p.GetMaskBlockRaster(0, 3).Valid());

    // Masks kept on their own leave the cache when the budget needs room.
    const uint64_t bytes = Zeros().size();
    p.SetCacheSize(3 * bytes);
    const int kept[] = {1, 2, 3, 4, 6, 7, 8, 9}; // 5 has no record
    auto keepAll = std::async(std::launch::async, [&] {
        for (int path : kept)
            EXPECT_TRUE(
                p.GetMaskBlockSynchronous(path, s.mask.offsets.at(path), p.GetReserver().Reserve(bytes), true).Valid());
    });
    if (keepAll.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
    {
        p.SetCacheSize(uint64_t(1) << 30); // let the waiting reservation through
        keepAll.wait();
        FAIL() << "kept masks were never evicted";
    }
    keepAll.get();
    int cached = 0;
    for (int path : kept)
        cached += p.GetMaskBlockRaster(0, path).Valid() ? 1 : 0;
    EXPECT_LE(cached, 2);
    EXPECT_EQ(RasterBytes(p.GetMaskBlockRaster(0, 9)), s.mask.blocks.at(9));
}

TEST(MaskBlocks, MaskIdsOfTheRootBlock)
{
    const Scan s = WriteScan("maskids");
    Project p = ProjectIO::OpenProject(s.volume.orv);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(p.GetAllMaskIDs(""), (std::vector<uint16_t>{3, 7}));

    // Another experiment's file, named by its suffix, becomes the current one.
    EXPECT_TRUE(p.GetAllMaskIDs("_cells").empty());
    EXPECT_EQ(p.GetPathToOvkFile(), stdfs::path(s.volume.folder + "/scan_cells.ovk"));
    WriteMaskFile(s.volume.folder, "scan_cells.ovk");
    EXPECT_EQ(p.GetAllMaskIDs("_cells"), (std::vector<uint16_t>{3, 7}));
    EXPECT_EQ(p.GetAllMaskIDs(""), (std::vector<uint16_t>{3, 7}));
    EXPECT_EQ(p.GetPathToOvkFile(), stdfs::path(s.mask.path));

    // Root entries 0 and 1 hold no record.
    for (uint64_t root : {0, 1})
    {
        const std::string name = "scan_root" + std::to_string(root) + ".ovk";
        CopyWithEntries(s.mask.path, s.volume.folder + "/" + name, {{0, root}});
        EXPECT_TRUE(p.GetAllMaskIDs("_root" + std::to_string(root)).empty()) << root;
    }
    // A file without an index gives none either.
    std::string cut = OrvTest::ReadFile(s.mask.path);
    cut.resize(cut.size() - 4);
    OrvTest::WriteFile(s.volume.folder + "/scan_cut.ovk", cut);
    EXPECT_TRUE(p.GetAllMaskIDs("_cut").empty());
    // A suffix that would leave the folder names no file.
    OrvTest::LogCapture log;
    EXPECT_TRUE(p.GetAllMaskIDs("/../../x").empty());
    EXPECT_NE(log.Text().find("not a safe file name"), std::string::npos);
}

TEST(MaskBlocks, MaskFilePathsOfExperiments)
{
    const struct
    {
        const char* block;
        const char* mask;
        const char* expected;
    } cases[] = {
        {"/d/p.orv", "default", "/d/p.ovk"},
        {"/d/p.orv", "cells", "/d/p_cells.ovk"},
        {"/d/p.orv", "Default", "/d/p_Default.ovk"},
        {"/d/p", "default", "/d/p.ovk"},
        {"/d/p.orv", "a/b", ""},
        {"/d/p.orv", "../../etc/x", ""},
        {"/d/p.orv", "line\nbreak", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectIO::MaskFilePath(c.block, c.mask), stdfs::path(c.expected)) << c.mask;

    const Scan s = WriteScan("maskpath");
    std::shared_ptr<ProjectIO::ProjectImplStandard> impl = OpenBackEnd(s.volume.folder, "scan");
    impl->SetPathToOvkFile("cells");
    EXPECT_EQ(impl->GetPathToOvkFile(), stdfs::path(s.volume.folder + "/scan_cells.ovk"));
    impl->SetPathToOvkFile("../escape");
    EXPECT_TRUE(impl->GetPathToOvkFile().empty());
}

TEST(MaskOctreeReader, ReadsTheCurrentExperimentsMaskFile)
{
    const Scan s = WriteScan("reader");
    Project p = ProjectIO::OpenProject(s.volume.orv);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    MaskOctreeReader reader;
    reader.Init(p, ProjectIO::UINT16, ProjectIO::SingleChannel, k_maskSize, 1, k_height);
    EXPECT_TRUE(reader.GetHasBlocks());
    for (int path = 0; path < k_perFrame; ++path)
    {
        const bool stored = s.mask.blocks.count(path) != 0;
        EXPECT_EQ(reader.DoesBlockExist(0, path), stored) << path;
        if (stored)
        {
            EXPECT_EQ(RasterBytes(reader.GetBlock(0, path, MaskReservation(p))), s.mask.blocks.at(path)) << path;
        }
    }

    // Every cell of every level, by a point inside it.
    for (int level = 0; level <= k_height; ++level)
    {
        const int cells = 1 << level;
        const glm::vec3 extent = glm::vec3(k_blockSize) * static_cast<float>(1 << (k_height - level));
        for (int z = 0; z < cells; ++z)
            for (int y = 0; y < cells; ++y)
                for (int x = 0; x < cells; ++x)
                {
                    const glm::ivec3 cell(x, y, z);
                    const glm::vec3 origin = glm::vec3(cell) * extent;
                    const glm::vec3 point = origin + extent * glm::vec3(0.3f, 0.9f, 0.5f);
                    const int path = PathOfCell(cell, level);
                    const int first = ((1 << (3 * level)) - 1) / 7;
                    EXPECT_EQ(reader.GetLevelIndexByPoint(0, level, point), path - first);
                    EXPECT_EQ(reader.GetBlockOffset(0, level, path - first), origin);
                    int found = level;
                    const ProjectIO::MaskBlock b = reader.GetBlockByPoint(0, found, point);
                    EXPECT_EQ(found, level);
                    EXPECT_EQ(b.path, path);
                    EXPECT_EQ(b.timepoint, 0);
                    EXPECT_EQ(b.offset, origin);
                    EXPECT_EQ(RasterBytes(b.raster), s.mask.blocks.count(path) ? s.mask.blocks.at(path) : "")
                        << level << ": " << path;
                }
    }
    EXPECT_EQ(reader.GetBlockOffset(0, 1, 7), glm::vec3(12.0f, 10.0f, 6.0f));
    EXPECT_EQ(reader.GetBlockOffset(0, 0, 5), glm::vec3(0.0f));
}

TEST(MaskOctreeReader, OddEntriesHandTheQuestionToTheParentUpToTheRoot)
{
    const Scan s = WriteScan("climb");
    const std::map<int, uint64_t>& o = s.mask.offsets;
    // Level-2 path 10 (x cell 1) under path 1, which is under the root.
    // 10 and 1 odd: the answer is the root's. 11 is 1 (empty): its parent 1
    // is odd too, so the root again. 18 (under 2) is 1: parent 2 answers.
    CopyWithEntries(s.mask.path, s.volume.folder + "/scan_climb.ovk",
                    {{10, o.at(10) | 1}, {1, o.at(1) | 1}, {11, 1}, {18, 1}});
    // Everything odd up to the root: no block, and the climb ends there.
    CopyWithEntries(s.mask.path, s.volume.folder + "/scan_rootodd.ovk", {{10, o.at(10) | 1}, {1, 1}, {0, o.at(0) | 1}});

    Project p = ProjectIO::OpenProject(s.volume.orv);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    p.AddExperiment("climb");
    p.SetExperiment("climb");
    MaskOctreeReader reader;
    reader.Init(p, ProjectIO::UINT16, ProjectIO::SingleChannel, k_maskSize, 1, k_height);
    ASSERT_TRUE(reader.GetHasBlocks());

    const glm::vec3 in10(7.0f, 1.0f, 1.0f);  // level-2 cell (1, 0, 0)
    const glm::vec3 in11(1.0f, 6.0f, 1.0f);  // level-2 cell (0, 1, 0)
    const glm::vec3 in18(19.0f, 1.0f, 1.0f); // level-2 cell (3, 0, 0)
    const glm::vec3 in12(7.0f, 6.0f, 1.0f);  // level-2 cell (1, 1, 0): not marked
    const struct
    {
        glm::vec3 point;
        int level;
        int path;
        glm::vec3 offset;
    } cases[] = {
        {in10, 0, 0, glm::vec3(0.0f)},
        {in11, 0, 0, glm::vec3(0.0f)},
        {in18, 1, 2, glm::vec3(12.0f, 0.0f, 0.0f)},
        {in12, 2, 12, glm::vec3(6.0f, 5.0f, 0.0f)},
    };
    for (const auto& c : cases)
    {
        int level = 2;
        const ProjectIO::MaskBlock b = reader.GetBlockByPoint(0, level, c.point);
        EXPECT_EQ(level, c.level) << c.path;
        EXPECT_EQ(b.path, c.path);
        EXPECT_EQ(b.offset, c.offset);
        EXPECT_EQ(RasterBytes(b.raster), s.mask.blocks.at(c.path)) << c.path;
    }
    // Odd entries count as existing, and are read at the entry less one.
    EXPECT_TRUE(reader.DoesBlockExist(0, 10));
    EXPECT_FALSE(reader.DoesBlockExist(0, 11));
    EXPECT_EQ(RasterBytes(reader.GetBlock(0, 10, MaskReservation(p))), s.mask.blocks.at(10));

    p.AddExperiment("rootodd");
    p.SetExperiment("rootodd");
    MaskOctreeReader rootOdd;
    rootOdd.Init(p, ProjectIO::UINT16, ProjectIO::SingleChannel, k_maskSize, 1, k_height);
    for (int start : {2, 1, 0})
    {
        int level = start;
        const ProjectIO::MaskBlock b = rootOdd.GetBlockByPoint(0, level, in10);
        EXPECT_EQ(level, 0);
        EXPECT_EQ(b.path, 0);
        EXPECT_FALSE(b.raster.Valid());
    }
}

TEST(MaskOctreeReader, MissingAndBrokenFiles)
{
    const Scan s = WriteScan("readerbroken");
    std::string cut = OrvTest::ReadFile(s.mask.path);
    cut.resize(cut.size() - 4);
    OrvTest::WriteFile(s.volume.folder + "/scan_broken.ovk", cut);

    Project p = ProjectIO::OpenProject(s.volume.orv);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    {
        p.AddExperiment("none");
        p.SetExperiment("none");
        OrvTest::LogCapture log;
        MaskOctreeReader reader;
        reader.Init(p, ProjectIO::UINT16, ProjectIO::SingleChannel, k_maskSize, 1, k_height);
        EXPECT_FALSE(reader.GetHasBlocks());
        int level = 2;
        EXPECT_FALSE(reader.GetBlockByPoint(0, level, glm::vec3(1.0f)).raster.Valid());
        EXPECT_EQ(log.Text().find("broken"), std::string::npos) << log.Text();
    }
    {
        p.AddExperiment("broken");
        p.SetExperiment("broken");
        OrvTest::LogCapture log;
        MaskOctreeReader reader;
        reader.Init(p, ProjectIO::UINT16, ProjectIO::SingleChannel, k_maskSize, 1, k_height);
        EXPECT_FALSE(reader.GetHasBlocks());
        EXPECT_NE(log.Text().find("Ovk file is broken."), std::string::npos) << log.Text();

        // Once the file is whole again, RefreshIndex reads its index.
        stdfs::copy_file(s.mask.path, s.volume.folder + "/scan_broken.ovk", stdfs::copy_options::overwrite_existing);
        reader.RefreshIndex();
        EXPECT_EQ(RasterBytes(reader.GetBlock(0, 3, MaskReservation(p))), s.mask.blocks.at(3));
    }
    {
        // A table whose stored size claims more entries than it holds (which
        // would size the block cache) is broken, whether read at Init or by
        // RefreshIndex; the index read before stays.
        std::string bytes = OrvTest::ReadFile(s.mask.path);
        const FileMap map = MapFile(bytes);
        PutU32(bytes, map.table, 0x7FFFFFF0u);
        OrvTest::WriteFile(s.volume.folder + "/scan_oversized.ovk", bytes);
        p.AddExperiment("oversized");
        p.SetExperiment("oversized");
        {
            OrvTest::LogCapture log;
            MaskOctreeReader reader;
            reader.Init(p, ProjectIO::UINT16, ProjectIO::SingleChannel, k_maskSize, 1, k_height);
            EXPECT_FALSE(reader.GetHasBlocks());
            EXPECT_NE(log.Text().find("index table is damaged"), std::string::npos) << log.Text();
        }
        stdfs::copy_file(s.mask.path, s.volume.folder + "/scan_oversized.ovk",
                         stdfs::copy_options::overwrite_existing);
        MaskOctreeReader reader;
        reader.Init(p, ProjectIO::UINT16, ProjectIO::SingleChannel, k_maskSize, 1, k_height);
        ASSERT_TRUE(reader.GetHasBlocks());
        OrvTest::WriteFile(s.volume.folder + "/scan_oversized.ovk", bytes);
        OrvTest::LogCapture log;
        reader.RefreshIndex();
        EXPECT_NE(log.Text().find("index table is damaged"), std::string::npos) << log.Text();
        EXPECT_EQ(RasterBytes(reader.GetBlock(0, 3, MaskReservation(p))), s.mask.blocks.at(3));
    }
    {
        // A record that claims a body of another size (a gigabyte here) is
        // refused without reading that body; the other blocks still read.
        std::string bytes = OrvTest::ReadFile(s.mask.path);
        std::string header(16, '\0');
        PutU32(header, 0, ProjectIO::IO_BLOCK_START);
        PutU32(header, 4, static_cast<uint32_t>(s.mask.blocks.at(3).size()));
        PutU32(header, 8, 0);
        PutU32(header, 12, 3);
        const size_t at = bytes.find(header);
        ASSERT_NE(at, std::string::npos);
        PutU32(bytes, at + 4, 1u << 30);
        OrvTest::WriteFile(s.volume.folder + "/scan_claims.ovk", bytes);
        p.AddExperiment("claims");
        p.SetExperiment("claims");
        MaskOctreeReader reader;
        reader.Init(p, ProjectIO::UINT16, ProjectIO::SingleChannel, k_maskSize, 1, k_height);
        ASSERT_TRUE(reader.GetHasBlocks());
        OrvTest::LogCapture log;
        EXPECT_FALSE(reader.GetBlock(0, 3, MaskReservation(p)).Valid());
        EXPECT_NE(log.Text().find("holds 1073741824 bytes"), std::string::npos) << log.Text();
        for (const auto& block : s.mask.blocks)
            if (block.first != 3)
            {
                EXPECT_EQ(RasterBytes(reader.GetBlock(0, block.first, MaskReservation(p))), block.second);
                break;
            }
    }
}
