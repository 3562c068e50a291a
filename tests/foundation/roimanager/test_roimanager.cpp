// The region manager of projects opened in a real Core: saved regions in the
// project's store (written and read by python's plyvel and struct), the
// proofreading grid, data sizes against python, box editing and 2-D slices,
// mask names, colours, undo pairs and the threshold against numpy, and a
// saved region drawn as numpy projects its box.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "orvbuildsettings.h"
#include "projectfileio/project/projectio.h"
#include "projecttestsupport.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "taskmanager/taskmanager.h"

using namespace ProjectTest;

struct ROIManagerTestAccess
{
    static void RebuildCorners(ROIManager& roi) { roi.RebuildCornersAndEdges(); }
};

namespace
{
// A project of one block per frame of the given type and channels, with its
// voxel size; the block file's path.
std::string WriteProject(const std::string& name, const glm::vec3& voxel, ProjectIO::DataType type = ProjectIO::UINT8,
                         int channels = 1, int frames = 1, const glm::ivec3& block = glm::ivec3(4))
{
    const std::string parent = OrvTest::MakeScratchDir(name);
    ProjectIO::Project made = ProjectIO::CreateProject(parent, name);
    made.Init(type, static_cast<ProjectIO::Channels>(channels), block, frames, 0);
    made.SetVoxelSize(voxel);
    for (int frame = 0; frame < frames; ++frame)
    {
        Raster raster = Raster::ConstructEmpty(
            ProjectIO::DataTypeAndChannelToRasterType(type, static_cast<ProjectIO::Channels>(channels)), block);
        const uint64_t w = raster.GetDataSize();
        EXPECT_TRUE(made.AddBlock(raster, frame, 0, made.GetReserver().Reserve(2 * (w + w / 255) + 32), false));
    }
    made.FinilizeConversion();
    EXPECT_EQ(made.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
    made.Close();
    return parent + "/" + name + "/" + name + ".orv";
}

std::string Vec(const glm::vec3& v)
{
    std::ostringstream text;
    text.precision(9);
    text << v.x << "," << v.y << "," << v.z;
    return text.str();
}

class RegionTest : public EngineProjectTest
{
protected:
    void TearDown() override
    {
        ConfigManager::ResetVariable("demoMode");
        ConfigManager::ResetVariable("imagingPlaneFor2DSegmentation");
        EngineProjectTest::TearDown();
    }
    VoxelProject* Open(const std::string& path)
    {
        VoxelProject* project = OpenCurrentProject(m_core.get(), path);
        EXPECT_TRUE(project->IsOpen());
        EXPECT_NE(project->GetROIManager(), nullptr);
        return project;
    }
    // Runs a store script on the project's closed store; "ok" or the
    // problems.
    static std::string Store(VoxelProject* project, const std::string& script)
    {
        ProjectIO::Project file = project->GetProjectFile();
        return OnStore(file, script);
    }
    static std::vector<int> Ids(const ROIManager& roi)
    {
        std::vector<int> ids;
        for (const ROIManager::RoiMeta& meta : roi.GetRoiList())
            ids.push_back(meta.id);
        return ids;
    }
};
} // namespace

// Ids count up from 1 and down from -1 and continue after the stored ones;
// a second binding keeps one copy of each region; the box is ordered and
// clamped to the project.
TEST_F(RegionTest, SavedRegionIdsFollowTheStoreAndABindingReplacesTheList)
{
    VoxelProject* project = Open(WriteProject("ids", glm::vec3(1.0f)));
    ROIManager& roi = *project->GetROIManager();
    EXPECT_EQ(ROIManager::RoiMeta_size(), 28u);

    // The clamping example: the project box is (-2,-2,-2) to (2,2,2).
    roi.SetRoiBB(glm::vec3(5.0f, 0.0f, 0.0f), glm::vec3(-5.0f, 2.0f, 3.0f), false);
    EXPECT_EQ(roi.GetMin(), glm::vec3(-2.0f, 0.0f, 0.0f));
    EXPECT_EQ(roi.GetMax(), glm::vec3(2.0f, 2.0f, 2.0f));
    EXPECT_EQ(roi.GetROIDimensions(), glm::vec3(4.0f, 2.0f, 2.0f));

    roi.SaveRoiMeta();
    EXPECT_EQ(roi.GetSelectedRoiID(), 1);
    roi.SaveRoiMeta(true);
    roi.SaveRoiMeta(true);
    EXPECT_EQ(roi.GetSelectedRoiID(), -2);
    EXPECT_EQ(Ids(roi), (std::vector<int>{-2, -1, 1}));
    EXPECT_EQ(roi.GetROICount(), 3);
    // An all-zero box is not saved.
    roi.SetRoiBB(glm::vec3(0.0f), glm::vec3(0.0f), false);
    roi.SaveRoiMeta();
    EXPECT_EQ(roi.GetROICount(), 3);

    // Records laid out by hand: i32 id, then six f32 (the maximum's x is
    // id / 8), little-endian as the store keeps them.
    ProjectIO::DBAccessor db = project->GetProjectFile().GetDBAccessor();
    struct Case
    {
        std::vector<int> stored;
        std::vector<int> ids;
        bool negative;
        int next;
    };
    for (const Case& c : {Case{{}, {}, false, 1}, Case{{}, {}, true, -1}, Case{{7, 3}, {3, 7}, false, 8},
                          Case{{-4}, {-4}, true, -5}})
    {
        SCOPED_TRACE(c.next);
        ASSERT_TRUE(db.DeleteWithPrefix("roiMeta::"));
        for (int id : c.stored)
        {
            const float corners[6] = {-1.0f, -1.0f, -1.0f, static_cast<float>(id) / 8.0f, 1.0f, 1.0f};
            std::string bytes(28, '\0');
            std::memcpy(&bytes[0], &id, 4);
            std::memcpy(&bytes[4], corners, 24);
            ASSERT_TRUE(db.PutRaw(db.ScopedKey("roiMeta::" + std::to_string(id)), bytes));
        }
        roi.InjectDB(project->GetProjectFile().GetDBAccessor());
        roi.InjectDB(project->GetProjectFile().GetDBAccessor());
        EXPECT_EQ(Ids(roi), c.ids);
        EXPECT_EQ(roi.GetROICount(), static_cast<int>(c.ids.size()));
        if (!c.ids.empty())
        {
            EXPECT_EQ(roi.GetRoiList()[0].bb.max, glm::vec3(c.ids[0] / 8.0f, 1.0f, 1.0f));
        }
        roi.SetRoiBB(glm::vec3(-1.0f), glm::vec3(1.0f), false);
        roi.SaveRoiMeta(c.negative);
        EXPECT_EQ(roi.GetSelectedRoiID(), c.next);
        EXPECT_EQ(roi.GetROICount(), static_cast<int>(c.ids.size()) + 1);
    }
}

// The store keeps corners divided by the voxel size and the model corners
// beside them; they come back unchanged. Demo mode writes the model corners
// only and erases nothing.
TEST_F(RegionTest, StoredCornersAreDividedByTheVoxelSize)
{
    VoxelProject* project = Open(WriteProject("voxel", glm::vec3(0.5f, 0.5f, 2.0f)));
    ROIManager& roi = *project->GetROIManager();
    roi.SetRoiBB(glm::vec3(-1.0f, -1.0f, -4.0f), glm::vec3(1.0f, 1.0f, 4.0f), false);
    roi.SaveRoiMeta();
    ConfigManager::SetBoolVariable("demoMode", true);
    roi.SetRoiBB(glm::vec3(0.0f), glm::vec3(0.5f, 0.5f, 1.0f), false);
    roi.SaveRoiMeta();
    EXPECT_EQ(Ids(roi), (std::vector<int>{1, 2}));
    ASSERT_EQ(Store(project, R"PY(
def f(item, fmt):
    v = db.get(key(item))
    return None if v is None else [round(x, 6) for x in struct.unpack(fmt, v)]
expect("roiMeta::1", f("roiMeta::1", "<i6f"), [1, -2, -2, -2, 2, 2, 2])
expect("roiMin::1", f("roiMin::1", "<3f"), [-1, -1, -4])
expect("roiMax::1", f("roiMax::1", "<3f"), [1, 1, 4])
expect("roiMeta::2", db.get(key("roiMeta::2")), None)
expect("roiMin::2", f("roiMin::2", "<3f"), [0, 0, 0])
expect("roiMax::2", f("roiMax::2", "<3f"), [0.5, 0.5, 1])
for i in (1, 2, 3):
    db.put(key("roiMask::%d" % i), b"m")
)PY"),
              "ok");
    roi.EraseROI(2, false);
    EXPECT_EQ(Ids(roi), (std::vector<int>{1}));
    ConfigManager::SetBoolVariable("demoMode", false);
    roi.EraseROI(99, false);
    EXPECT_EQ(roi.GetROICount(), 1);
    roi.SetRoiBB(glm::vec3(0.0f), glm::vec3(1.0f), false);
    roi.SaveRoiMeta();

    roi.InjectDB(project->GetProjectFile().GetDBAccessor());
    ASSERT_EQ(Ids(roi), (std::vector<int>{1, 3}));
    EXPECT_EQ(roi.GetRoiList()[0].bb.min, glm::vec3(-1.0f, -1.0f, -4.0f));
    EXPECT_EQ(roi.GetRoiList()[0].bb.max, glm::vec3(1.0f, 1.0f, 4.0f));

    // Kept: the box record stays, the mask record goes.
    roi.EraseROI(1, true);
    roi.EraseROI(3, false);
    EXPECT_EQ(roi.GetROICount(), 0);
    ASSERT_EQ(Store(project, R"PY(
expect("roiMeta::1 kept", db.get(key("roiMeta::1")) is not None, True)
expect("roiMask::1", db.get(key("roiMask::1")), None)
expect("roiMask::2 (demo)", db.get(key("roiMask::2")), b"m")
expect("roiMeta::3", db.get(key("roiMeta::3")), None)
expect("roiMask::3", db.get(key("roiMask::3")), None)
)PY"),
              "ok");
}

// Two overlapping boxes on a 100 x 50 x 20 volume, stored with their model
// corners; no boxes for a zero division.
TEST_F(RegionTest, ProofreadingGridCoversTheVolume)
{
    VoxelProject* project = Open(WriteProject("grid", glm::vec3(25.0f, 12.5f, 5.0f)));
    ASSERT_EQ(project->GetStackSize(), glm::vec3(100.0f, 50.0f, 20.0f));
    ROIManager& roi = *project->GetROIManager();
    roi.SetAreMenusDirty(false, false);
    roi.CreateProofreadingROIs(glm::ivec3(0, 1, 1));
    EXPECT_EQ(roi.GetROICount(), 0);
    EXPECT_EQ(roi.GetAreMenusDirty(), std::make_pair(true, true));
    roi.CreateProofreadingROIs(glm::ivec3(2, 1, 1));
    ASSERT_EQ(Ids(roi), (std::vector<int>{1, 2}));
    EXPECT_EQ(roi.GetRoiList()[0].bb.min, glm::vec3(-50.0f, -25.0f, -10.0f));
    EXPECT_EQ(roi.GetRoiList()[0].bb.max, glm::vec3(10.0f, 25.0f, 10.0f));
    EXPECT_EQ(roi.GetRoiList()[1].bb.min, glm::vec3(-5.0f, -25.0f, -10.0f));
    EXPECT_EQ(roi.GetRoiList()[1].bb.max, glm::vec3(50.0f, 25.0f, 10.0f));
    ASSERT_EQ(Store(project, R"PY(
def f(item, fmt):
    v = db.get(key(item))
    return None if v is None else [round(x, 5) for x in struct.unpack(fmt, v)]
expect("roiMeta::1", f("roiMeta::1", "<i6f"), [1, -2, -2, -2, 0.4, 2, 2])
expect("roiMeta::2", f("roiMeta::2", "<i6f"), [2, -0.2, -2, -2, 2, 2, 2])
expect("roiMin::1", f("roiMin::1", "<3f"), [-50, -25, -10])
expect("roiMax::1", f("roiMax::1", "<3f"), [10, 25, 10])
expect("roiMin::2", f("roiMin::2", "<3f"), [-5, -25, -10])
expect("roiMax::2", f("roiMax::2", "<3f"), [50, 25, 10])
)PY"),
              "ok");
}

TEST(RegionSizes, DataSizeText)
{
    struct Case
    {
        uint64_t bytes;
        const char* text;
    };
    for (const Case& c : {Case{0, "0.00  B"}, Case{1000, "1000.00  B"}, Case{1001, "1.00  KB"},
                          Case{1500000, "1.50  MB"}, Case{2500000000ull, "2.50  GB"},
                          Case{3000000000001ull, "3.00  TB"}})
        EXPECT_EQ(ROIManager::ConvertROIDataSizeToString(c.bytes), c.text) << c.bytes;
}

// Every data type with 0 to 4 channels over 3 frames, for the current box and
// a saved one, against python's arithmetic in single precision.
TEST_F(RegionTest, DataSizeOfTheBoxAgainstPython)
{
    const glm::vec3 voxel(0.5f, 1.0f, 2.0f);
    std::string got;
    for (int type = ProjectIO::UINT8; type <= ProjectIO::FLOAT; ++type)
    {
        VoxelProject* project =
            Open(WriteProject("size" + std::to_string(type), voxel, static_cast<ProjectIO::DataType>(type), 1, 3));
        ROIManager& roi = *project->GetROIManager();
        roi.SetRoiBB(glm::vec3(-0.5f, -2.0f, -3.0f), glm::vec3(0.75f, 1.0f, 4.0f), false);
        roi.SaveRoiMeta();
        roi.SetRoiBB(glm::vec3(-1.0f, -2.0f, -4.0f), glm::vec3(1.0f, 1.0f, 1.0f), false);
        for (int channels = 0; channels <= 4; ++channels)
            got += std::to_string(roi.GetROIDataSize(0, channels)) + " " +
                   std::to_string(roi.GetROIDataSize(1, channels)) + " ";
        EXPECT_EQ(roi.GetROIDataSize(7, 2), 0u);
        m_core->SetProject(nullptr);
    }
    const OrvTest::ProcessResult checked = OrvTest::RunPython(R"PY(
import sys
import numpy as np
f32 = np.float32
voxel = f32(0.5) * f32(1.0) * f32(2.0)
want = []
for sample in [1, 2, 4, 2, 4]:
    for channels in range(5):
        for d in [(2.0, 3.0, 5.0), (1.25, 3.0, 7.0)]:
            if channels == 0:
                want.append(0)
                continue
            v = int(f32(d[0]) * f32(d[1]) * f32(d[2]))
            want.append(int(f32(sample * channels * v * 3) / voxel))
got = [int(x) for x in sys.argv[1].split()]
print("ok" if got == want else "got %s, want %s" % (got, want))
)PY",
                                                              {got});
    EXPECT_EQ(OrvTest::SplitLines(checked.output).back(), "ok") << checked.output;
}

