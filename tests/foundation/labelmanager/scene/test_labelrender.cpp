// What a user sees: `orvane render` of a converted project whose store
// python gave the text "Nucleus" and a label of it placed in the volume. The
// billboard's anchor circles must stand where numpy's projection through the
// camera of --view front (sideview.py) puts the label, its glyphs (E1E0E0)
// just above, and nothing at the mirrored place.
#include <gtest/gtest.h>

#include <string>

#include "common/testsupport.h"
#include "host/hostcommands.h"

namespace
{
const char* const kVolume = R"(
import sys
import numpy as np
import tifffile
tifffile.imwrite(sys.argv[1], np.zeros((64, 64, 64), np.uint8))
)";

// A label at (12, 0, 10) voxels about the centre (voxel size 1), scale 0.2.
const char* const kRecords = R"(
b = b'Nucleus'
pack_archive(sys.argv[1], {
    b'default::labels::2024-01-02T03:04:05Z': s(b),
    b'default::labelInstancesScaledLeadEnabled::Nucleus12.000000_0.000000_10.000000_scale:0.200000':
        struct.pack('<i3fi%dsf3f' % len(b), 3, 12, 0, 10, len(b), b, 0.2, 12, 0, 10)}, True)
print('ok')
)";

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
def box(x, y, rx, ry):
    r0, c0 = int(round(y)), int(round(x))
    return picture[max(r0 - ry, 0):r0 + ry + 1, max(c0 - rx, 0):c0 + rx + 1].reshape(-1, 3)
def white(part):
    return int((part.min(axis=1) > 200).sum())
def glyphs(part):
    return int((np.abs(part - np.array([0xE1, 0xE0, 0xE0])).max(axis=1) <= 12).sum())
best = None
for ratio in sideview.RATIOS:
    distance = ratio * half
    x, y = pixel((12.0, 0.0, 10.0), distance)
    mx, my = pixel((-12.0, 0.0, -10.0), distance)
    ring = white(box(x, y, 4, 4))
    # The text stands above the anchor, within the label's upper half.
    text = glyphs(box(x, y - 12, 14, 8))
    empty = white(box(mx, my, 10, 10)) + glyphs(box(mx, my - 12, 14, 8))
    score = (ring > 0) + (text > 5) + (empty == 0)
    if best is None or score > best[0]:
        best = (score, ratio, ring, text, empty, (x, y))
score, ratio, ring, text, empty, at = best
print('%d half sizes at %r: ring %d, glyphs %d, mirrored %d' % (ratio, at, ring, text, empty))
sys.exit(0 if score == 3 else 1)
)";
} // namespace

TEST(LabelRender, APlacedLabelShowsWhereNumpyProjectsIt)
{
    const std::string dir = OrvTest::MakeScratchDir("labelrender");
    ASSERT_EQ(OrvTest::RunPython(kVolume, {dir + "/volume.tif"}).exitCode, 0);
    const OrvTest::ProcessResult convert = HostTest::RunHost(
        "convert", OrvTest::ShellQuote(dir + "/volume.tif") + " -o " + OrvTest::ShellQuote(dir + "/p/volume.orv"));
    ASSERT_EQ(convert.exitCode, 0) << convert.output;
    const OrvTest::ProcessResult records = OrvTest::RunPython(
        OrvTest::ReadFile(std::string(ORV_ANNOTATION_SCRIPTS) + "/annotationstore.py") + kRecords,
        {dir + "/p/volume.ovm"});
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
