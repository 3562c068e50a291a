// The volume drawing pass on llvmpipe: orthographic maximum projections of a
// streamed 200 x 160 x 96 volume (4 x 4 x 4 leaves whose sides do not divide
// it) against numpy along every axis, a transfer-function table on a
// converted stack, cut planes, a scene depth that hides the volume, the GL
// state a draw leaves, the cut-plane list and the selected nodes' wire boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "volumedrawsupport.h"

using namespace VolumeDrawTest;

namespace
{
const glm::ivec3 kSize(200, 160, 96);
const glm::ivec3 kBlock(52, 44, 28);
const glm::ivec3 kPadded = kBlock * 4;

// The blocked volume and its project, once per process.
const Volume& Blobs()
{
    static const Volume volume = MakeVolume("blobs", 11, kSize, kPadded);
    return volume;
}

const std::string& BlobsProject()
{
    static const std::string orv = WriteProject(Blobs(), kBlock, 2);
    return orv;
}

void Draw(Rig& rig, Frame& frame, QX::Camera& camera)
{
    frame.target.Bind();
    glViewport(0, 0, kWidth, kHeight);
    rig.driver.Draw(frame.Depth(), frame.multisampled, &camera);
}

// Draw, and the fragments it shaded.
GLuint64 DrawCountingFragments(Rig& rig, Frame& frame, QX::Camera& camera)
{
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
    Draw(rig, frame, camera);
    glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
    GLuint64 fragments = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &fragments);
    glDeleteQueries(1, &query);
    return fragments;
}

// A green quad near the camera over the frame left of clip x = right (the
// left half by default).
void DrawNearQuad(float right = 0.0f)
{
    glUseProgram(0);
    QX::s_currentProgram = 0xFFFFFFFFu;
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    glBegin(GL_QUADS);
    glVertex3f(-1.0f, -1.0f, -0.8f);
    glVertex3f(right, -1.0f, -0.8f);
    glVertex3f(right, 1.0f, -0.8f);
    glVertex3f(-1.0f, 1.0f, -0.8f);
    glEnd();
}
} // namespace

TEST(VolumeDraw, MaximumProjectionMatchesNumpyAlongEveryAxis)
{
    ASSERT_FALSE(BlobsProject().empty());
    Rig rig(BlobsProject());
    rig.Render().EnableOption("MAXPROJECTION", true, true);
    ASSERT_TRUE(rig.Render().IsOptionEnabled("MAXPROJECTION"));
    for (int axis = 0; axis < 3; ++axis)
    {
        QX::Camera camera = AxisCamera(rig.placement, axis);
        ASSERT_TRUE(rig.Stream(camera)) << axis;
        Frame frame;
        Draw(rig, frame, camera);
        // Every leaf, front to back.
        const std::vector<OctreeDriver::DrawnEntry> drawn = rig.driver.GetDrawnList();
        ASSERT_EQ(drawn.size(), 64u) << axis;
        std::set<int32_t> ids;
        for (const OctreeDriver::DrawnEntry& entry : drawn)
            ids.insert(entry.id);
        EXPECT_EQ(*ids.begin(), 9);
        EXPECT_EQ(ids.size(), 64u);
        const float first = rig.driver.GetBlockDistance(drawn.front().box);
        const float last = rig.driver.GetBlockDistance(drawn.back().box);
        EXPECT_LT(first, last);
        EXPECT_EQ(rig.renderer.GetCompositeBlendMode(), 4);
        EXPECT_EQ(rig.renderer.GetVolumeBlendMode(), 0);
        ExpectMatches(frame.Read(), Blobs(), camera, rig.placement, axis, kBlock, "mip");
    }
}

