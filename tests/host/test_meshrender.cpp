// An OBJ sphere as a user sees it: python writes the sphere, "orvane mesh
// import" stores it in a project that "orvane convert" made, and "orvane
// render" must show it where numpy's rays from the front camera meet the
// sphere (intersection over union at least 0.95).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/testsupport.h"
#include "hostcommands.h"

using HostTest::Orvane;
using HostTest::Q;

namespace
{
// A UV sphere of radius 12 voxels around (40, 30, 34), in voxels from the
// volume's corner.
const char* const k_sphere = R"PY(
import numpy as np
CENTRE, RADIUS = np.array([40.0, 30.0, 34.0]), 12.0
)PY";

const char* const k_writeSphere = R"PY(
import sys
rings, segments = 48, 96
lines = []
for i in range(rings + 1):
    t = np.pi * i / rings
    for j in range(segments):
        p = np.pi * 2 * j / segments
        q = CENTRE + RADIUS * np.array([np.sin(t) * np.cos(p), np.sin(t) * np.sin(p), np.cos(t)])
        lines.append('v %.6f %.6f %.6f\n' % tuple(q))
for i in range(rings):
    for j in range(segments):
        a, b = i * segments + j + 1, i * segments + (j + 1) % segments + 1
        c, d = a + segments, b + segments
        lines.append('f %d %d %d\nf %d %d %d\n' % (a, c, b, b, c, d))
open(sys.argv[1], 'w').write(''.join(lines))
)PY";

// The front camera as --view front places it for a cube of n voxels fitted
// to one unit (the volume centred on the origin): 5.5 from the centre,
// looking along +y with +z up. Each pixel's ray is tested against the sphere.
const char* const k_checkSphere = R"PY(
import sys
from PIL import Image
plain = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(np.int32)
shot = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(np.int32)
n = 64
h, w = plain.shape[:2]
aspect = w / h
distance, depth = 5.5, 0.5
focal = (distance - depth) / (max(0.5, 0.5 / aspect) * 1.05)
cols, rows = np.meshgrid(np.arange(w) + 0.5, np.arange(h) + 0.5)
direction = np.stack([(cols - w / 2) / (focal * h / 2), np.ones_like(cols), -(rows - h / 2) / (focal * h / 2)], -1)
origin = np.array([0.0, -distance, 0.0])
c = (CENTRE - n / 2) / n
r = RADIUS / n
oc = origin - c
a = (direction ** 2).sum(-1)
b = 2 * (direction * oc).sum(-1)
disc = b * b - 4 * a * ((oc ** 2).sum() - r * r)
want = disc >= 0
got = np.abs(shot - plain).max(axis=2) > 20
union = (want | got).sum()
iou = (want & got).sum() / union if union else 0
print('ok' if iou >= 0.95 and want.sum() > 500 else 'IoU %.3f of %d expected and %d shown pixels' % (iou, want.sum(), got.sum()))
)PY";
} // namespace

TEST(MeshRender, AnImportedSphereShowsWhereItsRaysMeetIt)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string dir = OrvTest::MakeScratchDir("meshrender");
    ASSERT_EQ(OrvTest::RunPython("import sys, numpy, tifffile\n"
                                 "tifffile.imwrite(sys.argv[1], numpy.zeros((64, 64, 64), numpy.uint8))\n",
                                 {dir + "/empty.tif"})
                  .exitCode,
              0);
    const OrvTest::ProcessResult convert = Orvane("convert " + Q(dir + "/empty.tif") + " -o " + Q(dir + "/p/empty.orv"));
    ASSERT_EQ(convert.exitCode, 0) << convert.output;
    const std::string render = " --size 320x240 --view front --frames 8";
    const OrvTest::ProcessResult plain = Orvane("render " + Q(dir + "/p/empty.orv") + " -o " + Q(dir + "/plain.png") + render);
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    ASSERT_EQ(OrvTest::RunPython(std::string(k_sphere) + k_writeSphere, {dir + "/sphere.obj"}).exitCode, 0);
    const OrvTest::ProcessResult imported = Orvane("mesh " + Q(dir + "/p/empty.orv") + " import " + Q(dir + "/sphere.obj"));
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    const OrvTest::ProcessResult shot =
        Orvane("render " + Q(dir + "/p/empty.orv") + " -o " + Q(dir + "/sphere.png") + render);
    ASSERT_EQ(shot.exitCode, 0) << shot.output;
    EXPECT_EQ(
        OrvTest::RunPython(std::string(k_sphere) + k_checkSphere, {dir + "/plain.png", dir + "/sphere.png"}).output,
        "ok\n");
}
