# Image files whose headers other programs wrote and this script then
# damaged, one fault each, with what `orvane info` must say of each:
# cases.json lists {"file", "format", "why"}.
#
#   damagedheaders.py FOLDER
import json
import os
import struct
import sys

import mrcfile
import nibabel as nib
import numpy as np
import tifffile
from PIL import Image

folder = sys.argv[1]
cases = []


def path(name):
    return os.path.join(folder, name)


def case(name, data, fmt, why):
    with open(path(name), "wb") as f:
        f.write(data)
    cases.append({"file": path(name), "format": fmt, "why": why})


volume = (np.arange(4 * 3 * 2) % 250).astype(np.uint8).reshape(2, 3, 4)

# NRRD: the header is text; each case changes one line of a sound one.
def nrrd(lines):
    return ("NRRD0004\n" + "".join(line + "\n" for line in lines) + "\n").encode() + volume.tobytes()


sound = ["type: uint8", "dimension: 3", "sizes: 4 3 2", "encoding: raw"]
for name, lines, why in (
        ("sizes.nrrd", ["type: uint8", "dimension: 3", "sizes: 2 x 2", "encoding: raw"],
         'its size "x" is not a whole number'),
        ("dimension.nrrd", ["type: uint8", "dimension: three", "sizes: 4 3 2", "encoding: raw"],
         'its dimension "three" is not a whole number'),
        ("spacings.nrrd", sound + ["spacings: 1 a 1"], 'its spacing "a" is not a number'),
        ("lineskip.nrrd", sound + ["line skip: one"], 'its line skip "one" is not a whole number'),
        ("direction.nrrd", sound + ["space directions: (1,0,0) (0,a,0) (0,0,1)"],
         'its space direction "(0,a,0)" is not a vector such as (1,0,0)'),
        ("encoding.nrrd", sound[:3] + ["encoding: bzip2"], 'its encoding "bzip2" is not read (only raw and gzip are)')):
    case(name, nrrd(lines), "NRRD", why)
case("magic.nrrd", nrrd(sound).replace(b"NRRD0004", b"NRRX0004"), "NRRD",
     'it does not begin with the NRRD magic line ("NRRD0004" or the like)')

# NIfTI: nibabel's files, one of a type no volume here holds.
nib.save(nib.Nifti1Image(np.zeros((3, 2, 2), np.complex64), np.eye(4)), path("complex.nii"))
cases.append({"file": path("complex.nii"), "format": "NIfTI",
              "why": "its data type COMPLEX64 (code 32) is not read"})

# MRC: mrcfile's files with a word of the header changed, or cut short.
with mrcfile.new(path("sound.mrc"), overwrite=True) as m:
    m.set_data(volume.astype(np.int8))
whole = open(path("sound.mrc"), "rb").read()
os.remove(path("sound.mrc"))


def patched(offset, fmt, *values):
    data = bytearray(whole)
    struct.pack_into(fmt, data, offset, *values)
    return bytes(data)


case("mode.mrc", patched(12, "<i", 12), "MRC", "its data mode 12 is not read (modes 0, 1, 2, 6 and 16 are)")
case("width.mrc", patched(0, "<i", -4), "MRC", "its dimensions -4 x 3 x 2 are not all positive")
case("cut.mrc", whole[:-5], "MRC", "it is cut short: it holds %d bytes, its header describes %d" %
     (len(whole) - 5, len(whole)))
case("header.mrc", whole[:300], "MRC", "it is cut short in its 1024-byte header")

# BMP: PIL's file with its bit depth, or its width, changed.
Image.fromarray(volume[0]).save(path("sound.bmp"))
whole = open(path("sound.bmp"), "rb").read()
os.remove(path("sound.bmp"))
case("depth.bmp", patched(28, "<H", 13), "BMP", "unrecognized bit depth")
case("widthbmp.bmp", patched(18, "<i", -7), "BMP", "negative width or height parameter")

# TIFF: tifffile's stack stored in tiles.
tifffile.imwrite(path("tiled.tif"), np.ones((64, 48), np.uint8), tile=(16, 16))
cases.append({"file": path("tiled.tif"), "format": "TIFF",
              "why": "its images are stored in tiles, and only TIFF files stored in strips are read"})

with open(path("cases.json"), "w") as f:
    json.dump(cases, f, indent=1)
