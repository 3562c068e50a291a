// A 1000^3 volume from readers that only report a size (their voxels are
// zero), converted into a real project: the block sizing, the leaf walk, the
// slab of the plane-wise path, the overhangs and the level barriers at full
// scale. Slow: the tree holds 73 blocks of 16 MB.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/readers/emptyreader.h"
#include "testreaders.h"

namespace
{
// Whole zero planes of a 1000^3 volume, counting the reads of each plane.
class CountingPlanes : public IReader
{
public:
    std::vector<std::atomic<int>> reads = std::vector<std::atomic<int>>(1000);
    std::atomic<int> refused{0};

    using IReader::ReadBlock;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int) override
    {
        if (offset.x != 0 || offset.y != 0 || size != glm::ivec3(1000, 1000, 1) || offset.z < 0 || offset.z >= 1000)
        {
            ++refused;
            return Raster();
        }
        ++reads[offset.z];
        return Raster::ConstructEmpty(Raster::R8, size);
    }
    glm::ivec3 GetSize() const override { return glm::ivec3(1000); }
    int GetFrameCount() const override { return 1; }
    ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT8; }
    ProjectIO::Channels GetChannelsCount() const override { return ProjectIO::SingleChannel; }
    bool HasSupportOfArbitraryReads() const override { return false; }
};

const uint64_t k_minimal = 375000000;
const uint64_t k_layer = 1008ull * 1008 * 252;
} // namespace

TEST(ConversionLarge, ThousandCubedFromBoxes)
{
    ProjectIO::Project project;
    std::string error;
    ASSERT_TRUE(CreateProjectFile(OrvTest::MakeScratchDir("boxes") + "/cube.orv", project, error)) << error;
    ConversionDriver driver;
    driver.SetInput(OpenEmptyReader(glm::ivec3(1000), ProjectIO::SingleChannel, ProjectIO::UINT8));
    driver.SetOutput(project);
    EXPECT_EQ(driver.GetMinimalNeededRAM(), k_minimal);
    driver.SetRAMLimit(1500ull << 20);
    OrvTest::LogCapture log;
    driver.Start();
    ASSERT_EQ(driver.GetError(), "");
    EXPECT_EQ(project.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
    EXPECT_EQ(project.GetBlockSize(), glm::ivec3(252));
    EXPECT_EQ(project.GetPyramidHeight(), 2);

    ConversionDriverImpl& impl = ConversionDriverTestAccess::Impl(driver);
    EXPECT_EQ(impl.m_paddedSize, glm::ivec3(1008));
    EXPECT_EQ(impl.m_blockCountPerFrame, 73);
    EXPECT_EQ(impl.m_totalWork, 137);
    // The block phase ends at 136 of 137: 97.28 %, then 100.
    EXPECT_EQ(impl.m_doneWork.load(), 136);
    EXPECT_EQ(driver.GetPercentage(), 100.0f);
    EXPECT_EQ(GetBlockOffset(project, 0, 2, 72 - 9), glm::vec3(756));
    EXPECT_EQ(impl.GetOverhang(72), glm::ivec3(8));
    EXPECT_EQ(impl.GetOverhang(9), glm::ivec3(0));
    EXPECT_EQ(impl.GetOverhang(8), glm::ivec3(4));
    EXPECT_EQ(impl.GetOverhang(0), glm::ivec3(2));
    // The parents were made from their children in memory: no level was
    // read back.
    EXPECT_EQ(log.Text().find("Passing level barrier"), std::string::npos);
}

TEST(ConversionLarge, ThousandCubedFromPlanesInOneOrTwoRowSlabs)
{
    struct Case
    {
        uint64_t limit;
        int halvings, rows, readsPerPlane;
    } cases[] = {
        // Two thirds of what is left above the minimum hold a whole layer.
        {k_minimal + k_layer * 3 / 2 + (16u << 20), 0, 1008, 1},
        // ... or only half of one: two row-slabs, each plane read twice.
        {k_minimal + k_layer, 1, 504, 2},
    };
    for (const Case& c : cases)
    {
        ProjectIO::Project project;
        std::string error;
        ASSERT_TRUE(CreateProjectFile(OrvTest::MakeScratchDir("planes") + "/cube.orv", project, error)) << error;
        auto reader = std::make_shared<CountingPlanes>();
        ConversionDriver driver;
        driver.SetInput(DataProvider(reader));
        driver.SetOutput(project);
        driver.SetRAMLimit(c.limit);
        driver.Start();
        ASSERT_EQ(driver.GetError(), "");
        EXPECT_EQ(project.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
        const ConversionSizing::Slab slab = ConversionDriverTestAccess::Impl(driver).m_lastSlab;
        EXPECT_EQ(slab.halvings, c.halvings);
        EXPECT_EQ(slab.rows, c.rows);
        EXPECT_TRUE(slab.fits);
        EXPECT_EQ(reader->refused.load(), 0);
        for (int z = 0; z < 1000; ++z)
            ASSERT_EQ(reader->reads[z].load(), c.readsPerPlane) << z;
    }
}
