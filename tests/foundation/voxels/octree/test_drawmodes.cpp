// The draw modes beside the default one and the slices, on llvmpipe: the
// fixed level's picture against numpy's maximum of the level's voxels, the
// blocking mode from a cold cache in one call, with a damaged block record
// and with reads that never come; slices and the orthogonal patches against
// numpy's planes; and the placement tables of the mask sample and patches.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "volumedrawsupport.h"

using namespace VolumeDrawTest;

namespace
{
const glm::ivec3 kSize(200, 160, 96);
// A leaf block is 52 x 44 x 28 voxels. Two levels under the root put four leaves on each axis, so
// the tree spans 208 x 176 x 112 voxels, more than the 200 x 160 x 96 of the volume. Ids run level
// by level: 0 is the root, 1 to 8 are level 1, 9 to 72 are the 64 leaves.
const glm::ivec3 kBlock(52, 44, 28);
const glm::ivec3 kPadded = kBlock * 4;
// Level 1 of the two-level project: eight blocks, every second voxel.
constexpr int kLevel = 1;

const Volume& Blobs()
{
    // The static is built on the first call and shared by the tests of this process, so it must
    // stay unchanged; a test that damages data writes a project of its own.
    static const Volume volume = MakeVolume("modeblobs", 23, kSize, kPadded);
    return volume;
}

const std::string& BlobsProject()
{
    // Written once and reused like the volume. The tests take an empty path as a failed write and
    // stop there.
    static const std::string orv = WriteProject(Blobs(), kBlock, 2);
    return orv;
}

// Configuration variables outlive a test. Some tests here set the time limit to 1 s or 20 s, so
// without the reset the outcome of the next one would depend on the order they run in.
void UseDrawModeDefaults()
{
    UseEngineResources();
    ConfigManager::ResetVariable("completeFrameTimeLimit");
}

void Draw(OctreeDriver& driver, Frame& frame, QX::Camera& camera)
{
    frame.target.Bind();
    glViewport(0, 0, kWidth, kHeight);
    driver.Draw(frame.Depth(), frame.multisampled, &camera);
}

// Gives the driver a view without drawing anything. It has to come before Update, which selects
// the blocks to read; the draw helper passes its camera only at the draw itself.
void LookFrom(OctreeDriver& driver, const QX::Camera& camera)
{
    driver.SetUseFakeHeadPosition(true);
    driver.SetFakeHeadPosition(camera.GetPosition());
    driver.RecordDrawView(camera);
}

// Updates until the level's blocks (ids 1 to 8) are resident (bounded).
bool StreamLevel(Rig& rig, const QX::Camera& camera)
{
    LookFrom(rig.driver, camera);
    // At most 4000 rounds with 2 ms of sleep each, so a level that never arrives costs at least 8
    // s and returns false instead of hanging the test.
    for (int i = 0; i < 4000; ++i)
    {
        rig.driver.Update();
        bool all = true;
        for (int id = 1; all && id <= 8; ++id)
            all = rig.driver.GetNodeByID(id)->texture.IsLoaded();
        if (all)
            return true;
        // Loading goes on between updates; the pause leaves it time instead of spinning through
        // the rounds.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::string LevelArg(double correlation)
{
    // Level and wanted correlation as one argument for the script: 0.95 at level 1 gives
    // "1,0.950000".
    return std::to_string(kLevel) + "," + std::to_string(correlation);
}

// The drawn counts of the progress lines, in order.
std::vector<int> ProgressCounts(const OrvTest::LogCapture& log, int expected)
{
    std::vector<int> counts;
    for (const std::string& piece : log.Pieces())
    {
        int drawn = 0, total = 0;
        // Both numbers must be read for a piece to count, which skips other log messages. The
        // words after the second number are not compared, since sscanf has already stored both by
        // then.
        if (std::sscanf(piece.c_str(), "%d blocks drawn for this frame so far; total of %d blocks expected.", &drawn,
                        &total) == 2)
        {
            EXPECT_EQ(total, expected) << piece;
            counts.push_back(drawn);
        }
    }
    return counts;
}

// A generated project of 8^3 blocks, two levels under the root, forced to
// draw level 1 whole.
struct GeneratedRig
{
    // Members are built in this order and destroyed in reverse: the project needs the back end
    // first, and the driver goes before the placement, schemes and renderer whose addresses it was
    // given.
    std::shared_ptr<OctreeTest::TestBackEnd> backEnd =
        std::make_shared<OctreeTest::TestBackEnd>(8, 2, glm::ivec3(8));
    ProjectIO::Project project{backEnd};
    UserCoordinateFrameTransformation placement;
    RenderSchemes schemes;
    DenseVoxelRenderer renderer;
    OctreeDriver driver;
    // Holds the messages of the last draw. It belongs to the rig so that a test can still read
    // them after DrawCompleteFrame has returned.
    std::unique_ptr<OrvTest::LogCapture> log;

    GeneratedRig()
    {
        // Blocks of 8 voxels, four to an axis at the finest level, make 32 voxels, the width of
        // this box; one unit is one voxel.
        placement.SetBoundingBox(glm::vec3(-16.0f), glm::vec3(16.0f));
        placement.Reset();
        renderer.Init(100, 100);
        driver.Init(project, &placement, &schemes, &renderer, nullptr, false);
    }
    // The body runs while the members are still alive, so the forced mode ends on a working
    // driver, also when a failed assertion leaves the test early.
    ~GeneratedRig() { driver.SetForceHighRes(false); }

    // One draw in the blocking mode with this time limit, logged (what
    // beforeDraw does comes after the update that selects the level); its
    // seconds.
    double DrawCompleteFrame(float limit, const std::function<void()>& beforeDraw = {})
    {
        // maxLevel counts levels while the fixed level is an index: 2 here gives fixed level 1,
        // which the check below confirms.
        ConfigManager::SetIntVariable("maxLevel", kLevel + 1);
        ConfigManager::SetFloatVariable("completeFrameTimeLimit", limit);
        driver.SetForceHighRes(true);
        EXPECT_EQ(driver.GetFixedLevel(), kLevel);
        QX::Camera camera = AxisCamera(placement, 2);
        LookFrom(driver, camera);
        driver.Update();
        if (beforeDraw)
            beforeDraw();
        Frame frame;
        // Capturing starts after the update, so the log holds the messages of the draw alone. The
        // frame is made before the clock starts and is not timed either.
        log.reset(new OrvTest::LogCapture());
        const auto start = std::chrono::steady_clock::now();
        Draw(driver, frame, camera);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// The first report of missing blocks, or an empty string when the draw reported none; tests
// compare with "" to show that nothing was given up.
std::string MissingLine(const OrvTest::LogCapture& log)
{
    for (const std::string& piece : log.Pieces())
        if (piece.find("expected blocks of level") != std::string::npos)
            return piece;
    return std::string();
}

std::string MatrixText(const glm::mat4& m)
{
    // Nine significant digits bring a float back exactly when the text is parsed. The numbers go
    // out column by column, as glm stores them, so a translation stands at positions 12 to 14
    // counted from 0.
    std::ostringstream text;
    text.precision(9);
    for (int i = 0; i < 16; ++i)
        text << (i ? "," : "") << glm::value_ptr(m)[i];
    return text.str();
}

// A slice's read-back (512 x 512) checked by numpy; inverse carries clip
// coordinates into the object frame.
void ExpectSliceMatches(QX::FrameBuffer* target, const glm::mat4& inverse, const std::string& what)
{
    // An assertion in a helper leaves only the helper; the calling test goes on with its next
    // slice.
    ASSERT_NE(target, nullptr) << what;
    target->BindForRead();
    const OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadRGBA(0, 0, 512, 512);
    const OrvTest::ProcessResult result =
        OrvTest::CheckPixels(Script(), pixels, {"check-slice", Blobs().base + ".npy", MatrixText(inverse)});
    EXPECT_EQ(result.exitCode, 0) << what << ":\n" << result.output;
    // Printed for passing slices too, so the script's figures can be read in the test output.
    std::printf("%s: %s", what.c_str(), result.output.c_str());
}
} // namespace

// Follows one fixed level through streaming, drawing and eviction, from each of the three axes.
// The other levels must be off the card after the draw, and the picture must match a maximum taken
// from the level's own voxels.
TEST(DrawModes, FixedLevelPictureMatchesTheLevelsMaximum)
{
    UseDrawModeDefaults();
    ASSERT_FALSE(BlobsProject().empty());
    Rig rig(BlobsProject());
    // With the maximum projection a pixel depends only on the largest value along its ray, which
    // numpy can work out from the voxels.
    rig.Render().EnableOption("MAXPROJECTION", true, true);
    rig.driver.SetResolutionMode(1);
    rig.driver.UpdateFixedLevel(kLevel, true);
    for (int axis = 0; axis < 3; ++axis)
    {
        QX::Camera camera = AxisCamera(rig.placement, axis);
        ASSERT_TRUE(StreamLevel(rig, camera)) << axis;
        Frame frame;
        Draw(rig.driver, frame, camera);
        // A set, because the order of drawing depends on the view and does not matter here.
        std::set<int32_t> drawn;
        for (const OctreeDriver::DrawnEntry& entry : rig.driver.GetDrawnList())
            drawn.insert(entry.id);
        EXPECT_EQ(drawn, std::set<int32_t>({1, 2, 3, 4, 5, 6, 7, 8})) << axis;
        // Only the level stays on the card.
        EXPECT_FALSE(rig.driver.GetNodeByID(0)->texture.IsLoaded());
        for (int id = 9; id < 73; ++id)
            EXPECT_FALSE(rig.driver.GetNodeByID(id)->texture.IsLoaded()) << id;
        ExpectMatches(frame.Read(), Blobs(), camera, rig.placement, axis, kBlock * 2, "level", LevelArg(0.95));
    }
    // A level below the tree collects nothing and draws nothing.
    rig.driver.UpdateFixedLevel(5, false);
    // The tree has levels 0 to 2, so level 5 has no nodes. The draw must cope with an empty list
    // and not fall back to another level.
    QX::Camera camera = AxisCamera(rig.placement, 2);
    Frame frame;
    Draw(rig.driver, frame, camera);
    EXPECT_TRUE(rig.driver.GetDrawnList().empty());
}

TEST(DrawModes, CompleteFrameInOneCallFromAColdCache)
{
    UseDrawModeDefaults();
    ASSERT_FALSE(BlobsProject().empty());
    Rig rig(BlobsProject());
    rig.Render().EnableOption("MAXPROJECTION", true, true);
    ConfigManager::SetIntVariable("maxLevel", kLevel + 1);
    rig.driver.SetForceHighRes(true);
    ASSERT_EQ(rig.driver.GetFixedLevel(), kLevel);
    QX::Camera camera = AxisCamera(rig.placement, 2);
    LookFrom(rig.driver, camera);
    // Emptied before the update, so nothing is resident when the draw starts and that single call
    // has to wait for all eight blocks.
    rig.driver.ClearCache();
    rig.driver.Update();
    Frame frame;
    OrvTest::LogCapture log;
    Draw(rig.driver, frame, camera);
    // Every pass that logged drew at least one more block; the last line
    // counts them all.
    const std::vector<int> counts = ProgressCounts(log, 8);
    // Stops here on an empty list, since back() below needs at least one element.
    ASSERT_FALSE(counts.empty()) << log.Text();
    for (size_t i = 1; i < counts.size(); ++i)
        EXPECT_GT(counts[i], counts[i - 1]) << log.Text();
    EXPECT_EQ(counts.back(), 8) << log.Text();
    EXPECT_EQ(MissingLine(log), "") << log.Text();
    ExpectMatches(frame.Read(), Blobs(), camera, rig.placement, 2, kBlock * 2, "level", LevelArg(0.95));
    rig.driver.SetForceHighRes(false);
}

TEST(DrawModes, DamagedBlockIsReportedAndItsParentStandsIn)
{
    UseDrawModeDefaults();
    ASSERT_FALSE(BlobsProject().empty());
    // A project of its own: the shared one must stay whole for the other tests.
    const std::string parent = OrvTest::MakeScratchDir("damagedblock");
    const std::string orv =
        OctreeTest::WriteVolumeProject(parent, "damaged", Blobs().voxels.data(), Blobs().padded, kBlock, 2);
    ASSERT_FALSE(orv.empty());
    // Block 3 of level 1 loses its record's start marker.
    const OrvTest::ProcessResult damaged = OrvTest::RunCommand(
        std::string("/usr/bin/python3 ") + ORV_ORVREADER + " " + OrvTest::ShellQuote(orv) +
        " | /usr/bin/python3 -c \"import json,sys; r=[x for x in json.load(sys.stdin)['records'] if x['p']==3][0]; "
        "f=open(sys.argv[1],'r+b'); f.seek(r['offset']); f.write(b'XXXX')\" " +
        OrvTest::ShellQuote(orv));
    // The shell returns the status of the last command in the pipe. The inline script fails if the
    // reader gave no valid JSON or no record has p equal to 3, so 0 means the four bytes were
    // overwritten.
    ASSERT_EQ(damaged.exitCode, 0) << damaged.output;

    // Opened only after the damage, so the rig never sees the intact record.
    Rig rig(orv);
    rig.Render().EnableOption("MAXPROJECTION", true, true);
    ConfigManager::SetIntVariable("maxLevel", kLevel + 1);
    // Much longer than the 10 s allowed below. A draw that waited for the limit would take 20 s
    // and fail, so the two cases cannot be confused.
    ConfigManager::SetFloatVariable("completeFrameTimeLimit", 20.0f);
    rig.driver.SetForceHighRes(true);
    QX::Camera camera = AxisCamera(rig.placement, 2);
    LookFrom(rig.driver, camera);
    rig.driver.Update();
    Frame frame;
    OrvTest::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    Draw(rig.driver, frame, camera);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Given up at once, not waited for until the limit.
    EXPECT_LT(seconds, 10.0);
    // rfind with position 0 can match only at the start, so this compares the beginning of the
    // line and leaves its remainder open. An empty line, meaning no report, gives npos and fails.
    EXPECT_EQ(MissingLine(log).rfind("1 of 8 expected blocks of level 1 are missing from this frame (1 could not be "
                                     "read, 0 did not arrive within 20 s)",
                                     0),
              0u)
        << log.Text();
    const std::vector<int> counts = ProgressCounts(log, 8);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), 7);
    // The root's part stands in for the block: the picture stays whole.
    ExpectMatches(frame.Read(), Blobs(), camera, rig.placement, 2, kBlock * 2, "level", LevelArg(0.9));
    rig.driver.SetForceHighRes(false);
}

TEST(DrawModes, BlocksThatNeverComeEndTheWaitAtTheLimit)
{
    UseDrawModeDefaults();
    GeneratedRig rig;
    // Closed before the draw, so requested blocks stay outstanding: they are late, not unreadable,
    // and the report must put all 8 in its second count.
    rig.backEnd->SetGate(false);
    const double seconds = rig.DrawCompleteFrame(1.0f);
    OrvTest::LogCapture& log = *rig.log;
    EXPECT_GE(seconds, 0.85);
    // The limit is 1 s; the rest is room for a busy sanitizer run.
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(MissingLine(log).rfind("8 of 8 expected blocks of level 1 are missing from this frame (0 could not be "
                                     "read, 8 did not arrive within 1 s)",
                                     0),
              0u)
        << log.Text();
    // No block arrived, so no pass had progress to log.
    EXPECT_TRUE(ProgressCounts(log, 8).empty()) << log.Text();
    // Opened again before the rig is torn down, so that no read is still held back then.
    rig.backEnd->SetGate(true);
}

// The third way for a block to be missing, beside damaged and late. The back end drops block 3
// after the update has selected the level. The draw must end early without reporting it, while its
// progress lines still expect 8 and stop at 7.
TEST(DrawModes, ABlockTheProjectDoesNotHoldIsNotWaitedFor)
{
    UseDrawModeDefaults();
    GeneratedRig rig;
    // Found out while the frame waits for it.
    EXPECT_LT(rig.DrawCompleteFrame(20.0f, [&rig] { rig.backEnd->SetAbsent({3}); }), 10.0);
    EXPECT_EQ(MissingLine(*rig.log), "") << rig.log->Text();
    const std::vector<int> counts = ProgressCounts(*rig.log, 8);
    ASSERT_FALSE(counts.empty()) << rig.log->Text();
    EXPECT_EQ(counts.back(), 7) << rig.log->Text();
}

TEST(DrawModes, SlicesMatchNumpysPlanes)
{
    UseDrawModeDefaults();
    ASSERT_FALSE(BlobsProject().empty());
    Rig rig(BlobsProject());
    QX::Camera streaming = AxisCamera(rig.placement, 2);
    ASSERT_TRUE(rig.Stream(streaming));
    // Takes object coordinates, counted in voxels from the centre of the padded volume, into the
    // world. Voxel 40 has its middle at 40.5, which is 40.5 - 56 = -15.5 there.
    const glm::mat4 model = rig.placement.GetCorrectedTransform();
    const float voxel = rig.placement.GetScale();
    // z = 40 seen from +z, one pixel per voxel, the clip depth half a voxel
    // either side of the plane.
    const glm::vec3 centre(0.0f, 0.0f, 40.5f - 0.5f * kPadded.z);
    // Ten voxels in front of the plane. The distance only has to keep the thin clip range ahead of
    // the eye.
    const glm::vec3 eye = glm::vec3(model * glm::vec4(centre + glm::vec3(0.0f, 0.0f, 10.0f), 1.0f));
    const glm::vec3 at = glm::vec3(model * glm::vec4(centre, 1.0f));
    const glm::mat4 view = glm::lookAt(eye, at, glm::vec3(0.0f, 1.0f, 0.0f));
    const float distance = glm::length(eye - at);
    // 512 voxels across 512 pixels. The depth runs from 9.55 to 10.45 voxels from the eye, so the
    // neighbouring voxel centres, at 9 and 11, stay outside and only layer 40 is sampled.
    const glm::mat4 projection = glm::ortho(-256.0f * voxel, 256.0f * voxel, -256.0f * voxel, 256.0f * voxel,
                                            distance - 0.45f * voxel, distance + 0.45f * voxel);
    QX::FrameBuffer* target = rig.driver.RenderSlice(view, projection, false);
    // All 64 leaves are listed although the plane crosses only the second layer of blocks, z 28 to
    // 55: the list is not narrowed to the slice.
    EXPECT_EQ(rig.driver.GetDrawnList().size(), 64u);
    // The inverse of the whole chain leads from clip space back to voxels, so numpy can look up
    // the voxel under each pixel.
    ExpectSliceMatches(target, glm::inverse(projection * view * model), "z = 40");

    // The three orthogonal patches through a point.
    const glm::vec3 patchCentre(10.5f, -7.5f, 4.5f);
    const float size = 240.0f;
    const char* planes[] = {"xz", "yz", "xy"};
    for (int k = 0; k < 3; ++k)
    {
        // This matrix already ends in clip space, so the slice is drawn with an identity
        // projection. 240 voxels over 512 pixels make about 2.1 pixels per voxel.
        const glm::mat4 patchView =
            OctreeDriver::PatchSliceView(model, patchCentre, OctreeDriver::PatchRotation(k), size);
        ExpectSliceMatches(rig.driver.RenderSlice(patchView, glm::mat4(1.0f), false), glm::inverse(patchView * model),
                           std::string("patch ") + planes[k]);
    }

    // At a fixed level the slice shows that level's blocks and leaves the
    // cache as it is.
    rig.driver.SetResolutionMode(1);
    rig.driver.UpdateFixedLevel(kLevel, true);
    ASSERT_TRUE(StreamLevel(rig, streaming));
    // Ids of all resident nodes over the whole tree, 0 to 72, so that blocks loaded or dropped at
    // any level show up in the comparison.
    const auto resident = [&rig]() {
        std::set<int32_t> ids;
        for (int id = 0; id < 73; ++id)
            if (rig.driver.GetNodeByID(id)->texture.IsLoaded())
                ids.insert(id);
        return ids;
    };
    const std::set<int32_t> before = resident();
    // Block 9 is a leaf left from the full streaming above. Its presence shows that the cache
    // holds more than the fixed level, so a slice that evicted other levels would be noticed.
    EXPECT_EQ(before.count(9), 1u);
    rig.driver.RenderSlice(view, projection, false);
    std::set<int32_t> drawn;
    for (const OctreeDriver::DrawnEntry& entry : rig.driver.GetDrawnList())
        drawn.insert(entry.id);
    EXPECT_EQ(drawn, std::set<int32_t>({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(resident(), before);
}

TEST(DrawModes, PatchViewMapsThePatchOntoClipSpace)
{
    // A placement with scale, rotation and translation; a turned patch.
    const glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, -1.2f, 2.0f)) *
                            glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, -0.5f))) *
                            glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
    // An extra turn away from the axes: with the plain quarter turns alone, a mistake in the order
    // of the rotations could go unseen.
    const glm::mat4 orientation = glm::rotate(glm::mat4(1.0f), -1.1f, glm::normalize(glm::vec3(0.2f, -1.0f, 0.4f)));
    const glm::vec3 p(12.0f, -30.0f, 7.0f);
    const float s = 80.0f;
    for (int k = 0; k < 3; ++k)
    {
        // The columns are the patch's own axes: c0 runs to the right, c2 downwards and c1 along
        // the normal.
        const glm::mat4 r = orientation * OctreeDriver::PatchRotation(k);
        const glm::vec3 c0(r[0]), c1(r[1]), c2(r[2]);
        const glm::mat4 clip = OctreeDriver::PatchSliceView(model, p, r, s) * model;
        // With s = 80 a corner lies 40 units along c0 and 40 against c2 from the centre and must
        // land on (1, 1). Moving 0.8 units along the normal must reach depth 1, so the patch is a
        // slab 0.8 units thick on either side.
        const struct
        {
            glm::vec3 object;
            glm::vec3 clip;
        } cases[] = {
            {p, glm::vec3(0.0f)},
            {p + 0.5f * s * (c0 - c2), glm::vec3(1.0f, 1.0f, 0.0f)},
            {p - 0.5f * s * (c0 - c2), glm::vec3(-1.0f, -1.0f, 0.0f)},
            {p + 0.01f * s * c1, glm::vec3(0.0f, 0.0f, 1.0f)},
        };
        for (const auto& c : cases)
        {
            const glm::vec4 got = clip * glm::vec4(c.object, 1.0f);
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(got[a], c.clip[a], 1e-4f) << "patch " << k << " axis " << a;
            // The mapping is affine; with w at 1 the coordinates above need no division.
            EXPECT_NEAR(got.w, 1.0f, 1e-5f);
        }
    }
    // The quarter turns.
    EXPECT_EQ(OctreeDriver::PatchRotation(1) * glm::vec4(1.0f, 0.0f, 0.0f, 0.0f), glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
    // Turn 1 takes x to y and turn 2 takes y to z. Exact comparison works only if the matrices
    // hold whole zeros and ones, not rounded sines and cosines.
    EXPECT_EQ(OctreeDriver::PatchRotation(2) * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f), glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
}

TEST(DrawModes, MaskSamplePlacementAndSharedIdOperations)
{
    // Where a node lies inside an ancestor, as a part of that ancestor's unit cube. The parent of
    // id is (id - 1) / treeK and the remainder picks the child, with bit 0 for the upper x half,
    // bit 1 for y and bit 2 for z. Node 18 of a four-way tree is child 1 of node 4, itself child 3
    // of the root, so its x offset is 0.5 + 0.25 = 0.75.
    const struct
    {
        int32_t id;
        // 8 splits all three axes; 4 splits x and y only, so z keeps offset 0 and scale 1 at every
        // depth.
        int treeK;
        int32_t ancestor;
        glm::vec3 offset;
        glm::vec3 scale;
    } placements[] = {
        {0, 8, 0, glm::vec3(0.0f), glm::vec3(1.0f)},
        {8, 8, 0, glm::vec3(0.5f), glm::vec3(0.5f)},
        {65, 8, 0, glm::vec3(0.5f), glm::vec3(0.25f)},
        {65, 8, 8, glm::vec3(0.0f), glm::vec3(0.5f)},
        {1, 8, 0, glm::vec3(0.0f), glm::vec3(0.5f)},
        {4, 4, 0, glm::vec3(0.5f, 0.5f, 0.0f), glm::vec3(0.5f, 0.5f, 1.0f)},
        {18, 4, 0, glm::vec3(0.75f, 0.5f, 0.0f), glm::vec3(0.25f, 0.25f, 1.0f)},
        {18, 4, 4, glm::vec3(0.5f, 0.0f, 0.0f), glm::vec3(0.5f, 0.5f, 1.0f)},
    };
    for (const auto& c : placements)
    {
        const glm::mat4 m = OctreeDriver::PlacementInRoot(c.id, c.treeK, c.ancestor);
        // A point (w = 1) picks up the translation and a direction (w = 0) only the scale. Halves
        // and quarters are exact in floating point, so plain equality holds.
        EXPECT_EQ(glm::vec3(m * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)), c.offset) << c.id << " of " << c.treeK;
        EXPECT_EQ(glm::vec3(m * glm::vec4(1.0f, 1.0f, 1.0f, 0.0f)), c.scale) << c.id << " of " << c.treeK;
    }