// The corner-7 sequence of the editing examples, a hand without a highlight,
// 2-D mode keeping z, and an edge pushed past the bound.
TEST_F(RegionTest, DraggedCornersAndEdgesStayInsideTheProject)
{
    // The project box is (-4,-4,-4) to (4,4,4).
    VoxelProject* project = Open(WriteProject("drag", glm::vec3(2.0f)));
    ROIManager& roi = *project->GetROIManager();
    roi.SetRoiBB(glm::vec3(0.0f), glm::vec3(2.0f), false);
    ROIManagerTestAccess::RebuildCorners(roi);
    ASSERT_EQ(roi.GetRoiCorners().size(), 8u);
    EXPECT_EQ(roi.GetRoiCorners()[5], glm::vec3(2.0f, 0.0f, 2.0f));
    ASSERT_EQ(roi.GetRoiEdges().size(), 12u);
    EXPECT_EQ(roi.GetRoiEdges()[7], std::make_pair(glm::vec3(2.0f, 0.0f, 2.0f), glm::vec3(2.0f, 0.0f, 0.0f)));

    roi.HighlightCorner(7, true);
    glm::vec3 point(3.0f, 1.0f, 1.0f);
    roi.DragCorner(point, true);
    EXPECT_EQ(roi.GetRoiBB(), std::make_pair(glm::vec3(0.0f), glm::vec3(3.0f, 1.0f, 1.0f)));
    EXPECT_EQ(roi.GetHighlightedCornerIndex(true), 7);
    ROIManagerTestAccess::RebuildCorners(roi);
    point = glm::vec3(-1.0f, 1.0f, 1.0f);
    roi.DragCorner(point, true);
    EXPECT_EQ(roi.GetRoiBB(), std::make_pair(glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 1.0f, 1.0f)));
    EXPECT_EQ(roi.GetROIDimensions(), glm::vec3(1.0f));
    EXPECT_EQ(roi.GetHighlightedCornerIndex(true), 3);
    EXPECT_EQ(roi.GetHighlightedCornerIndex(false), -1);

    // The other hand has nothing highlighted: its point is only clamped.
    point = glm::vec3(9.0f, -9.0f, 0.5f);
    roi.DragCorner(point, false);
    EXPECT_EQ(point, glm::vec3(4.0f, -4.0f, 0.5f));
    EXPECT_EQ(roi.GetRoiBB(), std::make_pair(glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 1.0f, 1.0f)));

    // 2-D mode on z: the corner never moves the box's z values.
    ConfigManager::SetIntVariableInMemory("imagingPlaneFor2DSegmentation", 2);
    roi.SetIs2DSegmentationMode(true);
    ROIManagerTestAccess::RebuildCorners(roi);
    roi.HighlightCorner(7, true);
    point = glm::vec3(2.0f, 3.0f, 3.5f);
    roi.DragCorner(point, true);
    EXPECT_EQ(roi.GetRoiBB(), std::make_pair(glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(2.0f, 3.0f, 1.0f)));
    roi.SetIs2DSegmentationMode(false);

    // Edge 3 (corners 7 and 6) lies on the high x and y sides and runs
    // along z; pushed far up in x the box keeps its size against the bound.
    roi.SetRoiBB(glm::vec3(0.0f), glm::vec3(1.0f, 2.0f, 1.0f), false);
    ROIManagerTestAccess::RebuildCorners(roi);
    roi.HighlightEdge(3, true);
    point = glm::vec3(10.0f, 2.0f, 0.5f);
    roi.DragEdge(point, true);
    EXPECT_EQ(point, glm::vec3(4.0f, 2.0f, 0.5f));
    EXPECT_EQ(roi.GetRoiBB(), std::make_pair(glm::vec3(3.0f, 0.0f, 0.0f), glm::vec3(4.0f, 2.0f, 1.0f)));
    // Edge 0 (corners 0 and 1) on the low sides; pushed below in y.
    ROIManagerTestAccess::RebuildCorners(roi);
    roi.HighlightEdge(0, false);
    point = glm::vec3(3.0f, -10.0f, 0.5f);
    roi.DragEdge(point, false);
    EXPECT_EQ(roi.GetRoiBB(), std::make_pair(glm::vec3(3.0f, -4.0f, 0.0f), glm::vec3(4.0f, -2.0f, 1.0f)));
    EXPECT_EQ(roi.GetROIDimensions(), glm::vec3(1.0f, 2.0f, 1.0f));

    // An idle counting manager's proofreader is reset by a drag and by a new
    // box: its menus are marked dirty.
    CountingPointManager* counting = project->GetCountingPointManager();
    ASSERT_NE(counting, nullptr);
    counting->SetAreMenusDirty({false, false});
    point = glm::vec3(0.0f);
    roi.DragEdge(point, false);
    EXPECT_EQ(counting->GetAreMenusDirty(), std::make_pair(true, true));
    counting->SetAreMenusDirty({false, false});
    roi.SetRoiBB(glm::vec3(-1.0f), glm::vec3(1.0f), false);
    EXPECT_EQ(counting->GetAreMenusDirty(), std::make_pair(true, true));

    // The marching-cubes box: the whole volume while hidden, else the box in
    // the project's 0 .. 1 coordinates, as numpy puts it.
    roi.SetRoiBB(glm::vec3(-3.0f, -1.0f, 0.5f), glm::vec3(2.0f, 4.0f, 3.0f), false);
    ROIManager::aabbf unit = roi.GetNormalizedRoiForMarchingCubes();
    EXPECT_EQ(unit.min, glm::vec3(0.0f));
    EXPECT_EQ(unit.max, glm::vec3(1.0f));
    roi.SetShowRoi(true);
    unit = roi.GetNormalizedRoiForMarchingCubes();
    const OrvTest::ProcessResult checked = OrvTest::RunPython(R"PY(
import sys
import numpy as np
got = np.array([float(v) for v in sys.argv[1].split(",")])
lo, hi = np.array([-3.0, -1.0, 0.5]), np.array([2.0, 4.0, 3.0])
first, second = np.full(3, -4.0), np.full(3, 4.0)
want = np.concatenate([(lo - first) / (second - first), (hi - first) / (second - first)])
print("ok" if np.allclose(got, want, atol=1e-6) else "got %s want %s" % (got, want))
)PY",
                                                              {Vec(unit.min) + "," + Vec(unit.max)});
    EXPECT_EQ(OrvTest::SplitLines(checked.output).back(), "ok") << checked.output;
}

