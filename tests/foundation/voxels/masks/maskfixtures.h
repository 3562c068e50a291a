#pragma once
// What the mask extractor tests share: a volume project of 6 x 5 x 3 blocks
// and height 2 written by the project writer, numpy's mask pyramid for it
// (maskpyramid.py), and that pyramid written as the project's mask file
// through the mask octree file, as the octree driver writes it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/octree/maskoctreefile.h"
#include "projectfileio/project/maskfile.h"
#include "projectfileio/project/projectio.h"

namespace MaskTest
{
const glm::ivec3 k_block(6, 5, 3);
const int k_height = 2;

// A box at a level, full-resolution voxels.
struct Query
{
    int level;
    glm::ivec3 offset, size;
};

inline std::string Joined(const std::set<int>& values)
{
    std::string text;
    for (int v : values)
        text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

// "BX BY BZ MX MY MZ H": the block, its mask record and the height.
inline std::string Sizes()
{
    const glm::ivec3 m = ProjectIO::MaskBlockSizeFor(k_block);
    return std::to_string(k_block.x) + " " + std::to_string(k_block.y) + " " + std::to_string(k_block.z) + " " +
           std::to_string(m.x) + " " + std::to_string(m.y) + " " + std::to_string(m.z) + " " +
           std::to_string(k_height);
}

inline std::string Script(const std::string& name)
{
    return "/usr/bin/python3 " + std::string(ORV_TEST_SOURCE_DIR) + "/" + name + " ";
}

// numpy's pyramid in folder: the records of every path (returned) and the
// expected voxels of each query (into expected); seed draws the labels.
inline std::string MakePyramid(const std::string& folder, int treeK, const std::set<int>& stale,
                               const std::vector<Query>& queries, std::vector<std::string>& expected, int seed = 5)
{
    std::string list;
    for (const Query& q : queries)
        list += std::to_string(q.level) + "," + std::to_string(q.offset.x) + "," + std::to_string(q.offset.y) + "," +
                std::to_string(q.offset.z) + "," + std::to_string(q.size.x) + "," + std::to_string(q.size.y) + "," +
                std::to_string(q.size.z) + ";";
    const OrvTest::ProcessResult made =
        OrvTest::RunCommand(Script("maskpyramid.py") + OrvTest::ShellQuote(folder) + " " + Sizes() + " " +
                            std::to_string(treeK) + " '" + Joined(stale) + "' '" + list + "' " +
                            std::to_string(seed));
    EXPECT_EQ(made.exitCode, 0) << made.output;
    expected.clear();
    for (size_t i = 0; i < queries.size(); ++i)
        expected.push_back(OrvTest::ReadFile(folder + "/expected_" + std::to_string(i) + ".bin"));
    return OrvTest::ReadFile(folder + "/blocks.bin");
}

// The mask file at path holding the records of every path of each time
// point (frameRecords[t]), the stale ones marked as held by their parent.
inline void WriteMaskFrames(const std::string& path, int treeK, const std::vector<std::string>& frameRecords,
                            const std::set<int>& stale)
{
    const int frames = static_cast<int>(frameRecords.size());
    MaskOctree::Layout layout;
    layout.blockSize = ProjectIO::MaskBlockSizeFor(k_block);
    layout.frames = frames;
    layout.pyramidHeight = k_height;
    layout.treeK = treeK;
    MaskOctree::MaskOctreeFile file(path, layout);
    ProjectIO::Index index;
    std::string why;
    ASSERT_TRUE(file.Create(index, why)) << why;
    const uint64_t body = layout.BodyBytes();
    uint64_t end = index.indexOffset;
    for (int t = 0; t < frames; ++t)
    {
        const std::string& records = frameRecords[static_cast<size_t>(t)];
        const int paths = static_cast<int>(records.size() / body);
        ASSERT_EQ(static_cast<int64_t>(paths), ProjectIO::BlocksPerFrame(treeK, k_height));
        for (int p = 0; p < paths; ++p)
        {
            index.SetOffset(t, p, end | (stale.count(p) ? 1 : 0));
            ASSERT_TRUE(file.AppendRecord(t, p, end, why)) << why;
            ASSERT_TRUE(file.WritePayload(end + 20, records.data() + p * body, body, why)) << why;
            end += layout.RecordBytes();
        }
    }
    index.indexOffset = end;
    ASSERT_TRUE(file.WriteIndex(index, end, why)) << why;
}

// The same records for each of frames time points.
inline void WriteMaskFile(const std::string& path, int treeK, const std::string& records, const std::set<int>& stale,
                          int frames = 1)
{
    WriteMaskFrames(path, treeK, std::vector<std::string>(static_cast<size_t>(frames), records), stale);
}

// A volume project of the layout (blocks of zeros) with its voxel size and
// time points, written and closed; its block file.
inline std::string WriteVolume(const std::string& folder, const std::string& name,
                               const glm::vec3& voxel = glm::vec3(1.0f), int frames = 1)
{
    ProjectIO::Project made = ProjectIO::CreateProject(folder, name);
    made.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, k_block, frames, k_height);
    for (int t = 0; t < frames; ++t)
        for (int p = 0; p < 73; ++p)
        {
            Raster r = Raster::ConstructEmpty(Raster::R8, k_block);
            EXPECT_TRUE(made.AddBlock(r, t, p, made.GetReserver().Reserve(4 * r.GetDataSize() + 64), false));
        }
    made.FinilizeConversion();
    made.SetVoxelSize(voxel);
    made.Close();
    return folder + "/" + name + "/" + name + ".orv";
}

inline std::string Bytes(const Raster& r)
{
    return std::string(reinterpret_cast<const char*>(r.GetData()), r.GetDataSize());
}
} // namespace MaskTest
