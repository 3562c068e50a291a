// The geometry renderer's pictures under a known camera, each checked
// against numpy's projection of the same camera: where lines, points, boxes,
// tubes, billboards and planes land, clipping, tube alpha, the mirror view
// and the kept tubes.
#include <cstdlib>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "common/textreading.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "gldrawsupport.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"

using GeometryTest::Arg;
using GeometryTest::View;

namespace
{
// The eye looks along +y from y = -4, so a point's depth is its y plus 4, and (0, 0, 1) lands in
// the middle of the picture. Several tests build on this: the depth 4.0 written into the tube and
// cylinder scripts, and the reads of the centre pixel, go wrong if this view moves.
const View kView{glm::vec3(0.0f, -4.0f, 1.0f), glm::vec3(0.0f, 0.0f, 1.0f)};

// "FOLDER NAME R,G,B,A..." writes FOLDER/Textures/NAME, a PVR version 3
// RGBA8 texture of one level whose rows (top first) are the given colours
// split in halves: one colour makes an 8 x 8 solid texture, four make a
// 16 x 16 one of 8 x 8 quarters (top-left, top-right, bottom-left,
// bottom-right).
const char* const kPVRScript = R"(
import os, struct, sys
import numpy as np
folder, name = sys.argv[1], sys.argv[2]
colours = [[int(c) for c in arg.split(',')] for arg in sys.argv[3:]]
if len(colours) == 1:
    image = np.tile(np.array(colours[0], dtype=np.uint8), (8, 8, 1))
else:
    image = np.array(colours, dtype=np.uint8).reshape(2, 2, 4).repeat(8, axis=0).repeat(8, axis=1)
h, w = image.shape[:2]
os.makedirs(os.path.join(folder, 'Textures'), exist_ok=True)
header = struct.pack('<13I', 0x03525650, 0, 0x61626772, 0x08080808, 0, 0, h, w, 1, 1, 1, 1, 0)
open(os.path.join(folder, 'Textures', name), 'wb').write(header + image.tobytes())
)";

// Writes the texture file and loads it by its bare name through the texture manager. The tests
// share one folder, so each call uses a name of its own; reusing one would overwrite another
// test's file.
std::shared_ptr<QX::Texture> MakeTexture(const std::string& name, const std::vector<std::string>& colours)
{
    static const std::string folder = OrvTest::MakeScratchDir("textures");
    static bool added = false;
    // The folder is made once per process and must be on the search path before the first lookup
    // by name. The flag keeps later calls from adding the same path again.
    if (!added)
        QX::FileSystem::AddResourcesSearchPath(folder);
    added = true;
    std::vector<std::string> args = {folder, name};
    args.insert(args.end(), colours.begin(), colours.end());
    EXPECT_EQ(OrvTest::RunPython(kPVRScript, args).exitCode, 0);
    return QX::TextureManager::GetInstance()->GetTexture(name, true);
}

// Adds to the drawing fixture a billboard check that the file picture and the text label share, so
// both go through the normal and the capture path with identical geometry.
class GeometryDrawTest : public GeometryTest::DrawTest
{
protected:
    // One billboard of the texture, centred on (0, 0, 1), drawn as the
    // camera sees it and as a capture facing the camera; each picture goes
    // to the script with the view, the vertex and the extra arguments.
    void CheckCentredBillboard(const std::shared_ptr<QX::Texture>& texture, const glm::ivec2& size, float pixel,
                               const std::string& script, const std::vector<std::string>& extra)
    {
        Target(kView.width, kView.height);
        GeometryRenderer renderer(0);
        renderer.LoadShaders();
        const glm::vec3 centre(0.0f, 0.0f, 1.0f);
        // The anchor is given in texture pixels, so half the size puts the middle on the vertex:
        // 16 x 16 is anchored at (8, 8). The division is an integer one, so an odd width of 61
        // would be anchored at 30, half a pixel off the middle.
        renderer.SetQuadTexture(texture, size, size / 2);
        renderer.AddVertex(centre, pixel, glm::ivec4(255));
        renderer.EndBillboards();
        // Check hands the picture to the script as argv[1], so the view is argv[2], the centre
        // argv[3], and the extra arguments start at argv[4].
        std::vector<std::string> args = {kView.Arg(), Arg(centre)};
        args.insert(args.end(), extra.begin(), extra.end());
        QX::Camera camera = kView.Camera();
        // The geometry is filled once and drawn twice, since Draw leaves it in the renderer; what
        // changes between the passes is the camera's capturing flag.
        for (bool capturing : {false, true})
        {
            SCOPED_TRACE(capturing ? "capture billboard" : "billboard");
            camera.SetCapturing(capturing);
            // Without this the second pass could succeed on pixels left by the first.
            Clear(glm::ivec3(0));
            renderer.Draw(camera);
            Check(script, Read(), args);
        }
    }
};
} // namespace

TEST_F(GeometryDrawTest, GlowLineInkLiesOnTheProjectedSegment)
{
    Target(kView.width, kView.height);
    GeometryRenderer renderer(0);
    renderer.LoadShaders();
    // The ends lie at depths 4 and 5.5, so the line's projected width shrinks along its length,
    // and a renderer that ignored perspective would put the far end elsewhere.
    const glm::vec3 from(-1.0f, 0.0f, 0.6f);
    const glm::vec3 to(1.2f, 1.5f, 1.4f);
    renderer.AddVertex(from, 0.05f, glm::ivec4(255, 200, 50, 255));
    renderer.AddVertex(to, 0.05f, glm::ivec4(255, 200, 50, 255));
    renderer.EndLineStrip();
    renderer.Draw(kView.Camera());
    // Checks both directions. No ink may lie farther from the projected segment than the larger of
    // the two half widths plus one pixel, and 40 samples between 2% and 98% of the segment must
    // hit ink, so neither a stray line nor a broken one passes. The size 0.05 is repeated in the
    // arguments and must match the vertices.
    Check(R"(
picture = np.load(sys.argv[1])
cam = camera(sys.argv[2])
x, y, d = project([vec(sys.argv[3]), vec(sys.argv[4])], cam)
half = 0.5 * float(sys.argv[5]) * focal(cam) / d
a, b = np.array([x[0], y[0]]), np.array([x[1], y[1]])
mask = ink(picture)
rows, cols = np.nonzero(mask)
centres = np.c_[cols + 0.5, rows + 0.5]
t = np.clip((centres - a) @ (b - a) / ((b - a) @ (b - a)), 0, 1)
distance = np.linalg.norm(centres - (a + t[:, None] * (b - a)), axis=1)
problems = []
if len(distance) == 0 or distance.max() > half.max() + 1.0:
    problems.append('ink %.2f px from the segment, allowed %.2f' % (distance.max() if len(distance) else -1,
                                                                     half.max() + 1.0))
for s in np.linspace(0.02, 0.98, 40):
    px, py = a + s * (b - a)
    if not mask[int(py), int(px)]:
        problems.append('no ink on the segment at %.2f (%d, %d)' % (s, px, py))
        break
check(problems, '%d ink pixels, farthest %.2f px, half widths %s' % (len(distance), distance.max(), half))
)",
          Read(), {kView.Arg(), Arg(from), Arg(to), "0.05"});
}

