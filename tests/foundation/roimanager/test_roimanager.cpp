// The region manager of projects opened in a real Core: saved regions in the
// project's store (written and read by python's plyvel and struct), the
// proofreading grid, data sizes against python, box editing and 2-D slices,
// mask names, colours, undo pairs and the threshold against numpy, a saved
// region drawn as numpy projects its box; the box and its handles drawn
// under a known camera, the session's region items packed by python, and
// masks filled from numpy's meshes against VTK's enclosed points.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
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
#include "geometryrenderer/geometryrenderer.h"
#include "gldrawsupport.h"
#include "multiplayer/multiplayerclient.h"
#include "orvbuildsettings.h"
#include "projectfileio/project/projectio.h"
#include "projecttestsupport.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxscene/collisionmesh.h"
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

// --- The frame: the box drawn, the session's region items, mesh to mask ------------------

namespace
{
// The box's corners in the manager's order: bit 2 x, bit 1 y, bit 0 z take
// the maximum.
std::vector<glm::vec3> BoxCorners(const glm::vec3& low, const glm::vec3& high)
{
    std::vector<glm::vec3> corners;
    for (int i = 0; i < 8; ++i)
        corners.emplace_back((i & 4) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 1) ? high.z : low.z);
    return corners;
}

const int kEdgePairs[12][2] = {{0, 1}, {0, 2}, {0, 4}, {7, 6}, {7, 5}, {7, 3},
                               {6, 4}, {5, 4}, {2, 3}, {1, 3}, {1, 5}, {2, 6}};

// The picture against numpy's projection: every green pixel away from the
// handles lies on one of the 12 projected edges and each edge is inked away
// from them; with handles, each of the 20 places (corners, then edge
// middles) holds a disk of the handle colour, the highlighted ones larger
// and green; without, no handle colour anywhere.
const char* const kBoxPicture = R"(
picture = np.load(sys.argv[1]).astype(int)
cam = camera(sys.argv[2])
lo, hi = vec(sys.argv[3]), vec(sys.argv[4])
handles = sys.argv[5] == '1'
highlighted = {int(v) for v in sys.argv[6].split(',')} if handles else set()
corners = np.array([[hi[0] if i & 4 else lo[0], hi[1] if i & 2 else lo[1], hi[2] if i & 1 else lo[2]]
                    for i in range(8)])
pairs = [(0, 1), (0, 2), (0, 4), (7, 6), (7, 5), (7, 3), (6, 4), (5, 4), (2, 3), (1, 3), (1, 5), (2, 6)]
places = np.r_[corners, [(corners[a] + corners[b]) / 2 for a, b in pairs]]
x, y, d = project(places, cam)
f = focal(cam)
r, g, b = picture[..., 0], picture[..., 1], picture[..., 2]
green = (g > r + 40) & (g > b + 40)
red = (r > g + 40) & (r > b + 40)
H, W = green.shape
rows, cols = np.mgrid[0:H, 0:W]
cx, cy = cols + 0.5, rows + 0.5
problems = []
near = np.zeros(green.shape, bool)
for i in range(20):
    big = i in highlighted
    radius = 0.5 * (0.0075 if big else 0.005) * f / d[i]
    dist = np.hypot(cx - x[i], cy - y[i])
    near |= dist <= radius + 1.5
    if not handles:
        continue
    inner = dist <= 0.6 * radius
    share = (green if big else red)[inner].mean()
    if share < 0.75:
        problems.append('handle %d: %.2f of its disk in its colour' % (i, share))
    if big:
        # Larger than a plain handle: the ring beyond a plain handle's size
        # is green too (edges cross it only in thin bands).
        small = 0.5 * 0.005 * f / d[i]
        ring = (dist > small + 1.0) & (dist < 0.85 * radius)
        if ring.sum() < 10 or green[ring].mean() < 0.75:
            problems.append('highlighted handle %d not larger: %.2f of its ring green' % (i, green[ring].mean()))
if handles and (red & ~near).any():
    problems.append('%d handle pixels away from the handles' % (red & ~near).sum())
if not handles and red.any():
    problems.append('%d handle pixels on a box without handles' % red.sum())
ends = [(project([corners[a], corners[b]], cam)) for a, b in pairs]
def seg_dist(px, py, e):
    ax, bx, ay, by = e[0][0], e[0][1], e[1][0], e[1][1]
    vx, vy = bx - ax, by - ay
    t = np.clip(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0, 1)
    return np.hypot(px - ax - t * vx, py - ay - t * vy)
