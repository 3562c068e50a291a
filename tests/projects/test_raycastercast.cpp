// A launch cast of the ray caster end to end on the shared context: numpy
// writes a 128^3 sheet (a slab of known thickness along z with a seeded
// fraction of zero voxels), `orvane convert` makes the project, the volume
// is streamed and drawn, and the cast's profiles, thickness, porosity and
// area are checked against numpy.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "common/glfixture.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/volumeblockproject.h"
#include "interactiveobject/objectscene.h"
#include "projects/itransformation.h"
#include "projects/raycaster.h"
#include "projecttestsupport.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "taskmanager/taskmanager.h"

using namespace ProjectTest;

namespace
{
constexpr int kWidth = OrvTest::GLContext::kWidth;
constexpr int kHeight = OrvTest::GLContext::kHeight;
constexpr int kSide = 128;
// The slab: z from 40 to 88 (48 voxels), a quarter of its voxels zero.
constexpr int kSlabLow = 40;
constexpr int kSlabHigh = 88;

class RayCasterCast : public EngineProjectTest
{
};

void DrawFrame(VoxelProject* project, QX::Camera& camera)
{
    QX::FrameBuffer frame;
    frame.Create(kWidth, kHeight, true, false, true, false);
    frame.Bind();
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    project->OnNonUIRender(frame.GetDepthTexture()->name, false, &camera);
}

// argv: the volume (.npy, a cube), our profiles (float32, ray after ray),
// the enlarged ray transform, samples per ray, rays per side. Sets bad when
// the profiles are not numpy's means along the same rays.
const char* const kProfileCheck = R"PY(
import sys
import numpy as np
v = np.load(sys.argv[1])
got = np.fromfile(sys.argv[2], np.float32)
M = np.array([float(x) for x in sys.argv[3].split(',')]).reshape(4, 4).T
samples, n = int(sys.argv[4]), int(sys.argv[5])
side = v.shape[0]
bad = 0
got = got.reshape(n * n, samples)
# Ray and layer of every voxel centre in the enlarged box.
inv = np.linalg.inv(M)
c = np.arange(side) + 0.5 - side / 2
z, y, x = np.meshgrid(c, c, c, indexing='ij')
p = np.stack([x.ravel(), y.ravel(), z.ravel(), np.ones(x.size)])
local = inv @ p
col = np.floor((local[0] + 1) / 2 * n).astype(int)
row = np.floor((local[2] + 1) / 2 * n).astype(int)
ray = row * n + col
layer = np.repeat(np.arange(side), side * side)  # z index of each voxel
sums = np.zeros((n * n, side)); counts = np.zeros((n * n, side))
np.add.at(sums, (ray, layer), v.ravel().astype(float))
np.add.at(counts, (ray, layer), 1)
means = np.divide(sums, counts, out=np.zeros_like(sums), where=counts > 0)
# Rays run down from the top face: layer kz holds samples from
# (side - 1 - kz) x samples / side on; the third of its four samples is
# the one a rounding of the voxel centre cannot move.
per = samples // side
k = (side - 1 - np.arange(side)) * per + per - 1
ours = got[:, k]
hit = counts.sum(axis=1) > 0
err = np.abs(ours[hit] - means[hit]).max()
print('rays with voxels %d of %d, largest profile difference %.4f' % (hit.sum(), n * n, err))
if err > 0.01 or hit.sum() < 100 * 100:
    bad = 1
if np.abs(got[~hit]).max() != 0:
    print('rays outside the volume are not empty'); bad = 1
)PY";

// After kProfileCheck, argv goes on: thickness, porosity, area, the slab's
// first and end layer.
const char* const kSheetCheck = R"PY(
thickness, porosity, area = float(sys.argv[6]), float(sys.argv[7]), float(sys.argv[8])
lo, hi = int(sys.argv[9]), int(sys.argv[10])
# Thickness within a voxel; the mid band's pore fraction within 3 points.
T = hi - lo
band = v[lo + int(np.ceil(0.125 * T)):hi - int(np.ceil(0.125 * T))]
pores = (band == 0).mean()
print('thickness %.3f (want %d), porosity %.4f (numpy %.4f), area %.1f' % (thickness, T, porosity, pores, area))
if abs(thickness - T) > 1 or abs(porosity - pores) > 0.03 or abs(area - side * side) > 1e-3 * side * side:
    bad = 1
sys.exit(bad)
)PY";