TEST_F(GeometryDrawTest, PointsLandAtTheirProjectedPlaces)
{
    Target(kView.width, kView.height);
    GeometryRenderer renderer(0);
    renderer.LoadShaders();
    // The points lie at depths from 3 (y = -1) to 6 (y = 2), so both their places and their sizes
    // depend on the perspective division. They must stay apart on the screen: a neighbour's ink
    // inside a point's circle would pull its measured centre away.
    const std::vector<glm::vec3> points = {{-1.2f, 0.5f, 1.6f}, {0.0f, 0.0f, 1.0f}, {0.9f, -1.0f, 0.4f},
                                           {1.0f, 2.0f, 1.9f}, {-0.4f, 1.0f, 0.3f}};
    std::string arg;
    for (const glm::vec3& p : points)
    {
        renderer.AddVertex(p, 0.12f, glm::ivec4(255));
        // Joins the coordinates into one flat list of 15 numbers, which the script reshapes into
        // five rows of three.
        arg += (arg.empty() ? "" : ",") + Arg(p);
    }
    renderer.EndPoints();
    renderer.Draw(kView.Camera());
    // For each point the brightness-weighted centre of the ink within its projected radius plus
    // 1.5 pixels must lie within 0.6 pixels of the projection. Weighting by brightness lets a soft
    // edge count for less than the core. Ink outside these circles is reported as stray, which
    // catches points drawn too large or twice.
    Check(R"(
picture = np.load(sys.argv[1])
cam = camera(sys.argv[2])
points = vec(sys.argv[3]).reshape(-1, 3)
x, y, d = project(points, cam)
radius = 0.5 * float(sys.argv[4]) * focal(cam) / d
weight = picture[:, :, :3].astype(float).sum(axis=2)
rows, cols = np.mgrid[0:picture.shape[0], 0:picture.shape[1]]
problems, claimed = [], np.zeros(weight.shape, bool)
for i in range(len(points)):
    near = np.hypot(cols + 0.5 - x[i], rows + 0.5 - y[i]) <= radius[i] + 1.5
    claimed |= near
    w = weight * near
    if w.sum() == 0:
        problems.append('point %d: no ink' % i); continue
    cx, cy = (w * (cols + 0.5)).sum() / w.sum(), (w * (rows + 0.5)).sum() / w.sum()
    if np.hypot(cx - x[i], cy - y[i]) > 0.6:
        problems.append('point %d at (%.2f, %.2f), projected (%.2f, %.2f)' % (i, cx, cy, x[i], y[i]))
stray = np.count_nonzero(ink(picture) & ~claimed)
if stray:
    problems.append('%d ink pixels away from every point' % stray)
check(problems, 'points at %s' % list(zip(np.round(x, 2), np.round(y, 2))))
)",
          Read(), {kView.Arg(), arg, "0.12"});
}

TEST_F(GeometryDrawTest, BoxSilhouetteIsTheHullOfItsCorners)
{
    Target(kView.width, kView.height, glm::ivec3(20, 20, 20));
    GeometryRenderer renderer(0);
    renderer.LoadShaders();
    // The matrices apply from right to left: scale, then turn, then move. The script starts from a
    // unit cube with corners at -0.5 and 0.5, so the box measures 1.6 x 1.0 x 0.6 along its own
    // axes around (0.3, 0.5, 1.0).
    const glm::mat4 transform = glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 0.5f, 1.0f)) *
                                glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f))) *
                                glm::scale(glm::mat4(1.0f), glm::vec3(1.6f, 1.0f, 0.6f));
    renderer.AddBox(transform, glm::ivec3(80, 160, 240));
    renderer.EndBoxes();
    renderer.Draw(kView.Camera());
    std::string matrix;
    // glm indexes a matrix by column first, so the numbers go out column by column; the script
    // reads them as rows and transposes. Leaving out either half of this would turn the
    // translation into a bottom row.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            matrix += (matrix.empty() ? "" : ",") + std::to_string(transform[c][r]);
    // The outline of a convex body in front of the camera is the convex hull of its projected
    // corners. The script builds it from the sorted points as a lower and an upper chain, fills
    // it, and asks for an overlap (intersection over union) of at least 0.9, which leaves room for
    // edge pixels that are rasterised differently.
    Check(R"(
from PIL import Image, ImageDraw
picture = np.load(sys.argv[1])
cam = camera(sys.argv[2])
T = vec(sys.argv[3]).reshape(4, 4).T
corners = np.array([[x, y, z, 1] for x in (-0.5, 0.5) for y in (-0.5, 0.5) for z in (-0.5, 0.5)])
world = (T @ corners.T).T[:, :3]
x, y, _ = project(world, cam)
pts = sorted(set(zip(x, y)))
def half(points):
    out = []
    for p in points:
        while len(out) >= 2 and ((out[-1][0] - out[-2][0]) * (p[1] - out[-2][1]) -
                                 (out[-1][1] - out[-2][1]) * (p[0] - out[-2][0])) <= 0:
            out.pop()
        out.append(p)
    return out
hull = half(pts)[:-1] + half(pts[::-1])[:-1]
H, W = picture.shape[:2]
image = Image.new('L', (W, H), 0)
# PIL fills pixels whose corner lies inside; shift by half a pixel for centres.
ImageDraw.Draw(image).polygon([(px - 0.5, py - 0.5) for px, py in hull], fill=1)
expected = np.array(image, bool)
drawn = ink(picture)
iou = np.count_nonzero(expected & drawn) / np.count_nonzero(expected | drawn)
check([] if iou >= 0.9 else ['IoU %.3f' % iou], 'IoU %.3f over %d pixels' % (iou, np.count_nonzero(expected)))
)",
          Read(), {kView.Arg(), matrix});
}