lines = green & ~near
ys, xs = np.nonzero(lines)
best = np.min([seg_dist(xs + 0.5, ys + 0.5, e) for e in ends], axis=0) if len(xs) else np.zeros(0)
allowed = 0.5 * 0.002 * f / d.min() + 1.5
if len(xs) == 0:
    problems.append('no outline')
elif best.max() > allowed:
    problems.append('outline ink %.2f px from every edge (allowed %.2f)' % (best.max(), allowed))
for k, e in enumerate(ends):
    for s in (0.25, 0.75):
        px, py = e[0][0] + s * (e[0][1] - e[0][0]), e[1][0] + s * (e[1][1] - e[1][0])
        i, j = int(py), int(px)
        if near[i, j]:
            continue
        if not green[max(i - 2, 0):i + 3, max(j - 2, 0):j + 3].any():
            problems.append('edge %d not inked at %.2f' % (k, s))
check(problems, '%d outline pixels, %d handle pixels' % (len(xs), red.sum()))
)";

class RoiFrameTest : public RegionTest
{
protected:
    // The geometry drawn on a black sRGB target with depth, read back.
    OrvTest::Pixels<uint8_t> Draw(GeometryRenderer& geometry, const GeometryTest::View& view)
    {
        QX::FrameBuffer target;
        GeometryTest::BlackTarget(target, view.width, view.height, true);
        geometry.LoadShaders();
        geometry.Draw(view.Camera());
        target.Bind();
        return OrvTest::ReadRGBA(0, 0, view.width, view.height);
    }
};
} // namespace

// A box of a project 0.04 units wide drawn under a known camera: the outline
// on numpy's projection of its edges, 20 handles at its corners and edge
// middles, the highlighted corner (one hand) and edge (the other) larger and
// green; a selected (locked) box without handles unless resizing is on; a
// hidden box or the outline switched off draws nothing and forgets the
// corners and highlights.
TEST_F(RoiFrameTest, TheBoxIsDrawnWithItsHandles)
{
    VoxelProject* project = Open(WriteProject("frame", glm::vec3(0.01f)));
    ROIManager& roi = *project->GetROIManager();
    const glm::vec3 low(-0.015f, -0.012f, -0.01f), high(0.014f, 0.016f, 0.012f);
    GeometryTest::View view{glm::vec3(0.045f, -0.085f, 0.055f), glm::vec3(0.0f)};
    view.nearDistance = 0.01f;
    view.farDistance = 1.0f;

    struct Case
    {
        const char* what;
        std::function<void()> setup;
        bool drawn;
        bool handles;
    };
    const std::vector<Case> cases = {
        {"an unlocked box", [&] { roi.SetRoiBB(low, high); }, true, true},
        {"a selected region", [&] {
             roi.SaveRoiMeta();
             roi.SelectRoiByID(1);
         }, true, false},
        {"a selected region with resizing", [&] { roi.SetEnableResizingForMaskOctree(true); }, true, true},
        {"a hidden box", [&] { roi.SetShowRoi(false); }, false, false},
        {"the outline off", [&] {
             roi.SetShowRoi(true);
             roi.SetDrawBoundingBox(false);
         }, false, false},
    };
    const std::vector<glm::vec3> corners = BoxCorners(low, high);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.setup();
        roi.HighlightCorner(7, true);
        roi.HighlightEdge(4, false);
        GeometryRenderer geometry(0);
        roi.Update(&geometry, project);
        EXPECT_EQ(roi.GetRoiBB(), std::make_pair(low, high));
        if (!c.drawn)
        {
            EXPECT_TRUE(roi.GetRoiCorners().empty());
            EXPECT_TRUE(roi.GetRoiEdges().empty());
            for (bool hand : {true, false})
            {
                EXPECT_EQ(roi.GetHighlightedCornerIndex(hand), -1);
                EXPECT_EQ(roi.GetHighlightedEdgeIndex(hand), -1);
            }
            EXPECT_TRUE(geometry.GetVertices().empty());
            const OrvTest::Pixels<uint8_t> picture = Draw(geometry, view);
            EXPECT_TRUE(std::all_of(picture.data.begin(), picture.data.end(), [](uint8_t v) { return v == 0 || v == 255; }))
                << "something was drawn";
            continue;
        }
        EXPECT_EQ(roi.GetRoiCorners(), corners);
        // The lists as drawn: the outline's segments in its colour and
        // width, the handles' spheres at the corners, then the edge middles.
        for (int32_t index : geometry.GetGlowLines())
        {
            const GeometryRenderer::Vertex& v = geometry.GetVertices()[static_cast<size_t>(index)];
            EXPECT_EQ(glm::ivec4(v.color), glm::ivec4(10, 160, 10, 255));
            EXPECT_FLOAT_EQ(v.size, 0.002f);
        }
        EXPECT_EQ(geometry.GetGlowLines().size(), 24u);
        const std::vector<int32_t>& spheres = geometry.GetSpheres();
        ASSERT_EQ(spheres.size(), c.handles ? 20u : 0u);
        for (size_t i = 0; i < spheres.size(); ++i)
        {
            const GeometryRenderer::Vertex& v = geometry.GetVertices()[static_cast<size_t>(spheres[i])];
            const glm::vec3 at = i < 8 ? corners[i]
                                       : (corners[static_cast<size_t>(kEdgePairs[i - 8][0])] +
                                          corners[static_cast<size_t>(kEdgePairs[i - 8][1])]) * 0.5f;
            const bool big = i == 7 || i == 8 + 4;
            EXPECT_EQ(v.position, at) << i;
            EXPECT_FLOAT_EQ(v.size, big ? 0.0075f : 0.005f) << i;
            EXPECT_EQ(glm::ivec4(v.color), big ? glm::ivec4(25, 235, 15, 255) : glm::ivec4(158, 43, 17, 255)) << i;
        }
        const OrvTest::ProcessResult checked =
            OrvTest::CheckPixels(std::string(GeometryTest::kProjection) + kBoxPicture, Draw(geometry, view),
                                 {view.Arg(), GeometryTest::Arg(low), GeometryTest::Arg(high), c.handles ? "1" : "0",
                                  "7,12"});
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
    }
    m_core->SetProject(nullptr);
}

