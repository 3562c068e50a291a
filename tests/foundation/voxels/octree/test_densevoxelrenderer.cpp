// The dense voxel renderer on its own: the screen grids against the grid
// formulas evaluated by numpy, a full volume target composited over the
// whole frame, target sizes, its plain state, and mask edit passes checked
// by numpy (maskedit.py).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "volumedrawsupport.h"

using namespace VolumeDrawTest;

namespace
{
template <typename T>
std::vector<T> ReadBuffer(GLenum target, uint32_t buffer, size_t count)
{
    std::vector<T> data(count);
    glBindBuffer(target, buffer);
    glGetBufferSubData(target, 0, static_cast<GLsizeiptr>(count * sizeof(T)), data.data());
    glBindBuffer(target, 0);
    return data;
}

template <typename T>
std::string Bytes(const std::vector<T>& data)
{
    return std::string(reinterpret_cast<const char*>(data.data()), data.size() * sizeof(T));
}

QX::Camera FrontCamera()
{
    QX::Camera camera;
    camera.SetPosition(glm::vec3(0.0f, 0.0f, 3.0f));
    camera.SetTarget(glm::vec3(0.0f));
    camera.SetFieldOfView(60.0f, 4.0f / 3.0f);
    camera.UpdateProjection();
    return camera;
}
} // namespace

// 10,000 vertices and 58,806 indices, every triangle of the last cell
// included; the warped grid's border one cell outside -1..1.
TEST(DenseVoxelRenderer, ScreenGridsFollowTheFormulas)
{
    UseEngineResources();
    DenseVoxelRenderer renderer;
    renderer.Init(100, 100);
    ASSERT_EQ(renderer.GetGridIndexCount(), 58806u);
    const std::string dir = OrvTest::MakeScratchDir("grids");
    const std::vector<uint16_t> indices =
        ReadBuffer<uint16_t>(GL_ELEMENT_ARRAY_BUFFER, renderer.GetGridIndexBuffer(), renderer.GetGridIndexCount());
    OrvTest::WriteFile(dir + "/indices.u16", Bytes(indices));
    for (bool warped : {true, false})
    {
        const std::vector<float> vertices =
            ReadBuffer<float>(GL_ARRAY_BUFFER, renderer.GetGridVertexBuffer(warped), 100 * 100 * 4);
        OrvTest::WriteFile(dir + "/vertices.f32", Bytes(vertices));
        const OrvTest::ProcessResult result =
            OrvTest::RunPython(Script(), {"grid", dir + "/vertices.f32", dir + "/indices.u16", "100", "100",
                                          warped ? "4" : "1"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        // The published figures for vertex (49, 0) and the corner.
        const float* middleLeft = &vertices[static_cast<size_t>(49 * 100) * 4];
        EXPECT_NEAR(middleLeft[0], warped ? -1.0202f : -1.0f, 1e-4f);
        EXPECT_NEAR(vertices[0], warped ? -0.7832f : -1.0f, 1e-4f);
        EXPECT_NEAR(vertices[1], warped ? -0.7832f : -1.0f, 1e-4f);
    }
}

// A volume target filled white reaches every pixel of the frame, through
// the plain grid and the foveated one.
TEST(DenseVoxelRenderer, FullTargetCompositesOverTheWholeFrame)
{
    UseEngineResources();
    ConfigManager::SetIntVariable("voxel_render_target_size", 256);
    DenseVoxelRenderer renderer;
    renderer.Init(100, 100);
    const QX::Camera camera = FrontCamera();
    for (bool foveated : {false, true})
    {
        SCOPED_TRACE(foveated ? "foveated" : "plain");
        renderer.SetFoveated(foveated);
        Frame frame;
        renderer.BeginVolumePass(camera, false, glm::ivec2(0));
        int width = 0, height = 0;
        renderer.GetVolumeTarget()->GetSize(width, height);
        EXPECT_EQ(glm::ivec2(width, height), foveated ? glm::ivec2(256) : glm::ivec2(kWidth, kHeight));
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        renderer.CompositeVolume();
        const OrvTest::Pixels<uint8_t> pixels = frame.Read();
        int dark = 0;
        for (size_t i = 0; i < pixels.data.size(); i += 4)
            dark += pixels.data[i] != 255 || pixels.data[i + 1] != 255 || pixels.data[i + 2] != 255;
        EXPECT_EQ(dark, 0);
    }
}

// Target sizes: the viewport's, an override as a whole, the foveated side.
TEST(DenseVoxelRenderer, TargetSizes)
{
    UseEngineResources();
    ConfigManager::SetIntVariable("voxel_render_target_size", 200);
    DenseVoxelRenderer renderer;
    renderer.Init(10, 10);
    const QX::Camera camera = FrontCamera();
    struct Case
    {
        glm::ivec2 override;
        bool foveated;
        glm::ivec2 size;
    };
    for (const Case& c : {Case{glm::ivec2(0), false, glm::ivec2(kWidth, kHeight)},
                          Case{glm::ivec2(100, 50), false, glm::ivec2(100, 50)},
                          Case{glm::ivec2(64, 0), false, glm::ivec2(64, 1)},
                          Case{glm::ivec2(100, 50), true, glm::ivec2(200)}})
    {
        renderer.SetFoveated(c.foveated);
        Frame frame;
        renderer.BeginVolumePass(camera, false, c.override);
        renderer.CompositeVolume();
        int width = 0, height = 0;
        renderer.GetVolumeTarget()->GetSize(width, height);
        EXPECT_EQ(glm::ivec2(width, height), c.size) << c.override.x << " " << c.override.y;
        renderer.GetDepthTarget()->GetSize(width, height);
        EXPECT_EQ(glm::ivec2(width, height), c.size);
    }
}

// The pass puts the caller's program back; the record of the current
// program must then name that one. A stale record (the name of another
// context's program) would keep the block's program from ever being made
// current, its uniforms landing in whatever program is.
TEST(DenseVoxelRenderer, AfterTheDepthCopyTheBlockProgramBecomesCurrent)
{
    UseEngineResources();
    DenseVoxelRenderer renderer;
    renderer.Init(10, 10);
    const Shader* program = renderer.GetMaskOctreeProgram();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsLinked());
    const QX::Camera camera = FrontCamera();
    Frame frame;
    glUseProgram(0);
    QX::s_currentProgram = program->GetProgram();
    renderer.BeginVolumePass(camera, false, glm::ivec2(0));
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    ASSERT_TRUE(program->Use());
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), program->GetProgram());
    renderer.CompositeVolume();
}

