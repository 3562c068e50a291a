// The mask extractor with a Core and a volume project open on the shared
// context: boxes written back through the project's region manager (read
// back by orvreader.py), and the current project's region of interest as a
// reader, converted and compared with numpy.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../../../projects/projecttestsupport.h"
#include "common/glfixture.h"
#include "engine/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/conversion/blockaddressing.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "maskfixtures.h"
#include "taskmanager/taskmanager.h"

namespace
{
using namespace MaskTest;

// A volume project with the voxel size given and numpy's pyramid as its
// mask file; its block file.
std::string WritePyramidProject(const std::string& folder, const std::set<int>& stale, const glm::vec3& voxel,
                                int frames = 1)
{
    const std::string orv = WriteVolume(folder, "scan", voxel, frames);
    std::vector<std::string> none;
    WriteMaskFile(folder + "/scan/scan.ovk", 8, MakePyramid(folder, 8, stale, {}, none), stale, frames);
    return orv;
}

class MaskExtractorScene : public ProjectTest::EngineProjectTest
{
};
} // namespace

TEST_F(MaskExtractorScene, BoxesWrittenBackReachTheFileBlockByBlock)
{
    const std::string folder = OrvTest::MakeScratchDir("putbox");
    // 12 is in the box but held by its parent: it is left alone.
    const std::set<int> stale = {12};
    const std::string orv = WritePyramidProject(folder, stale, glm::vec3(1.0f));
    VoxelProject* project = ProjectTest::OpenCurrentProject(m_core.get(), orv);
    ASSERT_TRUE(project->IsOpen());
    MaskOctreeRasterExtractor* extractor = m_core->GetMaskOctreeExtractor();
    ASSERT_NE(extractor, nullptr);

    const std::string box = "1,2,1,13,11,7";
    const OrvTest::ProcessResult made =
        OrvTest::RunCommand(Script("putmask.py") + folder + " " + Sizes() + " '" + Joined(stale) + "' " + box);
    ASSERT_EQ(made.exitCode, 0);
    const std::string raw = OrvTest::ReadFile(folder + "/put.raw");
    Raster labels = Raster::ConstructEmpty(Raster::R16, {13, 11, 7});
    ASSERT_EQ(labels.GetDataSize(), raw.size());
    std::memcpy(labels.GetData(), raw.data(), raw.size());

    std::set<uint64_t> touched;
    OrvTest::LogCapture log;
    extractor->PutCustomBlock(project, 0, k_height, glm::vec3(1, 2, 1), labels, touched);
    EXPECT_NE(log.Text().find("stored only at a coarser level"), std::string::npos) << log.Text();
    std::string paths;
    for (uint64_t p : touched)
        paths += (paths.empty() ? "" : " ") + std::to_string(p);
    EXPECT_EQ(paths + "\n", made.output);
    // Read back through the same extractor.
    const Raster back = extractor->GetCustomBlock(project->GetProjectFile(), 0, k_height, glm::vec3(2, 2, 2),
                                                  glm::vec3(4, 4, 4));
    const Raster part = labels.Crop({1, 0, 1}, {4, 4, 4});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.GetData()), back.GetDataSize()),
              std::string(reinterpret_cast<const char*>(part.GetData()), part.GetDataSize()));

    m_core->CloseProjects();
    const OrvTest::ProcessResult read = OrvTest::RunCommand(
        "/usr/bin/python3 " + std::string(ORV_ORVREADER) + " " + folder + "/scan/scan.ovk " + folder +
        "/expected.bin | /usr/bin/python3 -c \"import json,sys; print(';'.join(json.load(sys.stdin)['problems']))\"");
    EXPECT_EQ(read.output, "\n");
}

TEST_F(MaskExtractorScene, OnlyTheTimePointShownIsWritten)
{
    const std::string folder = OrvTest::MakeScratchDir("putframe");
    VoxelProject* project =
        ProjectTest::OpenCurrentProject(m_core.get(), WritePyramidProject(folder, {}, glm::vec3(1.0f), 2));
    ASSERT_TRUE(project->IsOpen());
    ASSERT_EQ(project->GetOctree()->GetFrame(), 0);
    MaskOctreeRasterExtractor* extractor = m_core->GetMaskOctreeExtractor();
    const Raster before = extractor->GetCustomBlock(project->GetProjectFile(), 0, k_height, glm::vec3(0),
                                                    glm::vec3(24, 20, 12));
    Raster labels = Raster::ConstructEmpty(Raster::R16, {8, 8, 4});
    std::memset(labels.GetData(), 0x7F, labels.GetDataSize());
    std::set<uint64_t> touched;
    OrvTest::LogCapture log;
    // Time point 1 while 0 is shown: its labels would land in 0's records.
    extractor->PutCustomBlock(project, 1, k_height, glm::vec3(0), labels, touched);
    EXPECT_TRUE(touched.empty());
    EXPECT_NE(log.Text().find("cannot be written while time point 0 is shown"), std::string::npos) << log.Text();
    const Raster after = extractor->GetCustomBlock(project->GetProjectFile(), 0, k_height, glm::vec3(0),
                                                   glm::vec3(24, 20, 12));
    EXPECT_TRUE(Bytes(before) == Bytes(after));
    extractor->PutCustomBlock(project, 0, k_height, glm::vec3(0), labels, touched);
    EXPECT_EQ(touched, (std::set<uint64_t>{9, 10, 11, 12, 13, 14, 15, 16}));
}