namespace
{
// The received lists, packed by python's struct: strokes at x positions
// 0.001, -0.002, 0.003; a NaN stroke; lists cut short or promising more
// than they hold; texel pairs.
std::map<std::string, std::string> SharedBlobs()
{
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"PY(
import struct
I = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
def stroke(x, flags=7):
    return struct.pack('<4fI16f', x, 0.002, -0.003, 0.004, flags, *I)
blobs = {
    'strokes3': struct.pack('<i', 3) + stroke(0.001) + stroke(-0.002) + stroke(0.003),
    'strokesNaN': struct.pack('<i', 2) + stroke(0.001) + stroke(float('nan')),
    'strokesShort': struct.pack('<i', 2) + stroke(0.001) + stroke(0.002)[:40],
    'strokesHuge': struct.pack('<i', 1000) + stroke(0.001),
    'strokesNegative': struct.pack('<i', -1) + stroke(0.001),
    'texels2': struct.pack('<iHIHI', 2, 12, 0x11223344, 13, 0x55667788),
    'texelsZero': struct.pack('<iHI', 1, 0, 0x11223344),
    'texelsShort': struct.pack('<iHIH', 2, 12, 0x11223344, 13),
}
for name, value in blobs.items():
    print(name, value.hex())
)PY");
    EXPECT_EQ(made.exitCode, 0) << made.output;
    std::map<std::string, std::string> blobs;
    for (const std::string& line : OrvTest::SplitLines(made.output))
    {
        const std::vector<std::string> words = OrvTest::Words(line);
        if (words.size() == 2)
            blobs[words[0]] = OrvTest::FromHex(words[1]);
    }
    return blobs;
}

// The texel of the id in the renderer's mask colour map, as stored.
glm::u8vec4 MapTexel(DenseVoxelRenderer& renderer, uint16_t id)
{
    renderer.GetMaskColorMap()->Bind(7);
    const OrvTest::Pixels<uint8_t> map = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    renderer.GetMaskColorMap()->Unbind();
    const int x = id & 0xFF, y = id >> 8;
    return glm::u8vec4(map.At(x, y, 0), map.At(x, y, 1), map.At(x, y, 2), map.At(x, y, 3));
}
} // namespace

