// Counting points in a real Core on the shared context: the mask pass read
// back from the paint-mask texture against numpy's voxels, and points that
// python writes into a converted project drawn where numpy projects them,
// with the culling by colour, cut plane and region of interest, and the
// proofreading display.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include "common/glfixture.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "projects/itransformation.h"
#include "projects/projecttestsupport.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "taskmanager/taskmanager.h"

using namespace ProjectTest;

namespace
{
// Nine significant digits are enough for a float to survive the trip through text, so python
// computes with the very values used here.
std::string Numbers(const float* values, size_t count)
{
    std::ostringstream text;
    text.precision(9);
    for (size_t i = 0; i < count; ++i)
        text << (i ? "," : "") << values[i];
    return text.str();
}

// A closed project of one block of that size.
std::string WriteBlockProject(const std::string& name, const glm::ivec3& block)
{
    const std::string parent = OrvTest::MakeScratchDir(name);
    ProjectIO::Project made = ProjectIO::CreateProject(parent, name);
    made.Init(ProjectIO::UINT8, static_cast<ProjectIO::Channels>(1), block, 1, 0);
    Raster raster = Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(
                                               ProjectIO::UINT8, static_cast<ProjectIO::Channels>(1)),
                                           block);
    const uint64_t w = raster.GetDataSize();
    // The reservation is a little over twice the raster's data size: a size of 3024 gives 2 *
    // (3024 + 11) + 32 = 6102.
    EXPECT_TRUE(made.AddBlock(raster, 0, 0, made.GetReserver().Reserve(2 * (w + w / 255) + 32), false));
    made.FinilizeConversion();
    made.Close();
    return parent + "/" + name + "/" + name + ".orv";
}

// Reads level 0 of the mask as one 16-bit value per voxel, x fastest, then y, then z, which is the
// order the python check reshapes to. The buffer starts at 0xFFFF, so a read that fails cannot
// pass for an empty mask or for the expected id.
std::vector<uint16_t> ReadMask(GLuint texture, const glm::ivec3& size)
{
    // The barrier makes earlier shader writes to the texture visible to the read below.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    std::vector<uint16_t> voxels(static_cast<size_t>(size.x) * size.y * size.z, 0xFFFF);
    // With the default alignment of 4, a row of odd width would be padded: 21 voxels are 42 bytes
    // but would take 44, and later rows would run past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(texture, 0, GL_RED, GL_UNSIGNED_SHORT, static_cast<GLsizei>(voxels.size() * 2),
                      voxels.data());
    return voxels;
}

// Both helpers hand a raw pointer to Core, which owns the project from SetProject on. The tests
// keep using the pointer until they call SetProject(nullptr), and must not touch it after that.
class CountingPointScene : public EngineProjectTest
{
protected:
    // A project with a paint mask of the block's size and a region of
    // interest; Core owns it.
    TestVoxelProject* MaskProject(const glm::ivec3& block)
    {
        auto* project = new TestVoxelProject(m_core.get(), false);
        m_core->SetProject(project);
        project->UseFile(ProjectIO::OpenProject(WriteBlockProject("mask", block)));
        project->UseRenderer();
        project->UsePlacement(glm::vec3(200.0f));
        std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock();
        dvr->Init(2, 2);
        // The mask texture takes its size from this, rounded up: the block (21, 16, 9) used below
        // gives a texture of (24, 16, 12).
        dvr->SetPaddedBlockSize(block);
        return project;
    }

    // Opens a converted file the way the drawing tests need it, with the project already held by
    // Core when the file is opened and the first frame loaded before it returns. It checks nothing
    // itself, so callers assert IsOpen.
    TestVoxelProject* Open(const std::string& path)
    {
        auto* project = new TestVoxelProject(m_core.get(), false);
        project->Init();
        project->SetIsCurrent(true);
        m_core->SetProject(project);
        project->OpenProjectFile(path.c_str(), false, true);
        project->LoadFirstFrame();
        return project;
    }
};

