// The mesh set on a real context: numpy-made meshes under a known camera,
// silhouettes and blends against numpy, back faces, cut planes, the
// highlight through an occluder, frustum culling and the wire boxes of
// meshes still loading or failed.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshlabelrecord.h"
#include "geometryrenderer/geometryrenderer.h"
#include "meshsettesting.h"
#include "qxframework/qxscene/frameratecounter.h"

using namespace MeshSetTest;

namespace
{
using MeshSetDraw = GLMeshTest;

// Runs a numpy script on a rendered frame. The image file is argv[1], so the caller's own args
// start at argv[2]. The script gives its verdict through its exit code: non-zero fails the test
// and puts the script's output in the message. The expectation is not fatal, so the caller carries
// on and still gets the output back.
std::string Check(const std::string& script, const OrvTest::Pixels<uint8_t>& pixels,
                  const std::vector<std::string>& args)
{
    // The prelude gives each script img and lit. A pixel counts as lit as soon as one of its three
    // colour channels is above 0, so a mesh shaded to pure black would pass for background. The
    // silhouette tests therefore use bright colours.
    const std::string prelude = "import sys, json\nimport numpy as np\nsys.path.insert(0, " +
                                OrvTest::ShellQuote(ORV_MESHSET_PY_DIR) + ")\nfrom meshsetfixtures import *\n" +
                                "img = np.load(sys.argv[1])\nlit = img[..., :3].max(-1) > 0\n";
    const OrvTest::ProcessResult result = OrvTest::CheckPixels(prelude + script, pixels, args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}
} // namespace

// Compares the lit pixels with the union of the two rasterised meshes. Intersection over union
// drops both for missing pixels and for stray ones, so 0.98 leaves room just for differences along
// the edges.
TEST_F(MeshSetDraw, SilhouettesMatchNumpysProjection)
{
    // Here the directory is argv[1], because no image comes before it. The same directory is
    // argv[2] in the scripts that go through Check.
    Python("write_mesh(sys.argv[1] + '/ball', *sphere((-0.8, 0.2, 0), 0.6))\n"
           "write_mesh(sys.argv[1] + '/slab', *quad(0.3, -1.0, 1.6, 0.4, -0.5))\n",
           {m_dir});
    TestLinks* links = nullptr;
    std::shared_ptr<MeshSet> set = MakeSet(links);
    for (const char* name : {"ball", "slab"})
    {
        auto mesh = LoadMesh(m_dir + "/" + name, name, true);
        set->AddMesh(mesh);
        mesh->SetColor(glm::vec3(200.0f, 120.0f, 40.0f));
    }
    QX::Camera camera = OrthoCamera();
    const auto pixels = Frame(*set, camera);
    const std::string out = Check(
        "p, t = read_mesh(sys.argv[2] + '/ball'); m = raster(p, t)\n"
        "q, u = read_mesh(sys.argv[2] + '/slab'); m |= raster(q, u)\n"
        "score = iou(m, lit)\nprint('iou %.4f' % score)\nsys.exit(0 if score >= 0.98 else 1)\n",
        pixels, {m_dir});
    EXPECT_NE(out.find("iou"), std::string::npos);
}

// Whatever the distances, the opaque mesh is drawn first and the half
// transparent one over it: the overlap is numpy's blend of the two colours
// each shows alone.
TEST_F(MeshSetDraw, OpaqueFirstSoTheOverlapIsTheBlend)
{
    // The check compares colours sampled at different places on the two quads, so the shade must
    // not vary across a face.
    ScopedBool plain("shinySurfaces", false);
    struct Case
    {
        const char* what;
        float opaqueZ, clearZ;
        // Used as the quad's left edge, with the right edge fixed at 1.8. A value of 0 puts the
        // centre at x = 0.9 and -1 puts it at x = 0.4. The overlap runs up to x = 0.5 in both
        // cases, so the sample at x = 0.2 lies inside it.
        float clearX0; // the clear quad's centre far off or near the eye's axis
    };
    const std::vector<Case> cases = {
        {"clear in front, centred far away", -1.0f, 1.0f, 0.0f},
        {"clear in front, centred near", -1.0f, 1.0f, -1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Python("write_mesh(sys.argv[1] + '/opaque', *quad(-1.5, -1.0, 0.5, 1.0, " + std::to_string(c.opaqueZ) +
                   "))\n"
                   "write_mesh(sys.argv[1] + '/clear', *quad(" +
                   std::to_string(c.clearX0) + ", -0.5, 1.8, 0.5, " + std::to_string(c.clearZ) + "))\n",
               {m_dir});
        TestLinks* links = nullptr;
        std::shared_ptr<MeshSet> set = MakeSet(links);
        auto clear = LoadMesh(m_dir + "/clear", "clear", true);
        auto opaque = LoadMesh(m_dir + "/opaque", "opaque", true);
        // Added transparent first, so only the sort can fix the order.
        set->AddMesh(clear);
        // Were the transparent mesh drawn first, the opaque one behind it would either fail the
        // depth test or overwrite it. Neither outcome gives the mixed colour the script looks for.
        set->AddMesh(opaque);
        clear->SetColor(glm::vec3(0.0f, 255.0f, 0.0f));
        // At opacity 0.5 over black, the quad alone shows half of its colour, so the script
        // doubles that reading to get the full one. For example, green alone at 90 and red alone
        // at 180 give 0.5 * 180 of each, so the overlap should read (90, 90, 0). The tolerance of
        // 2 absorbs the rounding to 8 bits, which the doubling enlarges.
        clear->SetOpacity(0.5f);
        opaque->SetColor(glm::vec3(255.0f, 0.0f, 0.0f));
        QX::Camera camera = OrthoCamera();
        const auto pixels = Frame(*set, camera);
        // Columns: opaque alone x in (-1.5, clearX0), clear alone x in
        // (0.5, 1.8), overlap (clearX0, 0.5); row y = 0.
        Check("def px(x): return int((x - XMIN) / (XMAX - XMIN) * W)\n"
              "row = H // 2\n"
              "x0 = float(sys.argv[2])\n"
              "red = img[row, px(-1.45), :3].astype(float)\n"
              "green = img[row, px(1.7), :3].astype(float)\n"
              "bg = np.zeros(3)\n"
              "# the clear quad alone is drawn over the black ground\n"
              "green_full = green * 2\n"
              "want = 0.5 * green_full + 0.5 * red\n"
              "got = img[row, px(0.2), :3].astype(float)\n"
              "print(red, green, got, want)\n"
              "sys.exit(0 if np.abs(got - want).max() <= 2 and red[0] > 100 and green[1] > 50 else 1)\n",
              pixels, {std::to_string(c.clearX0)});
    }
}

TEST_F(MeshSetDraw, BackFacesAreCulledUnlessAsked)
{
    // facing=-1 turns the front of the quad away from the camera, so its back is what the camera
    // sees.
    Python("write_mesh(sys.argv[1] + '/away', *quad(-1, -1, 1, 1, 0, facing=-1))\n", {m_dir});
    for (const bool back : {false, true})
    {
        SCOPED_TRACE(back ? "back faces on" : "back faces off");
        // Set before the mesh set is built and kept until the end of the pass, so both the
        // construction and the frame run under the same value.
        ScopedBool setting("renderMeshBackFaces", back);
        TestLinks* links = nullptr;
        std::shared_ptr<MeshSet> set = MakeSet(links);
        set->AddMesh(LoadMesh(m_dir + "/away", "away", true));
        set->GetMeshes()[0]->SetColor(glm::vec3(255.0f));
        QX::Camera camera = OrthoCamera();
        const auto pixels = Frame(*set, camera);
        // With back faces on, the quad must match its rasterised shape. With them off, the score
        // is the share of dark pixels, so a nearly empty frame passes.
        Check("p, t = read_mesh(sys.argv[2] + '/away'); m = raster(p, t)\n"
              "want = sys.argv[3] == '1'\n"
              "score = iou(m, lit) if want else 1.0 - lit.mean()\n"
              "print(score)\nsys.exit(0 if score >= 0.98 else 1)\n",
              pixels, {m_dir, back ? "1" : "0"});
    }
}

// A plane cuts the ball where it would cut the volume: nothing of it on the
// negative side. Five planes send a count of 5 and all ten entries.
TEST_F(MeshSetDraw, CutPlanesEmptyOneSideAndSendTenEntries)
{
    Python("write_mesh(sys.argv[1] + '/ball', *sphere((0, 0, 0), 1.0))\n", {m_dir});
    TestLinks* links = nullptr;
    std::shared_ptr<MeshSet> set = MakeSet(links);
    set->AddMesh(LoadMesh(m_dir + "/ball", "ball", true));
    set->GetMeshes()[0]->SetColor(glm::vec3(255.0f));
    // Keep x >= 0.25: normal (1, 0, 0), offset -0.25.
    set->SetCutPlane(glm::vec4(1.0f, 0.0f, 0.0f, -0.25f), 0);
    // The plane is set first and then switched on through the count. A point p is kept where
    // dot(normal, p) + offset >= 0, here x - 0.25 >= 0.
    set->SetCutPlaneCount(1);
    QX::Camera camera = OrthoCamera();
    // The script works with pixel centres, hence the + 0.5. It demands complete darkness left of x
    // = 0.2 rather than 0.25, so pixels right at the cut cannot fail the test.
    auto pixels = Frame(*set, camera);
    Check("p, t = read_mesh(sys.argv[2] + '/ball')\n"
          "m = raster(p, t)\n"
          "xs = (np.arange(W) + 0.5) / W * (XMAX - XMIN) + XMIN\n"
          "m &= (xs >= 0.25)[None, :]\n"
          "left = lit[:, xs < 0.2].sum()\n"
          "score = iou(m, lit)\nprint(left, score)\nsys.exit(0 if left == 0 and score >= 0.97 else 1)\n",
          pixels, {m_dir});

    // An offset moves the cut along the normal.
    {
        // With the scale at 1, an offset of 0.5 against the normal's direction moves the cut from
        // x = 0.25 to x = -0.25. The script brackets that position: nothing may be lit left of
        // -0.3, and something must be lit between -0.2 and 0.
        ConfigManager::SetFloatVariable("surfaceCutOffset", 0.5f);
        links->scale = 1.0f;
        pixels = Frame(*set, camera);
        // The variable is global and has no scoped guard here, so it is put back by hand before
        // the next frame and the tests that follow.
        ConfigManager::SetFloatVariable("surfaceCutOffset", 0.0f);
        Check("xs = (np.arange(W) + 0.5) / W * (XMAX - XMIN) + XMIN\n"
              "print(lit[:, xs < -0.3].sum(), lit[:, xs < -0.2].sum())\n"
              "sys.exit(0 if lit[:, xs < -0.3].sum() == 0 and lit[:, (xs > -0.2) & (xs < 0)].sum() > 0 else 1)\n",
              pixels, {});
    }

    // Each plane differs in its offset, so a mixed-up index would show. The equation z - (10 + i)
    // = 0 passes through the point z = 10 + i: plane 3, with offset -13, must arrive as a point
    // with z = 13.
    for (int i = 0; i < 5; ++i)
        set->SetCutPlane(glm::vec4(0.0f, 0.0f, 1.0f, -10.0f - i), i);
    set->SetCutPlaneCount(5);
    // The picture is ignored. The frame is drawn for its side effect of uploading the plane
    // uniforms, which a GL program keeps after the draw and which can then be read back.
    Frame(*set, camera);
    const GLuint program = QX::ShaderManager::GetInstance()->GetShader("Mesh.fs", "Mesh.vs", "")->GetProgram();
    GLint count = -1;
    glGetUniformiv(program, glGetUniformLocation(program, "u_planeCount"), &count);
    EXPECT_EQ(count, 5);
    for (int i = 0; i < 10; ++i)
    {
        // The -1 fill matches none of the expected values, so a read that writes nothing cannot
        // pass as a zero entry.
        GLfloat point[4] = {-1, -1, -1, -1};
        const std::string name = "u_planePoints[" + std::to_string(i) + "]";
        const GLint at = glGetUniformLocation(program, name.c_str());
        // A location of -1 means that the linked program has no such active uniform. Stopping here
        // gives the name of the entry instead of a confusing value mismatch.
        ASSERT_GE(at, 0) << name;
        glGetUniformfv(program, at, point);
        EXPECT_FLOAT_EQ(point[2], i < 5 ? 10.0f + i : 0.0f) << name;
        GLfloat direction[4] = {-1, -1, -1, -1};
        const std::string dname = "u_planeDirections[" + std::to_string(i) + "]";
        glGetUniformfv(program, glGetUniformLocation(program, dname.c_str()), direction);
        EXPECT_FLOAT_EQ(direction[2], i < 5 ? 1.0f : 0.0f) << dname;
    }
}

// The selected ball sits behind an opaque board: its outline still shows in
// the highlight colour around the board's picture of it.
TEST_F(MeshSetDraw, TheHighlightShowsThroughAnOccluder)
{
    ScopedBool plain("shinySurfaces", false);
    Python("write_mesh(sys.argv[1] + '/ball', *sphere((0, 0, -1), 0.8))\n"
           "write_mesh(sys.argv[1] + '/board', *quad(-1.8, -1.4, 1.8, 1.4, 1.0))\n",
           {m_dir});
    // Declared before the set, so it is destroyed after it, and the raw pointer stored in links
    // stays valid for as long as the set lives.
    MeshManager manager(1);
    TestLinks* links = nullptr;
    std::shared_ptr<MeshSet> set = MakeSet(links);
    links->manager = &manager;
    auto ball = LoadMesh(m_dir + "/ball", "ball", true);
    auto board = LoadMesh(m_dir + "/board", "board", true);
    set->AddMesh(ball);
    set->AddMesh(board);
    board->SetColor(glm::vec3(0.0f, 0.0f, 255.0f));
    // The selection goes through the manager, and the mesh must report itself highlighted before
    // drawing. Otherwise a missing outline could come from the selection and not from the
    // rendering.
    manager.SetSelectedMesh(ball);
    ASSERT_TRUE(ball->IsHighlighted());
    QX::Camera camera = OrthoCamera();
    // The script grows and shrinks the ball's mask with a 7x7 window, that is by 3 pixels to each
    // side. The ring between the mask and its grown copy must be mostly highlight colour, the
    // shrunken inside must show the blue board, and no highlight may appear beyond the ring.
    // Padding by 3 before growing keeps the result the size of the image.
    const auto pixels = Frame(*set, camera);
    Check("p, t = read_mesh(sys.argv[2] + '/ball'); m = raster(p, t)\n"
          "from numpy.lib.stride_tricks import sliding_window_view as win\n"
          "pad = np.pad(m, 3)\n"
          "grown = win(pad, (7, 7)).any(axis=(-1, -2))\n"
          "ring = grown & ~m\n"
          "inner = np.zeros_like(m); inner[3:-3, 3:-3] = win(m, (7, 7)).all(axis=(-1, -2))\n"
          "hl = (img[..., 0] == 255) & (np.abs(img[..., 1].astype(int) - 153) <= 1) & (img[..., 2] <= 6)\n"
          "print(hl[ring].mean(), hl[inner].mean(), hl[~grown].mean())\n"
          "board = (img[..., 2] > 100) & (img[..., 0] == 0)\n"
          "ok = hl[ring].mean() > 0.6 and hl[inner].mean() < 0.02 and hl[~grown].sum() == 0 and board[inner].mean() > 0.98\n"
          "sys.exit(0 if ok else 1)\n",
          pixels, {m_dir});
}

TEST_F(MeshSetDraw, AMeshOutsideTheFrustumCostsNoDrawCall)
{
    Python("write_mesh(sys.argv[1] + '/seen', *quad(-1, -1, 1, 1, 0))\n"
           "write_mesh(sys.argv[1] + '/away', *quad(5, 5, 6, 6, 0))\n",
           {m_dir});
    QX::FrameRateCounter* counter = QX::FrameRateCounter::GetInstance();
    // Draws one frame of the named meshes and returns its draw calls. The counter is a singleton
    // shared with earlier frames, so one Update comes before the frame to separate it from their
    // calls and one after it to make the new count readable.
    const auto drawCalls = [&](const std::vector<std::string>& names) {
        TestLinks* links = nullptr;
        std::shared_ptr<MeshSet> set = MakeSet(links);
        for (const std::string& name : names)
            set->AddMesh(LoadMesh(m_dir + "/" + name, name, true));
        QX::Camera camera = OrthoCamera();
        counter->Update(0.01f);
        Frame(*set, camera);
        counter->Update(0.01f);
        return counter->GetDrawCalls();
    };
    EXPECT_EQ(drawCalls({"seen"}), 1);
    // The same count as for the visible quad alone, so the quad at x and y from 5 to 6 added
    // nothing.
    EXPECT_EQ(drawCalls({"seen", "away"}), 1);
    // Zero also shows that a frame with nothing visible adds no draw call of its own.
    EXPECT_EQ(drawCalls({"away"}), 0);
}

// A mesh still loading shows its stored box in (158, 43, 17), a failed one
// in (160, 0, 0), both placed by the set's transform.
TEST_F(MeshSetDraw, StoredAndFailedBoxesAreWireBoxesWhereNumpyPutsThem)
{
    TestLinks* links = nullptr;
    std::shared_ptr<MeshSet> set = MakeSet(links);
    // The scale applies first, then the translation. The pending box's low corner (-0.5, -0.5,
    // -0.5) becomes (-1, -1, -1) and ends at (-0.5, -1.25, -1).
    const glm::mat4 transform = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, -0.25f, 0.0f)) *
                                glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
    set->SetTransform(transform);
    // The last part of each key is the mesh name, which is how the failure reported below for
    // "broken" finds its box.
    set->AddStoredBoundingBoxes({{"exp::meshBoundingBoxes::pending", {glm::vec3(-0.5f), glm::vec3(0.25f)}},
                                 {"exp::meshBoundingBoxes::broken", {glm::vec3(0.1f), glm::vec3(0.3f, 0.4f, 0.5f)}}});
    set->AddFailedMesh("broken");
    set->OnMeshLoaded("broken", false);
    GeometryRenderer renderer(0);
    QX::Camera camera = OrthoCamera();
    // With a renderer passed in, Update adds the boxes to it as line vertices. The test reads
    // those vertices directly, so no frame has to be drawn.
    set->Update(&renderer, camera.GetPosition(), 0.0f);
    std::string lines;
    // One vertex a line with seven columns: position, colour and size. The script reshapes to
    // seven columns, so a field added here must be added there too.
    for (const GeometryRenderer::Vertex& v : renderer.GetVertices())
        lines += std::to_string(v.position.x) + " " + std::to_string(v.position.y) + " " +
                 std::to_string(v.position.z) + " " + std::to_string(v.color.r) + " " + std::to_string(v.color.g) +
                 " " + std::to_string(v.color.b) + " " + std::to_string(v.size) + "\n";
    OrvTest::WriteFile(m_dir + "/lines.txt", lines);
    // Vertices are picked by exact colour and compared as a set of corners, so the repeats needed
    // to trace the edges do not matter. The total of 2 * 20 - 2 * 4 = 32 then catches surplus
    // vertices, including those in another colour. Positions are rounded to 4 digits to hide float
    // noise.
    const std::string out = Python(
        "v = np.loadtxt(sys.argv[1] + '/lines.txt').reshape(-1, 7)\n"
        "T = np.array([[2, 0, 0, 0.5], [0, 2, 0, -0.25], [0, 0, 2, 0], [0, 0, 0, 1]])\n"
        "def corners(lo, hi):\n"
        "    c = np.array([[x, y, z, 1] for x in (lo[0], hi[0]) for y in (lo[1], hi[1]) for z in (lo[2], hi[2])])\n"
        "    return {tuple(np.round((T @ p)[:3], 4)) for p in c}\n"
        "ok = True\n"
        "for lo, hi, col in [((-.5,)*3, (.25,)*3, (158, 43, 17)), ((.1, .1, .1), (.3, .4, .5), (160, 0, 0))]:\n"
        "    sel = v[(v[:, 3] == col[0]) & (v[:, 4] == col[1]) & (v[:, 5] == col[2])]\n"
        "    got = {tuple(np.round(r[:3], 4)) for r in sel}\n"
        "    ok &= got == corners(lo, hi) and np.allclose(sel[:, 6], 0.002)\n"
        "ok &= len(v) == 2 * 20 - 2 * 4\n"
        "print('ok' if ok else 'bad %d' % len(v))\n",
        {m_dir});
    EXPECT_EQ(out, "ok\n");
}