// 100 voxels of 0.5 along z: slices clamp to 1 .. 100 and put the box on one
// voxel layer; a plane outside 0 .. 2 has no slices and moves nothing; a
// shown box under two voxels is not valid.
TEST_F(RegionTest, TwoDimensionalSlicesAndValidBoxes)
{
    VoxelProject* project =
        Open(WriteProject("slices", glm::vec3(0.5f), ProjectIO::UINT8, 1, 1, glm::ivec3(4, 4, 100)));
    ROIManager& roi = *project->GetROIManager();
    // The project box: x, y from -1 to 1, z from -25 to 25.
    ConfigManager::SetIntVariableInMemory("imagingPlaneFor2DSegmentation", 2);
    EXPECT_EQ(roi.Get2DSegmentationSliceCount(), 100u);
    roi.SetRoiBB(glm::vec3(-1.0f, -1.0f, -5.0f), glm::vec3(0.5f, 1.0f, 5.0f), false);
    roi.SetIs2DSegmentationMode(true);
    roi.Set2DSegmentationSlice(250);
    EXPECT_EQ(roi.Get2DSegmentationSliceNumber(), 100u);
    roi.Perform2DSegmentationSlice();
    EXPECT_EQ(roi.GetRoiBB(), std::make_pair(glm::vec3(-1.0f, -1.0f, 24.5f), glm::vec3(0.5f, 1.0f, 25.0f)));
    roi.Set2DSegmentationSlice(0);
    EXPECT_EQ(roi.Get2DSegmentationSliceNumber(), 1u);
    // SetRoiBB fits the slice too.
    roi.SetRoiBB(glm::vec3(-1.0f, -1.0f, -5.0f), glm::vec3(0.5f, 1.0f, 5.0f), false);
    EXPECT_EQ(roi.GetRoiBB(), std::make_pair(glm::vec3(-1.0f, -1.0f, -25.0f), glm::vec3(0.5f, 1.0f, -24.5f)));
    EXPECT_EQ(roi.GetROIDimensions(), glm::vec3(1.5f, 2.0f, 0.5f));

    // An edge drag along z snaps to whole voxels and gives the slice.
    ROIManagerTestAccess::RebuildCorners(roi);
    roi.HighlightEdge(0, true);
    glm::vec3 point(-1.0f, -1.0f, -20.3f);
    roi.DragEdge(point, true);
    EXPECT_EQ(roi.GetRoiBB(), std::make_pair(glm::vec3(-1.0f, -1.0f, -20.5f), glm::vec3(0.5f, 1.0f, -20.0f)));
    EXPECT_EQ(roi.Get2DSegmentationSliceNumber(), 10u);

    // No plane: no slices, the box stays.
    ConfigManager::SetIntVariableInMemory("imagingPlaneFor2DSegmentation", 5);
    EXPECT_EQ(roi.Get2DSegmentationSliceCount(), 0u);
    const auto before = roi.GetRoiBB();
    roi.Perform2DSegmentationSlice();
    EXPECT_EQ(roi.GetRoiBB(), before);
    roi.SetIs2DSegmentationMode(false);

    roi.SetRoiBB(glm::vec3(-1.0f, -1.0f, 0.0f), glm::vec3(-0.05f, 1.0f, 1.0f), false);
    EXPECT_TRUE(roi.IsRoiValid());
    roi.SetShowRoi(true);
    EXPECT_FALSE(roi.IsRoiValid()); // 1.9 voxels in x
    roi.SetRoiBB(glm::vec3(-1.0f, -1.0f, 0.0f), glm::vec3(0.0f, 1.0f, 1.0f), true);
    EXPECT_TRUE(roi.IsRoiValid()); // 2 voxels
}