// A converted stack (one block) with the transfer function's table, black
// to red: each pixel is the table entry at the maximum.
TEST(VolumeDraw, TransferTableShowsTheEntryAtTheMaximum)
{
    UseEngineResources();
    const glm::ivec3 size(60, 44, 30);
    const Volume volume = MakeVolume("converted", 5, size, glm::ivec3(60, 44, 32));
    const std::string orv = volume.base + "_out/converted.orv";
    const OrvTest::ProcessResult converted =
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(volume.base + ".tif") +
                            " -o " + OrvTest::ShellQuote(orv) + " 2>&1");
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    Rig rig(orv);
    ASSERT_EQ(rig.project.GetBlockSize(), glm::ivec3(60, 44, 32));
    ASSERT_EQ(rig.project.GetVoxelSize(), glm::vec3(1.0f));
    rig.Render().EnableOption("MAXPROJECTION", true, true);
    rig.Render().EnableOption("COLORMAP", true, true);
    ASSERT_TRUE(rig.Render().IsOptionEnabled("COLORMAP"));
    rig.schemes.GetTransferFunction()->SetPoints({{0.0f, glm::vec3(0.0f)}, {1.0f, glm::vec3(1.0f, 0.0f, 0.0f)}},
                                                 {{0.0f, 1.0f}, {1.0f, 1.0f}});
    rig.schemes.SetCurrentPalette(RenderSchemes::k_transferFunctionPaletteID);
    ASSERT_EQ(rig.schemes.GetCurrentPaletteID(), RenderSchemes::k_transferFunctionPaletteID);
    QX::Camera camera = AxisCamera(rig.placement, 2);
    ASSERT_TRUE(rig.Stream(camera));
    Frame frame;
    Draw(rig, frame, camera);
    ExpectMatches(frame.Read(), volume, camera, rig.placement, 2, glm::ivec3(60, 44, 32), "table");
}

// A plane through the middle (slanted, not on a block border) empties its
// back half; the rest still matches numpy. Removing it brings the whole
// volume back.
TEST(VolumeDraw, CutPlaneEmptiesOneHalf)
{
    ASSERT_FALSE(BlobsProject().empty());
    Rig rig(BlobsProject());
    rig.Render().EnableOption("MAXPROJECTION", true, true);
    QX::Camera camera = AxisCamera(rig.placement, 2);
    ASSERT_TRUE(rig.Stream(camera));
    const glm::vec4 plane(0.6f, 0.8f, 0.0f, -5.0f);
    rig.driver.SetCutPlaneObject(plane);
    EXPECT_TRUE(rig.Render().IsOptionEnabled("CUT_PLANE"));
    EXPECT_TRUE(rig.Render().IsOptionEnabled("MAXPROJECTION"));
    EXPECT_EQ(rig.driver.GetCutPlaneCount(), 1);
    {
        Frame frame;
        Draw(rig, frame, camera);
        ExpectMatches(frame.Read(), Blobs(), camera, rig.placement, 2, kBlock, "cut", "0.6,0.8,0,-5");
    }
    rig.driver.RemoveCutplane(0);
    EXPECT_FALSE(rig.Render().IsOptionEnabled("CUT_PLANE"));
    ASSERT_TRUE(rig.Stream(camera));
    Frame frame;
    Draw(rig, frame, camera);
    ExpectMatches(frame.Read(), Blobs(), camera, rig.placement, 2, kBlock, "mip");
}

// What the scene drew in front hides the volume: a plain depth texture and
// a multisampled one (4 samples on llvmpipe).
TEST(VolumeDraw, SceneDepthHidesTheVolume)
{
    ASSERT_FALSE(BlobsProject().empty());
    Rig rig(BlobsProject());
    rig.Render().EnableOption("MAXPROJECTION", true, true);
    QX::Camera camera = AxisCamera(rig.placement, 2);
    ASSERT_TRUE(rig.Stream(camera));
    for (bool multisampled : {false, true})
    {
        SCOPED_TRACE(multisampled ? "multisampled" : "plain");
        Frame frame(multisampled);
        frame.target.Bind();
        glViewport(0, 0, kWidth, kHeight);
        DrawNearQuad();
        Draw(rig, frame, camera);
        ExpectMatches(frame.Read(), Blobs(), camera, rig.placement, 2, kBlock, "hidden");
    }
}

