// Masks of a converted project on a real context: ids of the root mask,
// allocation and saving through the region manager into the project's mask
// file, read back by the project's own mask reader and by orvreader.py; and
// nothing written in demo mode.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "octreetestsupport.h"
#include "orvreaderproblems.h"
#include "projectfileio/project/maskoctreereader.h"
#include "projectfileio/project/projectio.h"

using OctreeTest::Problems;
using OctreeTest::View;

namespace
{
using MaskTest = OctreeTest::ConfiguredGLTest;

// A 4 x 4 x 4 mask: 3 where x < 2, 7 where x >= 2 and y == 1, else 0.
Raster Ids(uint16_t low = 3, uint16_t high = 7)
{
    Raster r = Raster::ConstructEmpty(Raster::R16, glm::ivec3(4));
    uint16_t* v = reinterpret_cast<uint16_t*>(r.GetData());
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                v[(z * 4 + y) * 4 + x] = x < 2 ? low : (y == 1 ? high : 0);
    return r;
}
} // namespace

TEST_F(MaskTest, IdsOfTheRootMask)
{
    const std::string orv = OctreeTest::ConvertTinyStack(OrvTest::MakeScratchDir("maskids"));
    ProjectIO::Project project = ProjectIO::OpenProject(orv);
    View view;
    DenseVoxelRenderer renderer;
    OctreeDriver driver;
    driver.Init(project, &view.transformation, nullptr, &renderer, nullptr, false);
    EXPECT_EQ(driver.GetMaskIDCount(), 0);
    // No root mask: the next id follows the start.
    EXPECT_EQ(driver.GetNextUnusedMaskID(41), 42);
    driver.SetMaskOctreeVoxelGrid(0, Ids());
    EXPECT_EQ(driver.GetMaskIDCount(), 2);
    const std::vector<std::pair<uint16_t, uint16_t>> next = {{2, 4}, {6, 8}, {65534, 65535}, {65535, 1}, {0, 1}};
    for (const auto& c : next)
        EXPECT_EQ(driver.GetNextUnusedMaskID(c.first), c.second) << c.first;

    driver.SetMaskedVolumeByID(5, 2.5f);
    driver.SetMaskedVolumeByID(9, 1.0f);
    EXPECT_FLOAT_EQ(driver.GetMaskedVolumeByID(65536 + 5), 2.5f);
    EXPECT_EQ(driver.GetMaskedTags(), (std::vector<uint16_t>{5, 9}));
    driver.ResetMaskedVolume();
    EXPECT_TRUE(driver.GetMaskedTags().empty());
}