// A locked slice is written to the selected region's model corners.
TEST_F(RegionTest, ALockedSliceIsStored)
{
    VoxelProject* thin = Open(WriteProject("locked", glm::vec3(0.5f, 0.5f, 0.1f)));
    ROIManager& roi = *thin->GetROIManager();
    ConfigManager::SetIntVariableInMemory("imagingPlaneFor2DSegmentation", 0);
    // x spans 2 model units over voxels of 0.5: 4 slices.
    EXPECT_EQ(roi.Get2DSegmentationSliceCount(), 4u);
    roi.SetRoiBB(glm::vec3(-1.0f, -1.0f, -0.2f), glm::vec3(1.0f, 1.0f, 0.2f), false);
    roi.SaveRoiMeta();
    roi.SelectRoiByID(1);
    ASSERT_TRUE(roi.GetLocked());
    roi.SetIs2DSegmentationMode(true);
    roi.Set2DSegmentationSlice(3);
    roi.Perform2DSegmentationSlice();
    EXPECT_EQ(roi.GetRoiBB(), std::make_pair(glm::vec3(0.0f, -1.0f, -0.2f), glm::vec3(0.5f, 1.0f, 0.2f)));
    ASSERT_EQ(Store(thin, R"PY(
def f(item):
    return [round(x, 5) for x in struct.unpack("<3f", db.get(key(item)))]
expect("roiMin::1", f("roiMin::1"), [0, -1, -0.2])
expect("roiMax::1", f("roiMax::1"), [0.5, 1, 0.2])
)PY"),
              "ok");
}