TEST_F(GeometryDrawTest, TubeWidthIsItsProjectedThickness)
{
    Target(kView.width, kView.height);
    GeometryRenderer renderer(0);
    renderer.LoadShaders();
    // Both ends have y = 0 and z = 1, so the axis crosses the picture horizontally at depth 4 and
    // a pixel column is a cross-section of the tube.
    renderer.AddVertex(glm::vec3(-1.0f, 0.0f, 1.0f), 0.2f, glm::ivec4(200, 220, 255, 255));
    renderer.AddVertex(glm::vec3(1.0f, 0.0f, 1.0f), 0.2f, glm::ivec4(200, 220, 255, 255));
    renderer.EndSWCCylinders();
    renderer.Draw(kView.Camera());
    // The size 0.2 is a diameter, hence r = 0.1. Sight lines touch a round tube slightly in front
    // of its axis, so it looks a little wider than a flat band: 0.2 / sqrt(16 - 0.01) is about
    // 0.050016 of the focal length instead of 0.05. Comparing the span of the rows with their
    // number also rejects a column with gaps.
    Check(R"(
picture = np.load(sys.argv[1])
cam = camera(sys.argv[2])
r, D = 0.1, 4.0
# The silhouette of a cylinder seen square on: half-angle asin(r / D).
expected = 2 * focal(cam) * r / np.sqrt(D * D - r * r)
mask = ink(picture)
problems = []
for column in range(155, 166):
    rows = np.nonzero(mask[:, column])[0]
    width = len(rows)
    if abs(width - expected) > 1.5 or (width and rows[-1] - rows[0] + 1 != width):
        problems.append('column %d: %d pixels, expected %.2f' % (column, width, expected))
check(problems, 'width %.2f px' % expected)
)",
          Read(), {kView.Arg()});
}

TEST_F(GeometryDrawTest, ClipPlanesHideTheTubeBeyondThem)
{
    Target(kView.width, kView.height);
    GeometryRenderer renderer(10);
    renderer.LoadShaders();
    // Three vertices make two joined tubes from x = -1 to 1, so the cut at 0.25 falls inside the
    // second one and not at a joint.
    for (float x : {-1.0f, 0.0f, 1.0f})
        renderer.AddVertex(glm::vec3(x, 0.0f, 1.0f), 0.2f, glm::ivec4(255, 180, 120, 255));
    renderer.EndTubeStrip();
    // Kept where x <= 0.25.
    renderer.SetClipPlanes({glm::vec4(-1.0f, 0.0f, 0.0f, 0.25f)}, 1);
    renderer.Draw(kView.Camera());
    const OrvTest::Pixels<uint8_t> clipped = Read();
    Clear(glm::ivec3(0));
    // An empty list with count 0 turns clipping off again. Drawing the same geometry whole shows
    // that the missing part was hidden by the plane and not lost from the renderer.
    renderer.SetClipPlanes({}, 0);
    renderer.Draw(kView.Camera());
    const OrvTest::Pixels<uint8_t> whole = Read();
    // One script serves both pictures. A cut below 1.0 means clipped: ink must end within a pixel
    // of the projected plane and must still be there three columns before it, so a tube cut too
    // early fails as well. A cut of 1.0, the tube's last vertex, asks instead that ink reaches
    // that far.
    const char* const script = R"(
picture = np.load(sys.argv[1])
cam = camera(sys.argv[2])
cut = float(sys.argv[3])
(edge,), (row,), _ = project([[cut, 0.0, 1.0]], cam)
(end,), _, _ = project([[1.0, 0.0, 1.0]], cam)
mask = ink(picture)
columns = np.nonzero(mask.any(axis=0))[0]
problems = []
if cut < 1.0 and columns.max() > edge + 1:
    problems.append('ink up to column %d, the plane is at %.2f' % (columns.max(), edge))
if cut < 1.0 and not mask[int(row), int(edge) - 3]:
    problems.append('no ink just before the plane')
if cut >= 1.0 and columns.max() < end:
    problems.append('the whole tube should show: ink ends at %d' % columns.max())
check(problems, 'ink columns %d to %d' % (columns.min(), columns.max()))
)";
    Check(script, clipped, {kView.Arg(), "0.25"});
    Check(script, whole, {kView.Arg(), "1.0"});
}

TEST_F(GeometryDrawTest, BillboardsSitOnTheirVertexByTheirAnchor)
{
    Target(kView.width, kView.height);
    const std::shared_ptr<QX::Texture> solid = MakeTexture("solid.pvr", {"200,60,30,255"});
    // Confirms that the file loaded with the width it was written with, before its colour and size
    // are used to judge the picture.
    ASSERT_EQ(solid->width, 8u);
    GeometryRenderer renderer(0);
    renderer.LoadShaders();
    const glm::vec3 centred(0.2f, 0.5f, 0.9f);
    const glm::vec3 corner(-0.9f, 0.5f, 1.3f);
    // Texture, size and anchor belong to the batch closed by the next EndBillboards, so they are
    // set again before the second billboard. Here the anchor (4, 4) is the middle of the 8 x 8
    // quad.
    renderer.SetQuadTexture(solid, glm::ivec2(8, 8), glm::ivec2(4, 4));
    renderer.AddVertex(centred, 0.02f, glm::ivec4(255));
    renderer.EndBillboards();
    // Anchored at its top-left pixel.
    renderer.SetQuadTexture(solid, glm::ivec2(8, 4), glm::ivec2(0, 0));
    renderer.AddVertex(corner, 0.02f, glm::ivec4(255));
    renderer.EndBillboards();
    renderer.Draw(kView.Camera());
    // The vertex size is the world size of one texture pixel, so the first quad is 8 * 0.02 = 0.16
    // units wide. The script splits the picture halfway between the two projected vertices and
    // measures the ink on each side by itself, which works as long as neither billboard crosses
    // that line. One is added to the last row and column so that differences are widths.
    Check(R"(
picture = np.load(sys.argv[1])
cam = camera(sys.argv[2])
x, y, d = project([vec(sys.argv[3]), vec(sys.argv[4])], cam)
pixel = 0.02 * focal(cam) / d
mask = ink(picture)
problems = []
def box(region):
    rows, cols = np.nonzero(mask & region)
    return cols.min(), cols.max() + 1, rows.min(), rows.max() + 1
W = picture.shape[1]
left = np.zeros(mask.shape, bool); left[:, :int((x[0] + x[1]) / 2)] = True
x0, x1, y0, y1 = box(~left)
if abs((x0 + x1) / 2 - x[0]) > 1 or abs((y0 + y1) / 2 - y[0]) > 1:
    problems.append('centred billboard at (%.1f, %.1f), vertex at (%.2f, %.2f)' % ((x0 + x1) / 2, (y0 + y1) / 2,
                                                                                   x[0], y[0]))
if abs((x1 - x0) - 8 * pixel[0]) > 2 or abs((y1 - y0) - 8 * pixel[0]) > 2:
    problems.append('centred billboard %d x %d, expected %.1f' % (x1 - x0, y1 - y0, 8 * pixel[0]))
colour = picture[int(y[0]), int(x[0]), :3].astype(int)
if np.abs(colour - [200, 60, 30]).max() > 3:
    problems.append('colour %s' % colour)
x0, x1, y0, y1 = box(left)
if abs(x0 - x[1]) > 1 or abs(y0 - y[1]) > 1:
    problems.append('top-left anchored billboard starts at (%d, %d), vertex at (%.2f, %.2f)' % (x0, y0, x[1], y[1]))
if abs((x1 - x0) - 8 * pixel[1]) > 2 or abs((y1 - y0) - 4 * pixel[1]) > 2:
    problems.append('anchored billboard %d x %d, expected %.1f x %.1f' % (x1 - x0, y1 - y0, 8 * pixel[1],
                                                                         4 * pixel[1]))
check(problems, 'billboards at (%.1f, %.1f) and (%.1f, %.1f)' % (x[0], y[0], x[1], y[1]))
)",
          Read(), {kView.Arg(), Arg(centred), Arg(corner)});
}

