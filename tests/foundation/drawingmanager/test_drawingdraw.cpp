// Brush strokes drawn by the "FlatLitBrush" program under a known camera:
// where their colour lands against numpy's projection of the polyline, for
// the plane and the cube brush; a stroke of one point draws nothing. The
// three shader files also pass glslangValidator.
#include <string>
#include <vector>

#include "foundation/drawingmanager/drawingmanager.h"
#include "gldrawsupport.h"

using GeometryTest::Arg;
using GeometryTest::View;

namespace
{
const View kView{glm::vec3(0.0f, -4.0f, 1.0f), glm::vec3(0.0f, 0.0f, 1.0f)};

// The ink (pixels unlike the background) against the band of the stroke's
// width around the projected polyline: intersection over union at least
// 0.75, nothing beyond 1.25 widths and 1.5 pixels, the mean ink colour's
// strongest channel the stroke's.
const char* const kBand = R"(
picture = np.load(sys.argv[1])
cam = camera(sys.argv[2])
points = np.array([vec(p) for p in sys.argv[3].split(';')])
width, channel = float(sys.argv[4]), int(sys.argv[5])
x, y, d = project(points, cam)
half = 0.5 * width * focal(cam) / d
H, W = picture.shape[:2]
rows, cols = np.mgrid[0:H, 0:W]
px, py = cols + 0.5, rows + 0.5
ratio = np.full((H, W), np.inf)
outside = np.full((H, W), np.inf)
for i in range(len(points) - 1):
    ax, ay, bx, by = x[i], y[i], x[i + 1], y[i + 1]
    dx, dy = bx - ax, by - ay
    t = np.clip(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0, 1)
    dist = np.hypot(px - (ax + t * dx), py - (ay + t * dy))
    hw = half[i] + t * (half[i + 1] - half[i])
    ratio = np.minimum(ratio, dist / hw)
    outside = np.minimum(outside, dist - 1.25 * hw)
band = ratio <= 1
mask = ink(picture)
iou = (mask & band).sum() / max((mask | band).sum(), 1)
stray = (mask & (outside > 1.5)).sum()
colour = picture[mask][:, :3].mean(axis=0) if mask.any() else np.zeros(3)
problems = []
if iou < 0.75:
    problems.append('iou %.3f' % iou)
if stray:
    problems.append('%d pixels beyond the band' % stray)
if int(np.argmax(colour)) != channel:
    problems.append('mean colour %r' % colour)
check(problems, 'iou %.3f, %d ink pixels, mean colour %r' % (iou, mask.sum(), colour.round()))
)";

class BrushDraw : public GeometryTest::DrawTest
{
protected:
    // One stroke of the points in the colour and brush, alone in the target.
    OrvTest::Pixels<uint8_t> DrawStroke(const std::vector<glm::vec3>& points, const glm::vec3& color, int brush,
                                        float width)
    {
        Target(kView.width, kView.height);
        DrawingManager manager(nullptr);
        EXPECT_TRUE(manager.GetShader() && manager.GetShader()->IsLinked());
        DrawingManager::Stroke stroke;
        for (const glm::vec3& p : points)
        {
            DrawingManager::DrawingNode node;
            node.position = p;
            // Facing the camera, which looks along +y.
            node.normal = glm::vec3(0.0f, 1.0f, 0.0f);
            node.color = color;
            node.size = width;
            node.action = 1;
            node.brushMode = brush;
            stroke.push_back(node);
        }
        manager.SetCurrentUserDrawing({stroke});
        manager.BuildRenderLists(glm::mat4(1.0f), 1.0f);
        QX::Camera camera = kView.Camera();
        manager.Draw(&camera);
        manager.ClearRenderLists();
        return Read();
    }

    static std::string Points(const std::vector<glm::vec3>& points)
    {
        std::string out;
        for (const glm::vec3& p : points)
            out += (out.empty() ? "" : ";") + Arg(p);
        return out;
    }
};

const std::vector<glm::vec3> kPolyline = {
    {-1.2f, 0.0f, 0.7f}, {-0.6f, 0.0f, 1.2f}, {0.0f, 0.0f, 0.9f}, {0.5f, 0.0f, 1.35f}, {1.1f, 0.0f, 1.1f}};
} // namespace

TEST_F(BrushDraw, PlaneAndCubeStrokesCoverTheirBand)
{
    struct Case
    {
        const char* name;
        int brush;
        glm::vec3 color;
        int channel;
    };
    for (const Case& c : {Case{"plane", 0, glm::vec3(255, 0, 15), 0}, Case{"cube", 1, glm::vec3(0, 0, 255), 2}})
    {
        SCOPED_TRACE(c.name);
        const float width = 0.12f;
        const OrvTest::Pixels<uint8_t> picture = DrawStroke(kPolyline, c.color, c.brush, width);
        const OrvTest::ProcessResult checked =
            OrvTest::CheckPixels(std::string(GeometryTest::kProjection) + kBand, picture,
                                 {kView.Arg(), Points(kPolyline), std::to_string(width), std::to_string(c.channel)});
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
    }
}

TEST_F(BrushDraw, AStrokeOfOnePointDrawsNothing)
{
    const OrvTest::Pixels<uint8_t> picture = DrawStroke({glm::vec3(0.0f, 0.0f, 1.0f)}, glm::vec3(255), 1, 0.5f);
    for (size_t i = 0; i < picture.data.size(); i += 4)
        ASSERT_EQ(picture.data[i] | picture.data[i + 1] | picture.data[i + 2], 0) << "pixel " << i / 4;
}

TEST(BrushShaders, PassGlslangValidator)
{
    for (const char* stage : {"vert FlatLitBrush.vs", "geom FlatLitBrush.gs", "frag FlatLitBrush.fs"})
    {
        const std::string words(stage);
        const std::string file = std::string(ORV_SHADER_SOURCE_DIR) + "/" + words.substr(5);
        const OrvTest::ProcessResult result = OrvTest::RunCommand(
            "glslangValidator -S " + words.substr(0, 4) + " " + OrvTest::ShellQuote(file) + " 2>&1");
        EXPECT_EQ(result.exitCode, 0) << stage << ": " << result.output;
    }
}
