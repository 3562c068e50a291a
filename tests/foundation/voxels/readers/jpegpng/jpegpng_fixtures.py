"""PNG and JPEG fixtures and the planes PIL reads from them.

Usage: jpegpng_fixtures.py <output folder>

Writes the pictures and cases.json: each case is one picture, the raster type
the reader must deliver and a .bin file of its expected voxels (x fastest,
channels interleaved, machine byte order). The expectation is what PIL reads
back from the written file. PIL reads 16-bit colour PNGs as 8 bits, so those
few pictures are written here byte by byte and expected to give the array
they were written from.
"""

import json
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image

OUT = sys.argv[1]
rng = np.random.default_rng(11)
TYPES = {("u1", 1): 0, ("u2", 1): 1, ("u1", 2): 3, ("u2", 2): 4, ("u1", 3): 6, ("u2", 3): 7, ("u1", 4): 9,
         ("u2", 4): 10}
cases = []


def path(name):
    return os.path.join(OUT, name)


def expect(name, reader, array):
    array = np.asarray(array)
    channels = 1 if array.ndim == 2 else array.shape[2]
    kind = "u1" if array.dtype.itemsize == 1 else "u2"
    array.astype(np.dtype(kind).newbyteorder("=")).tofile(path(name + ".bin"))
    cases.append({"name": name, "reader": reader, "file": path(name), "type": TYPES[(kind, channels)],
                  "width": array.shape[1], "height": array.shape[0], "raw": path(name + ".bin")})


def write_png(name, array, bit_depth, color_type, palette=None):
    """A PNG written byte by byte: filter 0 rows, one IDAT chunk."""
    height, width = array.shape[:2]
    samples = array.reshape(height, -1)
    rows = []
    for row in samples:
        if bit_depth < 8:
            bits = np.unpackbits(row.astype(np.uint8)[:, None], axis=1)[:, 8 - bit_depth:].ravel()
            data = np.packbits(bits).tobytes()
        elif bit_depth == 8:
            data = row.astype(np.uint8).tobytes()
        else:
            data = row.astype(">u2").tobytes()
        rows.append(b"\0" + data)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, 0))
    if palette is not None:
        png += chunk(b"PLTE", bytes(palette))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b"")
    with open(path(name), "wb") as f:
        f.write(png)


def pil_save(name, image):
    image.save(path(name))
    return Image.open(path(name))


# Grey at every bit depth. Width 10 puts samples 9 and 10 of a 1-bit row in
# its second byte.
bits1 = rng.random((7, 10)) > 0.5
read = pil_save("grey1.png", Image.fromarray(bits1))
expect("grey1.png", "png", np.array(read, dtype=np.uint8) * 255)
for bits in (2, 4):
    write_png("grey%d.png" % bits, rng.integers(0, 2 ** bits, size=(6, 11)), bits, 0)
    expect("grey%d.png" % bits, "png", np.array(Image.open(path("grey%d.png" % bits))))
read = pil_save("grey8.png", Image.fromarray(rng.integers(0, 256, size=(5, 13), dtype=np.uint8)))
expect("grey8.png", "png", np.array(read))
read = pil_save("grey16.png", Image.fromarray(rng.integers(0, 65536, size=(5, 9)).astype(np.uint16)))
# PIL reads 16-bit grey as 32-bit integers.
assert read.mode in ("I", "I;16")
expect("grey16.png", "png", np.array(read).astype(np.uint16))

# Grey with alpha, colour, colour with alpha: 8 bits through PIL, 16 bits
# written here.
for mode, channels, color_type in (("LA", 2, 4), ("RGB", 3, 2), ("RGBA", 4, 6)):
    data = rng.integers(0, 256, size=(6, 7, channels), dtype=np.uint8)
    read = pil_save("%s8.png" % mode, Image.fromarray(data, mode))
    expect("%s8.png" % mode, "png", np.array(read))
    data16 = rng.integers(0, 65536, size=(5, 6, channels)).astype(np.uint16)
    write_png("%s16.png" % mode, data16, 16, color_type)
    expect("%s16.png" % mode, "png", data16)

# Palettes of 1, 2, 4 and 8 bits per index give their colours.
for bits in (1, 2, 4, 8):
    colours = 2 ** bits
    image = Image.fromarray(rng.integers(0, colours, size=(5, 9), dtype=np.uint8), "P")
    image.putpalette(rng.integers(0, 256, size=3 * colours, dtype=np.uint8).tobytes())
    image.save(path("palette%d.png" % bits), bits=bits)
    read = Image.open(path("palette%d.png" % bits))
    assert read.mode == "P"
    expect("palette%d.png" % bits, "png", np.array(read.convert("RGB")))

# JPEG: grey and colour as PIL decodes them. PIL writes CMYK with the Adobe
# marker's inverted samples and inverts them back on reading; the reader
# gives the samples as stored.
read = pil_save("grey.jpg", Image.fromarray(rng.integers(0, 256, size=(16, 19), dtype=np.uint8)))
expect("grey.jpg", "jpeg", np.array(read))
read = pil_save("colour.jpg", Image.fromarray(rng.integers(0, 256, size=(17, 21, 3), dtype=np.uint8)))
expect("colour.jpg", "jpeg", np.array(read))
read = pil_save("cmyk.jpg", Image.fromarray(rng.integers(0, 256, size=(9, 12, 4), dtype=np.uint8), "CMYK"))
assert read.mode == "CMYK" and "adobe" in read.info
expect("cmyk.jpg", "jpeg", 255 - np.array(read))

with open(path("cases.json"), "w") as f:
    json.dump(cases, f, indent=1)