// A picture from a file and a label rendered by the text engine, each on a
// billboard facing the camera (and on a capture's billboard, which faces the
// capture's focus), must read as they do on paper: top up, left on the left.
TEST_F(GeometryDrawTest, BillboardsShowFilePicturesUpright)
{
    // Top-left red, top-right green, bottom-left blue, bottom-right white.
    const std::shared_ptr<QX::Texture> quarters =
        MakeTexture("upright.pvr", {"255,0,0,255", "0,255,0,255", "0,0,255,255", "255,255,255,255"});
    // The centre of a quarter is 4 texture pixels from the middle of the 16 x 16 picture, which
    // gives 4 * 0.05 units before projection; the script repeats the 0.05, so it must change with
    // the argument here. Picture rows grow downwards, so dy = -1 is above. Four different colours
    // tell a flip from a mirroring or a quarter turn.
    CheckCentredBillboard(quarters, glm::ivec2(16), 0.05f, R"(
picture = np.load(sys.argv[1])
cam = camera(sys.argv[2])
(x,), (y,), (d,) = project([vec(sys.argv[3])], cam)
quarter = 4 * 0.05 * focal(cam) / d
problems = []
for (dx, dy), colour in [((-1, -1), [255, 0, 0]), ((1, -1), [0, 255, 0]), ((-1, 1), [0, 0, 255]),
                         ((1, 1), [255, 255, 255])]:
    seen = picture[int(y + dy * quarter), int(x + dx * quarter), :3].astype(int)
    if np.abs(seen - colour).max() > 3:
        problems.append('%s of the centre: %s, expected %s' % (('above' if dy < 0 else 'below') + (
            ' left' if dx < 0 else ' right'), seen, colour))
check(problems, 'quarters in place around (%.1f, %.1f)' % (x, y))
)",
                          {});
}

TEST_F(GeometryDrawTest, BillboardsShowLabelsUpright)
{
    const std::string fonts = "/usr/share/fonts/truetype/dejavu/";
    TextEngine::TypefaceDescription sans;
    sans.paths = {fonts + "DejaVuSans.ttf", fonts + "DejaVuSans-Bold.ttf", fonts + "DejaVuSans-Oblique.ttf",
                  fonts + "DejaVuSans-BoldOblique.ttf"};
    TextEngine* text = TextEngine::GetInstance();
    text->SetShader(QX::ShaderManager::GetInstance()->GetShader("textShader.fs", "textShader.vs", ""));
    text->Init({sans});
    // At 72 DPI a point is one pixel, so the font size 20 below agrees with the 20 that the script
    // passes to its reading function.
    text->SetDPI(72, 72);
    const int style = text->AddFontStyle("Upright", 20, 0, 0);
    LabelTextureFactory labels;
    labels.Init();
    // A wide first line over a short second one: upside down, the wide line
    // would be at the bottom; mirrored, the letters would read backwards.
    const std::string label = "Upright Fjord<n>gT";
    // Measured with the same style the label is rendered in. The 16 extra pixels each way leave
    // background around the text, which the script needs for its background test and because it
    // trims two pixels from each side of the crop.
    const glm::ivec2 size = text->GetTextSize(label, glm::ivec4(255), style) + glm::ivec2(16);
    // White text on a background without red: the script can take the red channel as the text
    // alone and use blue to find the background.
    const std::shared_ptr<QX::Texture> texture =
        labels.GetLabelTexture(label, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.5f, 1.0f), style, size, true);
    ASSERT_TRUE(texture);

    // The drawn text against PIL's (OrvTest::kTextReading), inside the
    // billboard's projected rectangle, over the label's background.
    const float pixel = 0.02f;
    // The shared reading code is put in front so that the script can call reading. One texture
    // pixel covers scale screen pixels, from which the script works out the billboard's rectangle
    // around the vertex. It crops that, looks for a pixel whose blue exceeds its red by more than
    // 40, and compares the text with the lines "Upright Fjord" and "gT", split at the label's line
    // mark.
    CheckCentredBillboard(texture, size, pixel, std::string(OrvTest::kTextReading) + R"(
picture = np.load(sys.argv[1])
cam = camera(sys.argv[2])
(x,), (y,), (d,) = project([vec(sys.argv[3])], cam)
scale = float(sys.argv[4]) * focal(cam) / d
w, h = int(sys.argv[5]), int(sys.argv[6])
left, top = int(round(x - w * scale / 2)), int(round(y - h * scale / 2))
crop = picture[top + 2:top + int(h * scale) - 2, left + 2:left + int(w * scale) - 2]
problems = []
if not (crop[:, :, 2].astype(int) > crop[:, :, 0].astype(int) + 40).any():
    problems.append('no label background where the billboard should be')
summary = reading(crop[:, :, 0], sys.argv[7], 20, sys.argv[8].split('<n>'), problems)
check(problems, summary)
)",
                          {std::to_string(pixel), std::to_string(size.x), std::to_string(size.y),
                           fonts + "DejaVuSans.ttf", label});
}