// The brush pass on a 1,000-vertex ball: the bits numpy expects, the
// counter, a byte-equal reset and a picture without the removed triangles.
TEST_F(MeshSetDraw, BrushMarksExactlyWhatNumpyFindsInside)
{
    // Removing triangles can open a view onto the inside of the ball. The numpy mask covers
    // triangles facing either way, so the renderer has to draw both sides to match it.
    ScopedBool both("renderMeshBackFaces", true);
    Python("write_mesh(sys.argv[1] + '/ball', *sphere((0, 0, 0), 1.0))\n", {m_dir});
    TestLinks* links = nullptr;
    std::shared_ptr<MeshSet> set = MakeSet(links);
    auto ball = LoadMesh(m_dir + "/ball", "ball", true);
    // Fatal, because the dump below uses fixed sizes: 1000 vertices of 4 words are 4000 words, or
    // 16000 bytes.
    ASSERT_EQ(ball->GetVertexCount(), 1000);
    set->AddMesh(ball);
    ball->SetColor(glm::vec3(255.0f));
    // Reads the vertex buffer back from the GPU and writes its raw bytes. The floats are mere
    // carriers of 32 bits: the fourth word holds flag bits, and numpy loads the file as uint32.
    const auto dump = [&](const std::string& file) {
        std::vector<float> words(4000);
        QX::GeometryBuffer geometry = ball->GetGeometry();
        geometry.ReadVertices(words.data(), 1000, 4);
        OrvTest::WriteFile(m_dir + "/" + file, std::string(reinterpret_cast<const char*>(words.data()), 16000));
    };
    // The set placed by a scale: the stroke is given in the project's frame.
    set->SetTransform(glm::scale(glm::mat4(1.0f), glm::vec3(0.5f)));
    set->Update(nullptr, glm::vec3(0.0f, 0.0f, 5.0f), 0.0f);
    set->SetBrush(glm::vec4(0.45f, 0.1f, 0.0f, 0.3f)); // centre (0.9, 0.2, 0), radius 0.6 locally
    // The pending flag requests the brush pass. The next Update runs it and clears the flag, so
    // each new stroke has to set it again.
    ball->SetBrushEditPending(true);
    set->Update(nullptr, glm::vec3(0.0f, 0.0f, 5.0f), 0.0f);
    EXPECT_FALSE(ball->IsBrushEditPending());
    const int hidden = ball->GetHiddenCount();
    dump("hidden.v");

    // The negative radius below makes the stroke assign this partition instead of removing
    // vertices. The fourth word keeps the removed flag in bit 31 and the partition in bits 28 to
    // 30, so a vertex hit by both strokes has 1101 as its top four bits, and one hit by the second
    // alone has 0101.
    ball->SetPartition(5);
    set->SetBrush(glm::vec4(-0.25f, 0.0f, 0.0f, -0.3f)); // centre (-0.5, 0, 0), radius 0.6 locally
    ball->SetBrushEditPending(true);
    set->Update(nullptr, glm::vec3(0.0f, 0.0f, 5.0f), 0.0f);
    // Despite its name, the count covers vertices that are removed or carry a partition, and one
    // hit by both strokes counts once.
    const int marked = ball->GetHiddenCount();
    dump("marked.v");

    // The distances are computed in float32, to keep vertices near the sphere's surface from
    // landing on another side than in the shader. Beyond the flag bits, the script checks that
    // positions and the low 28 bits are untouched, and that the first stroke's marks survive the
    // second. Its last field demands strokes of more than 20 vertices each, so an empty selection
    // cannot pass.
    const std::string out = Python(
        "p, t = read_mesh(sys.argv[1] + '/ball')\n"
        "w0 = np.fromfile(sys.argv[1] + '/ball.v', np.uint32).reshape(-1, 4)\n"
        "w1 = np.fromfile(sys.argv[1] + '/hidden.v', np.uint32).reshape(-1, 4)\n"
        "w2 = np.fromfile(sys.argv[1] + '/marked.v', np.uint32).reshape(-1, 4)\n"
        "p32 = p.astype(np.float32)\n"
        "a = ((p32 - np.float32([0.9, 0.2, 0]))**2).sum(1) <= np.float32(0.6)**2\n"
        "b = ((p32 - np.float32([-0.5, 0, 0]))**2).sum(1) <= np.float32(0.6)**2\n"
        "ok = (w1[:, :3] == w0[:, :3]).all() and (w1[:, 3] == (w0[:, 3] | (a.astype(np.uint32) << 31))).all()\n"
        "part = (w2[:, 3] >> 28) & 7\n"
        "ok &= (part[b] == 5).all() and (part[~b] == 0).all() and ((w2[:, 3] >> 31) == a).all()\n"
        "ok &= ((w2[:, 3] & 0x0fffffff) == (w0[:, 3] & 0x0fffffff)).all()\n"
        "print(int(ok), a.sum(), (a | b).sum(), a.sum() > 20 and b.sum() > 20 and (b & ~a).sum() > 0)\n",
        {m_dir});
    std::istringstream fields(out);
    // These starting values fail the expectations below if the script dies without printing its
    // fields.
    int ok = 0, inside = -1, either = -1;
    std::string sizeable;
    fields >> ok >> inside >> either >> sizeable;
    EXPECT_EQ(ok, 1) << out;
    EXPECT_EQ(sizeable, "True") << out;
    EXPECT_EQ(hidden, inside);
    EXPECT_EQ(marked, either);

    // The picture loses the triangles with a removed corner.
    QX::Camera camera = OrthoCamera();
    // Back to the identity, because the script rasterises the mesh in its own unscaled
    // coordinates.
    set->SetTransform(glm::mat4(1.0f));
    const auto pixels = Frame(*set, camera);
    // The mask uses the state after the first stroke, since vertices that merely carry a partition
    // are still drawn. Requiring more than 100 lost pixels makes sure that the removal is visible
    // in the silhouette at all.
    Check("p, t = read_mesh(sys.argv[2] + '/ball')\n"
          "w = np.fromfile(sys.argv[2] + '/hidden.v', np.uint32).reshape(-1, 4)\n"
          "keep = (w[:, 3] >> 31) == 0\n"
          "m = raster(p, t, keep)\n"
          "full = raster(p, t)\n"
          "score = iou(m, lit)\nprint(score, (full & ~m).sum())\n"
          "sys.exit(0 if score >= 0.98 and (full & ~m).sum() > 100 else 1)\n",
          pixels, {m_dir});

    // The reset has to clear the partition bits as well as the removed flag, or the dump would
    // differ from the file the mesh was loaded from.
    set->ResetBrushEdit(ball);
    EXPECT_EQ(ball->GetHiddenCount(), 0);
    dump("reset.v");
    EXPECT_EQ(OrvTest::ReadFile(m_dir + "/reset.v"), OrvTest::ReadFile(m_dir + "/ball.v"));

    // A stroke of radius 0 hides nothing: "u_hide" goes 0.
    set->SetBrush(glm::vec4(0.0f, 0.0f, 0.0f, 0.5f));
    // A stroke with a positive radius runs first, so the uniform is seen at 1 and then seen to
    // change to 0.
    ball->SetBrushEditPending(true);
    set->Update(nullptr, glm::vec3(0.0f, 0.0f, 5.0f), 0.0f);
    const GLuint program = QX::ShaderManager::GetInstance()->GetComputeShader("EditMesh.cs")->GetProgram();
    // 7 is neither of the expected values, so a failed read cannot look like a result.
    GLuint hide = 7;
    glGetUniformuiv(program, glGetUniformLocation(program, "u_hide"), &hide);
    EXPECT_EQ(hide, 1u);
    set->SetBrush(glm::vec4(0.0f, 0.0f, 0.0f, 0.0f));
    ball->SetBrushEditPending(true);
    set->Update(nullptr, glm::vec3(0.0f, 0.0f, 5.0f), 0.0f);
    glGetUniformuiv(program, glGetUniformLocation(program, "u_hide"), &hide);
    EXPECT_EQ(hide, 0u);

    // Groups per axis: 64 vertices a group in a cube of groups.
    for (const auto& c : std::vector<std::pair<int, uint32_t>>{
             {0, 0}, {1, 1}, {64, 1}, {65, 2}, {512, 2}, {513, 3}, {32768, 8}, {32769, 9}})
        EXPECT_EQ(SurfaceMesh::BrushGroupsPerAxis(c.first), c.second) << c.first;
}