// A project of the file made current and opened as the engine does; core
// owns it.
TestVoxelProject* OpenCurrent(Core* core, const std::string& orv)
{
    TestVoxelProject* project = new TestVoxelProject(core, false);
    project->Init();
    project->SetIsCurrent(true);
    core->SetProject(project);
    project->OpenProjectFile(orv.c_str(), false, true);
    project->LoadFirstFrame();
    return project;
}

std::string MatrixArg(const glm::mat4& m)
{
    std::ostringstream text;
    text.precision(9);
    for (int i = 0; i < 16; ++i)
        text << (i ? "," : "") << glm::value_ptr(m)[i];
    return text.str();
}
} // namespace

TEST_F(RayCasterCast, ALaunchCastMeasuresTheSheetAsNumpyDoes)
{
    const std::string folder = OrvTest::MakeScratchDir("sheet");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"PY(
import sys
import numpy as np
import tifffile
n, lo, hi = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
rng = np.random.default_rng(39)
v = np.zeros((n, n, n), np.uint8)
slab = rng.integers(60, 250, size=(hi - lo, n, n)).astype(np.uint8)
slab[rng.random(slab.shape) < 0.25] = 0
v[lo:hi] = slab
tifffile.imwrite(sys.argv[1], v)
np.save(sys.argv[2], v)
)PY",
                                                           {folder + "/sheet.tif", folder + "/sheet.npy",
                                                            std::to_string(kSide), std::to_string(kSlabLow),
                                                            std::to_string(kSlabHigh)});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const OrvTest::ProcessResult converted = OrvTest::RunCommand(
        OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(folder + "/sheet.tif") + " -o " +
        OrvTest::ShellQuote(folder + "/out/sheet.orv") + " 2>&1");
    ASSERT_EQ(converted.exitCode, 0) << converted.output;

    TestVoxelProject* project = OpenCurrent(m_core.get(), folder + "/out/sheet.orv");
    ASSERT_TRUE(project->IsOpen());
    RayCaster* caster = project->GetRayCaster();
    ASSERT_NE(caster, nullptr);
    QX::Camera camera = ModelCamera(*project->GetTransformation(), 1.0f);
    const auto start = std::chrono::steady_clock::now();
    bool streamed = false;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
    {
        project->Update(0.016f);
        TaskManager::GetInstance()->Update();
        DrawFrame(project, camera);
        if (!project->IsBusy())
        {
            streamed = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(streamed) << "the volume did not finish loading";

    // A 3 x 3 median over the surfaces, as a user measuring porous sheets
    // sets it: single rays entering late at a pore are smoothed away.
    ProjectIO::Project file = project->GetProjectFile();
    file.SetMedianFilterSize(3);
    // The launch cast as the update starts it.
    caster->SetRayTransform(RayCaster::LaunchBox(*project->GetTransformation()));
    const glm::mat4 launch = caster->GetRayTransform();
    caster->SetPendingSave(1);
    project->CastRays();
    for (int frame = 0; frame < 20 && project->GetOctree()->GetGetIntenVsDis(); ++frame)
        DrawFrame(project, camera);
    ASSERT_FALSE(project->GetOctree()->GetGetIntenVsDis());
    ASSERT_TRUE(caster->IsResultReady());
    EXPECT_TRUE(caster->GetIsEnlarged());
    EXPECT_EQ(caster->GetBaseRayTransform(), launch);
    // 0.8 x 128 = 102 rays, 24 more for the median filter's margin.
    EXPECT_EQ(caster->GetRayGridSize(), glm::vec2(126.0f));
    EXPECT_EQ(project->GetOctree()->GetSampleCount(), 512);
    const glm::mat4 enlarged = caster->GetRayTransform();
    const int samples = caster->GetSamplesPerRay();
    std::string profiles;
    for (const std::vector<float>& ray : caster->GetRayProfiles())
    {
        profiles.append(reinterpret_cast<const char*>(ray.data()), ray.size() * sizeof(float));
    }
    OrvTest::WriteFile(folder + "/profiles.f32", profiles);

    // The analysis and the save of the next update.
    project->Update(0.016f);
    ASSERT_EQ(caster->GetSavedSites().size(), 1u);
    const SiteRecord site = caster->GetSavedSites().begin()->second;
    EXPECT_FALSE(caster->IsResultReady());
    EXPECT_EQ(site.box, launch);
    // Only the rays of the enlargement's margin outside the volume.
    EXPECT_EQ(caster->GetRaysWithoutEntry(), 126 * 126 - 102 * 102);
    // The site's label: read-out and number textures, and a handle in the
    // object scene at the centre of the entry face.
    ASSERT_EQ(caster->GetSiteLabels().size(), 1u);
    const SiteLabel& label = caster->GetSiteLabels()[0];
    EXPECT_TRUE(label.readoutTexture && label.numberTexture);
    EXPECT_GT(label.readoutSize.x, label.numberSize.x);
    ASSERT_TRUE(label.panel);
    EXPECT_EQ(label.panel->GetIndex(), 0);
    const glm::vec3 anchor = glm::vec3(launch * glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_LT(glm::distance(label.panel->GetModelPosition(), anchor), 1e-3f);
    const std::vector<InteractiveObjectPtr> handles = m_core->GetObjectScene()->GetGroup("Default");
    EXPECT_NE(std::find(handles.begin(), handles.end(), label.panel), handles.end());
    caster->DeleteSavedSites();
    caster->ClearSiteLabels();
    EXPECT_TRUE(caster->GetSavedSites().empty());
    const std::vector<InteractiveObjectPtr> left = m_core->GetObjectScene()->GetGroup("Default");
    EXPECT_EQ(std::find(left.begin(), left.end(), label.panel), left.end());

    const OrvTest::ProcessResult checked = OrvTest::RunPython(std::string(kProfileCheck) + kSheetCheck,
                                                                {folder + "/sheet.npy", folder + "/profiles.f32",
                                                                 MatrixArg(enlarged), std::to_string(samples),
                                                                 std::to_string(static_cast<int>(
                                                                     caster->GetRayGridSize().x)),
                                                                 std::to_string(site.thickness),
                                                                 std::to_string(site.porosity),
                                                                 std::to_string(site.area), std::to_string(kSlabLow),
                                                                 std::to_string(kSlabHigh)});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    m_core->SetProject(nullptr);
}

// With "rayCastOnLaunch" the first update of a project casts over its whole
// depth, and the cast becomes a site; without it nothing is cast, and
// turning it on later does not cast either.
TEST_F(RayCasterCast, TheLaunchCastFollowsTheSetting)
{
    const std::string orv = ConvertStack("launch", 24, 20, 16);
    ASSERT_FALSE(orv.empty());
    for (bool onLaunch : {false, true})
    {
        SCOPED_TRACE(onLaunch ? "on launch" : "off");
        ConfigManager::SetBoolVariable("rayCastOnLaunch", onLaunch);
        TestVoxelProject* project = OpenCurrent(m_core.get(), orv);
        RayCaster* caster = project->GetRayCaster();
        QX::Camera camera = ModelCamera(*project->GetTransformation(), 0.2f);
        project->Update(0.016f);
        EXPECT_EQ(project->GetOctree()->GetGetIntenVsDis(), onLaunch);
        ConfigManager::SetBoolVariable("rayCastOnLaunch", true);
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30) && caster->GetSavedSites().empty())
        {
            TaskManager::GetInstance()->Update();
            DrawFrame(project, camera);
            project->Update(0.016f);
            if (!onLaunch && !project->IsBusy())
                break;
        }
        if (onLaunch)
        {
            ASSERT_EQ(caster->GetSavedSites().size(), 1u);
            const SiteRecord& site = caster->GetSavedSites().begin()->second;
            EXPECT_EQ(site.box, RayCaster::LaunchBox(*project->GetTransformation()));
            EXPECT_GT(site.thickness, 0.0f);
        }
        else
        {
            EXPECT_TRUE(caster->GetSavedSites().empty());
            EXPECT_FALSE(project->GetOctree()->GetGetIntenVsDis());
        }
        m_core->SetProject(nullptr);
    }
    ConfigManager::SetBoolVariable("rayCastOnLaunch", false);
}

