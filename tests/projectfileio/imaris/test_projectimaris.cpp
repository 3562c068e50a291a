// Imaris files opened in place: the octree over the file's own levels, the
// store and mask files beside it, the spots as counting points and the
// filaments as the skeleton.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "common/testsupport.h"
#include "projectfileio/imaris/projectimplimaris.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"

namespace stdfs = std::filesystem;
using ProjectIO::Project;
using ProjectIO::ProjectImplImaris;

namespace
{
// Writes the files of makeprojectims.py of that kind into a new folder.
std::string MakeFiles(const std::string& kind)
{
    const std::string folder = OrvTest::MakeScratchDir("ims" + kind);
    const std::string dir = ORV_TEST_SOURCE_DIR;
    const std::string script = OrvTest::ReadFile(dir + "/../../foundation/voxels/readers/imaris/imswriter.py") +
                               "\n" + OrvTest::ReadFile(dir + "/makeprojectims.py");
    const OrvTest::ProcessResult made = OrvTest::RunPython(script, {folder, kind});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return folder;
}

// Asks for a block until it comes or its read failed.
Raster Stream(Project& p, int timepoint, int path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;)
    {
        Raster r = p.GetBlock(timepoint, path, true);
        if (r.Valid() || p.HasBlockLoadFailed(timepoint, path) ||
            std::chrono::steady_clock::now() > deadline)
            return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// numpy's level (z, y, x) cropped to a box, zero beyond it.
std::string Box(const std::string& level, const glm::ivec3& levelSize, const glm::ivec3& offset,
                const glm::ivec3& size, int sampleBytes)
{
    std::string out(static_cast<size_t>(size.x) * size.y * size.z * sampleBytes, '\0');
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
        {
            const glm::ivec3 at = offset + glm::ivec3(0, y, z);
            if (at.z >= levelSize.z || at.y >= levelSize.y || at.x >= levelSize.x)
                continue;
            const int n = std::min(size.x, levelSize.x - at.x);
            const size_t from = ((static_cast<size_t>(at.z) * levelSize.y + at.y) * levelSize.x + at.x) * sampleBytes;
            const size_t to = ((static_cast<size_t>(z) * size.y + y) * size.x) * sampleBytes;
            out.replace(to, static_cast<size_t>(n) * sampleBytes, level, from, static_cast<size_t>(n) * sampleBytes);
        }
    return out;
}

std::string Unpadded(const Raster& r)
{
    std::string got;
    for (int z = 0; z < r.GetSize().z; ++z)
        for (int y = 0; y < r.GetSize().y; ++y)
            got.append(reinterpret_cast<const char*>(r.GetScanLinePtr(y, z)), r.GetScanLineSize());
    return got;
}
} // namespace

TEST(ImarisSizing, ThePartsExamples)
{
    struct Case
    {
        glm::ivec3 size;
        int levels;
        uint64_t bytes;
        int k;
        glm::ivec3 block;
        int height;
    };
    const Case cases[] = {
        // Coarsest 128 x 128 x 32, doubled twice.
        {{2048, 2048, 512}, 5, 1, 8, {512, 512, 128}, 2},
        // One level of 8 x 256^3 = 2^27 bytes: no doubling.
        {{256, 256, 256}, 1, 1, 8, {256, 256, 256}, 0},
        // A flat stack: a quadtree whose blocks span the whole depth (10,
        // rounded up to 12); doubling stops at level 0.
        {{1024, 1024, 10}, 3, 1, 4, {1024, 1024, 12}, 0},
        // A small file with many levels: doubling stops at height 0.
        {{64, 64, 64}, 4, 2, 8, {64, 64, 64}, 0},
        // Odd sizes: the truncating halvings would leave the last column
        // (x 1000) and plane (z 332) outside the tree; the block grows to
        // cover them, sides rounded up to 4.
        {{1001, 999, 333}, 2, 4, 8, {504, 500, 168}, 1},
        // Doubled back to 36 x 28 x 20: grown to the whole 37 x 29 x 21.
        {{37, 29, 21}, 2, 2, 8, {40, 32, 24}, 0},
    };
    for (const Case& c : cases)
    {
        const ProjectImplImaris::Sizing s = ProjectImplImaris::ComputeSizing(c.size, c.levels, c.bytes);
        EXPECT_EQ(s.treeK, c.k) << c.size.x;
        EXPECT_EQ(s.blockSize, c.block) << c.size.x;
        EXPECT_EQ(s.pyramidHeight, c.height) << c.size.x;
    }
}

TEST(ImarisProject, OpensInPlaceWithEveryNodeFromItsLevelTheSpotsAsCountsAndTheFilamentsAsSkeleton)
{
    const std::string folder = MakeFiles("big");
    const std::string level0 = OrvTest::ReadFile(folder + "/level0.raw");
    const std::string level1 = OrvTest::ReadFile(folder + "/level1.raw");
    {
        Project p = ProjectIO::OpenProject(folder + "/big.ims");
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        EXPECT_EQ(p.GetTreeK(), 8);
        EXPECT_EQ(p.GetBlockSize(), glm::ivec3(256, 256, 128));
        EXPECT_EQ(p.GetPyramidHeight(), 1);
        EXPECT_EQ(p.GetUnpaddedImageDimensions(), glm::ivec3(512, 512, 256));
        EXPECT_EQ(p.GetVoxelSize(), glm::vec3(0.5f, 0.25f, 1.0f));
        EXPECT_EQ(p.GetPathToOrvFile().string(), folder + "/big.ims");
        // The root reads level 1, its children level 0.
        EXPECT_EQ(Unpadded(Stream(p, 0, 0)), level1);
        for (int path = 1; path <= 8; ++path)
        {
            const int i = path - 1;
            const glm::ivec3 offset((i & 1) * 256, ((i >> 1) & 1) * 256, ((i >> 2) & 1) * 128);
            EXPECT_EQ(Unpadded(Stream(p, 0, path)), Box(level0, {512, 512, 256}, offset, {256, 256, 128}, 1))
                << path;
        }
        EXPECT_EQ(p.GetNumberOfCounts(p.GetCurrentExperiment()), 5);
        EXPECT_EQ(p.GetNumberOfSkeletonNodes(p.GetCurrentExperiment()), 5);
        p.Close();
    }
    // The store was archived beside the file; python finds the counts there.
    const std::string check = R"(
import sys, zipfile, tempfile, plyvel
out = tempfile.mkdtemp()
zipfile.ZipFile(sys.argv[1]).extractall(out)
db = plyvel.DB(out)
print(sum(1 for k, v in db if b"countingPoints::" in k))
# The filaments as skeleton records: file positions plus the origin offset,
# from the corner in physical units to the centre in voxels, in float32.
import struct
import numpy as np
f32 = np.float32
s = np.array([0.5, 0.25, 1.0], f32)
h = np.array([512, 512, 256], f32) * f32(0.5)
m = (s[0] + s[1] + s[2]) * f32(0.33333334)
rows = [(0, 0, 0, 1), (1, 1, 1, 1), (2, 2, 2, 1), (5, 5, 5, 2), (6, 6, 6, 2)]
for k, (x, y, z, r) in enumerate(rows):
    v = struct.unpack('<qdddfBi', db.get(b'default::swcVertices::%d' % k))
    p = np.array([x, y, z], f32) + np.array([2, 0, 0], f32)
    want = [float(c) for c in p / s - h]
    assert list(v[1:4]) == want and v[4] == float(f32(r) / m) and v[6] == 0, (k, v, want)
print(sorted(k for k, v in db if b"edge::" in k))
)";
    EXPECT_EQ(OrvTest::RunPython(check, {folder + "/big.ovm"}).output,
              "5\n[b'default::edge::0-1', b'default::edge::1-2', b'default::edge::3-4']\n");
    // Opened again, the spots are imported once more over the same keys.
    Project again = ProjectIO::OpenProject(folder + "/big.ims");
    ASSERT_EQ(again.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(again.GetNumberOfCounts(again.GetCurrentExperiment()), 5);
    EXPECT_EQ(again.GetNumberOfSkeletonNodes(again.GetCurrentExperiment()), 5);
}

TEST(ImarisProject, VoxelSizeExperimentAndIncludedChannels)
{
    const std::string folder = MakeFiles("small");
    {
        Project p = ProjectIO::OpenProject(folder + "/small.ims");
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        EXPECT_EQ(p.GetFrameCount(), 2);
        EXPECT_EQ(p.GetChannelCount(), ProjectIO::TwoChannels);
        EXPECT_EQ(p.GetDataType(), ProjectIO::UINT16);
        EXPECT_EQ(p.GetPyramidHeight(), 0);
        EXPECT_EQ(p.GetBlockSize(), glm::ivec3(40, 36, 24));
        // The store took the file's voxel size and unit.
        EXPECT_EQ(p.GetDBAccessor().Get("voxelSize", glm::vec3(0.0f)), glm::vec3(0.5f, 0.5f, 2.0f));
        EXPECT_EQ(p.GetDBAccessor().Get("voxelUnit", std::string()), "\xB5m");
        // Another voxel size in the store does not change the file's.
        p.SetVoxelSize(glm::vec3(9.0f));
        EXPECT_EQ(p.GetVoxelSize(), glm::vec3(0.5f, 0.5f, 2.0f));
        // The experiment switch leaves the experiment as it is.
        p.AddExperiment("other");
        const std::string current = p.GetCurrentExperiment();
        p.SetExperiment("other");
        EXPECT_EQ(p.GetCurrentExperiment(), current);
        EXPECT_EQ(p.GetDBAccessor().Get("voxelSize", glm::vec3(0.0f)), glm::vec3(9.0f));
        p.SetIncludedChannels({1});
        p.Close();
    }
    Project p = ProjectIO::OpenProject(folder + "/small.ims");
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(p.GetChannelCount(), ProjectIO::SingleChannel);
    for (int t = 0; t < 2; ++t)
        EXPECT_EQ(Unpadded(Stream(p, t, 0)), OrvTest::ReadFile(folder + "/small_t" + std::to_string(t) + "_c1.raw"));
}

TEST(ImarisProject, MaskIdsFromTheMaskFileBesideIt)
{
    const std::string folder = MakeFiles("small");
    const std::string makeovk = std::string(ORV_TEST_SOURCE_DIR) + "/../wrapped/makeovk.py";
    const OrvTest::ProcessResult root = OrvTest::RunPython(
        OrvTest::ReadFile(makeovk),
        {folder + "/small.ovk", "40", "36", "24", "0", "8", "2", R"([{"path": 0, "kind": "root"}])"});
    ASSERT_EQ(root.exitCode, 0) << root.output;
    const OrvTest::ProcessResult wrong = OrvTest::RunPython(
        OrvTest::ReadFile(makeovk),
        {folder + "/small_e2.ovk", "40", "36", "24", "0", "8", "2",
         R"([{"frame": 1, "path": 0, "kind": "wrongsize"}])"});
    ASSERT_EQ(wrong.exitCode, 0) << wrong.output;
    Json::Value offsets;
    {
        Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(wrong.output);
        ASSERT_TRUE(Json::parseFromStream(builder, in, &offsets, &errors)) << errors;
    }

    Project p = ProjectIO::OpenProject(folder + "/small.ims");
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(p.GetPathToOvkFile().string(), folder + "/small.ovk");
    EXPECT_EQ(p.GetAllMaskIDs(""), (std::vector<uint16_t>{3, 7}));

    // A record of another size than a mask block's is not shown, and said.
    EXPECT_TRUE(p.GetAllMaskIDs("_e2").empty());
    EXPECT_EQ(p.GetPathToOvkFile().string(), folder + "/small_e2.ovk");
    OrvTest::LogCapture log;
    const uint64_t offset = offsets["offsets"]["1:0"].asUInt64();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!p.GetBlockWithMask(1, 0, offset, true, [] { return true; }).Valid() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(p.GetMaskBlockRaster(1, 0).Valid());
    EXPECT_NE(log.Text().find("Imaris block size greater than expected"), std::string::npos) << log.Text();
}

TEST(ImarisProject, AFileThatIsNoImarisFileOpensNothing)
{
    const std::string folder = OrvTest::MakeScratchDir("imsbroken");
    OrvTest::WriteFile(folder + "/text.ims", "not an Imaris file\n");
    OrvTest::LogCapture log;
    Project p = ProjectIO::OpenProject(folder + "/text.ims");
    EXPECT_NE(p.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_FALSE(p.GetBlock(0, 0, true).Valid());
    EXPECT_NE(log.Text().find("cannot be opened as an Imaris file"), std::string::npos);
    p.Close();
    // Nothing was written beside it.
    EXPECT_FALSE(stdfs::exists(folder + "/text.ovm"));
}