    const struct
    {
        // A nonzero id to clear wins over the pair: 7 gives 0x40000 + 7 even though 5 and 3
        // differ. Without one, a pair is sent only if its second id is nonzero and differs from
        // the first.
        uint16_t clear;
        uint16_t second, first;
        bool sent;
        uint32_t flags;
        // For a pair the first id travels in the radius field as raw integer bits: the word is 3,
        // not the float 3.0.
        uint32_t radiusWord;
    } operations[] = {
        {7, 5, 3, true, 0x40007u, 0u},
        {0, 5, 3, true, 0x80005u, 3u},
        {0, 5, 5, false, 0u, 0u},
        {0, 0, 3, false, 0u, 0u},
    };
    for (const auto& c : operations)
    {
        MaskStroke stroke;
        // A leftover value that a sent stroke must overwrite.
        stroke.flags = 99;
        EXPECT_EQ(OctreeDriver::IdOperationStroke(c.clear, {c.second, c.first}, stroke), c.sent) << c.flags;
        if (!c.sent)
            continue;
        uint32_t radiusWord = 0;
        // Copies the bits unchanged; a cast would convert the tiny float they form to 0.
        std::memcpy(&radiusWord, &stroke.radius, sizeof radiusWord);
        EXPECT_EQ(stroke.flags, c.flags);
        EXPECT_EQ(radiusWord, c.radiusWord);
        EXPECT_EQ(stroke.position, glm::vec3(0.0f));
        EXPECT_EQ(stroke.inverseRotation, glm::mat4(1.0f));
    }
}