// A draw leaves the caller's frame buffer, viewport, depth mask and depth
// function as they were; the emission models composite straight alpha.
TEST(VolumeDraw, DrawKeepsTheCallersStateAndChoosesTheCompositeBlend)
{
    ASSERT_FALSE(BlobsProject().empty());
    Rig rig(BlobsProject());
    QX::Camera camera = AxisCamera(rig.placement, 0);
    ASSERT_TRUE(rig.Stream(camera));
    struct Case
    {
        const char* option;
        int blend;
    };
    for (const Case& c : {Case{"EMISSION", 3}, Case{"IMPROVED_EMISSION_MODEL", 3}, Case{"MAXPROJECTION", 4}})
    {
        SCOPED_TRACE(c.option);
        rig.Render().EnableOption(c.option, true, true);
        ASSERT_TRUE(rig.Render().IsOptionEnabled(c.option));
        Frame frame;
        frame.target.Bind();
        glViewport(3, 5, kWidth - 10, kHeight - 20);
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_GEQUAL);
        rig.driver.Draw(frame.Depth(), false, &camera);
        GLint bound = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(static_cast<uint32_t>(bound), frame.target.GetName());
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(glm::ivec4(viewport[0], viewport[1], viewport[2], viewport[3]),
                  glm::ivec4(3, 5, kWidth - 10, kHeight - 20));
        GLboolean mask = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_EQ(mask, GL_FALSE);
        GLint function = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &function);
        EXPECT_EQ(function, GL_GEQUAL);
        EXPECT_EQ(rig.renderer.GetCompositeBlendMode(), c.blend);
        EXPECT_EQ(rig.renderer.GetVolumeBlendMode(), 0);
        // Something was drawn.
        const OrvTest::Pixels<uint8_t> pixels = frame.Read();
        int lit = 0;
        for (size_t i = 0; i < pixels.data.size(); i += 4)
            lit += pixels.data[i] > 8;
        EXPECT_GT(lit, 1000);
        rig.Render().EnableOption(c.option, false, true);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LESS);
    }

    // With the orthogonal patches on, a draw changes nothing.
    const size_t before = rig.driver.GetDrawnList().size();
    ASSERT_GT(before, 0u);
    rig.driver.EnableOrthogonalPatches(true);
    Frame frame;
    rig.driver.Draw(frame.Depth(), false, &camera);
    EXPECT_EQ(rig.driver.GetDrawnList().size(), before);
    const OrvTest::Pixels<uint8_t> pixels = frame.Read();
    for (uint8_t value : pixels.data)
        ASSERT_EQ(value, 0);
}

// The cut-plane list's edges.
TEST(VolumeDraw, CutPlaneList)
{
    ASSERT_FALSE(BlobsProject().empty());
    Rig rig(BlobsProject());
    OctreeDriver& d = rig.driver;
    const glm::vec4 a(1, 0, 0, 0), b(0, 1, 0, 0), c(0, 0, 1, 0), e(0, 0, -1, 3);
    const std::vector<glm::vec4> zeros(10, glm::vec4(0.0f));

    // Next from 9 goes to 0; previous from 0 stays.
    d.SelectCutplaneIndex(9);
    d.NextCutplane();
    EXPECT_EQ(d.GetCutplaneIndex(), 0);
    d.PreviousCutplane();
    EXPECT_EQ(d.GetCutplaneIndex(), 0);

    // Indices outside the ten slots are refused, with a warning.
    for (int index : {12, 10, -1})
    {
        OrvTest::LogCapture log;
        d.SelectCutplaneIndex(3);
        d.SelectCutplaneIndex(index);
        EXPECT_EQ(d.GetCutplaneIndex(), 3) << index;
        EXPECT_NE(log.Text().find("refused"), std::string::npos) << index;
    }

    // A plane at 4 with one in use: the count becomes 5, slots 1 to 3 keep
    // what they held.
    d.SelectCutplaneIndex(0);
    d.SetCutPlaneObject(a);
    EXPECT_TRUE(rig.Render().IsOptionEnabled("CUT_PLANE"));
    d.SelectCutplaneIndex(4);
    d.SetCutPlaneObject(e);
    EXPECT_EQ(d.GetCutPlaneCount(), 5);
    EXPECT_EQ(d.GetCutplaneIndex(), 4);
    std::vector<glm::vec4> expected = zeros;
    expected[0] = a;
    expected[4] = e;
    EXPECT_EQ(d.GetCutPlaneList(), expected);

    // Three in use, remove 1: plane 2 moves down, a zero plane at the end,
    // count and index 2.
    d.ResetCutplane(false);
    EXPECT_TRUE(rig.Render().IsOptionEnabled("CUT_PLANE"));
    EXPECT_EQ(d.GetCutPlaneList(), zeros);
    EXPECT_EQ(d.GetCutPlaneCount(), 0);
    EXPECT_EQ(d.GetCutplaneIndex(), 0);
    for (const glm::vec4& plane : {a, b, c})
    {
        d.SetCutPlaneObject(plane);
        d.SelectCutplaneIndex(d.GetCutplaneIndex() + 1);
    }
    EXPECT_EQ(d.GetCutPlaneCount(), 3);
    d.RemoveCutplane(1);
    expected = zeros;
    expected[0] = a;
    expected[1] = c;
    EXPECT_EQ(d.GetCutPlaneList(), expected);
    EXPECT_EQ(d.GetCutPlaneCount(), 2);
    EXPECT_EQ(d.GetCutplaneIndex(), 2);
    // A slot not in use: nothing changes.
    d.RemoveCutplane(5);
    d.RemoveCutplane(-1);
    EXPECT_EQ(d.GetCutPlaneCount(), 2);
    EXPECT_EQ(d.GetCutPlaneList(), expected);
    // The planes in use reach the renderer.
    d.PassCutPlanesToRenderer();
    EXPECT_EQ(rig.renderer.GetCutPlane(1), c);

    // The last plane removed: everything reset, the option off.
    d.RemoveCutplane(1);
    EXPECT_EQ(d.GetCutPlaneCount(), 1);
    d.RemoveCutplane(0);
    EXPECT_EQ(d.GetCutPlaneCount(), 0);
    EXPECT_EQ(d.GetCutplaneIndex(), 0);
    EXPECT_EQ(d.GetCutPlaneList(), zeros);
    EXPECT_FALSE(rig.Render().IsOptionEnabled("CUT_PLANE"));
    EXPECT_EQ(rig.renderer.GetCutPlaneCount(), 0);
}