TEST(DenseVoxelRenderer, PlainState)
{
    UseEngineResources();
    DenseVoxelRenderer renderer;
    EXPECT_EQ(renderer.GetCutPlane(0), glm::vec4(0.0f, 0.0f, -1.0f, 1000000.0f));
    EXPECT_EQ(renderer.GetCutPlaneCount(), 0);

    // Cut planes: 10 ignored; 2 with none makes 3; a zero plane below the
    // count takes one off; clearing keeps the planes.
    renderer.SetCutPlane(10, glm::vec4(1.0f));
    EXPECT_EQ(renderer.GetCutPlaneCount(), 0);
    renderer.SetCutPlane(2, glm::vec4(1.0f, 0.0f, 0.0f, 2.0f));
    EXPECT_EQ(renderer.GetCutPlaneCount(), 3);
    renderer.SetCutPlane(1, glm::vec4(0.0f));
    EXPECT_EQ(renderer.GetCutPlaneCount(), 2);
    renderer.ClearCutPlanes();
    EXPECT_EQ(renderer.GetCutPlaneCount(), 0);
    EXPECT_EQ(renderer.GetCutPlane(2), glm::vec4(1.0f, 0.0f, 0.0f, 2.0f));

    renderer.SetPaddedBlockSize(glm::ivec3(130, 130, 61));
    EXPECT_EQ(renderer.GetPaddedBlockSize(), glm::ivec3(132, 132, 64));
    renderer.Init(100, 100);
    EXPECT_EQ(renderer.GetPaddedBlockSize(), glm::ivec3(132, 132, 64));
    EXPECT_EQ(renderer.GetPaintMaskTexture().GetSize(), glm::ivec3(4));
    renderer.ResetPaintMask(false);
    EXPECT_EQ(renderer.GetPaintMaskTexture().GetSize(), glm::ivec3(132, 132, 64));
    EXPECT_EQ(renderer.GetPaintMaskRaster()->GetSize(), glm::ivec3(132, 132, 64));

    // The region box maps the unit cube onto itself.
    renderer.SetRoiBox(glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(3.0f, 6.0f, 4.0f), false);
    const glm::vec4 corner = renderer.GetRoiInverseTransform() * glm::vec4(3.0f, 6.0f, 4.0f, 1.0f);
    EXPECT_NEAR(glm::length(glm::vec3(corner) - glm::vec3(1.0f)), 0.0f, 1e-6f);
    renderer.SetRoiBox(glm::vec3(1.0f), glm::vec3(2.0f), true);
    EXPECT_EQ(renderer.GetRoiInverseTransform(), glm::mat4(1.0f));

    // Leaving id-pair mode forgets the id to clear; preview ids go to 0.
    renderer.SetIdPairMode(true);
    EXPECT_TRUE(renderer.GetIdPairMode());
    renderer.SetIdPairMode(false);
    EXPECT_FALSE(renderer.GetIdPairMode());
}