// The shared session's cast of a project whose file did not open: nothing
// is drawn, so after its bounded draws it ends without a result, the
// request withdrawn and "maxLevel" as it was.
TEST_F(RayCasterCast, ASynchronousCastWithNothingDrawnEnds)
{
    ConfigManager::SetIntVariable("maxLevel", 0);
    TestVoxelProject* project = new TestVoxelProject(m_core.get(), false);
    project->Init();
    project->SetIsCurrent(true);
    m_core->SetProject(project);
    {
        OrvTest::LogCapture log;
        project->OpenProjectFile((OrvTest::MakeScratchDir("nothing") + "/missing.orv").c_str(), false, true);
    }
    ASSERT_FALSE(project->IsOpen());
    RayCaster* caster = project->GetRayCaster();
    caster->SetRayTransform(glm::mat4(2.0f));
    int changes = 0;
    ConfigManager::SetVariableChangedCallback([&] { ++changes; });
    const auto start = std::chrono::steady_clock::now();
    OrvTest::LogCapture log;
    EXPECT_FALSE(caster->CastSynchronously());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(log.Text().find("no profiles"), std::string::npos) << log.Text();
    EXPECT_FALSE(caster->IsResultReady());
    EXPECT_FALSE(project->GetOctree()->GetGetIntenVsDis());
    EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), 0);
    EXPECT_EQ(changes, 2);
    ConfigManager::Init();
    m_core->SetProject(nullptr);
}