// Names fall back to the id; undo refuses empty, self and repeated pairs; the
// colour table is the stored map's texels with entry 0 cleared; a leftover
// name of a free id is dropped from the store.
TEST_F(RegionTest, MaskNamesColoursAndUndoPairs)
{
    VoxelProject* project = Open(WriteProject("names", glm::vec3(1.0f)));
    ROIManager& roi = *project->GetROIManager();
    EXPECT_EQ(roi.GetMaskNameByID(12), "12");
    roi.UpdateExistingMaskName(12 + 65536, "Nuclei");
    EXPECT_EQ(roi.GetMaskNameByID(12), "Nuclei");
    roi.SetMaskID(65536 + 9);
    EXPECT_EQ(roi.GetMaskID(), 9);

    EXPECT_EQ(roi.PopUndoIdPair(), glm::uvec2(0));
    roi.PushUndoIdPair(glm::uvec2(0, 5));
    roi.PushUndoIdPair(glm::uvec2(3, 3));
    roi.PushUndoIdPair(glm::uvec2(4, 7));
    roi.PushUndoIdPair(glm::uvec2(4, 7));
    roi.PushUndoIdPair(glm::uvec2(5, 0));
    EXPECT_EQ(roi.PopUndoIdPair(), glm::uvec2(5, 0));
    EXPECT_EQ(roi.PopUndoIdPair(), glm::uvec2(4, 7));
    EXPECT_EQ(roi.PopUndoIdPair(), glm::uvec2(0));
    roi.PushUndoIdPair(glm::uvec2(2, 1));
    roi.ClearUndoIdPairs();
    EXPECT_EQ(roi.PopUndoIdPair(), glm::uvec2(0));

    // The opening built the colour map; python writes known texels into it
    // and a name and tags for id 1, which the mask file does not use.
    ASSERT_EQ(Store(project, R"PY(
import numpy as np
raw = bytearray(db.get(key("maskColorMap::1")))
n = len(raw)
texels = np.frombuffer(bytes(raw[n - 262144:]), np.uint8).reshape(65536, 4).copy()
texels[0] = [1, 2, 3, 4]
texels[7] = [64, 128, 255, 0]
texels[65535] = [9, 8, 7, 6]
raw[n - 262144:] = texels.tobytes()
db.put(key("maskColorMap::1"), bytes(raw))
db.put(key("mask::1"), struct.pack("<i", 4) + b"Left")
db.put(key("maskSpecificTags::1"), struct.pack("<i", 0))
)PY"),
              "ok");
    roi.InjectDB(project->GetProjectFile().GetDBAccessor());
    EXPECT_EQ(roi.GetMaskColorByID(0), 0u);
    EXPECT_EQ(roi.GetMaskColorByID(65535), 0x06070809u);
    EXPECT_EQ(roi.GetMaskColorByID(7), 0x00FF8040u);
    EXPECT_EQ(roi.GetMaskColorHexStringByID(7), "4080ffff");
    roi.SetMaskColorByID(0x11223344u, 7);
    EXPECT_EQ(roi.GetMaskColorByID(7), 0x11223344u);

    roi.UpdateExistingMaskName(1, "Left");
    EXPECT_EQ(roi.GetNextUnusedMaskID(0), 1);
    EXPECT_EQ(roi.GetMaskNameByID(1), "1");
    ASSERT_EQ(Store(project, R"PY(
expect("last texel", struct.unpack("<I", db.get(key("maskColorMap::1"))[-4:])[0], 0x06070809)
expect("mask::1", db.get(key("mask::1")), None)
expect("maskSpecificTags::1", db.get(key("maskSpecificTags::1")), None)
)PY"),
              "ok");
}