// What python expects of the mask: argv[2] the positions (float32 triples),
// argv[3] the region and block, argv[4] the id.
const char* const k_checkMask = R"PY(
import sys
import numpy as np
got = np.fromfile(sys.argv[1], dtype='<u2')
pos = np.fromfile(sys.argv[2], dtype='<f4').reshape(-1, 3).astype(np.float64)
lo, hi, block, padded = [np.array([float(x) for x in t.split(',')]) for t in sys.argv[3].split(';')]
mask_id = int(sys.argv[4])
padded = padded.astype(int)
want = np.zeros(padded[::-1], np.uint16)
inside = np.all((pos > lo) & (pos < hi), axis=1)
v = np.floor((pos[inside] - lo) / ((hi - lo) / block)).astype(int)
ok = np.all((v >= 0) & (v < padded), axis=1)
want[v[ok, 2], v[ok, 1], v[ok, 0]] = mask_id
got = got.reshape(want.shape)
wrong = np.argwhere(got != want)
print('%d points inside, %d voxels set, %d wrong %s' % (inside.sum(), (want > 0).sum(), len(wrong), wrong[:5].tolist()))
sys.exit(1 if len(wrong) else 0)
)PY";
} // namespace

TEST_F(CountingPointScene, MaskPassWritesTheIdExactlyAtNumpysVoxels)
{
    // The three sides differ, so swapped axes cannot go unnoticed. Two of them are not multiples
    // of 4, so the texture is larger than the block.
    const glm::ivec3 block(21, 16, 9);
    TestVoxelProject* project = MaskProject(block);
    std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock();
    dvr->SetCurrentMaskID(4321);
    const glm::vec3 lo(-10.5f, -6.0f, -3.25f);
    const glm::vec3 scale(1.5f, 0.5f, 1.5f);
    // This gives hi = (21, 2, 10.25). Every value here is exact in binary, which is why the region
    // can be compared with == below.
    const glm::vec3 hi = lo + scale * glm::vec3(block);
    project->GetROIManager()->SetRoiBB(lo, hi, true);
    ASSERT_EQ(project->GetROIManager()->GetMin(), lo);
    ASSERT_EQ(project->GetROIManager()->GetMax(), hi);

    // 1300 points inside (more than one row of 512), away from voxel faces,
    // and points on the region's faces and outside it.
    std::mt19937 random(5);
    // Offsets of 0.2 to 0.8 keep each point well clear of the voxel faces, so single precision in
    // the mask pass and double precision in numpy round down to the same voxel. Which numbers are
    // drawn does not matter, because python reads the positions themselves.
    std::uniform_real_distribution<float> offset(0.2f, 0.8f);
    std::vector<glm::vec3> positions;
    for (int i = 0; i < 1300; ++i)
    {
        const glm::ivec3 voxel(static_cast<int>(random() % block.x), static_cast<int>(random() % block.y),
                               static_cast<int>(random() % block.z));
        // For voxel (2, 3, 4) and offsets of 0.5 this is lo + (3.75, 1.75, 6.75) = (-6.75, -4.25,
        // 3.5). Python goes back the same way: 3.75 / 1.5 = 2.5, which is voxel 2 in x.
        positions.push_back(lo + (glm::vec3(voxel) + glm::vec3(offset(random), offset(random), offset(random))) * scale);
    }
    // The region is open at both ends. The corner lo would fall into voxel (0, 0, 0) if the
    // comparison let equality through.
    positions.push_back(lo);
    // On the upper y face the voxel would be 8 / 0.5 = 16, one past the last row.
    positions.push_back(glm::vec3(0.0f, hi.y, 0.0f));
    positions.push_back(glm::vec3(lo.x - 1.0f, 0.0f, 0.0f));
    positions.push_back(hi + glm::vec3(3.0f));
    CountingPointManager* points = project->GetCountingPointManager();
    for (const glm::vec3& p : positions)
        points->InsertPoint(p, 2);

    // Cleared first, so that the request seen afterwards can only come from the mask pass.
    dvr->SetPaintRequest(false);
    points->CreateMaskRasterWithPoints(project);
    EXPECT_TRUE(dvr->HasPaintRequest());
    const glm::ivec3 padded = dvr->GetPaintMaskTexture().GetSize();
    // The sides 21 and 9 go up to 24 and 12 while 16 stays. The check compares the padding voxels
    // as well, and it divides the region by the block, not by this size; dividing by 24 would move
    // the points to other voxels in x.
    ASSERT_EQ(padded, glm::ivec3(24, 16, 12));
    const std::vector<uint16_t> mask = ReadMask(dvr->GetPaintMaskTexture().GetTextureId(), padded);

    const std::string dir = OrvTest::MakeScratchDir("mask-check");
    // Both files are raw memory that python reads as little-endian, and the points rely on
    // glm::vec3 being three packed floats.
    OrvTest::WriteFile(dir + "/mask.u16", std::string(reinterpret_cast<const char*>(mask.data()), mask.size() * 2));
    OrvTest::WriteFile(dir + "/points.f32", std::string(reinterpret_cast<const char*>(positions.data()),
                                                        positions.size() * sizeof(glm::vec3)));
    const glm::vec3 blockF(block), paddedF(padded);
    // The order is lo, hi, block, padded size, with ";" between the vectors and "," inside them,
    // as the script unpacks them.
    const std::string frame = Numbers(glm::value_ptr(lo), 3) + ";" + Numbers(glm::value_ptr(hi), 3) + ";" +
                              Numbers(glm::value_ptr(blockF), 3) + ";" + Numbers(glm::value_ptr(paddedF), 3);
    const OrvTest::ProcessResult result =
        OrvTest::RunPython(k_checkMask, {dir + "/mask.u16", dir + "/points.f32", frame, "4321"});
    EXPECT_EQ(result.exitCode, 0) << result.output;

    // No point strictly inside: an empty mask, and still the paint request.
    points->EraseAllPoints();
    // Both corners lie on faces of the region, so neither counts as inside.
    points->InsertPoint(lo, 1);
    points->InsertPoint(hi, 1);
    dvr->SetPaintRequest(false);
    points->CreateMaskRasterWithPoints(project);
    EXPECT_TRUE(dvr->HasPaintRequest());
    const std::vector<uint16_t> empty = ReadMask(dvr->GetPaintMaskTexture().GetTextureId(), padded);
    // Every voxel has to be zero: an id left from the first pass would be counted out here, and so
    // would the 0xFFFF that ReadMask starts with.
    EXPECT_EQ(std::count(empty.begin(), empty.end(), 0), static_cast<long>(empty.size()));
    m_core->SetProject(nullptr);
}