TEST_F(GeometryDrawTest, PlanesCoverTheProjectedParallelogram)
{
    Target(kView.width, kView.height);
    // Top-left red, top-right green, bottom-left blue, bottom-right white.
    const std::shared_ptr<QX::Texture> quarters =
        MakeTexture("quarters.pvr", {"255,0,0,255", "0,255,0,255", "0,0,255,255", "255,255,255,255"});
    GeometryRenderer renderer(0);
    renderer.LoadShaders();
    // The three vertices span the plane and the fourth corner follows as b + c - a = (1.0, 0.3,
    // 1.7). Since c is higher than a, the texture's top edge lies along the bottom of the shape
    // here; the colour checks go by the vertices and not by up and down.
    const glm::vec3 a(-0.8f, 0.3f, 0.4f);
    const glm::vec3 b(0.9f, 0.6f, 0.5f);
    const glm::vec3 c(-0.7f, 0.0f, 1.6f);
    // A plane gets its extent from its vertices, so size and anchor can stay zero.
    renderer.SetQuadTexture(quarters, glm::ivec2(0), glm::ivec2(0));
    for (const glm::vec3& p : {a, b, c})
        renderer.AddVertex(p, 0.0f, glm::ivec4(255));
    // A fourth vertex makes no plane.
    renderer.AddVertex(glm::vec3(2.0f, 0.0f, 2.0f), 0.0f, glm::ivec4(255));
    renderer.EndPlanes();
    // The counters are read after a second Update, so they cover the draw between the two calls;
    // this first one keeps the draws of earlier tests out of the numbers.
    QX::FrameRateCounter::GetInstance()->Update(0.0f);
    renderer.Draw(kView.Camera());
    QX::FrameRateCounter::GetInstance()->Update(0.0f);
    EXPECT_EQ(QX::FrameRateCounter::GetInstance()->GetDrawCalls(), 1);
    EXPECT_EQ(QX::FrameRateCounter::GetInstance()->GetTriangles(), 2);
    // The overlap test checks the shape and the four samples check how the texture lies on it. The
    // samples sit at 0.1 and 0.9, well inside the quarters, so filtering across the seams at 0.5
    // and a slightly different edge do not touch them.
    Check(R"(
from PIL import Image, ImageDraw
picture = np.load(sys.argv[1])
cam = camera(sys.argv[2])
a, b, c = vec(sys.argv[3]), vec(sys.argv[4]), vec(sys.argv[5])
x, y, _ = project([a, b, b + c - a, c], cam)
H, W = picture.shape[:2]
image = Image.new('L', (W, H), 0)
ImageDraw.Draw(image).polygon([(px - 0.5, py - 0.5) for px, py in zip(x, y)], fill=1)
expected = np.array(image, bool)
drawn = ink(picture)
iou = np.count_nonzero(expected & drawn) / np.count_nonzero(expected | drawn)
problems = [] if iou >= 0.95 else ['IoU %.3f' % iou]
# The first vertex is the texture's top-left, the second lies along its top
# edge and the third along its left edge.
for (u, v), colour in [((0.1, 0.1), [255, 0, 0]), ((0.9, 0.1), [0, 255, 0]), ((0.1, 0.9), [0, 0, 255]),
                       ((0.9, 0.9), [255, 255, 255])]:
    (px,), (py,), _ = project([a + u * (b - a) + v * (c - a)], cam)
    seen = picture[int(py), int(px), :3].astype(int)
    if np.abs(seen - colour).max() > 3:
        problems.append('at u %.1f v %.1f: %s, expected %s' % (u, v, seen, colour))
check(problems, 'IoU %.3f' % iou)
)",
          Read(), {kView.Arg(), Arg(a), Arg(b), Arg(c)});
}

TEST_F(GeometryDrawTest, TubeAlphaBlendsOverTheBackground)
{
    // A coloured background rather than black, so that a wrong share of it in the blend shows in
    // the picture.
    const glm::ivec3 background(40, 90, 160);
    Target(kView.width, kView.height, background);
    GeometryRenderer renderer(0);
    renderer.LoadShaders();
    renderer.AddVertex(glm::vec3(-1.0f, 0.0f, 1.0f), 0.3f, glm::ivec4(250, 200, 40, 255));
    renderer.AddVertex(glm::vec3(1.0f, 0.2f, 1.2f), 0.3f, glm::ivec4(250, 200, 40, 255));
    renderer.EndSWCCylinders();
    renderer.Draw(kView.Camera());
    const OrvTest::Pixels<uint8_t> opaque = Read();
    // The opaque picture goes to a file because the script needs two pictures, and Check passes
    // just the one it is given.
    const std::string opaquePath = OrvTest::ScratchRoot() + "/opaque.npy";
    OrvTest::WriteNpy(opaquePath, opaque);
    // The second draw has to blend over the plain background; over the opaque tube it would blend
    // the tube with itself.
    Clear(background);
    renderer.SetSwcAlpha(0.25f);
    renderer.Draw(kView.Camera());

    // The state Draw leaves behind.
    GLint depthFunction = 0;
    // Read right after the transparent draw, so a depth function or switch changed for blending
    // and not put back is noticed here.
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
    EXPECT_EQ(depthFunction, GL_LEQUAL);
    for (GLenum state : {GL_DEPTH_TEST, GL_BLEND, GL_FRAMEBUFFER_SRGB, GL_CULL_FACE})
        EXPECT_TRUE(glIsEnabled(state)) << state;

    // With an sRGB framebuffer the blend happens in linear light, so the script decodes both
    // colours, mixes them 0.25 to 0.75 and encodes the result. For an opaque 250 over a background
    // of 40 this gives about 138, while mixing the stored bytes would give 92.5. The background is
    // read from the corner pixel, which the tube must not cover. Errors above 3 are allowed for 1%
    // of the tube's pixel count.
    Check(R"(
picture = np.load(sys.argv[1]).astype(float)
opaque = np.load(sys.argv[2]).astype(float)
def linear(c):
    c = c / 255
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
def encode(l):
    return 255 * np.where(l <= 0.0031308, l * 12.92, 1.055 * l ** (1 / 2.4) - 0.055)
background = opaque[0, 0, :3]
mask = ink(opaque.astype(np.uint8))
expected = encode(0.25 * linear(opaque[:, :, :3]) + 0.75 * linear(background))
error = np.abs(picture[:, :, :3] - expected).max(axis=2)
bad = np.count_nonzero(error > 3)
problems = []
if np.count_nonzero(mask) < 1000:
    problems.append('only %d tube pixels' % np.count_nonzero(mask))
if bad > 0.01 * np.count_nonzero(mask):
    problems.append('%d pixels off by more than 3 (%d of them in the tube)' % (bad, np.count_nonzero(error[mask] > 3)))
check(problems, '%d tube pixels, largest error %.1f' % (np.count_nonzero(mask), error[mask].max()))
)",
          Read(), {opaquePath});
}