// The session's region items, one table over the member: the display mode's
// three switches, strokes queued in order, only the first texel applied,
// the box rules (equal, different while locked, zero while a region is
// selected), and lists or boxes that do not decode or are not finite, or a
// state that is neither connected nor playing, leave everything alone.
TEST_F(RoiFrameTest, SharedRegionItemsAreAppliedWholeOrNotAtAll)
{
    VoxelProject* project = Open(WriteProject("shared", glm::vec3(1.0f)));
    ROIManager& roi = *project->GetROIManager();
    roi.InjectDB(project->GetProjectFile().GetDBAccessor());
    std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
    ASSERT_TRUE(renderer && renderer->GetMaskColorMap());
    ASSERT_GT(roi.GetMaskColorByID(13), 0u) << "the stored colour map was not loaded";
    renderer->SetPaintScale(glm::vec3(1.0f));
    const std::map<std::string, std::string> blobs = SharedBlobs();
    // Regions 1 to 5; 5 is the one a case selects.
    const glm::vec3 saved(-1.0f, -1.0f, -0.5f), savedHigh(1.0f, 0.5f, 1.0f);
    for (int i = 0; i < 5; ++i)
    {
        roi.SetRoiBB(saved, savedHigh, false);
        roi.SaveRoiMeta();
    }
    const glm::vec3 local(-1.5f, -1.0f, 0.0f), localHigh(0.5f, 1.5f, 1.0f);
    const glm::vec3 other(-0.5f, 0.0f, -1.0f), otherHigh(1.0f, 3.0f, 1.5f); // y clamps to 2
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const uint32_t texel12 = roi.GetMaskColorByID(12);
    const uint32_t texel13 = roi.GetMaskColorByID(13);

    // The modes: 0 to 3 fixed, from 4 on bits 3, 4 and 5.
    for (const auto& mode : std::vector<std::pair<int, glm::bvec3>>{{0, {false, true, false}},
                                                                   {1, {true, true, true}},
                                                                   {2, {true, false, true}},
                                                                   {3, {true, false, false}},
                                                                   {4, {false, false, false}},
                                                                   {4 + 8, {true, false, false}},
                                                                   {4 + 16, {false, true, false}},
                                                                   {4 + 32, {false, false, true}},
                                                                   {60, {true, true, true}},
                                                                   {56, {true, true, true}}})
    {
        SCOPED_TRACE(mode.first);
        ROIManager::SharedRoiItems items;
        items.dirty = true;
        items.clientState = MultiplayerClient::Connected;
        items.maskDisplayMode = mode.first;
        roi.ApplySharedState(items, project);
        EXPECT_EQ(glm::bvec3(renderer->GetShowMaskedVoxels(), renderer->GetShowUnmaskedVoxels(),
                             renderer->GetShowMaskColors()),
                  mode.second);
    }

    enum Before
    {
        Unlocked,
        Selected5
    };
    struct Case
    {
        const char* what;
        Before before;
        int client;
        int narration;
        bool dirty;
        const char* strokes;
        const char* texels;
        glm::vec3 min, max;
        bool committed;
        // Expected: applied at all (mode 1 shows all three switches), the
        // queued strokes' x, the lists taken, texel 12 applied, the box, the
        // lock and the selection.
        bool applied;
        std::vector<float> queued;
        bool strokesTaken, texelsTaken, texel;
        glm::vec3 wantMin, wantMax;
        bool locked;
        int selected;
    };
    const int connected = MultiplayerClient::Connected;
    const std::vector<Case> cases = {
        {"strokes in order, the first texel, an equal box locks", Unlocked, connected, 0, true, "strokes3", "texels2",
         local, localHigh, true, true, {0.001f, -0.002f, 0.003f}, true, true, true, local, localHigh, true, 0},
        {"an equal box unlocks with the flag off", Selected5, connected, 0, true, "", "", saved, savedHigh, false,
         true, {}, false, false, false, saved, savedHigh, false, 5},
        {"a playing narration", Unlocked, 0, 2, true, "strokes3", "", other, otherHigh, true, true,
         {0.001f, -0.002f, 0.003f}, true, false, false, other, glm::vec3(1.0f, 2.0f, 1.5f), false, 0},
        {"a paused narration, a NaN stroke dropped", Unlocked, 0, 3, true, "strokesNaN", "", local, localHigh, false,
         true, {0.001f}, true, false, false, local, localHigh, false, 0},
        {"a different box while locked, flag off, deselects", Selected5, connected, 0, true, "strokes3", "", other,
         otherHigh, false, true, {}, true, false, false, other, glm::vec3(1.0f, 2.0f, 1.5f), false, 0},
        {"a zero box while region 5 is selected", Selected5, connected, 0, true, "", "", glm::vec3(0.0f),
         glm::vec3(0.0f), false, true, {}, false, false, false, glm::vec3(0.0f), glm::vec3(0.0f), false, 0},
        {"a committed zero box while region 5 is selected", Selected5, connected, 0, true, "", "", glm::vec3(0.0f),
         glm::vec3(0.0f), true, true, {}, false, false, false, glm::vec3(0.0f), glm::vec3(0.0f), false, 0},
        {"a count beyond the bytes", Unlocked, connected, 0, true, "strokesHuge", "", local, localHigh, false, true,
         {}, true, false, false, local, localHigh, false, 0},
        {"a negative count", Unlocked, connected, 0, true, "strokesNegative", "", local, localHigh, false, true, {},
         true, false, false, local, localHigh, false, 0},
        {"a short stroke", Unlocked, connected, 0, true, "strokesShort", "", local, localHigh, false, true, {}, true,
         false, false, local, localHigh, false, 0},
        {"a short texel list", Unlocked, connected, 0, true, "", "texelsShort", local, localHigh, false, true, {},
         false, true, false, local, localHigh, false, 0},
        {"a texel of id 0", Unlocked, connected, 0, true, "", "texelsZero", local, localHigh, false, true, {}, false,
         false, false, local, localHigh, false, 0},
        {"a NaN corner", Selected5, connected, 0, true, "", "", glm::vec3(nan, 0.0f, 0.0f), otherHigh, false, true,
         {}, false, false, false, saved, savedHigh, true, 5},
        {"neither connected nor playing", Unlocked, 0, 0, true, "strokes3", "texels2", other, otherHigh, true, false,
         {}, false, false, false, local, localHigh, false, 0},
        {"connecting, recording a narration", Unlocked, 1, 1, true, "strokes3", "texels2", other, otherHigh, true,
         false, {}, false, false, false, local, localHigh, false, 0},
        {"nothing changed", Unlocked, connected, 0, false, "strokes3", "texels2", other, otherHigh, true, false, {},
         false, false, false, local, localHigh, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.before == Selected5)
        {
            roi.SelectRoiByID(5);
            ASSERT_TRUE(roi.GetLocked());
        }
        else
        {
            roi.SelectRoiByID(0);
            roi.SetRoiBB(local, localHigh);
        }
        renderer->ClearStrokeQueue();
        renderer->SetShowMaskedVoxels(true);
        renderer->SetShowUnmaskedVoxels(false);
        renderer->SetShowMaskColors(false);
        roi.SetMaskColorByID(texel12, 12);
        renderer->SetMaskColor(12, glm::u8vec4(1, 2, 3, 4));

        ROIManager::SharedRoiItems items;
        items.dirty = c.dirty;
        items.clientState = c.client;
        items.narrationState = c.narration;
        items.maskDisplayMode = 1;
        items.strokes = *c.strokes ? blobs.at(c.strokes) : std::string();
        items.texels = *c.texels ? blobs.at(c.texels) : std::string();
        items.min = c.min;
        items.max = c.max;
        items.committed = c.committed;
        const ROIManager::SharedRoiTaken taken = roi.ApplySharedState(items, project);

        EXPECT_EQ(renderer->GetShowUnmaskedVoxels(), c.applied);
        EXPECT_EQ(renderer->GetShowMaskColors(), c.applied);
        std::vector<float> queued;
        for (const MaskStroke& stroke : renderer->GetQueuedStrokes())
            queued.push_back(stroke.position.x);
        EXPECT_EQ(queued, c.queued);
        EXPECT_EQ(taken.strokes, c.strokesTaken);
        EXPECT_EQ(taken.texels, c.texelsTaken);
        EXPECT_EQ(roi.GetMaskColorByID(12), c.texel ? 0x11223344u : texel12);
        EXPECT_EQ(MapTexel(*renderer, 12), c.texel ? glm::u8vec4(0x44, 0x33, 0x22, 0x11) : glm::u8vec4(1, 2, 3, 4));
        EXPECT_EQ(roi.GetMaskColorByID(13), texel13);
        EXPECT_EQ(roi.GetRoiBB(), std::make_pair(c.wantMin, c.wantMax));
        EXPECT_EQ(roi.GetLocked(), c.locked);
        EXPECT_EQ(roi.GetSelectedRoiID(), c.selected);
        if (c.applied && c.wantMin == glm::vec3(0.0f) && c.wantMax == glm::vec3(0.0f))
        {
            EXPECT_FALSE(roi.GetShowRoi());
            EXPECT_FALSE(roi.GetIsRoiDrawn());
        }
    }
    m_core->SetProject(nullptr);
}

