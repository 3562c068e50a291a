"""Checks a project converted from one of ballscans.py's files: the sizes,
unit, orientation and rescale its store holds against what the independent
readers said (expected.json), and that the ball is round in its pictures.

Usage: realunits.py <root> <name in expected.json> <project.ovm> <shot.png>...
Prints one line per problem, or "ok".
"""

import json
import os
import struct
import sys
import tempfile
import zipfile

import numpy as np
import plyvel
from PIL import Image

root, name, ovm, shots = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
want = json.load(open(os.path.join(root, "expected.json")))[name]
problems = []

folder = tempfile.mkdtemp()
zipfile.ZipFile(ovm).extractall(folder)
store = next(r for r, _, files in os.walk(folder) if "CURRENT" in files)
db = plyvel.DB(store, create_if_missing=False)
kv = dict(db.iterator())
db.close()


def floats(key, count):
    value = kv.get(key.encode())
    if value is None or len(value) != 4 * count:
        problems.append("%s: %r" % (key, value))
        return None
    return np.array(struct.unpack("<%df" % count, value))


METRES = {"m": 1.0, "cm": 1e-2, "mm": 1e-3, "\u00b5m": 1e-6, "nm": 1e-9, "\u00c5": 1e-10}
size = floats("voxelSize", 3)
unit = kv.get(b"voxelUnit", b"")
unit = unit[4:4 + struct.unpack_from("<i", unit)[0]].decode("latin-1") if unit else ""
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