// Points python writes into a converted project (store units, voxel size 1)
// are drawn where numpy projects them; hidden colours, points cut away and
// points outside a shown region are not; while proofreading, points outside
// the region are faint and the volume outside it is black.
TEST_F(CountingPointScene, PointsAreDrawnWhereNumpyProjectsThem)
{
    const std::string folder = OrvTest::MakeScratchDir("drawn");
    // The volume is all zeros, so any light in the picture comes from the points. Numpy's shape is
    // (z, y, x), which makes it 64 by 40 by 24 voxels, with centred x from -32 to 32 and y from
    // -20 to 20.
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"PY(
import sys
import numpy as np
import tifffile
v = np.zeros((24, 40, 64), np.uint8)
tifffile.imwrite(sys.argv[1], v)
)PY",
                                                           {folder + "/dark.tif"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string orv = folder + "/out/dark.orv";
    const OrvTest::ProcessResult converted =
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " +
                            OrvTest::ShellQuote(folder + "/dark.tif") + " -o " + OrvTest::ShellQuote(orv) + " 2>&1");
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    {
        // The inner block ends this handle before Open takes the same file.
        ProjectIO::Project file = ProjectIO::OpenProject(orv);
        ASSERT_EQ(file.GetStatus(), ProjectIO::PS_VALID);
        // Each record is three floats, a colour index and an id, 20 bytes in all. Colours 0, 3 and
        // 5 are the red, green and blue that the checks below look for.
        EXPECT_EQ(OnStore(file, R"PY(
for i, (x, y, c) in enumerate([(-20, -10, 0), (0, 8, 3), (18, -5, 5), (22, 12, 0), (-10, 10, 5)]):
    db.put(key("countingPoints::%d" % i), struct.pack("<3f2i", x, y, 0, c, i))
)PY"),
                  "ok");
    }
    // The setting outlives this test, so the old value is kept and put back at the end.
    const float radius = ConfigManager::GetFloatVariable("radiusMultiplier");
    ConfigManager::SetFloatVariable("radiusMultiplier", 8.0f);

    TestVoxelProject* project = Open(orv);
    ASSERT_TRUE(project->IsOpen());
    CountingPointManager* points = project->GetCountingPointManager();
    ASSERT_EQ(points->GetTotalCount(), 5);
    const QX::Camera camera = ModelCamera(*project->GetTransformation(), 0.25f);
    // Python projects the points with this matrix, so it has to be built from the same camera that
    // draw() uses.
    const glm::mat4 mvp =
        camera.GetProjectionMatrix() * camera.GetViewMatrix() * project->GetTransformation()->GetCorrectedTransform();

    // Draws four frames and returns the last, which leaves a changed setting three frames to take
    // effect before the pixels are judged.
    auto draw = [&]() {
        OrvTest::Pixels<uint8_t> pixels;
        for (int frame = 0; frame < 4; ++frame)
            pixels = DrawProjectFrame(project, camera);
        return pixels;
    };
    // argv[2]: the matrix; argv[3]: per point "x,y,z,expect" with expect
    // r, g, b (that colour there), 0 (dark there) or f (fainter than lit).
    const char* const check = R"PY(
