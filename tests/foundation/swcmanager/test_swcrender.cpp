// A skeleton read from an SWC file and drawn by the renderer's programs under
// a known camera: how wide its tubes and its spheres come out, against
// numpy's projection of the radii that python reads from the same file.
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "gldrawsupport.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projects/baseproject.h"
#include "projects/usercoordinateframetransformation.h"
#include "swctesting.h"

using GeometryTest::View;

namespace
{
const View kView{glm::vec3(0.0f, -4.0f, 1.0f), glm::vec3(0.0f, 0.0f, 1.0f)};

// A project that is only a placement, at scale 1: the skeleton's units are
// the world's.
class PlainProject : public BaseProject
{
public:
    PlainProject() : BaseProject(nullptr, false) { transformation = &m_placement; }
    Type GetType() const override { return Unknown; }
    void OnNonUIRender(uint32_t, bool, QX::Camera*) override {}

private:
    UserCoordinateFrameTransformation m_placement;
};

// Two tubes across the view at x = 0 (each an edge from x = -1.2 to 1.2 at
// one height, both ends of one radius) and a lone node on the axis, drawn as
// a sphere; types 2, 3 and 1 (cyan, violet, green).
const char* const kSkeleton = "# tubes and a node\n"
                              "1 2 -1.2 0 1.6 0.06 -1\n"
                              "2 2 1.2 0 1.6 0.06 1\n"
                              "3 3 -1.2 0 0.9 0.12 -1\n"
                              "4 3 1.2 0 0.9 0.12 3\n"
                              "5 1 0 0 0.25 0.1 -1\n";

// argv: picture, camera, SWC file. Every shape crosses the middle column,
// where the silhouette is that of the circle of its radius around the axis
// (a tube's section, a sphere's great circle) seen from the eye: the rows of
// the two tangent points. The ink of each of the middle columns, between
// the neighbouring shapes, must span that within 1.5 pixels.
const char* const kWidths = R"(
picture = np.load(sys.argv[1])
cam = camera(sys.argv[2])
rows = {}
for line in open(sys.argv[3]):
    p = line.split()
    if len(p) == 7 and not line.startswith('#'):
        rows[int(p[0])] = (np.array([float(v) for v in p[2:5]]), float(p[5]), int(p[6]))
shapes = []
for i, (centre, r, parent) in rows.items():
    if parent in rows:
        shapes.append(((centre + rows[parent][0]) / 2, r))
    elif not any(q == i for _, _, q in rows.values()):
        shapes.append((centre, r))
eye = vec(sys.argv[2])[0:3]
spans = []
for centre, r in shapes:
    # In the plane x = 0 (through the eye): the eye's tangents to the circle.
    c = np.array([centre[1], centre[2]]) - eye[1:3]
    d = np.linalg.norm(c)
    along, side = np.sqrt(d * d - r * r), np.arcsin(r / d)
    points = []
    for s in (-side, side):
        u = np.array([[np.cos(s), -np.sin(s)], [np.sin(s), np.cos(s)]]) @ (c / d) * along + eye[1:3]
        points.append([0.0, u[0], u[1]])
    _, y, _ = project(points, cam)
    _, middle, _ = project([[0.0, centre[1], centre[2]]], cam)
    spans.append((abs(y[1] - y[0]), middle[0]))
spans.sort(key=lambda s: s[1])
mask = ink(picture)
W = picture.shape[1]
problems = []
for n, (expected, middle) in enumerate(spans):
    top = 0 if n == 0 else int((spans[n - 1][1] + middle) / 2)
    bottom = mask.shape[0] if n + 1 == len(spans) else int((spans[n + 1][1] + middle) / 2)
    for column in range(W // 2 - 3, W // 2 + 3):
        inked = np.nonzero(mask[top:bottom, column])[0]
        width = inked[-1] - inked[0] + 1 if len(inked) else 0
        if abs(width - expected) > 1.5:
            problems.append('shape at row %.1f, column %d: %d pixels, expected %.2f'
                            % (middle, column, width, expected))
check(problems, 'widths ' + ', '.join('%.2f' % s[0] for s in spans))
)";

class SWCRender : public GeometryTest::DrawTest
{
};
} // namespace

TEST_F(SWCRender, TubesAndNodesAreAsWideAsTheirRadiiMake)
{
    SWCTest::DefaultConfig();
    const std::string folder = OrvTest::MakeScratchDir("swcrender");
    const std::string file = folder + "/cell.swc";
    OrvTest::WriteFile(file, kSkeleton);
    SWCTest::Store store("swcrenderstore", "");
    SWCManager manager;
    manager.InjectDB(store.Db());
    ASSERT_TRUE(manager.IngestSWCs({file}, "cell", ProjectIO::CoordinateFrame()));
    manager.InjectDB(store.Db());
    ASSERT_EQ(SWCManagerTestAccess::Graph(manager).vertices.size(), 5u);

    Target(kView.width, kView.height);
    PlainProject project;
    GeometryRenderer renderer(0);
    renderer.LoadShaders();
    manager.Update(renderer, &project);
    renderer.Draw(kView.Camera());
    Check(kWidths, Read(), {kView.Arg(), file});
}