// SetMaskColor (0x1234) writes texel (0x34, 0x12) of the 256 x 256 map and
// nothing else.
TEST(DenseVoxelRenderer, MaskColorWritesOneTexel)
{
    UseEngineResources();
    DenseVoxelRenderer renderer;
    renderer.Init(10, 10);
    std::shared_ptr<QX::Texture> map = QX::Texture::Create();
    map->Bind(7);
    const std::vector<uint8_t> zeros(256 * 256 * 4, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
    map->Unbind();
    renderer.SetMaskColorMap(map);
    renderer.SetMaskColor(0x1234, glm::u8vec4(11, 22, 33, 44));
    map->Bind(0);
    const OrvTest::Pixels<uint8_t> texels = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    map->Unbind();
    ASSERT_EQ(texels.width, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const bool target = x == 0x34 && y == 0x12;
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(texels.At(x, y, c), target ? 11 * (c + 1) : 0) << x << " " << y;
        }
}

// Each blend mode's equation and factors; an unknown mode changes nothing.
TEST(DenseVoxelRenderer, BlendModes)
{
    UseEngineResources();
    struct Case
    {
        int mode;
        bool enabled;
        GLint equation, source, destination;
    };
    DenseVoxelRenderer::ApplyBlendMode(4);
    for (const Case& c : {Case{7, true, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
                          Case{1, true, GL_MAX, GL_ONE, GL_ONE}, Case{2, true, GL_FUNC_ADD, GL_ONE, GL_ONE},
                          Case{3, true, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                          Case{4, true, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
                          Case{0, false, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA}})
    {
        DenseVoxelRenderer::ApplyBlendMode(c.mode);
        GLint equation = 0, source = 0, destination = 0;
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation);
        glGetIntegerv(GL_BLEND_SRC_RGB, &source);
        glGetIntegerv(GL_BLEND_DST_RGB, &destination);
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.enabled) << c.mode;
        EXPECT_EQ(equation, c.equation) << c.mode;
        EXPECT_EQ(source, c.source) << c.mode;
        EXPECT_EQ(destination, c.destination) << c.mode;
    }
}

// The pick rules of probes and the brush reach, without a pass.
TEST(DenseVoxelRenderer, ProbePicksAndBrushReach)
{
    std::vector<uint32_t> counts(65536, 0);
    counts[5] = 10;
    counts[9] = 10;
    counts[12] = 3;
    EXPECT_EQ(DenseVoxelRenderer::PickMaskID(counts), 5);
    EXPECT_EQ(DenseVoxelRenderer::PickMaskID(std::vector<uint32_t>(65536, 0)), 0);
    counts.assign(65536, 0);
    counts[0] = 100;
    EXPECT_EQ(DenseVoxelRenderer::PickMaskID(counts), 0) << "id 0 never wins";

    DenseVoxelRenderer renderer;
    // Hover, then a pair pick finding the hovered id ends without a merge.
    renderer.RequestProbe(glm::vec3(0.0f), 1.0f, 0);
    renderer.ResolveProbe(7, true);
    EXPECT_EQ(renderer.GetHoveredMaskID(), 7);
    renderer.RequestProbe(glm::vec3(0.0f), 1.0f, 1);
    renderer.ResolveProbe(7, true);
    EXPECT_FALSE(renderer.GetIdOperationLogged());
    // Finding 11 picks the pair (11, 7) and logs it once.
    renderer.RequestProbe(glm::vec3(0.0f), 1.0f, 1);
    renderer.ResolveProbe(11, true);
    EXPECT_EQ(renderer.GetMaskIDPair(), std::make_pair(uint16_t(11), uint16_t(7)));
    EXPECT_TRUE(renderer.GetIdOperationLogged());
    renderer.SetIdOperationLogged(false);
    renderer.RequestProbe(glm::vec3(0.0f), 1.0f, 0);
    renderer.ResolveProbe(11, true);
    EXPECT_FALSE(renderer.GetIdOperationLogged());
    // A delete pick that finds only 0 changes nothing; one that finds 4
    // asks for id 4 to be cleared.
    renderer.SetPaintRequest(false);
    renderer.RequestProbe(glm::vec3(0.0f), 1.0f, 2);
    renderer.ResolveProbe(0, true);
    EXPECT_FALSE(renderer.HasPaintRequest());
    EXPECT_EQ(renderer.GetMaskIDToClear(), 0);
    renderer.RequestProbe(glm::vec3(0.0f), 1.0f, 2);
    renderer.ResolveProbe(4, true);
    EXPECT_TRUE(renderer.HasPaintRequest());
    EXPECT_EQ(renderer.GetMaskIDToClear(), 4);
    renderer.SetIdPairMode(false);
    EXPECT_EQ(renderer.GetMaskIDToClear(), 0);
    renderer.SetIdOperationLogged(false);

    // Reach: radius 10 x sqrt 2 = 14.14 on each axis.
    renderer.SetPaintScale(glm::vec3(100.0f));
    ASSERT_TRUE(renderer.SetBrushStroke(glm::vec3(0.0f), 10.0f, false, DenseVoxelRenderer::k_brushSphere));
    EXPECT_FALSE(renderer.IsBoxOutsideBrush(glm::vec3(12.0f, -1.0f, -1.0f), glm::vec3(20.0f, 1.0f, 1.0f)));
    EXPECT_TRUE(renderer.IsBoxOutsideBrush(glm::vec3(15.0f, -1.0f, -1.0f), glm::vec3(20.0f, 1.0f, 1.0f)));
    EXPECT_TRUE(renderer.IsBoxOutsideBrush(glm::vec3(-1.0f, -20.0f, -1.0f), glm::vec3(1.0f, -15.0f, 1.0f)));
    renderer.SetIdPairMode(true);
    EXPECT_FALSE(renderer.IsBoxOutsideBrush(glm::vec3(15.0f), glm::vec3(20.0f)));
    renderer.SetIdPairMode(false);
}

// Strokes with non-finite numbers, a negative radius or one beyond the
// volume, or an unknown brush type, are dropped; id strokes carry no brush.
TEST(DenseVoxelRenderer, MalformedStrokesAreDropped)
{
    DenseVoxelRenderer renderer;
    renderer.SetPaintScale(glm::vec3(2.0f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        glm::vec3 position;
        float radius;
        int type;
        bool accepted;
    };
    const Case cases[] = {
        {glm::vec3(0.1f), 0.2f, DenseVoxelRenderer::k_brushSphere, true},
        {glm::vec3(0.1f), 0.2f, DenseVoxelRenderer::k_brushCube, true},
        {glm::vec3(nan, 0.0f, 0.0f), 0.2f, 1, false},
        {glm::vec3(0.0f, inf, 0.0f), 0.2f, 1, false},
        {glm::vec3(0.0f), nan, 1, false},
        {glm::vec3(0.0f), -0.1f, 1, false},
        {glm::vec3(0.0f), 4.0f, 1, false},
        {glm::vec3(0.0f), 0.2f, 7, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(renderer.SetBrushStroke(c.position, c.radius, false, c.type), c.accepted) << c.radius << " " << c.type;
        MaskStroke stroke;
        stroke.position = c.position;
        stroke.radius = c.radius;
        stroke.flags = 5;
        stroke.inverseRotation[3][3] = static_cast<float>(c.type);
        EXPECT_EQ(renderer.QueueMaskStroke(stroke), c.accepted) << c.radius << " " << c.type;
    }
    MaskStroke clear;
    clear.flags = 0x40000 + 42;
    clear.inverseRotation[3][3] = 9.0f;
    EXPECT_TRUE(renderer.QueueMaskStroke(clear));
    clear.inverseRotation[1][2] = nan;
    EXPECT_FALSE(renderer.QueueMaskStroke(clear));
    EXPECT_EQ(renderer.GetQueuedStrokeCount(), 3u);
    EXPECT_TRUE(renderer.HasQueuedStrokes());
    renderer.ClearStrokeQueue();
    EXPECT_FALSE(renderer.HasQueuedStrokes());
}

namespace
{
// A zero-filled 16-bit mask block bound as image unit 0, as the drawing pass
// binds a node's mask.
GLuint BindMaskImage(const glm::ivec3& size)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const std::vector<uint16_t> zeros(static_cast<size_t>(size.x) * size.y * size.z, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R16UI, size.x, size.y, size.z, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                 zeros.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    glBindImageTexture(0, texture, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
    return texture;
}

std::string Triple(const glm::vec3& v)
{
    return "[" + std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z) + "]";
}

std::string Brush(const char* shape, const glm::vec3& centre, float radius, int id)
{
    const std::string c = Triple(centre);
    return std::string("[\"") + shape + "\"," + c.substr(1, c.size() - 2) + "," + std::to_string(radius) + "," +
           std::to_string(id) + "]";
}

// Where the block lies in the reference box and the ROI, both reference
// relative; ops as maskedit.py takes them.
struct MaskFrame
{
    glm::ivec3 size;
    std::pair<glm::vec3, glm::vec3> block, roi;
    glm::vec3 extent;
};

void ExpectMaskLikeNumpy(const std::vector<uint16_t>& voxels, const MaskFrame& frame, const std::string& ops)
{
    static const std::string script = OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/maskedit.py");
    const std::string dir = OrvTest::MakeScratchDir("maskedit");
    OrvTest::WriteFile(dir + "/mask.u16", Bytes(voxels));
    const std::string json = "{\"bbMin\":" + Triple(frame.block.first) + ",\"bbMax\":" + Triple(frame.block.second) +
                             ",\"roiMin\":" + Triple(frame.roi.first) + ",\"roiMax\":" + Triple(frame.roi.second) +
                             ",\"extent\":" + Triple(frame.extent) + ",\"ops\":[" + ops + "]}";
    const OrvTest::ProcessResult result =
        OrvTest::RunPython(script, {dir + "/mask.u16", std::to_string(frame.size.x), std::to_string(frame.size.y),
                                    std::to_string(frame.size.z), json});
    EXPECT_EQ(result.exitCode, 0) << result.output;
}
} // namespace

// Sphere and cube strokes, a hover probe and a clear on one mask block (the
// whole reference box, and a node in its upper x half with a narrower ROI),
// each block checked voxel by voxel against numpy (maskedit.py).
TEST(DenseVoxelRenderer, MaskEditPaintsProbesAndClears)
{
    UseEngineResources();
    using Box = std::pair<glm::vec3, glm::vec3>;
    const Box reference{glm::vec3(-6.5f, -5.0f, -3.5f), glm::vec3(6.5f, 5.0f, 3.5f)};
    const glm::vec3 extent = reference.second - reference.first;
    struct Case
    {
        const char* name;
        glm::ivec3 size;
        Box block;
        Box roi;
    };
    for (const Case& c : {Case{"whole", glm::ivec3(13, 10, 7), reference, reference},
                          Case{"upper half", glm::ivec3(7, 10, 7),
                               Box{glm::vec3(0.0f, -5.0f, -3.5f), reference.second},
                               Box{reference.first, glm::vec3(3.0f, 5.0f, 3.5f)}}})
    {
        SCOPED_TRACE(c.name);
        DenseVoxelRenderer renderer;
        renderer.Init(10, 10);
        ASSERT_NE(renderer.GetMaskOctreeProgram(), nullptr);
        renderer.SetPaddedBlockSize(c.size);
        renderer.SetPaintScale(extent);
        const GLuint texture = BindMaskImage(c.size);

        // Brush positions from the reference box's minimum, in volume units.
        const glm::vec3 sphereCentre(8.2f, 4.7f, 3.1f), cubeCentre(8.9f, 6.3f, 2.6f);
        renderer.SetCurrentMaskID(42);
        ASSERT_TRUE(renderer.SetBrushStroke(sphereCentre, 3.37f, false, DenseVoxelRenderer::k_brushSphere));
        EXPECT_FALSE(renderer.DispatchMaskEdit(0, c.block, reference, c.roi));
        renderer.SetCurrentMaskID(9);
        ASSERT_TRUE(renderer.SetBrushStroke(cubeCentre, 1.73f, false, DenseVoxelRenderer::k_brushCube));
        EXPECT_FALSE(renderer.DispatchMaskEdit(0, c.block, reference, c.roi));
        const std::vector<uint16_t> painted = ReadMaskImage(texture, c.size);

        // The hover finds the id with most voxels under a small brush at
        // the cube's centre.
        renderer.RequestProbe(cubeCentre, 0.9f, 0);
        EXPECT_TRUE(renderer.DispatchMaskEdit(0, c.block, reference, c.roi));
        EXPECT_FALSE(renderer.HasProbeRequest());
        EXPECT_EQ(renderer.GetHoveredMaskID(), 9);
        EXPECT_EQ(ReadMaskImage(texture, c.size), painted) << "a probe edits nothing";

        renderer.RequestMaskClear(9);
        EXPECT_FALSE(renderer.DispatchMaskEdit(0, c.block, reference, c.roi));
        const std::vector<uint16_t> cleared = ReadMaskImage(texture, c.size);

        const MaskFrame frame{c.size,
                              {(c.block.first - reference.first) / extent, (c.block.second - reference.first) / extent},
                              {(glm::floor(c.roi.first) - reference.first) / extent, (c.roi.second - reference.first) / extent},
                              extent};
        const std::string strokes = Brush("sphere", sphereCentre, 3.37f, 42) + "," + Brush("cube", cubeCentre, 1.73f, 9);
        ExpectMaskLikeNumpy(painted, frame, strokes);
        ExpectMaskLikeNumpy(cleared, frame, strokes + ",[\"clear\",9]");
        glDeleteTextures(1, &texture);
    }
}

// An erase stroke empties its sphere of every id; a pair pick (hover on 9,
// then a pick inside 42) followed by the id-pair pass turns 42 into 9
// everywhere; numpy replays the same steps (maskedit.py). The pair pick
// logs one merge (second id, hovered id) in the proofreading log, a delete
// pick one deletion.
TEST(DenseVoxelRenderer, MaskEraseAndMergeLikeNumpy)
{
    UseEngineResources();
    using Box = std::pair<glm::vec3, glm::vec3>;
    const glm::ivec3 size(13, 10, 7);
    const Box reference{glm::vec3(0.0f), glm::vec3(size)};
    DenseVoxelRenderer renderer;
    renderer.Init(10, 10);
    const std::shared_ptr<MaskProofLogger> logger = renderer.GetMaskProofLogger();
    ASSERT_NE(logger, nullptr);
    logger->SetClock([] { return std::time_t(1740837909); });
    ASSERT_TRUE(logger->BeginSession("MaskProofing_paint", 2));
    renderer.SetPaddedBlockSize(size);
    renderer.SetPaintScale(glm::vec3(size));
    const GLuint texture = BindMaskImage(size);
    const glm::vec3 sphereCentre(4.0f, 5.0f, 3.5f), cubeCentre(10.0f, 5.0f, 3.5f);
    renderer.SetCurrentMaskID(42);
    ASSERT_TRUE(renderer.SetBrushStroke(sphereCentre, 3.1f, false, DenseVoxelRenderer::k_brushSphere));
    renderer.DispatchMaskEdit(0, reference, reference, reference);
    renderer.SetCurrentMaskID(9);
    ASSERT_TRUE(renderer.SetBrushStroke(cubeCentre, 1.73f, false, DenseVoxelRenderer::k_brushCube));
    renderer.DispatchMaskEdit(0, reference, reference, reference);
    ASSERT_TRUE(renderer.SetBrushStroke(sphereCentre, 1.2f, true, DenseVoxelRenderer::k_brushSphere));
    renderer.DispatchMaskEdit(0, reference, reference, reference);
    const std::vector<uint16_t> erased = ReadMaskImage(texture, size);

    renderer.RequestProbe(cubeCentre, 0.9f, 0);
    EXPECT_TRUE(renderer.DispatchMaskEdit(0, reference, reference, reference));
    renderer.RequestProbe(glm::vec3(6.3f, 5.0f, 3.5f), 0.8f, 1);
    EXPECT_TRUE(renderer.DispatchMaskEdit(0, reference, reference, reference));
    EXPECT_EQ(renderer.GetMaskIDPair(), std::make_pair(uint16_t(42), uint16_t(9)));
    EXPECT_TRUE(renderer.GetIdOperationLogged());
    EXPECT_EQ(ReadMaskImage(texture, size), erased) << "picks edit nothing";
    renderer.SetIdPairMode(true);
    EXPECT_FALSE(renderer.DispatchMaskEdit(0, reference, reference, reference));
    const std::vector<uint16_t> merged = ReadMaskImage(texture, size);

    const MaskFrame frame{size, {glm::vec3(0.0f), glm::vec3(1.0f)}, {glm::vec3(0.0f), glm::vec3(1.0f)}, glm::vec3(size)};
    const std::string strokes = Brush("sphere", sphereCentre, 3.1f, 42) + "," + Brush("cube", cubeCentre, 1.73f, 9) +
                                ",[\"erase\",4,5,3.5,1.2]";
    ExpectMaskLikeNumpy(erased, frame, strokes);
    ExpectMaskLikeNumpy(merged, frame, strokes + ",[\"merge\",9,42]");

    // A later probe ends the pair pick without a second merge; a delete
    // pick on the cube finds 9.
    renderer.SetIdPairMode(false);
    renderer.SetIdOperationLogged(false);
    renderer.RequestProbe(cubeCentre, 0.9f, 0);
    EXPECT_TRUE(renderer.DispatchMaskEdit(0, reference, reference, reference));
    renderer.RequestProbe(cubeCentre, 0.9f, 2);
    EXPECT_TRUE(renderer.DispatchMaskEdit(0, reference, reference, reference));
    EXPECT_EQ(renderer.GetMaskIDToClear(), 9);
    const std::string log = logger->GetLogPath();
    ASSERT_TRUE(logger->EndSession(1));
    EXPECT_EQ(OrvTest::ReadFile(log), "2025-03-01T14:05:09Z,BEGIN,2\n2025-03-01T14:05:09Z,MERGE,42,9\n"
                                      "2025-03-01T14:05:09Z,DELETE,9\n2025-03-01T14:05:09Z,END,1\n"
                                      "2025-03-01T14:05:09Z,TOTAL MERGE,1\n2025-03-01T14:05:09Z,TOTAL DELETE,1\n"
                                      "2025-03-01T14:05:09Z,TOTAL ADD,1\n"
                                      "2025-03-01T14:05:09Z,TOTAL DURATION,0.000000\n");
    glDeleteTextures(1, &texture);
}

// Strokes from the session replayed on the paint mask, oldest first: a
// sphere and a cube, an id pair (3, 8), then a clear of 42; the local brush
// and pick state comes back afterwards.
TEST(DenseVoxelRenderer, QueuedStrokesReplayOnThePaintMask)
{
    UseEngineResources();
    DenseVoxelRenderer renderer;
    renderer.Init(10, 10);
    // The paint mask takes the padded block size (whole work groups).
    renderer.SetPaddedBlockSize(glm::ivec3(12, 9, 5));
    const glm::ivec3 size = renderer.GetPaddedBlockSize();
    ASSERT_EQ(size, glm::ivec3(12, 12, 8));
    const std::pair<glm::vec3, glm::vec3> box{glm::vec3(0.0f), glm::vec3(size)};
    renderer.SetPaintScale(glm::vec3(size));
    renderer.SetCurrentMaskID(5);

    const glm::vec3 sphereCentre(4.3f, 4.1f, 2.2f), cubeCentre(8.6f, 4.4f, 2.3f);
    MaskStroke sphere;
    sphere.position = sphereCentre;
    sphere.radius = 2.6f;
    sphere.flags = 42;
    sphere.inverseRotation[3][3] = float(DenseVoxelRenderer::k_brushSphere);
    MaskStroke cube;
    cube.position = cubeCentre;
    cube.radius = 1.6f;
    cube.flags = 8;
    cube.inverseRotation[3][3] = float(DenseVoxelRenderer::k_brushCube);
    MaskStroke pair;
    pair.flags = 0x80000u + 8;
    const uint32_t radiusWord = 3;
    std::memcpy(&pair.radius, &radiusWord, sizeof(radiusWord));
    MaskStroke clear;
    clear.flags = 0x40000u + 42;
    for (const MaskStroke& stroke : {sphere, cube, pair})
        ASSERT_TRUE(renderer.QueueMaskStroke(stroke));
    renderer.ApplyQueuedStrokes(box, box);
    EXPECT_FALSE(renderer.HasQueuedStrokes());
    ASSERT_EQ(renderer.GetPaintMaskTexture().GetSize(), size);
    const MaskFrame frame{size, {glm::vec3(0.0f), glm::vec3(1.0f)}, {glm::vec3(0.0f), glm::vec3(1.0f)}, glm::vec3(size)};
    const std::string strokes = Brush("sphere", sphereCentre, 2.6f, 42) + "," + Brush("cube", cubeCentre, 1.6f, 3);
    ExpectMaskLikeNumpy(ReadMaskImage(renderer.GetPaintMaskTexture().GetTextureId(), size), frame, strokes);

    ASSERT_TRUE(renderer.QueueMaskStroke(clear));
    renderer.ApplyQueuedStrokes(box, box);
    ExpectMaskLikeNumpy(ReadMaskImage(renderer.GetPaintMaskTexture().GetTextureId(), size), frame,
                        strokes + ",[\"clear\",42]");

    EXPECT_EQ(renderer.GetCurrentMaskID(), 5);
    EXPECT_EQ(renderer.GetMaskIDToClear(), 0);
    EXPECT_FALSE(renderer.GetIdPairMode());
    EXPECT_EQ(renderer.GetMaskIDPair(), std::make_pair(uint16_t(0), uint16_t(0)));
    EXPECT_TRUE(renderer.HasPaintRequest());
}