// Review mode draws only the meshes of the label under review, in the
// review colour with "colorMeshesByLabel", else in the label's colour.
TEST_F(MeshSetDraw, ReviewDrawsOnlyTheLabelsMeshes)
{
    // The expected colour comes from a fixed light factor, so a shiny highlight would throw the
    // comparison off.
    ScopedBool plain("shinySurfaces", false);
    Python("write_mesh(sys.argv[1] + '/left', *quad(-1.8, -1, -0.2, 1, 0))\n"
           "write_mesh(sys.argv[1] + '/right', *quad(0.2, -1, 1.8, 1, 0))\n",
           {m_dir});
    TestLinks* links = nullptr;
    std::shared_ptr<MeshSet> set = MakeSet(links);
    auto left = LoadMesh(m_dir + "/left", "left", true);
    auto right = LoadMesh(m_dir + "/right", "right", true);
    set->AddMesh(left);
    set->AddMesh(right);
    auto a = std::make_shared<MeshLabelRecord>();
    a->label = "a";
    auto b = std::make_shared<MeshLabelRecord>();
    b->label = "b";
    // Each mesh gets a record of its own, so putting b under review must select the right quad and
    // leave the left one out.
    left->SetLabelRecords({a});
    right->SetLabelRecords({b});
    right->SetVisible(false); // review ignores the flag
    set->SetCurrentReviewMesh(b);
    MeshManager manager(1);
    links->manager = &manager;
    set->SetReviewMode(true);
    set->SetCurrentReviewMesh(b);
    QX::Camera camera = OrthoCamera();
    // Both passes draw the same set, so a change of the setting has to take effect on the next
    // frame without rebuilding anything.
    for (const bool byLabel : {true, false})
    {
        SCOPED_TRACE(byLabel ? "review colour" : "label colour");
        ScopedBool colour("colorMeshesByLabel", byLabel);
        // For the review colour, blue comes to 255 * 0.7 * 0.795, about 142, and the script
        // accepts 140 to 144. The label colour is looked up under "right", the mesh's name.
        const glm::vec3 want = byLabel ? glm::vec3(0.0f, 0.0f, 0.7f) : MeshSet::LabelColor("right");
        // The script samples x = 1, inside the right quad, for the colour, and x = -1, inside the
        // left quad, which has to stay fully black.
        const auto pixels = Frame(*set, camera);
        Check("def px(x): return int((x - XMIN) / (XMAX - XMIN) * W)\n"
              "row = H // 2\n"
              "want = np.array([float(v) for v in sys.argv[2].split(',')])\n"
              "light = 0.3 + 0.7 * 0.70710677\n"
              "expect = np.round(255 * want * light)\n"
              "got = img[row, px(1.0), :3].astype(float)\n"
              "print(got, expect, img[row, px(-1.0), :3])\n"
              "sys.exit(0 if np.abs(got - expect).max() <= 2 and not img[row, px(-1.0), :3].any() else 1)\n",
              pixels, {std::to_string(want.r) + "," + std::to_string(want.g) + "," + std::to_string(want.b)});
    }
}