TEST_F(GeometryDrawTest, RenderDrawsTheMirroredView)
{
    // The viewer at x = 3 looks along -x; the mirror camera stands one unit
    // in front of it and looks back. Looking along +x with z up, sun and sky
    // lie in the mirror's plane, so the mirrored shading equals the flipped.
    const int side = 240;
    // The target is square to match the aspect ratio of 1.0 given to the reference camera.
    Target(side, side);
    QX::Camera viewer = View{glm::vec3(3.0f, 0.0f, 1.0f), glm::vec3(0.0f, 0.0f, 1.0f), 40.0f, side, side}.Camera();
    GeometryRenderer renderer(0);
    renderer.LoadShaders();
    const std::shared_ptr<QX::Texture> solid = MakeTexture("mirror.pvr", {"30,200,90,255"});
    // Puts several kinds of geometry at x = 4 to 6, behind the viewer but 2 to 4 units in front of
    // the mirror camera at x = 2. It is a function because EndRender empties the renderer and the
    // prefix check needs the same scene again. The placing is uneven from left to right, so a
    // picture that was not mirrored cannot pass.
    auto fill = [&renderer, &solid]() {
        renderer.AddVertex(glm::vec3(5.0f, -0.8f, 0.6f), 0.04f, glm::ivec4(255, 80, 80, 255));
        renderer.AddVertex(glm::vec3(4.5f, 0.9f, 1.5f), 0.04f, glm::ivec4(255, 80, 80, 255));
        renderer.EndLineStrip();
        for (const glm::vec3& p : {glm::vec3(4.0f, 0.5f, 0.8f), glm::vec3(5.5f, 1.2f, 1.3f)})
            renderer.AddVertex(p, 0.1f, glm::ivec4(255));
        renderer.EndPoints();
        for (const glm::vec3& p : {glm::vec3(6.0f, -1.5f, 1.8f), glm::vec3(5.0f, -0.5f, 1.7f), glm::vec3(5.0f, 0.2f, 1.0f)})
            renderer.AddVertex(p, 0.15f, glm::ivec4(120, 200, 255, 255));
        renderer.EndTubeStrip();
        renderer.AddBox(glm::translate(glm::mat4(1.0f), glm::vec3(5.5f, -0.9f, 0.5f)) *
                            glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0.0f, 0.0f, 1.0f)) *
                            glm::scale(glm::mat4(1.0f), glm::vec3(0.5f, 0.3f, 0.4f)),
                        glm::ivec3(240, 200, 60));
        renderer.EndBoxes();
        renderer.SetQuadTexture(solid, glm::ivec2(8, 8), glm::ivec2(4, 4));
        renderer.AddVertex(glm::vec3(4.5f, 1.0f, 0.4f), 0.02f, glm::ivec4(255));
        renderer.EndBillboards();
    };

    // Stands where the mirror camera is expected, one unit in front of the viewer at x = 3 and
    // looking back at it. Its near and far distances and its field of view have to equal the
    // mirror's, or the two pictures would differ in scale or clipping.
    QX::Camera reference;
    reference.SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
    reference.SetPosition(glm::vec3(2.0f, 0.0f, 1.0f));
    reference.SetTarget(glm::vec3(3.0f, 0.0f, 1.0f));
    reference.SetNearFar(0.1f, 50.0f);
    reference.SetFieldOfView(60.0f, 1.0f);
    reference.UpdateProjection();
    fill();
    renderer.Draw(reference);
    const OrvTest::Pixels<uint8_t> plain = Read();
    const std::string plainPath = OrvTest::ScratchRoot() + "/plain.npy";
    OrvTest::WriteNpy(plainPath, plain);

    Clear(glm::ivec3(0));
    // The renderer is given the viewer's address and renders from it again further down, so the
    // viewer has to outlive those calls.
    renderer.SetViewSource(&viewer);
    // Mirroring reverses the winding of triangles on the screen, so the faces to drop are those
    // that GL now takes for front faces; GL_FRONT is checked after the render.
    renderer.SetFrontFaceCulling(1);
    // No refill is needed here: Draw left the geometry in place, so this renders exactly what the
    // reference picture shows.
    renderer.BeginRender(1.0f);
    renderer.Render(glm::mat4(1.0f), glm::mat4(1.0f));
    GLint cullFace = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &cullFace);
    EXPECT_EQ(cullFace, GL_FRONT);
    const OrvTest::Pixels<uint8_t> mirrored = Read();
    // The view transform follows the viewer, placed at the mirror camera's
    // target (the viewer's eye).
    glm::mat4 expectedView = viewer.GetCameraTransform();
    // Column 3 of a glm matrix holds the translation, so this replaces the position and keeps the
    // viewer's rotation.
    expectedView[3] = glm::vec4(3.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(renderer.GetViewTransform(), expectedView);
    renderer.EndRender();
    // EndRender has to leave the renderer empty for the next frame, and culling and depth testing
    // off for whatever draws after it.
    EXPECT_TRUE(renderer.GetVertices().empty());
    EXPECT_TRUE(renderer.GetBoxes().empty());
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));

    // The reference is flipped left to right and compared with the mirrored picture. A channel may
    // differ by 24, and 1% of the drawn pixels may differ by more, which allows for edges
    // rasterised the other way round. The minimum of 2000 drawn pixels and the test against the
    // unflipped picture keep an empty or symmetrical scene from passing.
    Check(R"(
mirrored = np.load(sys.argv[1]).astype(int)
plain = np.load(sys.argv[2]).astype(int)
flipped = plain[:, ::-1]
differ = np.abs(mirrored[:, :, :3] - flipped[:, :, :3]).max(axis=2) > 24
inked = ink(plain.astype(np.uint8))
problems = []
if np.count_nonzero(inked) < 2000:
    problems.append('only %d pixels drawn' % np.count_nonzero(inked))
if np.count_nonzero(differ) > 0.01 * np.count_nonzero(inked):
    problems.append('%d pixels differ from the flipped picture' % np.count_nonzero(differ))
if np.array_equal(mirrored, plain):
    problems.append('the picture is not mirrored')
check(problems, '%d of %d drawn pixels differ' % (np.count_nonzero(differ), np.count_nonzero(inked)))
)",
          mirrored, {plainPath});

    // A prefix applies to the projection: shifted right by half the view.
    glm::mat4 shift(1.0f);
    // Adds w to the clip-space x, which is 1 after the division. The visible range from -1 to 1 is
    // 2 wide, so the picture moves by half its width, 120 of 240 pixels.
    shift[3][0] = 1.0f;
    fill();
    Clear(glm::ivec3(0));
    renderer.BeginRender(0.0f);
    renderer.Render(shift, glm::mat4(1.0f));
    const OrvTest::Pixels<uint8_t> shifted = Read();
    renderer.EndRender();
    int differ = 0;
    int drawn = 0;
    for (int y = 0; y < side; ++y)
    {
        // Column x should show what was at x - 120 before, for example 130 shows the former 10.
        // The left half is skipped because it now shows what used to lie outside the picture and
        // has nothing to be compared with.
        for (int x = side / 2; x < side; ++x)
        {
            drawn += shifted.At(x, y, 0) != 0 ? 1 : 0;
            differ += std::abs(shifted.At(x, y, 0) - mirrored.At(x - side / 2, y, 0)) > 24 ? 1 : 0;
        }
    }
    // Keeps the comparison from passing on two black halves; the limit on the next line is an
    // integer division, so 500 drawn pixels would allow 5 to differ.
    EXPECT_GT(drawn, 500);
    EXPECT_LE(differ, drawn / 100);
}