TEST(DrawModes, PaintMaskModeDrawsThePicture)
{
    UseDrawModeDefaults();
    ASSERT_FALSE(BlobsProject().empty());
    Rig rig(BlobsProject());
    rig.Render().EnableOption("MAXPROJECTION", true, true);
    QX::Camera camera = AxisCamera(rig.placement, 2);
    ASSERT_TRUE(rig.Stream(camera));
    rig.driver.SetIgnoreMaskOctree(true);
    // A deliberately wrong transform. In this mode the draw must put the identity back, as checked
    // after it; a leftover scale of 3 would sample the mask at the wrong places.
    rig.renderer.SetMaskSampleTransform(glm::scale(glm::mat4(1.0f), glm::vec3(3.0f)));
    // A stroke from the session, in volume units, over the whole region.
    const ITransformation::Box bounds = rig.placement.GetBoundingBox();
    // Stroke positions and radii are measured in this extent, and the region covers all of it, so
    // no part of the sphere is cut away by the region.
    const glm::vec3 extent = bounds.second - bounds.first;
    rig.driver.SetRoi(bounds.first, bounds.second);
    rig.renderer.SetPaintScale(extent);
    MaskStroke sphere;
    sphere.position = glm::vec3(101.3f, 77.7f, 49.1f);
    sphere.radius = 30.3f;
    // Id 42, every voxel under the brush (not only those the render shows).
    sphere.flags = 0x100000u + 42;
    // The brush type rides in the corner element of the inverse rotation matrix, stored as a
    // float.
    sphere.inverseRotation[3][3] = float(DenseVoxelRenderer::k_brushSphere);
    // Only queued here; the draw replays it on the paint mask, and the queue must be empty
    // afterwards.
    ASSERT_TRUE(rig.renderer.QueueMaskStroke(sphere));
    Frame frame;
    Draw(rig.driver, frame, camera);
    EXPECT_EQ(rig.driver.GetDrawnList().size(), 64u);
    EXPECT_EQ(rig.renderer.GetMaskSampleTransform(), glm::mat4(1.0f));
    ExpectMatches(frame.Read(), Blobs(), camera, rig.placement, 2, kBlock, "mip");

    // The stroke landed in the paint mask where numpy's sphere is.
    EXPECT_FALSE(rig.renderer.HasQueuedStrokes());
    // The paint mask has the size of one padded block but spans the whole volume, so one of its
    // voxels covers several of the volume's.
    const glm::ivec3 size = rig.renderer.GetPaddedBlockSize();
    const std::string dir = OrvTest::MakeScratchDir("paintmaskmode");
    const std::vector<uint16_t> mask = ReadMaskImage(rig.renderer.GetPaintMaskTexture().GetTextureId(), size);
    OrvTest::WriteFile(dir + "/mask.u16", std::string(reinterpret_cast<const char*>(mask.data()), mask.size() * 2));
    std::ostringstream json;
    // The block and the region both run from 0 to 1, the whole reference box. The sphere repeats
    // the stroke's numbers in volume units, and the extent lets the script scale them to mask
    // voxels.
    json << "{\"bbMin\":[0,0,0],\"bbMax\":[1,1,1],\"roiMin\":[0,0,0],\"roiMax\":[1,1,1],\"extent\":[" << extent.x
         << "," << extent.y << "," << extent.z << "],\"ops\":[[\"sphere\",101.3,77.7,49.1,30.3,42]]}";
    const OrvTest::ProcessResult checked =
        OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/maskedit.py"),
                           {dir + "/mask.u16", std::to_string(size.x), std::to_string(size.y),
                            std::to_string(size.z), json.str()});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}