namespace
{
// A project whose front geometry renderer is a real one.
// A project with Core's renderers and nothing to draw of its own.
class GeometryProject : public BaseProject
{
public:
    explicit GeometryProject(Core* core) : BaseProject(core, false), geometry(*GetGrFront()) {}
    Type GetType() const override { return Unknown; }
    void OnNonUIRender(uint32_t, bool, QX::Camera*) override {}
    GeometryRenderer& geometry;
};

// The wire boxes among the renderer's vertices: each box is 16 vertices
// (two rings and four edges); (min, max, colour) of each.
struct WireBox
{
    glm::vec3 min;
    glm::vec3 max;
    glm::ivec4 color;
    float width;
};

std::vector<WireBox> WireBoxes(const GeometryRenderer& geometry)
{
    std::vector<WireBox> boxes;
    const std::vector<GeometryRenderer::Vertex>& vertices = geometry.GetVertices();
    EXPECT_EQ(vertices.size() % 16, 0u);
    for (size_t i = 0; i + 16 <= vertices.size(); i += 16)
    {
        WireBox box{vertices[i].position, vertices[i].position, glm::ivec4(vertices[i].color), vertices[i].size};
        for (size_t k = i; k < i + 16; ++k)
        {
            box.min = glm::min(box.min, vertices[k].position);
            box.max = glm::max(box.max, vertices[k].position);
            EXPECT_EQ(glm::ivec4(vertices[k].color), box.color);
        }
        boxes.push_back(box);
    }
    return boxes;
}
} // namespace

// "showSubBoundBoxs": while the root waits for its children it is drawn as a
// node with children; once they are in, each leaf is drawn, in the project's
// front geometry renderer.
TEST(VolumeDraw, SelectedNodesShowTheirWireBoxes)
{
    UseEngineResources();
    Core core(glm::ivec2(96, 96), true);
    GeometryProject* project = new GeometryProject(&core);
    core.SetProject(project);
    ConfigManager::SetBoolVariable("showSubBoundBoxs", true);
    OctreeTest::TestProject made = OctreeTest::MakeTestProject(8, 1, glm::ivec3(4));
    made.backEnd->SetGate(false);
    OctreeTest::View view;
    OctreeDriver driver;
    driver.Init(made.project, &view.transformation, nullptr, nullptr, &core, false);
    view.Look(driver, glm::vec3(0.0f, 0.0f, -3.0f), glm::vec3(0.0f), 5000.0f);
    driver.Update();
    driver.Update();
    std::vector<WireBox> boxes = WireBoxes(project->geometry);
    ASSERT_FALSE(boxes.empty());
    const WireBox& root = boxes.back();
    EXPECT_EQ(root.color, glm::ivec4(1, 10, 1, 255));
    EXPECT_FLOAT_EQ(root.width, 0.0005f);
    EXPECT_EQ(root.min, glm::vec3(-1.0f));
    EXPECT_EQ(root.max, glm::vec3(1.0f));

    made.backEnd->SetGate(true);
    bool loaded = false;
    for (int i = 0; i < 200 && !loaded; ++i)
    {
        driver.Update();
        made.backEnd->WaitIdle();
        loaded = OctreeDriverTestAccess::Loaded(driver).size() == 9;
    }
    ASSERT_TRUE(loaded);
    project->geometry.Clear(false);
    driver.Update();
    boxes = WireBoxes(project->geometry);
    ASSERT_EQ(boxes.size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        const OctreeDriver::Box child = OctreeDriverTestAccess::ChildBox({glm::vec3(-1.0f), glm::vec3(1.0f)}, i, 8);
        EXPECT_EQ(boxes[static_cast<size_t>(i)].color, glm::ivec4(10, 10, 1, 255));
        EXPECT_EQ(boxes[static_cast<size_t>(i)].min, child.min) << i;
        EXPECT_EQ(boxes[static_cast<size_t>(i)].max, child.max) << i;
    }

    // Off: no boxes.
    ConfigManager::SetBoolVariable("showSubBoundBoxs", false);
    project->geometry.Clear(false);
    driver.Update();
    EXPECT_TRUE(project->geometry.GetVertices().empty());
    made.backEnd->WaitIdle();
}