// Eight leaf blocks of 64^3 under a root: every drawn leaf adds into the one
// set of counters, so the profiles over the whole volume are numpy's means.
// The stack is 121 x 128 x 101 voxels: the blocks of the far x and z ends
// are padded with zeros, which count as voxels of the volume.
TEST_F(RayCasterCast, EveryDrawnLeafAddsIntoTheProfiles)
{
    const std::string folder = OrvTest::MakeScratchDir("leaves");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"PY(
import sys
import numpy as np
rng = np.random.default_rng(3939)
v = np.zeros((128, 128, 128), np.uint8)
# Brighter with depth, so each layer's mean differs from its neighbours'.
ramp = np.linspace(20, 200, 101)[:, None, None]
v[:101, :, :121] = np.clip(ramp + rng.integers(-20, 40, size=(101, 128, 121)), 1, 255)
v[:101][rng.random((101, 128, 128)) < 0.1] = 0
v.tofile(sys.argv[1])
np.save(sys.argv[2], v)
)PY",
                                                           {folder + "/leaves.u8", folder + "/leaves.npy"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string voxels = OrvTest::ReadFile(folder + "/leaves.u8");
    ASSERT_EQ(voxels.size(), 128u * 128u * 128u);
    const std::string orv = OctreeTest::WriteVolumeProject(folder, "leaves", voxels.data(), 1, 1, glm::ivec3(128),
                                                           glm::ivec3(64), 1);
    ASSERT_FALSE(orv.empty());

    TestVoxelProject* project = OpenCurrent(m_core.get(), orv);
    ASSERT_TRUE(project->IsOpen());
    OctreeDriver* octree = project->GetOctree();
    QX::Camera camera = ModelCamera(*project->GetTransformation(), 1.0f);
    // The level of detail is chosen from the head (here the world origin,
    // with the volume behind it), not from this camera: the finest level is
    // drawn whole in every frame instead, as a capture does.
    ConfigManager::SetIntVariableInMemory("maxLevel", 0);
    octree->SetForceHighRes(true);
    ASSERT_EQ(octree->GetFixedLevel(), 1);

    RayCaster* caster = project->GetRayCaster();
    caster->SetRayTransform(RayCaster::LaunchBox(*project->GetTransformation()));
    project->CastRays();
    project->Update(0.016f);
    DrawFrame(project, camera);
    EXPECT_FALSE(octree->GetGetIntenVsDis());
    const std::vector<OctreeDriver::DrawnEntry> drawn = octree->GetDrawnList();
    std::set<int32_t> leaves;
    for (const OctreeDriver::DrawnEntry& entry : drawn)
        leaves.insert(entry.id);
    EXPECT_EQ(leaves, (std::set<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(caster->IsResultReady());
    // Leaf voxels: 4 samples per voxel over 128 layers, 102 + 24 rays.
    EXPECT_EQ(caster->GetSamplesPerRay(), 512);
    EXPECT_EQ(caster->GetRayGridSize(), glm::vec2(126.0f));
    std::string profiles;
    for (const std::vector<float>& ray : caster->GetRayProfiles())
        profiles.append(reinterpret_cast<const char*>(ray.data()), ray.size() * sizeof(float));
    OrvTest::WriteFile(folder + "/profiles.f32", profiles);
    const OrvTest::ProcessResult checked = OrvTest::RunPython(
        std::string(kProfileCheck) + "sys.exit(bad)\n",
        {folder + "/leaves.npy", folder + "/profiles.f32", MatrixArg(caster->GetRayTransform()),
         std::to_string(caster->GetSamplesPerRay()), std::to_string(static_cast<int>(caster->GetRayGridSize().x))});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    octree->SetForceHighRes(false);
    ConfigManager::Init();
    m_core->SetProject(nullptr);
}
