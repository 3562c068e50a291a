#!/usr/bin/python3
"""Pictures for the PNG to PVR converter, and the check of what it wrote.

  pvrtool.py make OUT
      PIL-made PNGs in OUT: rgba.png (7 x 5), rgb.png (6 x 4), palette.png
      (5 x 3, with a transparent entry), grey.png (4 x 4), greyalpha.png
      (3 x 2), tall.png (1 x 6), the cube faces face0..face5.png (8 x 8) and
      odd.png (8 x 4, for a cube of unequal faces).
  pvrtool.py check PVR LEVELS PNG... [-- PVR LEVELS PNG...]...
      Each PVR holds its PNGs (one, or six faces) as 8-bit RGBA with LEVELS
      levels (0: every level down to 1 x 1), each level numpy's 2 x 2 mean of
      the one above rounded half up. Prints what differs; status 1 then.
  pvrtool.py rgba PNG...
      PIL's RGBA bytes of each PNG into PNG + ".rgba"."""

import os
import struct
import sys

import numpy as np
from PIL import Image


def make(out):
    rng = np.random.RandomState(3)
    def save(name, array, mode):
        Image.fromarray(array, mode).save(os.path.join(out, name))
    save("rgba.png", rng.randint(0, 256, (5, 7, 4), dtype=np.uint8), "RGBA")
    save("rgb.png", rng.randint(0, 256, (4, 6, 3), dtype=np.uint8), "RGB")
    save("grey.png", rng.randint(0, 256, (4, 4), dtype=np.uint8), "L")
    save("greyalpha.png", rng.randint(0, 256, (2, 3, 2), dtype=np.uint8), "LA")
    save("tall.png", rng.randint(0, 256, (6, 1, 4), dtype=np.uint8), "RGBA")
    palette = Image.fromarray(rng.randint(0, 4, (3, 5), dtype=np.uint8), "P")
    palette.putpalette([255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30])
    palette.save(os.path.join(out, "palette.png"), transparency=2)
    for face in range(6):
        save("face%d.png" % face, rng.randint(0, 256, (8, 8, 4), dtype=np.uint8), "RGBA")
    save("odd.png", rng.randint(0, 256, (4, 8, 4), dtype=np.uint8), "RGBA")


def half(level):
    h, w = level.shape[:2]
    sy = 2 if h > 1 else 1
    sx = 2 if w > 1 else 1
    nh, nw = max(h // 2, 1), max(w // 2, 1)
    blocks = level[:nh * sy, :nw * sx].astype(np.uint32).reshape(nh, sy, nw, sx, 4)
    count = sy * sx
    return ((blocks.sum(axis=(1, 3)) + count // 2) // count).astype(np.uint8)


def check(path, levels, pngs):
    data = open(path, "rb").read()
    fields = struct.unpack("<13I", data[:52])
    faces = [np.asarray(Image.open(p).convert("RGBA")) for p in pngs]
    h, w = faces[0].shape[:2]
    if levels == 0:
        levels = int(np.floor(np.log2(max(w, h)))) + 1
    expected = (0x03525650, 0, 0x61626772, 0x08080808, 0, 0, h, w, 1, 1, len(faces), levels, 0)
    problems = []
    if fields != expected:
        problems.append("header %s, expected %s" % (fields, expected))
    body = b""
    for level in range(levels):
        if level > 0:
            faces = [half(face) for face in faces]
        body += b"".join(face.tobytes() for face in faces)
    if data[52:] != body:
        problems.append("payload of %d bytes differs from the expected %d" % (len(data) - 52, len(body)))
    for problem in problems:
        print(path + ": " + problem)
    return 1 if problems else 0


if sys.argv[1] == "make":
    make(sys.argv[2])
elif sys.argv[1] == "check":
    failed = 0
    job = []
    for word in sys.argv[2:] + ["--"]:
        if word == "--":
            failed |= check(job[0], int(job[1]), job[2:])
            job = []
        else:
            job.append(word)
    sys.exit(failed)
elif sys.argv[1] == "rgba":
    for png in sys.argv[2:]:
        with open(png + ".rgba", "wb") as f:
            f.write(Image.open(png).convert("RGBA").tobytes())