// Each block is ray-cast over the cells that see it, not from the corner of
// the screen. Along an axis every pixel of the volume lies behind 4 blocks;
// with a cell to spare around each block and llvmpipe shading (and
// counting) whole 4 x 4 pixel groups, the block draws stay well under 16
// times the volume's own pixels. The depth copy and the composite shade a
// frame each.
TEST(VolumeDraw, EachBlockShadesOnlyItsFootprint)
{
    ASSERT_FALSE(BlobsProject().empty());
    Rig rig(BlobsProject());
    rig.Render().EnableOption("MAXPROJECTION", true, true);
    QX::Camera camera = AxisCamera(rig.placement, 2);
    ASSERT_TRUE(rig.Stream(camera));
    Frame frame;
    const GLuint64 fragments = DrawCountingFragments(rig, frame, camera);
    ASSERT_EQ(rig.driver.GetDrawnList().size(), 64u);
    const OrvTest::Pixels<uint8_t> pixels = frame.Read();
    GLuint64 covered = 0;
    for (size_t i = 3; i < pixels.data.size(); i += 4)
        covered += pixels.data[i] != 0;
    ASSERT_GT(covered, 0u);
    const GLuint64 frames = 2u * kWidth * kHeight;
    EXPECT_LT(fragments, frames + 16u * covered) << covered << " pixels of volume";
}

namespace
{
// The middle half of the frame on each axis, where the foveated target is
// at least as fine as the screen, shows the plain frame's picture (red).
void ExpectMiddleAlike(const OrvTest::Pixels<uint8_t>& expected, const OrvTest::Pixels<uint8_t>& actual)
{
    double sum = 0.0;
    int worst = 0;
    int count = 0;
    for (int y = kHeight / 4; y < kHeight * 3 / 4; ++y)
        for (int x = kWidth / 4; x < kWidth * 3 / 4; ++x)
        {
            const size_t at = (static_cast<size_t>(y) * kWidth + x) * 4;
            const int difference = std::abs(int(actual.data[at]) - int(expected.data[at]));
            sum += difference;
            worst = std::max(worst, difference);
            ++count;
        }
    std::printf("foveated against plain in the middle: mean %.3f, largest %d (of 255)\n", sum / count, worst);
    EXPECT_LE(sum / count, 1.0);
    EXPECT_LE(worst, 8);
}
} // namespace

