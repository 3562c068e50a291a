"""Checks a project converted from one of ballscans.py's files: the sizes,
unit, orientation and rescale its store holds against what the independent
readers said (expected.json), and that the ball is round in its pictures.

Usage: realunits.py <root> <name in expected.json> <project.ovm> <shot.png>...
Prints one line per problem, or "ok".
"""

import json
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import projectstore  # noqa: E402
from projectstore import METRES  # noqa: E402

root, name, ovm, shots = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
want = json.load(open(os.path.join(root, "expected.json")))[name]
problems = []
kv = projectstore.read_store(ovm)


def floats(key, count):
    value = projectstore.floats(kv, key, count)
    if value is None:
        problems.append("%s: %r" % (key, kv.get(key.encode())))
    return value


size = floats("voxelSize", 3)
unit = projectstore.voxel_unit(kv)
if unit not in METRES:
    problems.append("unit %r" % unit)
elif size is not None:
    stored = size * METRES[unit]
    given = np.array(want["size"]) * METRES[want["unit"]]
    if not np.allclose(stored, given, rtol=1e-4):
        problems.append("size %s %s, want %s %s" % (size.tolist(), unit, want["size"], want["unit"]))

if "affine" in want:
    # Stored with the matrix's column j holding row j of the affine.
    affine = floats("NIfTIAffineTransform", 16)
    if affine is not None and not np.allclose(affine.reshape(4, 4), np.array(want["affine"]), atol=1e-4):
        problems.append("orientation %s, want %s" % (affine.reshape(4, 4).round(4).tolist(), want["affine"]))
elif b"NIfTIAffineTransform" in kv:
    problems.append("an orientation the source does not give")

if "rescale" in want:
    rescale = floats("DCMBiasAndScale", 4)
    if rescale is not None and not np.allclose(rescale[:2], want["rescale"]):
        problems.append("rescale %s, want %s" % (rescale[:2].tolist(), want["rescale"]))

# The ball's footprint: pixels above the midpoint of background and object.
for shot in shots:
    picture = np.asarray(Image.open(shot).convert("L")).astype(float)
    background = np.median(picture[:8, :8])
    shown = picture > (background + picture.max()) / 2
    ys, xs = np.nonzero(shown)
    if picture.max() - background < 40 or len(xs) == 0:
        problems.append("%s: no ball" % os.path.basename(shot))
        continue
    aspect = (ys.max() - ys.min() + 1) / (xs.max() - xs.min() + 1)
    if abs(aspect - 1) > 0.1:
        problems.append("%s: footprint height/width %.3f" % (os.path.basename(shot), aspect))

print("\n".join(problems) or "ok")