namespace
{
// Closed meshes made by numpy, as raw arrays: FOLDER/NAME.vertices (float32
// x, y, z) and FOLDER/NAME.triangles (int32 triples). A UV sphere and a torus
// with shared vertices, so both are watertight.
const char* const kMeshScript = R"PY(
import sys
import numpy as np
folder = sys.argv[1]
def write(name, v, t):
    np.asarray(v, np.float32).tofile(folder + '/' + name + '.vertices')
    np.asarray(t, np.int32).tofile(folder + '/' + name + '.triangles')
def sphere(c, r, rings, segments):
    v = [(c[0], c[1], c[2] + r), (c[0], c[1], c[2] - r)]
    for i in range(1, rings):
        th = np.pi * i / rings
        for j in range(segments):
            ph = 2 * np.pi * j / segments
            v.append((c[0] + r * np.sin(th) * np.cos(ph), c[1] + r * np.sin(th) * np.sin(ph), c[2] + r * np.cos(th)))
    ring = lambda i, j: 2 + (i - 1) * segments + j % segments
    t = []
    for j in range(segments):
        t += [(0, ring(1, j), ring(1, j + 1)), (1, ring(rings - 1, j + 1), ring(rings - 1, j))]
    for i in range(1, rings - 1):
        for j in range(segments):
            a, b, c2, d = ring(i, j), ring(i, j + 1), ring(i + 1, j), ring(i + 1, j + 1)
            t += [(a, c2, b), (b, c2, d)]
    return v, t
def torus(R, r, n, m):
    v = []
    for i in range(n):
        u = 2 * np.pi * i / n
        for j in range(m):
            w = 2 * np.pi * j / m
            v.append(((R + r * np.cos(w)) * np.cos(u), (R + r * np.cos(w)) * np.sin(u), r * np.sin(w)))
    idx = lambda i, j: (i % n) * m + j % m
    t = []
    for i in range(n):
        for j in range(m):
            t += [(idx(i, j), idx(i + 1, j), idx(i, j + 1)), (idx(i + 1, j), idx(i + 1, j + 1), idx(i, j + 1))]
    return v, t
write('sphere', *sphere((0.05, -0.02, 0.03), 0.8, 40, 64))
write('torus', *torus(0.6, 0.25, 64, 32))
write('big', *sphere((0.0, 0.0, 0.0), 50.0, 20, 32))
)PY";