TEST_F(MaskExtractorScene, TheRegionOfInterestReadsAsAVolume)
{
    const std::string folder = OrvTest::MakeScratchDir("roireader");
    // Voxels 2 units wide in x: the extractor must read the size of the
    // project it finds, not of the project at Core's start.
    const std::string orv = WritePyramidProject(folder, {}, glm::vec3(2.0f, 1.0f, 1.0f));
    {
        MaskOctreeRasterExtractor early(m_core.get());
        EXPECT_FALSE(early.InitAsReader());
        EXPECT_EQ(early.GetSize(), glm::ivec3(0));
        EXPECT_FALSE(early.ReadBlock({0, 0, 0}, {2, 2, 2}, 0).Valid());
        EXPECT_FALSE(GetMaskOctreeDataProvider(m_core.get()).Valid());
    }
    VoxelProject* project = ProjectTest::OpenCurrentProject(m_core.get(), orv);
    ASSERT_TRUE(project->IsOpen());
    ROIManager* regions = project->GetROIManager();
    ASSERT_NE(regions, nullptr);
    // Physical units, centred: x from -24 + 3 to -24 + 24 (10.5 voxels of
    // 2), y from -10 + 2 to -10 + 15, z from -6 + 1 to -6 + 9.
    regions->SetRoiBB(glm::vec3(-21.0f, -8.0f, -5.0f), glm::vec3(0.0f, 5.0f, 3.0f), false);
    ASSERT_EQ(regions->GetROIDimensions(), glm::vec3(21.0f, 13.0f, 8.0f));

    // Core's extractor was built before there was a project.
    EXPECT_EQ(m_core->GetMaskOctreeExtractor()->GetSize(), glm::ivec3(11, 13, 8));
    DataProvider masks = GetMaskOctreeDataProvider(m_core.get());
    ASSERT_TRUE(masks.Valid());
    EXPECT_EQ(masks.GetSize(), glm::ivec3(11, 13, 8));
    EXPECT_EQ(masks.GetDataType(), ProjectIO::UINT16);
    EXPECT_EQ(masks.GetFrameCount(), 1);
    // Any level reads the same.
    const Raster a = masks.ReadBlock({0, 0, 0}, {11, 13, 8}, 0, 0);
    const Raster b = masks.ReadBlock({0, 0, 0}, {11, 13, 8}, 0, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.GetData()), a.GetDataSize()),
              std::string(reinterpret_cast<const char*>(b.GetData()), b.GetDataSize()));

    // Converted in mask mode: numpy's slice of the finest level, and its
    // levels by the most frequent label (checkproject.py).
    ProjectIO::Project out = ProjectIO::CreateProject(folder, "roi.ovk", true);
    ConversionDriver driver(true);
    driver.SetInput(masks);
    driver.SetOutput(out);
    driver.Start();
    ASSERT_EQ(driver.GetError(), "");
    const glm::ivec3 block = out.GetBlockSize();
    const int height = out.GetPyramidHeight();
    out.Close();
    const OrvTest::ProcessResult roi = OrvTest::RunPython(R"PY(
import sys
import numpy as np
folder = sys.argv[1]
bx, by, bz, mx, my, mz = 6, 5, 3, 8, 8, 4
rec = np.fromfile(folder + '/blocks.bin', np.uint16).reshape(73, mz, my, mx)
full = np.zeros((12, 20, 24), np.uint16)
for z in range(4):
    for y in range(4):
        for x in range(4):
            p = 0
            for b in (1, 0):
                p = 8 * p + 1 + ((x >> b) & 1) + 2 * ((y >> b) & 1) + 4 * ((z >> b) & 1)
            full[z*bz:(z+1)*bz, y*by:(y+1)*by, x*bx:(x+1)*bx] = rec[p, :bz, :by, :bx]
np.save(folder + '/roi.npy', full[1:9, 2:15, 1:12].reshape(1, 8, 13, 11, 1))
)PY",
                                                          {folder});
    ASSERT_EQ(roi.exitCode, 0);
    const OrvTest::ProcessResult checked = OrvTest::RunCommand(
        "/usr/bin/python3 " + std::string(ORV_CHECKPROJECT) + " " + folder + "/roi.ovk " + folder + "/roi.npy " +
        std::to_string(block.x) + " " + std::to_string(block.y) + " " + std::to_string(block.z) + " " +
        std::to_string(height) + " mask");
    EXPECT_EQ(checked.output, "ok\n");
}