TEST_F(GeometryDrawTest, KeptTubesDrawUnchangedUnderNewGeometry)
{
    Target(kView.width, kView.height);
    GeometryRenderer renderer(0);
    renderer.LoadShaders();
    for (const glm::vec3& p : {glm::vec3(-1.2f, 0.0f, 0.5f), glm::vec3(-0.3f, 0.3f, 1.4f), glm::vec3(0.4f, 0.0f, 0.8f)})
        renderer.AddVertex(p, 0.12f, glm::ivec4(180, 255, 120, 255));
    renderer.EndTubeStrip();
    // Comes after the tube strip is closed and before any points are added, so that the tubes are
    // what is kept and the points can be replaced.
    renderer.KeepPersistentTubes();
    // Adds two points at the given x, above and below the middle, in a batch of their own; each
    // frame calls it with a new x.
    auto points = [&renderer](float x) {
        renderer.AddVertex(glm::vec3(x, 0.0f, 1.6f), 0.1f, glm::ivec4(255));
        renderer.AddVertex(glm::vec3(x, 0.0f, 0.2f), 0.1f, glm::ivec4(255));
        renderer.EndPoints();
    };
    points(1.0f);
    QX::FrameRateCounter::GetInstance()->Update(0.0f);
    renderer.Draw(kView.Camera());
    QX::FrameRateCounter::GetInstance()->Update(0.0f);
    // Spheres, tubes and points: one call each; 3 spheres, 2 tubes, 2 points.
    EXPECT_EQ(QX::FrameRateCounter::GetInstance()->GetDrawCalls(), 3);
    EXPECT_EQ(QX::FrameRateCounter::GetInstance()->GetTriangles(), 7);
    // Later frames are compared with this first picture and not with the one before, so small
    // changes cannot add up unnoticed.
    const OrvTest::Pixels<uint8_t> first = Read();
    const std::string firstPath = OrvTest::ScratchRoot() + "/first.npy";
    OrvTest::WriteNpy(firstPath, first);

    for (float x : {1.3f, 1.6f})
    {
        SCOPED_TRACE("points at " + std::to_string(x));
        // With true the kept tubes survive and the points go. The fixture's own Clear two lines
        // below is a different thing: it wipes the picture and leaves the geometry alone.
        renderer.Clear(true);
        points(x);
        Clear(glm::ivec3(0));
        renderer.Draw(kView.Camera());
        // Circles of 12 pixels around the first and the new points are left out, and everything
        // else has to match the first picture exactly, without a tolerance. Ink must appear at the
        // new places and be gone from those at x = 1, so points that stayed behind are caught.
        // This needs the tubes, which end at x = 0.4, to keep clear of those circles.
        Check(R"(
picture = np.load(sys.argv[1]).astype(int)
first = np.load(sys.argv[2]).astype(int)
cam = camera(sys.argv[3])
old, new = float(sys.argv[4]), float(sys.argv[5])
H, W = picture.shape[:2]
rows, cols = np.mgrid[0:H, 0:W]
def around(x):
    px, py, _ = project([[x, 0, 1.6], [x, 0, 0.2]], cam)
    return np.logical_or.reduce([np.hypot(cols + 0.5 - a, rows + 0.5 - b) < 12 for a, b in zip(px, py)])
elsewhere = ~around(old) & ~around(new)
problems = []
if not np.array_equal(picture[elsewhere], first[elsewhere]):
    problems.append('%d pixels of the kept tubes changed' %
                    np.count_nonzero(np.any(picture[elsewhere] != first[elsewhere], axis=1)))
if np.count_nonzero(ink(first.astype(np.uint8)) & elsewhere) < 500:
    problems.append('the tubes are missing')
if not ink(picture.astype(np.uint8))[around(new)].any() or ink(picture.astype(np.uint8))[around(old)].any():
    problems.append('the points are not where this frame put them')
check(problems, 'kept tubes unchanged')
)",
              Read(), {firstPath, kView.Arg(), "1.0", std::to_string(x)});
    }
}