// Foveated: the blocks are ray-cast into the square warped target and the
// composite undoes the warp, so the frame shows the plain frame's picture
// (checked against numpy above) wherever the target is at least as fine as
// the screen: the middle, magnified by the warp; the periphery is coarser
// and only resembles it. Each block is drawn as one rectangle of the target
// that holds its grid cells (the grid's own small cells shade the pixel
// groups on their edges once per triangle): with 4 blocks behind every
// pixel of the volume and the rectangles' corners, the block draws shade
// under 16 target pixels per pixel of the volume (the grid's cells: over 20).
TEST(VolumeDraw, FoveatedFrameShowsThePlainPicture)
{
    ASSERT_FALSE(BlobsProject().empty());
    Rig rig(BlobsProject());
    constexpr int kSide = 512;
    ConfigManager::SetIntVariable("voxel_render_target_size", kSide);
    rig.Render().EnableOption("MAXPROJECTION", true, true);
    QX::Camera camera = AxisCamera(rig.placement, 2);
    ASSERT_TRUE(rig.Stream(camera));
    Frame plain;
    Draw(rig, plain, camera);

    rig.renderer.SetFoveated(true);
    Frame frame;
    const GLuint64 fragments = DrawCountingFragments(rig, frame, camera);
    ASSERT_EQ(rig.driver.GetDrawnList().size(), 64u);
    int width = 0;
    int height = 0;
    rig.renderer.GetVolumeTarget()->GetSize(width, height);
    ASSERT_EQ(glm::ivec2(width, height), glm::ivec2(kSide));
    rig.renderer.GetVolumeTarget()->BindForRead();
    const OrvTest::Pixels<uint8_t> target = OrvTest::ReadRGBA(0, 0, kSide, kSide);
    GLuint64 covered = 0;
    for (size_t i = 3; i < target.data.size(); i += 4)
        covered += target.data[i] != 0;
    ASSERT_GT(covered, 0u);
    // The depth copy and the composite: a target and a frame, and as much
    // again for the pixel groups on their cells' edges.
    const GLuint64 passes = 2u * (static_cast<GLuint64>(kSide) * kSide + static_cast<GLuint64>(kWidth) * kHeight);
    EXPECT_LT(fragments, passes + 16u * covered) << covered << " pixels of volume in the target";

    ExpectMiddleAlike(plain.Read(), frame.Read());
}

// Scene geometry hides the volume behind it in a foveated pass as in the
// plain one, over a plain and a multisampled scene depth: a quad near the
// camera whose edge runs through the middle of the frame off its centre
// (the warp moves the edge's pixels there).
TEST(VolumeDraw, FoveatedSceneDepthHidesTheVolume)
{
    ASSERT_FALSE(BlobsProject().empty());
    Rig rig(BlobsProject());
    ConfigManager::SetIntVariable("voxel_render_target_size", 512);
    rig.Render().EnableOption("MAXPROJECTION", true, true);
    QX::Camera camera = AxisCamera(rig.placement, 2);
    ASSERT_TRUE(rig.Stream(camera));
    for (bool multisampled : {false, true})
    {
        SCOPED_TRACE(multisampled ? "multisampled" : "plain");
        Frame frames[2] = {Frame(multisampled), Frame(multisampled)};
        for (int foveated = 0; foveated < 2; ++foveated)
        {
            rig.renderer.SetFoveated(foveated == 1);
            frames[foveated].target.Bind();
            glViewport(0, 0, kWidth, kHeight);
            DrawNearQuad(-0.2f);
            Draw(rig, frames[foveated], camera);
        }
        ExpectMiddleAlike(frames[0].Read(), frames[1].Read());
    }
}

// A foveated pass copies the scene's depth into the warped target and
// composites the target onto the frame each as one rectangle: looking away
// from the volume (no block drawn), a frame shades each pixel of the target
// and of the frame once, over a plain and a multisampled scene depth. The
// grid's small cells shade the pixel groups on their edges once per triangle
// (about four times each pixel); the depth copy reads each pixel's screen
// point from a map the first frame of a target size draws through them.
TEST(VolumeDraw, FoveatedPassCopiesAndCompositesEachPixelOnce)
{
    ASSERT_FALSE(BlobsProject().empty());
    Rig rig(BlobsProject());
    constexpr int kSide = 512;
    ConfigManager::SetIntVariable("voxel_render_target_size", kSide);
    rig.Render().EnableOption("MAXPROJECTION", true, true);
    QX::Camera camera = AxisCamera(rig.placement, 2);
    ASSERT_TRUE(rig.Stream(camera));
    rig.renderer.SetFoveated(true);
    QX::Camera away = camera;
    away.SetTarget(2.0f * camera.GetPosition() - camera.GetTarget());
    away.UpdateProjection();
    const GLuint64 pixels = static_cast<GLuint64>(kSide) * kSide + static_cast<GLuint64>(kWidth) * kHeight;
    Frame first;
    EXPECT_GT(DrawCountingFragments(rig, first, away), pixels + pixels / 2);
    for (bool multisampled : {false, true})
    {
        SCOPED_TRACE(multisampled ? "multisampled depth" : "plain depth");
        Frame frame(multisampled);
        const GLuint64 fragments = DrawCountingFragments(rig, frame, away);
        EXPECT_EQ(rig.renderer.GetPassBlockCount(), 0);
        EXPECT_GE(fragments, pixels);
        EXPECT_LE(fragments, pixels + pixels / 50);
    }
}
