// Mask blocks on the card: down-sampling (numpy's vote), the edit of one
// drawn node with its stale descendants, up-sampling (numpy's nearest
// enlargement), saving through the region manager and reading back, and the
// mask preview mode. masksample.py and maskedit.py give the expectations;
// orvreader.py checks every mask file.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/masks/maskproofing/maskprooflogger.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "octreetestsupport.h"
#include "orvreaderproblems.h"

using OctreeTest::Problems;
using OctreeTest::View;

namespace
{
using MaskBlockTest = OctreeTest::SharedGLTest;
using Box = OctreeDriver::Box;

std::vector<uint16_t> ReadMask(const OctreeDriver& driver, int block)
{
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    const VolumeTexture texture = driver.GetMaskOctreeVoxelGrid(block);
    const glm::ivec3 size = texture.GetSize();
    std::vector<uint16_t> voxels(static_cast<size_t>(size.x) * size.y * size.z, 0xFFFF);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(texture.GetTextureId(), 0, GL_RED, GL_UNSIGNED_SHORT,
                      static_cast<GLsizei>(voxels.size() * sizeof(uint16_t)), voxels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return voxels;
}

// Ids drawn from 0..highest (ties are common), or every voxel the value.
Raster MaskOf(const glm::ivec3& size, std::mt19937& random, uint16_t highest)
{
    Raster raster = Raster::ConstructEmpty(Raster::R16, size);
    uint16_t* v = reinterpret_cast<uint16_t*>(raster.GetData());
    std::uniform_int_distribution<int> pick(0, highest);
    for (size_t i = 0; i < raster.GetDataSize() / 2; ++i)
        v[i] = static_cast<uint16_t>(pick(random));
    return raster;
}

Raster Filled(const glm::ivec3& size, uint16_t value)
{
    Raster raster = Raster::ConstructEmpty(Raster::R16, size);
    std::fill_n(reinterpret_cast<uint16_t*>(raster.GetData()), raster.GetDataSize() / 2, value);
    return raster;
}

std::string Save(const std::string& dir, const std::string& name, const std::vector<uint16_t>& voxels)
{
    const std::string path = dir + "/" + name + ".u16";
    OrvTest::WriteFile(path, std::string(reinterpret_cast<const char*>(voxels.data()), voxels.size() * 2));
    return path;
}

void ExpectNumpy(const std::string& script, const std::vector<std::string>& args)
{
    const OrvTest::ProcessResult result =
        OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/" + script), args);
    EXPECT_EQ(result.exitCode, 0) << script << ": " << result.output;
}

std::vector<std::string> Size(const glm::ivec3& s)
{
    return {std::to_string(s.x), std::to_string(s.y), std::to_string(s.z)};
}

// A generated project with a mask file in dir, its driver and region manager.
struct MaskedProject
{
    OctreeTest::TestProject made;
    View view;
    DenseVoxelRenderer renderer;
    OctreeDriver driver;
    std::unique_ptr<ROIManager> regions;
    std::string ovk;

    glm::ivec3 maskSize;

    MaskedProject(const std::string& dir, int treeK, int height, const glm::ivec3& block)
        : made(OctreeTest::MakeTestProject(treeK, height, block)), ovk(dir + "/generated.ovk"),
          maskSize((block + 3) / 4 * 4)
    {
        made.backEnd->SetOvkPath(ovk);
        renderer.Init(10, 10);
        driver.Init(made.project, &view.transformation, nullptr, &renderer, nullptr, false);
        regions.reset(new ROIManager(nullptr, false));
        regions->InjectOctreeDriver(&driver);
        driver.SetMaskWriter(regions.get());
    }
    ~MaskedProject()
    {
        regions.reset();
    }
    glm::ivec3 MaskSize() const { return maskSize; }
    Box Volume() const
    {
        const ITransformation::Box bounds = view.transformation.GetBoundingBox();
        return Box{bounds.first, bounds.second};
    }
    // Node 1, the lower octant.
    Box First() const
    {
        const Box volume = Volume();
        return Box{volume.min, (volume.min + volume.max) * 0.5f};
    }
    // A sphere of the id into node 1, at a point from the volume's minimum,
    // in its units; false when the renderer refuses the stroke.
    bool StrokeFirst(const glm::vec3& at, float radius, uint16_t id)
    {
        const Box volume = Volume();
        renderer.SetPaintScale(volume.max - volume.min);
        renderer.SetCurrentMaskID(id);
        if (!renderer.SetBrushStroke(at, radius, false, DenseVoxelRenderer::k_brushSphere))
            return false;
        driver.ResetMaskRasterUpdated(false);
        driver.EditBlockMask(1, First(), volume, volume);
        return true;
    }
    // Empty masks of the root and of node 1 (the lower octant) in the file.
    void StoreEmptyRootAndFirst()
    {
        for (int id : {0, 1})
        {
            driver.SetMaskOctreeVoxelGrid(id, Filled(maskSize, 0));
            driver.AppendMaskBlock(0, id);
        }
        regions->WaitForTasks();
    }
};
} // namespace

// A parent takes the vote of the children in the set that are resident, each
// in its octant; the other octants keep their voxels. Both tree orders, even
// and odd block sides (masks padded to multiples of 4).
TEST_F(MaskBlockTest, DownSamplingVotesLikeNumpy)
{
    struct Case
    {
        int treeK;
        glm::ivec3 block;
        std::unordered_set<int32_t> set;
        int notResident;
        int bitMask;
    };
    for (const Case& c : {Case{8, glm::ivec3(8, 8, 8), {1, 2, 3, 5, 8}, 8, 0x17},
                          Case{8, glm::ivec3(5, 10, 7), {1, 4, 6, 7}, 4, 0x61},
                          Case{4, glm::ivec3(8, 4, 6), {1, 3, 4}, 4, 0x5}})
    {
        SCOPED_TRACE(c.treeK);
        const std::string dir = OrvTest::MakeScratchDir("maskdown");
        MaskedProject p(dir, c.treeK, 2, c.block);
        ASSERT_FALSE(p.driver.GetMaskFileBroken());
        const glm::ivec3 size = p.MaskSize();
        std::mt19937 random(7);
        p.driver.SetMaskOctreeVoxelGrid(0, Filled(size, 900));
        p.driver.AppendMaskBlock(0, 0);
        std::vector<std::string> children;
        for (int j = 0; j < c.treeK; ++j)
        {
            const int child = j + 1;
            if (child != c.notResident)
                p.driver.SetMaskOctreeVoxelGrid(child, MaskOf(size, random, 3));
            children.push_back(c.set.count(child) && child != c.notResident
                                   ? Save(dir, "child" + std::to_string(child), ReadMask(p.driver, child))
                                   : "-");
        }
        const std::string before = Save(dir, "before", ReadMask(p.driver, 0));
        p.driver.DownSampleMaskBlocks(c.set);
        const std::string after = Save(dir, "after", ReadMask(p.driver, 0));
        std::vector<std::string> args = {"down", std::to_string(c.treeK)};
        for (const std::string& s : Size(size))
            args.push_back(s);
        args.insert(args.end(), {std::to_string(c.bitMask), before, after});
        args.insert(args.end(), children.begin(), children.end());
        ExpectNumpy("masksample.py", args);
        EXPECT_EQ(p.driver.GetMaskBlocksToSave().count(0), 1u);
        p.regions->WaitForTasks();
    }
}

// Painting node 9 (child 0 of node 1) of a tree of height 3: the block takes
// the sphere, the child its brush reach meets becomes stale and the others
// not; down-sampling rebuilds node 1 from child 9 alone and node 0 from node
// 1; the stale child is drawn from node 9 by up-sampling; all of it is saved
// and a new driver on the file reads the same blocks.
TEST_F(MaskBlockTest, NodeNinePaintedPropagatesAndSaves)
{
    const std::string dir = OrvTest::MakeScratchDir("masknine");
    auto p = std::make_unique<MaskedProject>(dir, 8, 3, glm::ivec3(8));
    OctreeDriver& driver = p->driver;
    DenseVoxelRenderer& renderer = p->renderer;
    ASSERT_FALSE(driver.GetMaskFileBroken());
    const glm::ivec3 size = p->MaskSize();
    ASSERT_EQ(size, glm::ivec3(8));
    std::mt19937 random(11);
    driver.SetMaskOctreeVoxelGrid(0, Filled(size, 0));
    driver.SetMaskOctreeVoxelGrid(1, MaskOf(size, random, 2));
    driver.SetMaskOctreeVoxelGrid(9, Filled(size, 0));
    driver.SetMaskOctreeVoxelGrid(73, Filled(size, 77));
    driver.AppendMaskBlock(0, 0);
    driver.AppendMaskBlock(0, 1);
    p->regions->WaitForTasks();
    const std::string nodeOneBefore = Save(dir, "one-before", ReadMask(driver, 1));

    // A volume box from 0 so that volume units and positions agree.
    const Box volume{glm::vec3(0.0f), glm::vec3(8.0f)};
    p->view.transformation.SetBoundingBox(volume.min, volume.max);
    const Box nine{glm::vec3(0.0f), glm::vec3(2.0f)};
    renderer.SetPaintScale(volume.max - volume.min);
    renderer.SetCurrentMaskID(5);
    ASSERT_TRUE(renderer.SetBrushStroke(glm::vec3(0.5f), 0.3f, false, DenseVoxelRenderer::k_brushSphere));
    driver.ResetMaskRasterUpdated(false);
    driver.EditBlockMask(9, nine, volume, volume);
    EXPECT_GE(driver.GetOctreeBlockEntryOffset(0, 9), 2u) << "the edited block has a record";
    const std::vector<uint16_t> painted = ReadMask(driver, 9);
    ExpectNumpy("maskedit.py", {Save(dir, "nine", painted), "8", "8", "8",
                                "{\"bbMin\":[0,0,0],\"bbMax\":[0.25,0.25,0.25],\"roiMin\":[0,0,0],\"roiMax\":[1,1,1],"
                                "\"extent\":[8,8,8],\"ops\":[[\"sphere\",0.5,0.5,0.5,0.3,5]]}"});
    // Once per frame: a second stroke in the same frame leaves the block.
    ASSERT_TRUE(renderer.SetBrushStroke(glm::vec3(1.5f), 0.3f, false, DenseVoxelRenderer::k_brushSphere));
    driver.EditBlockMask(9, nine, volume, volume);
    EXPECT_EQ(ReadMask(driver, 9), painted);
    ASSERT_TRUE(renderer.SetBrushStroke(glm::vec3(0.5f), 0.3f, false, DenseVoxelRenderer::k_brushSphere));

    driver.HandleUpdatedMaskBlocks(true);
    EXPECT_TRUE(driver.IsMaskBlockStale(0, 73));
    for (int child = 74; child <= 80; ++child)
        EXPECT_FALSE(driver.IsMaskBlockStale(0, child)) << child;
    EXPECT_EQ(driver.GetMaskBlocksChanged(), (std::unordered_set<int32_t>{9}));

    const std::string nine8 = Save(dir, "nine", painted);
    driver.DownSampleMaskBlocks(driver.GetMaskBlocksChanged());
    const std::vector<uint16_t> one = ReadMask(driver, 1);
    ExpectNumpy("masksample.py",
                {"down", "8", "8", "8", "8", "1", nodeOneBefore, Save(dir, "one", one), nine8, "-", "-", "-", "-", "-",
                 "-", "-"});
    ExpectNumpy("masksample.py", {"down", "8", "8", "8", "8", "1", Save(dir, "zero", std::vector<uint16_t>(512, 0)),
                                  Save(dir, "root", ReadMask(driver, 0)), Save(dir, "one", one), "-", "-", "-", "-",
                                  "-", "-", "-"});
    for (int id : {9, 1, 0})
        EXPECT_EQ(driver.GetMaskBlocksToSave().count(id), 1u) << id;
    // A set holding the root is not down-sampled.
    const std::vector<uint16_t> root = ReadMask(driver, 0);
    driver.DownSampleMaskBlocks({0, 9});
    EXPECT_EQ(ReadMask(driver, 0), root);

    // Drawing the stale child: bound through node 9 until it is rebuilt.
    driver.BindAncestorMask(73);
    EXPECT_EQ(renderer.GetMaskSampleTransform(), glm::scale(glm::mat4(1.0f), glm::vec3(0.5f)));
    driver.BindAncestorMask(9);
    EXPECT_EQ(renderer.GetMaskSampleTransform(), glm::mat4(1.0f));
    driver.PrepareBlockMask(73);
    EXPECT_FALSE(driver.IsMaskBlockStale(0, 73));
    EXPECT_GE(driver.GetOctreeBlockEntryOffset(0, 73), 2u);
    EXPECT_EQ(driver.GetMaskBlocksToSave().count(73), 1u);
    ExpectNumpy("masksample.py", {"up", "8", "8", "8", "8", nine8, Save(dir, "seventy-three", ReadMask(driver, 73)),
                                  "0"});

    driver.SaveUpdatedMaskBlocks(false);
    p->regions->Update(nullptr, nullptr);
    EXPECT_FALSE(driver.HasMaskBlocksToSave());
    EXPECT_EQ(Problems(p->ovk), "\n");
    std::vector<std::vector<uint16_t>> saved;
    for (int id : {0, 1, 9, 73})
        saved.push_back(ReadMask(driver, id));

    DenseVoxelRenderer renderer2;
    OctreeDriver reopened;
    reopened.Init(p->made.project, &p->view.transformation, nullptr, &renderer2, nullptr, false);
    ASSERT_FALSE(reopened.GetMaskFileBroken());
    reopened.LoadMaskBlocks({0, 1, 9, 73});
    int i = 0;
    for (int id : {0, 1, 9, 73})
        EXPECT_EQ(ReadMask(reopened, id), saved[static_cast<size_t>(i++)]) << id;
    p.reset();
}

// A stroke on node 1 of a volume centred on the origin (the view's box,
// -1..1; the brush is measured from its minimum): the children the brush
// reaches are drawn from node 1 until they are rebuilt, and the root is
// down-sampled from it, so every level of the saved file agrees with node
// 1's level (masklevels.py).
TEST_F(MaskBlockTest, AStrokeOnACentredVolumeLeavesTheLevelsAgreeing)
{
    const std::string dir = OrvTest::MakeScratchDir("maskcentred");
    MaskedProject p(dir, 8, 2, glm::ivec3(8));
    ASSERT_FALSE(p.driver.GetMaskFileBroken());
    const ITransformation::Box bounds = p.view.transformation.GetBoundingBox();
    ASSERT_EQ(bounds.first + bounds.second, glm::vec3(0.0f));
    const Box volume{bounds.first, bounds.second};
    const glm::ivec3 size = p.MaskSize();
    for (int id : {0, 1})
    {
        p.driver.SetMaskOctreeVoxelGrid(id, Filled(size, 0));
        p.driver.AppendMaskBlock(0, id);
    }
    p.regions->WaitForTasks();

    // Node 1 is the lower octant; the sphere lies in its children 9 and 13.
    const Box one{volume.min, (volume.min + volume.max) * 0.5f};
    p.renderer.SetPaintScale(volume.max - volume.min);
    p.renderer.SetCurrentMaskID(5);
    ASSERT_TRUE(p.renderer.SetBrushStroke(glm::vec3(0.25f, 0.25f, 0.7f), 0.15f, false,
                                          DenseVoxelRenderer::k_brushSphere));
    p.driver.ResetMaskRasterUpdated(false);
    p.driver.EditBlockMask(1, one, volume, volume);
    p.driver.HandleUpdatedMaskBlocks(true);
    for (int child : {9, 13})
        EXPECT_TRUE(p.driver.IsMaskBlockStale(0, child)) << child;
    p.driver.DownSampleMaskBlocks(p.driver.GetMaskBlocksChanged());
    p.driver.SaveUpdatedMaskBlocks(false);
    p.regions->Update(nullptr, nullptr);
    p.regions->WaitForTasks();
    ASSERT_FALSE(p.driver.HasMaskBlocksToSave());
    EXPECT_EQ(Problems(p.ovk), "\n");
    ExpectNumpy("masklevels.py", {p.ovk, "1"});
}

// The same stroke with the project closed right after it, before a frame
// down-sampled it into the coarser levels: the close saves every level with
// the new id, so the levels of the file agree (masklevels.py).
TEST_F(MaskBlockTest, AStrokeSavedByTheCloseLeavesTheLevelsAgreeing)
{
    const std::string dir = OrvTest::MakeScratchDir("maskclose");
    MaskedProject p(dir, 8, 2, glm::ivec3(8));
    p.StoreEmptyRootAndFirst();
    ASSERT_TRUE(p.StrokeFirst(glm::vec3(0.25f, 0.25f, 0.7f), 0.15f, 5));
    // As the region tool hands a stroke on; no frame down-samples it.
    p.driver.HandleUpdatedMaskBlocks(true);
    p.regions.reset();
    EXPECT_FALSE(p.driver.HasMaskBlocksToSave());
    EXPECT_EQ(Problems(p.ovk), "\n");
    ExpectNumpy("masklevels.py", {p.ovk, "1"});
}

// A merge the pair pick logged in the proofreading log, the project closed
// after the frame that logged it and before the one that draws it into the
// blocks: the close applies it to the blocks drawn last, so that python finds
// the merged id in no level of the mask file (as a reader sees it), as the
// log says, and the id it went to in every level.
TEST_F(MaskBlockTest, AMergeLoggedButNotYetDrawnIsSavedByTheClose)
{
    const std::string dir = OrvTest::MakeScratchDir("maskmergeclose");
    MaskedProject p(dir, 8, 2, glm::ivec3(8));
    const Box volume = p.Volume();
    const Box one = p.First();
    p.StoreEmptyRootAndFirst();
    // A sphere of 9 and one of 42 in node 1, saved.
    p.renderer.SetMasksEnabled(true);
    const glm::vec3 nine(0.3f, 0.3f, 0.3f), fortyTwo(0.7f, 0.7f, 0.3f);
    for (const auto& stroke : {std::make_pair(nine, uint16_t(9)), std::make_pair(fortyTwo, uint16_t(42))})
    {
        ASSERT_TRUE(p.StrokeFirst(stroke.first, 0.15f, stroke.second));
        p.driver.HandleUpdatedMaskBlocks(true);
    }
    p.driver.DownSampleMaskBlocks(p.driver.GetMaskBlocksChanged());
    p.driver.SaveUpdatedMaskBlocks(false);
    p.regions->Update(nullptr, nullptr);
    p.regions->WaitForTasks();

    // Proofreading: the hover finds 9, the pair pick 42, and the merge is
    // logged; the frame's end leaves it for the next draw.
    const std::shared_ptr<MaskProofLogger> logger = p.renderer.GetMaskProofLogger();
    ASSERT_TRUE(logger->BeginSession("MaskProofing_" + boost::filesystem::path(dir).filename().string(), 2));
    const std::string log = logger->GetLogPath();
    for (const auto& pick : {std::make_pair(nine, 0), std::make_pair(fortyTwo, 1)})
    {
        p.renderer.RequestProbe(pick.first, 0.05f, pick.second);
        p.driver.ResetMaskRasterUpdated(false);
        p.driver.EditBlockMask(1, one, volume, volume);
    }
    ASSERT_TRUE(p.renderer.GetIdOperationLogged());
    OctreeDriverTestAccess::SetDrawnList(p.driver, {OctreeDriver::DrawnEntry{one, 1}});
    p.driver.OnDrawFinish();
    ASSERT_TRUE(p.renderer.GetIdPairMode());
    ASSERT_TRUE(logger->EndSession(1));
    p.regions.reset();
    EXPECT_EQ(Problems(p.ovk), "\n");
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import sys
import numpy as np
sys.path.insert(0, sys.argv[1])
import masklevels as ml
merges = [line.strip().split(',')[2:] for line in open(sys.argv[3]) if line.split(',')[1:2] == ['MERGE']]
if len(merges) != 1:
    sys.exit('merges logged: %r' % merges)
gone, kept = (int(v) for v in merges[0])
block, height, offsets, records = ml.read(sys.argv[2])
for level in range(height + 1):
    ids = set(np.unique(ml.effective(block, level, offsets, records)).tolist()) - {0}
    if gone in ids or kept not in ids:
        sys.exit('level %d holds %s after the merge of %d into %d' % (level, sorted(ids), gone, kept))
print('ok')
)",
                                                           {std::string(ORV_TEST_SOURCE_DIR), p.ovk, log});
    EXPECT_EQ(read.output, "ok\n") << OrvTest::ReadFile(log);
}

