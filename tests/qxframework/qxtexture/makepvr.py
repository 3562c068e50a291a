#!/usr/bin/python3
"""Writes PVR version 3 test textures with python's struct into OUT, and
beside them what each image must read back as:

  manifest.txt   one line per image:
                 PVR LEVEL FACE WIDTH HEIGHT OFFSET SIZE PAYLOAD DECODED
                 (OFFSET: of the image's bytes in the file; PAYLOAD: its bytes;
                 DECODED: for DXT images PIL's RGBA decoding of the same blocks
                 saved as a DDS file, else "-")
  broken files   bad-version.pvr, flags1.pvr, unknown-format.pvr,
                 width1.pvr (1 x 64, header says 7 levels, holds 7)

Usage: makepvr.py OUT"""

import io
import os
import struct
import sys

import numpy as np
from PIL import Image

OUT = sys.argv[1]
VERSION = 0x03525650
RGBA8 = (0x61626772, 0x08080808)
DXT1 = (7, 0)
DXT5 = (11, 0)
rng = np.random.RandomState(7)
manifest = []


def header(fmt, width, height, faces, levels, meta=b"", flags=0, version=VERSION, colour=0):
    return struct.pack("<13I", version, flags, fmt[0], fmt[1], colour, 0, height, width, 1, 1, faces, levels,
                       len(meta)) + meta


def image_size(fmt, w, h):
    if fmt == RGBA8:
        return w * h * 4
    return ((w + 3) // 4) * ((h + 3) // 4) * (8 if fmt == DXT1 else 16)


def dds(fourcc, w, h, blocks):
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000
    pixel_format = struct.pack("<II4sIIIII", 32, 0x4, fourcc, 0, 0, 0, 0, 0)
    head = struct.pack("<IIIIIII", 124, flags, h, w, len(blocks), 0, 0) + b"\0" * 44 + pixel_format + \
        struct.pack("<IIIII", 0x1000, 0, 0, 0, 0)
    return b"DDS " + head + blocks


def texture(name, fmt, width, height, faces, levels, meta=b""):
    """Random images for every level and face, written as NAME.pvr."""
    body = b""
    offset = 52 + len(meta)
    for level in range(levels):
        w = max(width >> level, 1)
        h = max(height >> level, 1)
        for face in range(faces):
            size = image_size(fmt, w, h)
            payload = rng.randint(0, 256, size, dtype=np.uint8).tobytes()
            stem = "%s.%d.%d" % (name, level, face)
            with open(os.path.join(OUT, stem + ".payload"), "wb") as f:
                f.write(payload)
            decoded = "-"
            if fmt != RGBA8:
                picture = Image.open(io.BytesIO(dds(b"DXT1" if fmt == DXT1 else b"DXT5", w, h, payload)))
                decoded = stem + ".decoded"
                with open(os.path.join(OUT, decoded), "wb") as f:
                    f.write(picture.convert("RGBA").tobytes())
            manifest.append("%s.pvr %d %d %d %d %d %d %s.payload %s" % (name, level, face, w, h, offset, size, stem,
                                                                        decoded))
            body += payload
            offset += size
    with open(os.path.join(OUT, name + ".pvr"), "wb") as f:
        f.write(header(fmt, width, height, faces, levels, meta) + body)


texture("rgba-odd", RGBA8, 5, 3, 1, 1)
texture("rgba-mips", RGBA8, 8, 6, 1, 4)
texture("rgba-cube", RGBA8, 4, 4, 6, 3)
texture("rgba-meta", RGBA8, 4, 2, 1, 2, meta=b"META" + bytes(range(12)))
texture("dxt1-mips", DXT1, 16, 8, 1, 5)
texture("dxt5-256", DXT5, 256, 256, 1, 9)
texture("dxt5-cube", DXT5, 8, 8, 6, 1)

with open(os.path.join(OUT, "manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")

pixels = rng.randint(0, 256, 4 * 4 * 4, dtype=np.uint8).tobytes()
with open(os.path.join(OUT, "bad-version.pvr"), "wb") as f:
    f.write(header(RGBA8, 4, 4, 1, 1, version=0x03525651) + pixels)
with open(os.path.join(OUT, "flags1.pvr"), "wb") as f:
    f.write(header(RGBA8, 4, 4, 1, 1, flags=1) + pixels)
with open(os.path.join(OUT, "unknown-format.pvr"), "wb") as f:
    f.write(header((3, 0), 4, 4, 1, 2) + pixels)
column = b"".join(rng.randint(0, 256, max(64 >> level, 1) * 4, dtype=np.uint8).tobytes() for level in range(7))
with open(os.path.join(OUT, "width1.pvr"), "wb") as f:
    f.write(header(RGBA8, 1, 64, 1, 7) + column)
with open(os.path.join(OUT, "width1.payload"), "wb") as f:
    f.write(column[:64 * 4])