namespace
{
// An odd-sized raster of the given type filled by f(x, y, z), rows padded as
// the raster keeps them.
template <typename F>
Raster Filled(Raster::DataType type, const glm::ivec3& size, F f)
{
    Raster r = Raster::ConstructEmpty(type, size);
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
            {
                const unsigned v = f(x, y, z);
                if (type == Raster::R8)
                    r.GetScanLinePtr(y, z)[x] = static_cast<uint8_t>(v);
                else
                    reinterpret_cast<uint16_t*>(r.GetScanLinePtr(y, z))[x] = static_cast<uint16_t>(v);
            }
    return r;
}

std::string Values(const Raster& r, const glm::ivec3& size)
{
    std::string text;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                text += std::to_string(r.GetDataType() == Raster::R8
                                           ? r.GetScanLinePtr(y, z)[x]
                                           : reinterpret_cast<const uint16_t*>(r.GetScanLinePtr(y, z))[x]) +
                        " ";
    return text;
}
} // namespace

// The active render's "u_threshold" holds the natural logarithms of the
// window's fractions: -0.693147 and 0 keep the upper half. 8- and 16-bit
// masks against numpy's where; an image that does not cover the mask, or a
// render without a window, leaves the mask whole; a malformed window throws.
TEST_F(RegionTest, ThresholdCutsTheMaskToTheRenderWindow)
{
    VoxelProject* project = Open(WriteProject("threshold", glm::vec3(1.0f)));
    ProjectIO::DBAccessor db = project->GetProjectFile().GetDBAccessor();
    ASSERT_EQ(Store(project, R"PY(
def text(s):
    return struct.pack("<i", len(s)) + s.encode()
db.put(key("activeRenderer"), text("Cut"))
db.put(key("renders::Cut::a_threshold"), text("-9 9"))
db.put(key("renders::Cut::u_threshold"), text("-0.693147 0"))
db.put(key("renders::Other::u_threshold"), text("-5 -4"))
db.put(key("renders::Open::u_window"), text("0 1"))
db.put(key("renders::Bad::u_threshold"), text("x 0"))
)PY"),
              "ok");
    const glm::ivec3 size(5, 3, 2);
    for (Raster::DataType type : {Raster::R8, Raster::R16})
    {
        SCOPED_TRACE(type);
        const unsigned scale = type == Raster::R8 ? 1u : 257u;
        const auto image = [scale](int x, int y, int z) { return ((x * 53 + y * 29 + z * 101) % 256) * scale; };
        const auto label = [](int x, int y, int z) { return 1u + static_cast<unsigned>(x + y + z) % 3u; };
        Raster cut = ROIManager::ThresholdMask(Filled(type, size, label),
                                               Filled(type, size + glm::ivec3(1, 0, 1), image), db);
        const OrvTest::ProcessResult checked = OrvTest::RunPython(R"PY(
import sys
import numpy as np
full = 255 if sys.argv[3] == "0" else 65535
z, y, x = np.mgrid[0:2, 0:3, 0:5]
image = (x * 53 + y * 29 + z * 101) % 256 * (1 if full == 255 else 257)
mask = 1 + (x + y + z) % 3
low, high = np.exp(-0.693147) * full, np.exp(0.0) * full
want = np.where((image < low) | (image > high), 0, mask).ravel()
got = np.array([int(v) for v in sys.argv[1].split()])
print("ok" if (got == want).all() and 0 < (want == 0).sum() < want.size else "got %s want %s" % (got, want))
)PY",
                                                                  {Values(cut, size), "", std::to_string(type)});
        EXPECT_EQ(OrvTest::SplitLines(checked.output).back(), "ok") << checked.output;

        // An image smaller than the mask, or of another type: kept whole.
        const std::string whole = Values(Filled(type, size, label), size);
        EXPECT_EQ(Values(ROIManager::ThresholdMask(Filled(type, size, label),
                                                   Filled(type, size - glm::ivec3(0, 1, 0), image), db),
                         size),
                  whole);
        const Raster::DataType other = type == Raster::R8 ? Raster::R16 : Raster::R8;
        EXPECT_EQ(Values(ROIManager::ThresholdMask(Filled(type, size, label), Filled(other, size, image), db), size),
                  whole);
    }
    const Raster mask = Filled(Raster::R8, size, [](int, int, int) { return 4u; });
    const Raster dark = Filled(Raster::R8, size, [](int, int, int) { return 0u; });
    ASSERT_TRUE(db.PutInExperiment("activeRenderer", std::string("Open")));
    EXPECT_EQ(Values(ROIManager::ThresholdMask(Filled(Raster::R8, size, [](int, int, int) { return 4u; }), dark, db),
                     size),
              Values(mask, size));
    ASSERT_TRUE(db.PutInExperiment("activeRenderer", std::string("Bad")));
    EXPECT_THROW(ROIManager::ThresholdMask(mask, dark, db), std::invalid_argument);
}