import sys
import numpy as np
img = np.load(sys.argv[1]).astype(np.int32)
mvp = np.array([float(x) for x in sys.argv[2].split(',')]).reshape(4, 4).T
h, w = img.shape[:2]
problems = []
lit = []
for item in sys.argv[3].split(';'):
    x, y, z, want = item.split(',')
    clip = mvp @ np.array([float(x), float(y), float(z), 1.0])
    px = (clip[0] / clip[3] * 0.5 + 0.5) * w
    py = (1 - (clip[1] / clip[3] * 0.5 + 0.5)) * h
    i, j = int(px), int(py)
    patch = img[max(0, j - 2):j + 3, max(0, i - 2):i + 3, :3].reshape(-1, 3)
    best = patch[patch.sum(axis=1).argmax()]
    if want in 'rgb':
        c = 'rgb'.index(want)
        others = [best[k] for k in range(3) if k != c]
        if best[c] < 60 or max(others) > best[c] // 2:
            problems.append('%s at (%s, %s) -> pixel (%d, %d): %s' % (want, x, y, i, j, best.tolist()))
        lit.append(best[c])
    elif want == '0':
        if best.max() > 20:
            problems.append('dark at (%s, %s) -> pixel (%d, %d): %s' % (x, y, i, j, best.tolist()))
    else:
        if best.max() == 0 or (lit and best.max() * 2 > min(lit)):
            problems.append('faint at (%s, %s) -> pixel (%d, %d): %s' % (x, y, i, j, best.tolist()))