// The painted mask (FOLDER/mask.raw, uint16 z, y, x) against VTK's
// vtkSelectEnclosedPoints on the same voxel centres (argv: folder, mesh
// name, the matrix column by column, the padded size, the mask id); voxels
// within 1e-4 of the surface are not compared.
const char* const kEnclosedCheck = R"PY(
import sys
import numpy as np
import vtk
from vtk.util import numpy_support as ns
folder, name = sys.argv[1], sys.argv[2]
M = np.array([float(v) for v in sys.argv[3].split(',')]).reshape(4, 4).T
nx, ny, nz = [int(v) for v in sys.argv[4].split(',')]
mask_id = int(sys.argv[5])
mask = np.fromfile(folder + '/mask.raw', np.uint16).reshape(nz, ny, nx)
v = np.fromfile(folder + '/' + name + '.vertices', np.float32).reshape(-1, 3).astype(np.float64)
t = np.fromfile(folder + '/' + name + '.triangles', np.int32).reshape(-1, 3)
surface = vtk.vtkPolyData()
points = vtk.vtkPoints(); points.SetData(ns.numpy_to_vtk(v, deep=True)); surface.SetPoints(points)
cells = vtk.vtkCellArray()
cells.SetCells(len(t), ns.numpy_to_vtkIdTypeArray(np.c_[np.full(len(t), 3), t].astype(np.int64).ravel(), deep=True))
surface.SetPolys(cells)
z, y, x = np.mgrid[0:nz, 0:ny, 0:nx]
centres = (M @ np.c_[x.ravel(), y.ravel(), z.ravel(), np.ones(x.size)].T).T[:, :3]
query = vtk.vtkPolyData()
qp = vtk.vtkPoints(); qp.SetData(ns.numpy_to_vtk(centres, deep=True)); query.SetPoints(qp)
select = vtk.vtkSelectEnclosedPoints()
select.SetSurfaceData(surface); select.SetInputData(query); select.SetTolerance(1e-7); select.Update()
inside = ns.vtk_to_numpy(select.GetOutput().GetPointData().GetArray('SelectedPoints')).astype(bool)
distance = vtk.vtkImplicitPolyDataDistance(); distance.SetInput(surface)
far = np.array([abs(distance.EvaluateFunction(p)) > 1e-4 for p in centres])
got = mask.ravel()
wrong = far & ((got == mask_id) != inside)
odd = (got != 0) & (got != mask_id)
print('%d inside, %d outside, %d near the surface, %d differ, %d other values' %
      ((inside & far).sum(), (~inside & far).sum(), (~far).sum(), wrong.sum(), odd.sum()))