namespace
{
constexpr int kWidth = OrvTest::GLContext::kWidth;
constexpr int kHeight = OrvTest::GLContext::kHeight;

// The project drawn along its z axis until its blocks are in.
OrvTest::Pixels<uint8_t> DrawUntilComplete(VoxelProject* project, QX::Camera& camera)
{
    OrvTest::Pixels<uint8_t> pixels;
    const auto start = std::chrono::steady_clock::now();
    int quiet = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
    {
        project->Update(0.016f);
        TaskManager::GetInstance()->Update();
        QX::FrameBuffer frame;
        frame.Create(kWidth, kHeight, true, false, true, false);
        frame.Bind();
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepth(1.0);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        project->OnNonUIRender(frame.GetDepthTexture()->name, false, &camera);
        frame.BindForRead();
        pixels = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
        // A few frames more once complete, for the last uploads.
        if (!project->IsBusy() && ++quiet > 3)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(project->IsBusy()) << "the volume did not finish loading";
    return pixels;
}

// numpy's maximum along z of the volume inside the model box (the whole
// volume for an empty box) against the picture: correlated inside (in rank,
// as the render's transfer function bends the scale), black outside.
const char* const k_boxCheck = R"PY(
import sys
import numpy as np
img = np.load(sys.argv[1]).astype(np.float64)
vol = np.load(sys.argv[2])
inv = np.array([float(x) for x in sys.argv[3].split(",")]).reshape(4, 4).T
lo = np.array([float(x) for x in sys.argv[4].split(",")])
hi = np.array([float(x) for x in sys.argv[5].split(",")])
d, h, w = vol.shape
if (lo == hi).all():
    lo, hi = -np.array([w, h, d]) / 2, np.array([w, h, d]) / 2
H, W = img.shape[:2]
ys, xs = np.mgrid[0:H, 0:W]
ndc = np.stack([(xs + 0.5) / W * 2 - 1, 1 - (ys + 0.5) / H * 2, np.zeros_like(xs, float), np.ones_like(xs, float)], -1)
m = ndc @ inv.T
m = m[..., :3] / m[..., 3:]
# Voxel indices of the box, and pixels well inside (two voxels from the
# faces, where sampling meets the border) or well outside it.
i0, j0, k0 = (lo + np.array([w, h, d]) / 2).astype(int)
i1, j1, k1 = (hi + np.array([w, h, d]) / 2).astype(int)
proj = vol[k0:k1, j0:j1, i0:i1].max(axis=0).astype(np.float64)
fx, fy = m[..., 0] + w / 2, m[..., 1] + h / 2
inside = (fx > i0 + 2) & (fx < i1 - 2) & (fy > j0 + 2) & (fy < j1 - 2)
outside = (fx < i0 - 1) | (fx > i1 + 1) | (fy < j0 - 1) | (fy > j1 + 1)
got = img[..., :3].max(axis=2)
want = proj[np.floor(fy[inside]).astype(int) - j0, np.floor(fx[inside]).astype(int) - i0]
# The render maps intensities through its transfer function: ranks compare.
def ranks(a):
    r = np.empty(a.size)
    r[np.argsort(a, kind="stable")] = np.arange(a.size)
    return r
corr = np.corrcoef(ranks(got[inside]), ranks(want))[0, 1]
dark = got[outside].max() if outside.any() else 0
print("%d pixels inside, rank correlation %.4f, brightest outside %d" % (inside.sum(), corr, dark))
sys.exit(0 if inside.sum() > 500 and corr >= 0.99 and dark <= 8 else 1)
)PY";
} // namespace

