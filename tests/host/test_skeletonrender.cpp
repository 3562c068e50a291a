// A skeleton as a user sees it: python writes a three-branch skeleton into
// the store of a project that "orvane convert" made; "orvane render" must
// show its tubes where numpy projects the edges, in their types' hues, and
// nothing far from them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/testsupport.h"
#include "hostcommands.h"

using HostTest::Orvane;
using HostTest::Q;

namespace
{
// Soma (type 1) at the centre; a dendrite of type 2 up and right, one of
// type 3 to the left, one of type 1 down; each vertex 1.5 voxels in radius.
// Positions in voxels from the volume's centre (voxels of size 1).
const char* const k_skeleton = R"PY(
SKELETON = [
    (1, 1, (0, 0, 0), -1),
    (2, 2, (10, 2, 6), 1), (3, 2, (20, 4, 12), 2), (4, 2, (26, 4, 22), 3),
    (5, 3, (-11, -3, 4), 1), (6, 3, (-22, -3, 8), 5), (7, 3, (-26, 0, 18), 6),
    (8, 1, (2, 0, -12), 1), (9, 1, (4, 0, -22), 8), (10, 1, (-4, 0, -27), 9),
]
)PY";

const char* const k_write = R"PY(
import struct
records = {}
for id, type, (x, y, z), parent in SKELETON:
    records[b'default::swcVertices::%d' % id] = struct.pack('<qdddfBi', id, x, y, z, 1.5, 0, type)
    if parent > 0:
        records[b'default::edge::%d-%d' % (parent, id)] = struct.pack('<qq', parent, id)
pack_archive(sys.argv[1], records, update=True)
)PY";

// The front camera as --view front places it for a cube of n voxels fitted
// to one unit: 5.5 from the centre, looking along +y with +z up, the view
// holding the cube with 5 % to spare. Each vertex projects to a pixel; a
// tube's pixels lie within its projected radius (plus a margin for the
// shading's edge) of the segment between its ends.
const char* const k_check = R"PY(
import colorsys
import numpy as np
from PIL import Image
plain = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(np.int32)
shot = np.asarray(Image.open(sys.argv[3]).convert('RGB')).astype(np.int32)
n = 64
h, w = plain.shape[:2]
aspect = w / h
distance, depth = 5.5, 0.5
focal = (distance - depth) / (max(0.5, 0.5 / aspect) * 1.05)

def project(p):
    x, y, z = (np.asarray(p, float)) / n
    d = distance + y
    return np.array([w / 2 + x * focal / d * h / 2, h / 2 - z * focal / d * h / 2])

byid = {v[0]: v for v in SKELETON}
# The size handed to the renderer is the vertex radius, which it takes as
# a diameter.
radius_px = 0.5 * 1.5 / n * focal / distance * h / 2
segments = [(project(byid[p][2]), project(v[2]), v[1]) for v in SKELETON for p in [v[3]] if p > 0]
changed = np.abs(shot - plain).max(axis=2) > 40
rows, cols = np.nonzero(changed)
pixels = np.stack([cols + 0.5, rows + 0.5], axis=1)

def distance_to(a, b, q):
    ab = b - a
    t = np.clip(((q - a) @ ab) / (ab @ ab), 0, 1)
    return np.linalg.norm(q - (a + t[:, None] * ab), axis=1)

nearest = np.min([distance_to(a, b, pixels) for a, b, _ in segments], axis=0)
far = int((nearest > radius_px + 3).sum())
hues = {1: 90, 2: 180, 3: 270}
problems = []
if len(pixels) < 200:
    problems.append('only %d changed pixels' % len(pixels))
if far:
    problems.append('%d changed pixels far from every edge' % far)
# The middle of each segment whose ends are both of one type: its pixels
# are of that type's hue.
children = [v for v in SKELETON if v[3] > 0]
for (a, b, type), v in zip(segments, children):
    if byid[v[3]][1] != type:
        continue
    mid = (a + b) / 2
    near = distance_to(a, b, pixels) <= radius_px * 0.7
    near &= np.linalg.norm(pixels - mid, axis=1) <= 3
    if not near.any():
        problems.append('no tube pixels at %s' % mid)
        continue
    rgb = shot[rows[near], cols[near]].mean(axis=0) / 255
    hue = colorsys.rgb_to_hsv(*rgb)[0] * 360
    if min(abs(hue - hues[type]), 360 - abs(hue - hues[type])) > 25:
        problems.append('type %d at %s: hue %.0f, not %d' % (type, mid, hue, hues[type]))
print('\n'.join(problems) if problems else 'ok %d pixels, radius %.1f px' % (len(pixels), radius_px))
)PY";
} // namespace

TEST(SkeletonRender, TubesShowWhereTheEdgesProject)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string dir = OrvTest::MakeScratchDir("skeletonrender");
    // An empty volume of 64 cubed: only the skeleton changes the picture.
    ASSERT_EQ(OrvTest::RunPython("import sys, numpy, tifffile\n"
                                 "tifffile.imwrite(sys.argv[1], numpy.zeros((64, 64, 64), numpy.uint8))\n",
                                 {dir + "/empty.tif"})
                  .exitCode,
              0);
    const OrvTest::ProcessResult convert = Orvane("convert " + Q(dir + "/empty.tif") + " -o " + Q(dir + "/p/empty.orv"));
    ASSERT_EQ(convert.exitCode, 0) << convert.output;
    const std::string render = " --size 320x240 --view front --frames 8";
    const OrvTest::ProcessResult plain =
        Orvane("render " + Q(dir + "/p/empty.orv") + " -o " + Q(dir + "/plain.png") + render);
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    const std::string store = OrvTest::ReadFile(std::string(ORV_ANNOTATION_SCRIPTS) + "/annotationstore.py");
    const OrvTest::ProcessResult wrote =
        OrvTest::RunPython(store + k_skeleton + k_write, {dir + "/p/empty.ovm"});
    ASSERT_EQ(wrote.exitCode, 0) << wrote.output;
    const OrvTest::ProcessResult shot =
        Orvane("render " + Q(dir + "/p/empty.orv") + " -o " + Q(dir + "/skeleton.png") + render);
    ASSERT_EQ(shot.exitCode, 0) << shot.output;
    const OrvTest::ProcessResult check = OrvTest::RunPython(
        std::string("import sys\n") + k_skeleton + k_check, {"", dir + "/plain.png", dir + "/skeleton.png"});
    EXPECT_EQ(check.output.substr(0, 3), "ok ") << check.output;
    std::printf("%s", check.output.c_str());
}
