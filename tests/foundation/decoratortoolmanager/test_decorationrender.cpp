// What a user sees: `orvane render` of a converted project whose store python
// gave a red arrow and a green box. Their colours must stand where numpy's
// projection through the camera of --view front (sideview.py) puts the tip,
// the shaft and the box's edges, and nowhere near an empty place.
#include <gtest/gtest.h>

#include <string>

#include "common/testsupport.h"
#include "host/hostcommands.h"

namespace
{
// A 64^3 volume of zeros as a multi-page TIFF.
const char* const kVolume = R"(
import sys
import numpy as np
import tifffile
tifffile.imwrite(sys.argv[1], np.zeros((64, 64, 64), np.uint8))
)";

// The decorations, in voxel units about the volume's centre (voxel size 1):
// an arrow from its tip at (-4, 0, -4) to (20, 0, 20), 1.5 thick; a box from
// (-28, -8, 6) to (-8, 8, 26) with edges 2 thick.
const char* const kRecords = R"(
sys.path.insert(0, sys.argv[2])
import decorationfixtures as d
pack_archive(sys.argv[1], {
    b'default::arrowDecorations::0': d.arrow((-4, 0, -4, 1), (20, 0, 20, 1), (255, 0, 0, 255), 0, radius=1.5),
    b'default::boxDecorations::0': d.box((-28, -8, 6, 1), (-8, 8, 26, 1), (0, 255, 0, 255), 0, edge=2.0),
    b'default::m_arrow_count': i32(1), b'default::m_next_arrow_id': i32(1),
    b'default::m_box_count': i32(1), b'default::m_next_box_id': i32(1)}, True)
print('ok')
)";

// For each camera distance sideview.py tries, the projected places; the
// best distance must find red at the tip and along the shaft, green on the
// middle of each edge of the box's near face, and neither at empty places.
const char* const kCheck = R"(
import numpy as np
from PIL import Image
import sideview
picture = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
h, w = picture.shape[:2]
half = 32.0
def pixel(point, distance):
    mx, my, mz = point
    along = distance + my
    tangent = 1.05 * max(half, half * h / w) / (distance - half)
    up, right = mz / along, mx / along
    return (right / (tangent * w / h) + 1) * w / 2, (1 - up / tangent) * h / 2
def near(point, distance, channel, radius=2):
    x, y = pixel(point, distance)
    r0, c0 = int(y), int(x)
    part = picture[max(r0 - radius, 0):r0 + radius + 1, max(c0 - radius, 0):c0 + radius + 1].reshape(-1, 3)
    others = np.delete(part, channel, axis=1).max(axis=1)
    return bool(((part[:, channel] > 90) & (part[:, channel] > 2 * others)).any())
tip, end = np.array([-4.0, 0, -4]), np.array([20.0, 0, 20])
red = [tip + 0.04 * (end - tip)] + [tip + t * (end - tip) for t in (0.33, 0.5, 0.7, 0.9)]
lo, hi = np.array([-28.0, -8, 6]), np.array([-8.0, 8, 26])
c = (lo + hi) / 2
green = [(lo[0], lo[1], c[2]), (hi[0], lo[1], c[2]), (c[0], lo[1], lo[2]), (c[0], lo[1], hi[2])]
empty = [(20.0, 0, -20), (-20.0, 0, -20), (c[0], 0, c[2])]
best = None
for ratio in sideview.RATIOS:
    distance = ratio * half
    found = [near(p, distance, 0) for p in red] + [near(p, distance, 1) for p in green]
    clean = [not near(p, distance, k, 1) for p in empty for k in (0, 1)]
    score = sum(found) + sum(clean)
    if best is None or score > best[0]:
        best = (score, ratio, found, clean)
score, ratio, found, clean = best
print('%d half sizes: decorations %r, empty places %r' % (ratio, found, clean))
sys.exit(0 if all(found) and all(clean) else 1)
)";
} // namespace

TEST(DecorationRender, StoredArrowAndBoxShowWhereNumpyProjectsThem)
{
    const std::string dir = OrvTest::MakeScratchDir("decorationrender");
    ASSERT_EQ(OrvTest::RunPython(kVolume, {dir + "/volume.tif"}).exitCode, 0);
    const OrvTest::ProcessResult convert = HostTest::RunHost(
        "convert", OrvTest::ShellQuote(dir + "/volume.tif") + " -o " + OrvTest::ShellQuote(dir + "/p/volume.orv"));
    ASSERT_EQ(convert.exitCode, 0) << convert.output;
    const OrvTest::ProcessResult records =
        OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_ANNOTATION_SCRIPTS) + "/annotationstore.py") + kRecords,
                           {dir + "/p/volume.ovm", ORV_TEST_SOURCE_DIR});
    ASSERT_EQ(records.output, "ok\n");
    ASSERT_EQ(HostTest::TurnTheSkyOff(), "");

    const std::string shot = dir + "/shot.png";
    const OrvTest::ProcessResult render =
        HostTest::RunHost("render", OrvTest::ShellQuote(dir + "/p/volume.orv") + " -o " + OrvTest::ShellQuote(shot) +
                                        " --size 320x240 --view front");
    ASSERT_EQ(render.exitCode, 0) << render.output;
    const OrvTest::ProcessResult check =
        OrvTest::RunPython(HostTest::PythonWithModules(ORV_SIDEVIEW_DIR, kCheck), {shot});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}