// A converted tifffile volume with region 1 saved, reopened as a host would:
// selecting the region draws only its box, as numpy's maximum of the
// sub-volume; region 0 gives the whole volume back; a preview turns masks and
// the fixed level on.
TEST_F(RegionTest, ASelectedRegionIsDrawnAsNumpyProjectsItsBox)
{
    const std::string folder = OrvTest::MakeScratchDir("regiondraw");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"PY(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:12, 0:30, 0:40]
# A smooth bump below the box in z, under its x and y: only the whole volume
# shows it.
# Values stay below the render's saturation.
bump = 50 * np.exp(-((x - 20) ** 2 + (y - 15) ** 2) / 12.0) * (z < 2)
v = (15 + 1.5 * x + 1.2 * y + z + 12 * np.sin(x / 4.0) * np.cos(y / 5.0) + bump).astype(np.uint8)
tifffile.imwrite(sys.argv[1], v)
np.save(sys.argv[2], v)
)PY",
                                                           {folder + "/ramp.tif", folder + "/ramp.npy"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const OrvTest::ProcessResult converted = OrvTest::RunCommand(
        OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(folder + "/ramp.tif") + " -o " +
        OrvTest::ShellQuote(folder + "/out/ramp.orv") + " 2>&1");
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    const std::string orv = folder + "/out/ramp.orv";
    const glm::vec3 low(-10.0f, -8.0f, -3.0f), high(6.0f, 5.0f, 4.0f);
    {
        VoxelProject* first = Open(orv);
        first->GetROIManager()->SetRoiBB(low, high, false);
        first->GetROIManager()->SaveRoiMeta();
        m_core->SetProject(nullptr);
    }
    VoxelProject* project = Open(orv);
    project->LoadFirstFrame();
    ROIManager& roi = *project->GetROIManager();
    ASSERT_EQ(Ids(roi), (std::vector<int>{1}));
    std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
    ASSERT_TRUE(renderer);
    roi.SetMaskEditMode(2);
    roi.PushUndoIdPair(glm::uvec2(3, 4));
    roi.SetMaskID(6);
    roi.SelectRoiByID(1);
    EXPECT_EQ(roi.GetRoiBB(), std::make_pair(low, high));
    EXPECT_TRUE(roi.GetShowRoi());
    EXPECT_TRUE(roi.GetLocked());
    EXPECT_TRUE(roi.GetIsRoiDrawn());
    EXPECT_EQ(roi.GetMaskEditMode(), 0);
    EXPECT_EQ(roi.PopUndoIdPair(), glm::uvec2(0));
    EXPECT_TRUE(roi.ResetNeedRunCountShader());
    EXPECT_TRUE(renderer->GetMasksEnabled());
    EXPECT_TRUE(renderer->HasPaintRequest());
    EXPECT_EQ(renderer->GetCurrentMaskID(), 6);
    EXPECT_TRUE(project->GetRenderSchemes()->GetCurrentRender()->IsOptionEnabled("ROI"));

    QX::Camera camera = ModelCamera(*project->GetTransformation(), 0.25f);
    const std::string matrix = MatrixText(glm::inverse(camera.GetProjectionMatrix() * camera.GetViewMatrix() *
                                                      project->GetTransformation()->GetCorrectedTransform()));
    OrvTest::ProcessResult boxed = OrvTest::CheckPixels(k_boxCheck, DrawUntilComplete(project, camera),
                                                        {folder + "/ramp.npy", matrix, Vec(low), Vec(high)});
    EXPECT_EQ(boxed.exitCode, 0) << boxed.output;

    roi.SelectRoiByID(0);
    EXPECT_FALSE(roi.GetShowRoi());
    EXPECT_FALSE(roi.GetLocked());
    EXPECT_FALSE(renderer->GetMasksEnabled());
    EXPECT_FALSE(renderer->HasPaintRequest());
    EXPECT_EQ(roi.GetRoiBB(), std::make_pair(glm::vec3(0.0f), glm::vec3(0.0f)));
    OrvTest::ProcessResult whole = OrvTest::CheckPixels(k_boxCheck, DrawUntilComplete(project, camera),
                                                        {folder + "/ramp.npy", matrix, Vec(glm::vec3(0.0f)),
                                                         Vec(glm::vec3(0.0f))});
    EXPECT_EQ(whole.exitCode, 0) << whole.output;

    roi.PreviewRoiByID(5);
    EXPECT_FALSE(roi.GetShowRoi());
    roi.PreviewRoiByID(1);
    EXPECT_TRUE(roi.GetShowRoi());
    EXPECT_TRUE(roi.GetLocked());
    EXPECT_TRUE(roi.GetEnableResizingForMaskOctree());
    EXPECT_EQ(project->GetOctree()->GetResolutionMode(), 1);
    EXPECT_TRUE(renderer->GetMasksEnabled());
    EXPECT_TRUE(renderer->HasPaintRequest());
    m_core->SetProject(nullptr);
}