// Entering preview shows masks of the whole box with the region manager
// locked on it; leaving down-samples the changed blocks, saves them before it
// returns and drops every mask texture.
TEST_F(MaskBlockTest, PreviewModeEntersAndSavesOnLeaving)
{
    const std::string dir = OrvTest::MakeScratchDir("maskpreview");
    MaskedProject p(dir, 8, 2, glm::ivec3(6, 8, 4));
    ROIManager& regions = *p.regions;
    p.driver.ToggleMaskPreviewMode(true);
    EXPECT_TRUE(p.renderer.GetMasksEnabled());
    EXPECT_TRUE(p.renderer.HasPaintRequest());
    EXPECT_EQ(p.driver.GetResolutionMode(), 0);
    EXPECT_TRUE(p.driver.GetIsMaskPreviewEnabled());
    EXPECT_TRUE(regions.GetIsRoiDrawn());
    EXPECT_TRUE(regions.GetLocked());
    EXPECT_TRUE(regions.GetShowRoi());
    EXPECT_TRUE(regions.GetEnableResizingForMaskOctree());
    EXPECT_EQ(regions.GetMaskEditMode(), 0);
    const ITransformation::Box box = p.view.transformation.GetBoundingBox();
    EXPECT_EQ(regions.GetRoiBB(), std::make_pair(box.first, box.second));

    // A painted child of the root.
    const glm::ivec3 size = p.MaskSize();
    p.driver.SetMaskOctreeVoxelGrid(3, Filled(size, 12));
    p.driver.AppendMaskBlock(0, 3);
    p.driver.AddUpdatedMaskBlock(Box{glm::vec3(-1.0f, 0.0f, -1.0f), glm::vec3(0.0f, 1.0f, 0.0f)}, 3);
    p.driver.HandleUpdatedMaskBlocks(false);
    regions.WaitForTasks();

    p.driver.ToggleMaskPreviewMode(false);
    EXPECT_FALSE(p.driver.HasMaskBlocksToSave());
    EXPECT_TRUE(p.driver.GetMaskBlocksChanged().empty());
    EXPECT_FALSE(p.renderer.GetMasksEnabled());
    EXPECT_FALSE(regions.GetLocked());
    EXPECT_FALSE(regions.GetShowRoi());
    EXPECT_FALSE(regions.GetEnableResizingForMaskOctree());
    EXPECT_FALSE(OctreeDriverTestAccess::MaskLoaded(p.driver, 3));
    EXPECT_FALSE(OctreeDriverTestAccess::MaskLoaded(p.driver, 0));
    EXPECT_EQ(Problems(p.ovk), "\n");

    // Saved before leaving returned: the root holds the child's id.
    DenseVoxelRenderer renderer2;
    OctreeDriver reopened;
    reopened.Init(p.made.project, &p.view.transformation, nullptr, &renderer2, nullptr, false);
    reopened.LoadMaskBlocks({0, 3});
    EXPECT_EQ(ReadMask(reopened, 3), std::vector<uint16_t>(static_cast<size_t>(size.x) * size.y * size.z, 12));
    EXPECT_EQ(reopened.GetMaskIDCount(), 1);
    EXPECT_EQ(reopened.GetNextUnusedMaskID(11), 13);
}

// A block whose save fails (its texture is not of the mask block size) is
// tried once by the region manager's last save and stays to save; the
// manager's destructor returns instead of retrying it for ever.
TEST_F(MaskBlockTest, FailedSaveIsNotRetriedForEver)
{
    const std::string dir = OrvTest::MakeScratchDir("maskfailed");
    MaskedProject p(dir, 8, 2, glm::ivec3(8));
    p.driver.SetMaskOctreeVoxelGrid(2, Filled(glm::ivec3(4), 3));
    p.driver.AppendMaskBlock(0, 2);
    p.driver.AddUpdatedMaskBlock(Box{glm::vec3(0.0f, -1.0f, -1.0f), glm::vec3(1.0f, 0.0f, 0.0f)}, 2);
    p.driver.HandleUpdatedMaskBlocks(false);
    OrvTest::LogCapture log;
    p.regions.reset();
    EXPECT_NE(log.Text().find("Failed saving mask block 2"), std::string::npos) << log.Text();
    EXPECT_EQ(p.driver.GetMaskBlocksToSave(), (std::unordered_set<int32_t>{2}));
    EXPECT_EQ(Problems(p.ovk), "\n");
}