TEST_F(GeometryDrawTest, CylindersRoundedAndAlphaPlanesAndCaptureBillboardsDraw)
{
    // Each row names a fragment, a vertex and a geometry shader, in the order GetShader takes
    // them. Several rows share stages, so a fault in one common file shows up in more than one
    // row.
    const char* const programs[][3] = {
        {"GlowGeometryPoint.fs", "GlowGeometry.vs", "GlowGeometryPoint.gs"},
        {"GlowGeometryLine.fs", "GlowGeometry.vs", "GlowGeometryLine.gs"},
        {"GlowGeometryCylinder.fs", "GlowGeometry.vs", "GlowGeometryCylinder.gs"},
        {"GlowGeometryBillboard.fs", "GlowGeometry.vs", "GlowGeometryBillboard.gs"},
        {"SWCSphere.fs", "SWCVertexCommon.vs", "SWCSphere.gs"},
        {"SWCCylinder.fs", "SWCVertexCommon.vs", "SWCCylinder.gs"},
        {"GlowGeometryBillboard.fs", "GlowGeometry.vs", "GeometryPlane.gs"},
        {"GlowGeometryBillboardRounded.fs", "GlowGeometry.vs", "GeometryPlane.gs"},
        {"GlowGeometryBillboardAlpha.fs", "GlowGeometry.vs", "GeometryPlane.gs"},
        {"Box.fs", "BoxVertexCommon.vs", "Box.gs"},
        {"GlowGeometryBillboard.fs", "GeometryCapture.vs", "GeometryBillboardCapture.gs"},
    };
    GeometryRenderer renderer(0);
    {
        // The capture lives just for this block, so it sees what LoadShaders logs and nothing from
        // the later drawing. An empty log means that loading gave no warnings either.
        OrvTest::LogCapture log;
        renderer.LoadShaders();
        EXPECT_EQ(log.Text(), "");
    }
    for (const auto& files : programs)
        EXPECT_TRUE(QX::ShaderManager::GetInstance()->GetShader(files[0], files[1], files[2])->IsLinked()) << files[0];
    const std::shared_ptr<QX::Texture> solid = MakeTexture("plain.pvr", {"230,230,230,255"});
    Target(kView.width, kView.height);
    QX::Camera camera = kView.Camera();

    // A glowing cylinder: a band as wide as its size.
    renderer.AddVertex(glm::vec3(-1.0f, 0.0f, 1.0f), 0.1f, glm::ivec4(120, 255, 120, 255));
    renderer.AddVertex(glm::vec3(1.0f, 0.0f, 1.0f), 0.1f, glm::ivec4(120, 255, 120, 255));
    renderer.EndCylinderStrip();
    renderer.Draw(camera);
    // The expected width is simply 0.1 * focal / 4, without the correction for a round outline
    // used for the other tubes, because this is a flat band. The columns measured lie near the
    // middle, away from the ends.
    Check(R"(
picture = np.load(sys.argv[1])
cam = camera(sys.argv[2])
expected = 0.1 * focal(cam) / 4.0
widths = [np.count_nonzero(ink(picture)[:, c]) for c in range(150, 171)]
check([] if max(abs(w - expected) for w in widths) <= 1.5 else ['widths %s, expected %.2f' % (widths, expected)],
      'band %.2f px wide' % expected)
)",
          Read(), {kView.Arg()});

    // A rounded plane: its corners are cut, its edges are not.
    renderer.Clear(false);
    Clear(glm::ivec3(0));
    const glm::vec3 a(-0.8f, 0.0f, 1.6f);
    const glm::vec3 b(0.8f, 0.0f, 1.6f);
    const glm::vec3 c(-0.8f, 0.0f, 0.4f);
    // The plane is 1.6 x 1.2 units, so 160 x 120 has the same proportions, at 100 texture pixels
    // per unit.
    renderer.SetQuadTexture(solid, glm::ivec2(160, 120), glm::ivec2(80, 60));
    for (const glm::vec3& p : {a, b, c})
        renderer.AddVertex(p, 0.0f, glm::ivec4(255));
    renderer.EndRoundedPlanes();
    renderer.Draw(camera);
    // Samples 2% in from a corner must be empty while samples 2% in from the middle of an edge,
    // and the centre, must be filled. Together they tell rounded corners from a plane that is
    // merely drawn too small.
    Check(R"(
picture = np.load(sys.argv[1])
cam = camera(sys.argv[2])
a, b, c = vec(sys.argv[3]), vec(sys.argv[4]), vec(sys.argv[5])
mask = ink(picture)
problems = []
for (u, v), inked in [((0.02, 0.02), False), ((0.98, 0.98), False), ((0.98, 0.02), False), ((0.5, 0.5), True),
                      ((0.5, 0.02), True), ((0.02, 0.5), True)]:
    (px,), (py,), _ = project([a + u * (b - a) + v * (c - a)], cam)
    if mask[int(py), int(px)] != inked:
        problems.append('at u %.2f v %.2f: %s' % (u, v, 'ink' if mask[int(py), int(px)] else 'no ink'))
check(problems, 'corners cut')
)",
          Read(), {kView.Arg(), Arg(a), Arg(b), Arg(c)});

    // An alpha plane behind a box: in front of it only while it ignores depth.
    const glm::ivec3 boxColor(200, 40, 40);
    // The scene is built anew in both passes because the choice is made when the batch is closed,
    // not when it is drawn.
    for (bool ignoreDepth : {true, false})
    {
        SCOPED_TRACE(ignoreDepth ? "ignoring depth" : "with depth");
        renderer.Clear(false);
        Clear(glm::ivec3(0));
        // The box is centred at depth 3 and the plane lies at depth 5, and both cover the
        // picture's centre, so that pixel shows which of them won.
        renderer.AddBox(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -1.0f, 1.0f)) *
                            glm::scale(glm::mat4(1.0f), glm::vec3(0.4f)),
                        boxColor);
        renderer.EndBoxes();
        renderer.SetQuadTexture(solid, glm::ivec2(0), glm::ivec2(0));
        for (const glm::vec3& p : {glm::vec3(-1.0f, 1.0f, 2.0f), glm::vec3(1.0f, 1.0f, 2.0f), glm::vec3(-1.0f, 1.0f, 0.0f)})
            renderer.AddVertex(p, 0.0f, glm::ivec4(255, 255, 255, 255));
        renderer.EndAlphaPlanes(ignoreDepth);
        renderer.Draw(camera);
        const OrvTest::Pixels<uint8_t> picture = Read();
        const int red = picture.At(kView.width / 2, kView.height / 2, 0);
        const int green = picture.At(kView.width / 2, kView.height / 2, 1);
        // The plane's texture is 230 in each channel, so the centre reads near 230 when depth is
        // ignored. Otherwise the box's colour (200, 40, 40) has to show; shading may darken it, so
        // the test asks for a red above 60 and a green below half of it and not for exact values.
        if (ignoreDepth)
            EXPECT_TRUE(std::abs(red - 230) <= 3 && std::abs(green - 230) <= 3) << red << ", " << green;
        else
            EXPECT_TRUE(red > 60 && green < red / 2) << red << ", " << green;
        // Around the box the plane shows either way.
        EXPECT_NEAR(picture.At(kView.width / 2 + 60, kView.height / 2, 1), 230, 3);
    }

    // A capture billboard faces the capture's focus: straight ahead of the
    // camera it covers what the normal one covers.
    renderer.Clear(false);
    renderer.SetQuadTexture(solid, glm::ivec2(8, 8), glm::ivec2(4, 4));
    renderer.AddVertex(glm::vec3(0.0f, 0.0f, 1.0f), 0.03f, glm::ivec4(255));
    renderer.EndBillboards();
    Clear(glm::ivec3(0));
    renderer.Draw(camera);
    // Read before the picture is cleared for the capture pass, which draws the same vertex from
    // the same place.
    const OrvTest::Pixels<uint8_t> normal = Read();
    camera.SetCapturing(true);
    Clear(glm::ivec3(0));
    renderer.Draw(camera);
    const OrvTest::Pixels<uint8_t> captured = Read();
    int covered = 0;
    int differ = 0;
    // Steps over four bytes per pixel and looks at red alone. The billboard is 230 on black, so
    // 100 separates covered from empty pixels. Pixels covered in just one of the pictures count as
    // different, and they may make up at most a twentieth of the covered ones; the minimum of 300
    // rules out two empty pictures.
    for (size_t i = 0; i < normal.data.size(); i += 4)
    {
        covered += normal.data[i] > 100 ? 1 : 0;
        differ += (normal.data[i] > 100) != (captured.data[i] > 100) ? 1 : 0;
    }
    EXPECT_GT(covered, 300);
    EXPECT_LE(differ, covered / 20);
}