sys.exit(0 if wrong.sum() == 0 and odd.sum() == 0 and (inside & far).sum() > 300 and (~inside & far).sum() > 300
         else 1)
)PY";

std::unique_ptr<QX::CollisionMesh> LoadMesh(const std::string& folder, const std::string& name)
{
    const std::string v = OrvTest::ReadFile(folder + "/" + name + ".vertices");
    const std::string t = OrvTest::ReadFile(folder + "/" + name + ".triangles");
    std::vector<float> vertices(v.size() / 4);
    std::vector<int32_t> triangles(t.size() / 4);
    std::memcpy(vertices.data(), v.data(), vertices.size() * 4);
    std::memcpy(triangles.data(), t.data(), triangles.size() * 4);
    auto mesh = std::make_unique<QX::CollisionMesh>();
    mesh->SetGeometry(vertices, triangles);
    return mesh;
}

// The paint mask's voxels, z then y then x, without row padding.
std::string MaskBytes(const Raster& raster)
{
    const glm::ivec3 size = raster.GetSize();
    std::string bytes;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            bytes.append(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, z)), 2 * static_cast<size_t>(size.x));
    return bytes;
}

// Runs the manager's frames until its mask job and completion are done.
void FinishJobs(ROIManager& roi, BaseProject* project)
{
    const auto start = std::chrono::steady_clock::now();
    while (roi.GetHasRunningTasks() && std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
    {
        roi.Update(nullptr, project);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(roi.GetHasRunningTasks()) << "the mask job did not finish";
}
} // namespace

// A sphere and a torus from numpy, voxel centres placed by a matrix with a
// translation and a non-uniform scale over a padded 24 x 20 x 16 block: the
// painted mask is VTK's enclosed points; the completion makes the clamped box
// the current, locked box and saves it as the next region. A second call
// while the first runs changes nothing.
TEST_F(RoiFrameTest, MeshToMaskPaintsTheVoxelsInsideTheMesh)
{
    VoxelProject* project = Open(WriteProject("meshmask", glm::vec3(1.0f)));
    ROIManager& roi = *project->GetROIManager();
    std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
    ASSERT_TRUE(renderer);
    const std::string folder = OrvTest::MakeScratchDir("meshmask-meshes");
    const OrvTest::ProcessResult made = OrvTest::RunPython(kMeshScript, {folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    renderer->SetPaddedBlockSize(glm::ivec3(22, 17, 13));
    const glm::ivec3 padded(24, 20, 16);
    ASSERT_EQ(renderer->GetPaddedBlockSize(), padded);
    glm::mat4 matrix(1.0f);
    matrix[0] = glm::vec4(0.09f, 0.0f, 0.0f, 0.0f);
    matrix[1] = glm::vec4(0.0f, 0.11f, 0.0f, 0.0f);
    matrix[2] = glm::vec4(0.0f, 0.0f, 0.13f, 0.0f);
    matrix[3] = glm::vec4(-1.05f, -1.0f, -0.95f, 1.0f);
    ROIManager::aabbf volume;
    volume.min = glm::vec3(-2.0f);
    volume.max = glm::vec3(2.0f);

    struct Case
    {
        const char* mesh;
        uint16_t id;
        ROIManager::aabbf box;
        glm::vec3 clampedMin, clampedMax;
        int region;
    };
    const std::vector<Case> cases = {
        {"sphere", 7, {glm::vec3(-1.0f, -3.0f, 0.5f), glm::vec3(1.5f, 1.0f, 4.0f)}, glm::vec3(-1.0f, -2.0f, 0.5f),
         glm::vec3(1.5f, 1.0f, 2.0f), 1},
        {"torus", 300, {glm::vec3(-0.5f), glm::vec3(0.5f)}, glm::vec3(-0.5f), glm::vec3(0.5f), 2},
    };
    std::unique_ptr<QX::CollisionMesh> ignored = LoadMesh(folder, "big");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mesh);
        std::unique_ptr<QX::CollisionMesh> mesh = LoadMesh(folder, c.mesh);
        roi.SetMaskID(c.id);
        roi.SetRoiBB(glm::vec3(0.0f), glm::vec3(0.0f), false);
        roi.SetLocked(false);
        roi.MeshToMask(c.box, volume, matrix, renderer, mesh.get());
        EXPECT_TRUE(roi.GetHasRunningTasks());
        // Ignored while the first runs: neither its mesh nor its box lands.
        ROIManager::aabbf elsewhere;
        elsewhere.min = glm::vec3(-1.8f);
        elsewhere.max = glm::vec3(-1.2f);
        roi.MeshToMask(elsewhere, volume, glm::mat4(1.0f), renderer, ignored.get());
        FinishJobs(roi, project);

        EXPECT_TRUE(roi.GetLocked());
        EXPECT_TRUE(roi.GetShowRoi());
        EXPECT_EQ(roi.GetRoiBB(), std::make_pair(c.clampedMin, c.clampedMax));
        ASSERT_FALSE(roi.GetRoiList().empty());
        EXPECT_EQ(roi.GetRoiList().back().id, c.region);
        EXPECT_EQ(roi.GetROICount(), c.region);
        EXPECT_EQ(roi.GetSelectedRoiID(), c.region);
        EXPECT_TRUE(roi.ResetNeedRunCountShader());
        EXPECT_EQ(roi.GetAreMenusDirty(), std::make_pair(true, true));

        const std::shared_ptr<Raster> raster = renderer->GetPaintMaskRaster();
        ASSERT_TRUE(raster);
        ASSERT_EQ(raster->GetSize(), padded);
        OrvTest::WriteFile(folder + "/mask.raw", MaskBytes(*raster));
        const OrvTest::ProcessResult checked =
            OrvTest::RunPython(kEnclosedCheck, {folder, c.mesh, MatrixText(matrix), "24,20,16", std::to_string(c.id)});
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
        roi.SetAreMenusDirty(false, false);
    }
    m_core->SetProject(nullptr);
}

// A manager destroyed while its mesh job runs over a 128^3 block returns at
// once: the job stops at its next voxel, the block's far end stays empty,
// and the completion never runs.
TEST_F(RoiFrameTest, DestroyingTheManagerStopsTheMeshJob)
{
    const std::string folder = OrvTest::MakeScratchDir("meshmask-stop");
    const OrvTest::ProcessResult made = OrvTest::RunPython(kMeshScript, {folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::unique_ptr<QX::CollisionMesh> mesh = LoadMesh(folder, "big");
    auto renderer = std::make_shared<DenseVoxelRenderer>();
    renderer->SetPaddedBlockSize(glm::ivec3(128));
    // Every voxel centre lies well inside the big sphere.
    glm::mat4 matrix(0.1f);
    matrix[3] = glm::vec4(-6.4f, -6.4f, -6.4f, 1.0f);
    ROIManager::aabbf box;
    box.max = glm::vec3(1.0f);
    auto roi = std::make_unique<ROIManager>(m_core.get(), false);
    roi->MeshToMask(box, box, matrix, renderer, mesh.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(roi->GetHasRunningTasks());
    const auto start = std::chrono::steady_clock::now();
    roi.reset();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
    const std::shared_ptr<Raster> raster = renderer->GetPaintMaskRaster();
    ASSERT_TRUE(raster);
    const std::string bytes = MaskBytes(*raster);
    size_t painted = 0, lastSlab = 0;
    for (size_t i = 0; i < bytes.size() / 2; ++i)
        if (bytes[2 * i] != 0 || bytes[2 * i + 1] != 0)
        {
            ++painted;
            lastSlab += i % 128 == 127;
        }
    EXPECT_GT(painted, 0u) << "the job had not started";
    EXPECT_EQ(lastSlab, 0u) << "the job ran to the block's far end";
}