TEST_F(MaskTest, PaintedBlockIsAllocatedSavedAndReadBack)
{
    const std::string dir = OrvTest::MakeScratchDir("masksave");
    const std::string orv = OctreeTest::ConvertTinyStack(dir);
    const std::string ovk = dir + "/out/tiny.ovk";
    ProjectIO::Project project = ProjectIO::OpenProject(orv);
    View view;
    DenseVoxelRenderer renderer;
    OctreeDriver driver;
    driver.Init(project, &view.transformation, nullptr, &renderer, nullptr, false);
    ASSERT_FALSE(driver.GetMaskFileBroken());
    ASSERT_EQ(driver.GetMaskOctreePath(), ovk);
    {
        ROIManager regions(nullptr, false);
        regions.InjectOctreeDriver(&driver);
        driver.SetMaskWriter(&regions);

        // Allocation: the record goes where the index stood.
        driver.SetMaskOctreeVoxelGrid(0, Ids());
        driver.AppendMaskBlock(0, 0);
        regions.WaitForTasks();
        EXPECT_EQ(driver.GetOctreeBlockEntryOffset(0, 0), 36u);
        EXPECT_EQ(driver.GetOctreeBlockOffsetByPath(0), 56u);
        EXPECT_EQ(std::filesystem::file_size(ovk), 36u + (24 + 128) + 24 + 8);
        EXPECT_EQ(Problems(ovk), "\n");

        // An edit of the block: saved synchronously over its record.
        driver.AddUpdatedMaskBlock(OctreeDriver::Box{glm::vec3(-1.0f), glm::vec3(1.0f)}, 0);
        driver.HandleUpdatedMaskBlocks(false);
        EXPECT_TRUE(driver.HasMaskBlocksToSave());
        driver.SaveUpdatedMaskBlocks(false);
        EXPECT_FALSE(driver.HasMaskBlocksToSave());
        EXPECT_FALSE(driver.GetIsSavingMaskBlock());
        regions.Update(nullptr, nullptr);
        EXPECT_EQ(Problems(ovk), "\n");
        EXPECT_EQ(project.GetAllMaskIDs(""), (std::vector<uint16_t>{3, 7}));

        // Demo mode writes nothing.
        ConfigManager::SetBoolVariable("demoMode", true);
        const std::string before = OrvTest::ReadFile(ovk);
        driver.SetMaskOctreeVoxelGrid(0, Ids(11, 12));
        driver.AddUpdatedMaskBlock(OctreeDriver::Box{glm::vec3(-1.0f), glm::vec3(1.0f)}, 0);
        driver.HandleUpdatedMaskBlocks(false);
        EXPECT_FALSE(driver.HasMaskBlocksToSave());
        driver.SaveUpdatedMaskBlocks(false);
        driver.AppendMaskOctreeIndex(true);
        regions.WaitForTasks();
        EXPECT_EQ(OrvTest::ReadFile(ovk), before);
        ConfigManager::ResetVariable("demoMode");

        // A block still to save when the manager goes is saved by its
        // destructor.
        driver.SetMaskOctreeVoxelGrid(0, Ids(21, 22));
        driver.AddUpdatedMaskBlock(OctreeDriver::Box{glm::vec3(-1.0f), glm::vec3(1.0f)}, 0);
        driver.HandleUpdatedMaskBlocks(false);
    }
    EXPECT_EQ(Problems(ovk), "\n");

    // Reopened: the driver and the project's reader see the last save.
    ProjectIO::Project again = ProjectIO::OpenProject(orv);
    EXPECT_EQ(again.GetAllMaskIDs(""), (std::vector<uint16_t>{21, 22}));
    OctreeDriver reopened;
    DenseVoxelRenderer renderer2;
    reopened.Init(again, &view.transformation, nullptr, &renderer2, nullptr, false);
    EXPECT_FALSE(reopened.GetMaskFileBroken());
    reopened.LoadMaskBlocks({0});
    EXPECT_EQ(reopened.GetMaskIDCount(), 2);
    EXPECT_EQ(reopened.GetNextUnusedMaskID(20), 23);
}

// A mask file of another project's layout is never written and keeps masks
// closed; Init does not throw.
TEST_F(MaskTest, MaskFileOfAnotherLayoutStaysUntouched)
{
    const std::string dir = OrvTest::MakeScratchDir("maskother");
    const std::string orv = OctreeTest::ConvertTinyStack(dir);
    const std::string ovk = dir + "/out/tiny.ovk";
    std::string other(36 + 24 + 8, '\0');
    const int32_t words[9] = {0x5EDA8A6D, 2, 8, 8, 8, 1, 0, 1, 1};
    std::memcpy(&other[0], words, sizeof(words));
    {
        std::ofstream(ovk, std::ios::binary).write(other.data(), std::streamsize(other.size()));
    }
    ProjectIO::Project project = ProjectIO::OpenProject(orv);
    View view;
    DenseVoxelRenderer renderer;
    OctreeDriver driver;
    OrvTest::LogCapture log;
    ASSERT_NO_THROW(driver.Init(project, &view.transformation, nullptr, &renderer, nullptr, false));
    EXPECT_TRUE(driver.GetMaskFileBroken());
    EXPECT_NE(log.Text().find("does not match the project"), std::string::npos) << log.Text();
    driver.AppendMaskBlock(0, 0);
    driver.AppendMaskOctreeIndex(true);
    EXPECT_EQ(OrvTest::ReadFile(ovk), other);
    EXPECT_FALSE(std::filesystem::exists(dir + "/out/tiny.mib"));
}