print('\n'.join(problems) or 'ok')
sys.exit(1 if problems else 0)
)PY";
    // glm stores the matrix column by column and numpy fills rows first, hence the transpose in
    // the script.
    const std::string matrix = Numbers(glm::value_ptr(mvp), 16);
    // Each call draws again with the settings of that moment, so a setter has to come before the
    // expect that judges it. The script takes the brightest pixel of a 5 by 5 patch around each
    // projected point. A lit point needs at least 60 in its channel and at most half of that in
    // the others; a dark one stays at 20 or below.
    auto expect = [&](const std::string& what, const std::string& cases) {
        const OrvTest::ProcessResult r = OrvTest::CheckPixels(check, draw(), {matrix, cases});
        EXPECT_EQ(r.exitCode, 0) << what << ": " << r.output;
    };

    expect("all", "-20,-10,0,r;0,8,0,g;18,-5,0,b;22,12,0,r;-10,10,0,b");
    // Colour 3 belongs to one point only, the one at (0, 8), so just that point goes dark.
    points->SetColorVisible(3, false);
    expect("green hidden", "-20,-10,0,r;0,8,0,0;18,-5,0,b");
    points->SetColorVisible(3, true);

    // A point is kept where -x + 5 is not negative: x = 0 gives 5 and stays, while 18 gives -13
    // and 22 gives -17, and both go.
    project->SetCutPlaneObject(glm::vec4(-1.0f, 0.0f, 0.0f, 5.0f), false); // keeps x <= 5
    points->SetShowOutsideCutplanes(false, {true, true});
    expect("cut away", "-20,-10,0,r;0,8,0,g;18,-5,0,0;22,12,0,0");
    points->SetShowOutsideCutplanes(true, {true, true});
    expect("cut but shown", "18,-5,0,b;22,12,0,r");
    // The plane is removed so that the points missing in the next check are missing because of the
    // region alone.
    project->ResetCutPlaneObject();

    ROIManager* roi = project->GetROIManager();
    // The points at x = 18 and x = 22 lie beyond the upper x side, 5; the other three are inside.
    roi->SetRoiBB(glm::vec3(-25.0f, -15.0f, -5.0f), glm::vec3(5.0f, 15.0f, 5.0f), true);
    expect("outside the region", "-20,-10,0,r;-10,10,0,b;18,-5,0,0;22,12,0,0");
    points->SetShowOutsideROI(true, {true, true});
    expect("outside the region shown", "18,-5,0,b;22,12,0,r");
    // Points outside are hidden again and the region is switched off, so that the dimming below
    // comes from proofreading.
    points->SetShowOutsideROI(false, {true, true});
    roi->SetShowRoi(false);
    roi->SetIsRoiDrawn(false);

    // Proofreading the region around (0, 8): the others faint with
    // "showAllProofPoints", absent without.
    CountProofreader* proofreader = project->GetCountProofreader();
    proofreader->Reset();
    // The box is 10 units wide and centred on (0, 8, 0), so the green point is the only one in it;
    // its nearest neighbour, at x = -10, is outside. The box and its regions are set up before
    // Start, and the points enter state 1 after it.
    proofreader->SetBox(glm::vec3(-5.0f, 3.0f, -5.0f), glm::vec3(5.0f, 13.0f, 5.0f));
    proofreader->SetupRegions({glm::vec3(0.0f, 8.0f, 0.0f)});
    proofreader->Start();
    points->SetState(1);
    ConfigManager::SetBoolVariable("showAllProofPoints", true);
    // The lit point has to stand first in the list, because a faint one is measured against the
    // lit ones read before it. It must not be black, and at most half as bright as the weakest of
    // them: with 120 at the green point, 1 to 60 passes.
    expect("proofreading", "0,8,0,g;-20,-10,0,f;18,-5,0,f");
    ConfigManager::SetBoolVariable("showAllProofPoints", false);
    expect("proofreading, others hidden", "0,8,0,g;-20,-10,0,0;18,-5,0,0");
    // Back to state 0 before the project is let go.
    points->SetState(0);
    ConfigManager::SetFloatVariable("radiusMultiplier", radius);
    m_core->SetProject(nullptr);
}

