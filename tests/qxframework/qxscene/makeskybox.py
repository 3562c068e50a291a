#!/usr/bin/python3
"""Writes OUT (a PVR version 3 cube map, python's struct): six 4 x 4 faces in
the order +x, -x, +y, -y, +z, -z, each one solid colour of COLOURS (RRGGBB
words, in face order)."""

import struct
import sys

out, colours = sys.argv[1], sys.argv[2:]
with open(out, "wb") as f:
    f.write(struct.pack("<13I", 0x03525650, 0, 0x61626772, 0x08080808, 0, 0, 4, 4, 1, 1, 6, 1, 0))
    for colour in colours:
        rgb = bytes.fromhex(colour)
        f.write((rgb + b"\xff") * 16)