// While a region is proofread, the volume is drawn only inside it.
TEST_F(CountingPointScene, ProofreadingBlacksTheVolumeOutsideTheRegion)
{
    const std::string folder = OrvTest::MakeScratchDir("bright");
    // Every voxel is 255, so a dark part of the picture can only be a part that is not drawn. The
    // volume runs from -32 to 32 in x, -24 to 24 in y and -16 to 16 in z.
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"PY(
import sys
import numpy as np
import tifffile
tifffile.imwrite(sys.argv[1], np.full((32, 48, 64), 255, np.uint8))
)PY",
                                                           {folder + "/bright.tif"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string orv = folder + "/out/bright.orv";
    const OrvTest::ProcessResult converted =
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " +
                            OrvTest::ShellQuote(folder + "/bright.tif") + " -o " + OrvTest::ShellQuote(orv) + " 2>&1");
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    TestVoxelProject* project = Open(orv);
    ASSERT_TRUE(project->IsOpen());
    const QX::Camera camera = ModelCamera(*project->GetTransformation(), 0.25f);
    const glm::mat4 mvp =
        camera.GetProjectionMatrix() * camera.GetViewMatrix() * project->GetTransformation()->GetCorrectedTransform();

    CountingPointManager* points = project->GetCountingPointManager();
    CountProofreader* proofreader = project->GetCountProofreader();
    proofreader->Reset();
    // The box covers the quarter with negative x and y through the whole depth. At full depth, no
    // bright voxels lie in front of it or behind it.
    proofreader->SetBox(glm::vec3(-32.0f, -24.0f, -16.0f), glm::vec3(0.0f, 0.0f, 16.0f));
    // No points are handed over and the project has none, so the picture shows the volume alone.
    proofreader->SetupRegions({});
    proofreader->Start();
    points->SetState(1);

    OrvTest::Pixels<uint8_t> pixels;
    const auto start = std::chrono::steady_clock::now();
    bool complete = false;
    // One frame is not enough here, as the project may still be busy. The loop draws until it is
    // idle and keeps the last picture; the limit of 60 seconds turns a project that never settles
    // into a failure instead of a hang.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
    {
        pixels = DrawProjectFrame(project, camera);
        if (!project->IsBusy())
        {
            complete = true;
            break;
        }
        // The pause leaves processor time to whatever keeps the project busy.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Without this a half-loaded picture would be judged after a timeout.
    ASSERT_TRUE(complete);
    // Compares the mean brightness of two rectangles, x from -28 to -4 inside the region and 4 to
    // 28 outside it. Both stay 4 units clear of the region's edges at 0 and inside the volume, so
    // blurred borders do not count. Image rows run downwards while y runs up, which is why the
    // script sorts the corners before slicing.
    const OrvTest::ProcessResult r = OrvTest::CheckPixels(R"PY(
import sys
import numpy as np
img = np.load(sys.argv[1]).astype(np.int32)[..., :3].max(axis=2)
mvp = np.array([float(x) for x in sys.argv[2].split(',')]).reshape(4, 4).T
h, w = img.shape[:2]
def pixel(x, y):
    c = mvp @ np.array([x, y, 0.0, 1.0])
    return int((c[0] / c[3] * 0.5 + 0.5) * w), int((1 - (c[1] / c[3] * 0.5 + 0.5)) * h)
def mean(x0, y0, x1, y1):
    (i0, j1), (i1, j0) = pixel(x0, y0), pixel(x1, y1)
    return img[min(j0, j1):max(j0, j1), min(i0, i1):max(i0, i1)].mean()
inside = mean(-28, -20, -4, -4)
outside = mean(4, 4, 28, 20)
print('inside %.1f outside %.1f' % (inside, outside))
sys.exit(0 if inside > 60 and outside < 5 else 1)
)PY",
                                                           pixels, {Numbers(glm::value_ptr(mvp), 16)});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Proofreading ends while the project still exists, since the manager belongs to it.
    points->StopProofreading();
    m_core->SetProject(nullptr);
}
