"""BMP fixtures and the planes expected from them.

Usage: bmp_fixtures.py <output folder>

Writes the bitmaps and cases.json. "read" cases give a .bin file of the
expected 8-bit plane (x fastest): the integer mean of red, green and blue of
each pixel as PIL reads it. 16-bit pictures expand each 5-bit colour by a
left shift of 3, where PIL scales to 255; their expectation is computed here
from the 16-bit values written. "refused" cases name the reason the codec
gives.
"""

import json
import os
import struct
import sys

import numpy as np
from PIL import Image

OUT = sys.argv[1]
rng = np.random.default_rng(5)
cases = {"read": [], "refused": []}


def path(name):
    return os.path.join(OUT, name)


def mean_of(rgb):
    return (rgb[..., :3].astype(np.int64).sum(axis=2) // 3).astype(np.uint8)


def expect(name, plane, voxel=(264.55, 264.55, 1), unit="\xb5m"):
    plane.tofile(path(name + ".bin"))
    cases["read"].append({"file": path(name), "raw": path(name + ".bin"), "width": plane.shape[1],
                          "height": plane.shape[0], "voxelSize": list(voxel),
                          "unitHex": unit.encode("latin-1").hex()})


def write_bmp(name, bits, width, height, rows, table=b"", compression=0, header_size=40, ppm=(3780, 3780),
              masks=b""):
    """rows: the stored rows, bottom row first, each already padded."""
    data = b"".join(rows)
    offset = 14 + header_size + len(masks) + len(table)
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression, len(data), ppm[0], ppm[1],
                       0, 0)
    info += b"\0" * (header_size - 40)
    header = struct.pack("<HIHHI", 0x4D42, offset + len(data), 0, 0, offset)
    with open(path(name), "wb") as f:
        f.write(header + info + masks + table + data)


def padded(row):
    return row + b"\0" * ((4 - len(row) % 4) % 4)


# Through PIL: 1, 8 (grey and palette), 24 and 32 bits, odd widths.
image = Image.fromarray(rng.random((9, 13)) > 0.5)
image.save(path("bits1.bmp"))
for mode, name in (("L", "grey8.bmp"), ("RGB", "rgb24.bmp"), ("RGBA", "rgba32.bmp")):
    shape = (7, 11) if mode == "L" else (7, 11, len(mode))
    Image.fromarray(rng.integers(0, 256, size=shape, dtype=np.uint8), mode).save(path(name))
palette = Image.fromarray(rng.integers(0, 256, size=(6, 5), dtype=np.uint8), "P")
palette.putpalette(rng.integers(0, 256, size=768, dtype=np.uint8).tobytes())
palette.save(path("palette8.bmp"))
for name in ("bits1.bmp", "grey8.bmp", "palette8.bmp", "rgb24.bmp", "rgba32.bmp"):
    expect(name, mean_of(np.array(Image.open(path(name)).convert("RGB"))))

# 4 bits, written here, read by PIL.
indices = rng.integers(0, 16, size=(5, 7))
table = rng.integers(0, 256, size=(16, 4), dtype=np.uint8)
rows = [padded(bytes((a << 4) | b for a, b in zip(r[0::2], list(r[1::2]) + [0]))) for r in indices[::-1]]
write_bmp("bits4.bmp", 4, 7, 5, rows, table.tobytes())
expect("bits4.bmp", mean_of(np.array(Image.open(path("bits4.bmp")).convert("RGB"))))

# A version 5 header (124 bytes) before an 8-bit colour table.
indices = rng.integers(0, 256, size=(4, 6))
table = rng.integers(0, 256, size=(256, 4), dtype=np.uint8)
write_bmp("v5.bmp", 8, 6, 4, [padded(bytes(r.tolist())) for r in indices[::-1]], table.tobytes(), header_size=124)
expect("v5.bmp", mean_of(np.array(Image.open(path("v5.bmp")).convert("RGB"))))

# 16 bits: 5-5-5 by default, 5-6-5 through bit fields.
values = rng.integers(0, 1 << 15, size=(3, 5))
values[0, 0] = 0x7FFF
write_bmp("rgb555.bmp", 16, 5, 3, [padded(struct.pack("<5H", *r)) for r in values[::-1]])
rgb = np.stack([(values >> 10 & 31) << 3, (values >> 5 & 31) << 3, (values & 31) << 3], axis=-1)
expect("rgb555.bmp", mean_of(rgb))
values = rng.integers(0, 1 << 16, size=(3, 6))
masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
write_bmp("rgb565.bmp", 16, 6, 3, [padded(struct.pack("<6H", *r)) for r in values[::-1]], compression=3,
          masks=masks)
rgb = np.stack([(values >> 11 & 31) << 3, (values >> 6 & 31) << 3, (values & 31) << 3], axis=-1)
expect("rgb565.bmp", mean_of(rgb))

# The two pixels of the mean's rounding: (10, 20, 31) gives 20, (255, 255, 254) gives 254.
write_bmp("mean.bmp", 24, 2, 1, [padded(bytes([31, 20, 10, 254, 255, 255]))])
expect("mean.bmp", np.array([[20, 254]], np.uint8))

# Resolutions.
for name, ppm, voxel, unit in (("ppm0.bmp", (0, 3780), (1, 1, 1), ""),
                               ("ppm_nm.bmp", (2000000, 4000000), (500, 250, 1), "nm"),
                               ("ppm_mm.bmp", (500, 250), (2, 4, 1), "mm"),
                               ("ppm_m.bmp", (1, 1), (1, 1, 1), "")):
    write_bmp(name, 24, 1, 1, [padded(bytes([1, 2, 3]))], ppm=ppm)
    expect(name, np.array([[2]], np.uint8), voxel, unit)

# Refused pictures.
def refuse(name, reason):
    cases["refused"].append({"file": path(name), "reason": reason})


write_bmp("rle.bmp", 8, 2, 2, [b"\0\0\0\0"] * 2, bytes(1024), compression=1)
refuse("rle.bmp", "file is (RLE) compressed. EasyBMP does not support compression.")
write_bmp("os2.bmp", 24, 2, 2, [bytes(8)] * 2, compression=7)
refuse("os2.bmp", "file is an unsupported format.(bmih.biCompression = 7). The file may be an old OS2 bitmap or "
                  "corrupted.")
write_bmp("fields32.bmp", 32, 2, 2, [bytes(8)] * 2, compression=3, masks=bytes(12))
refuse("fields32.bmp", "file uses bit fields and is not a 16-bit file. This is not supported.")
write_bmp("bits2.bmp", 2, 2, 2, [bytes(4)] * 2, bytes(16))
refuse("bits2.bmp", "unrecognized bit depth.")
write_bmp("topdown.bmp", 24, 2, -2, [bytes(8)] * 2)
refuse("topdown.bmp", "negative width or height parameter.")
write_bmp("table16.bmp", 8, 2, 2, [bytes(4)] * 2, bytes(64))
refuse("table16.bmp", "color table under-specified")
write_bmp("cut.bmp", 24, 4, 4, [bytes(12)] * 2)
refuse("cut.bmp", "could not read proper amount of data.")
with open(path("text.bmp"), "wb") as f:
    f.write(b"GIF89a and then some more bytes of something else entirely")
refuse("text.bmp", "not a Windows BMP file")
with open(path("short.bmp"), "wb") as f:
    f.write(b"BM\0\0\0\0\0\0")
refuse("short.bmp", "file is corrupted")

with open(path("cases.json"), "w") as f:
    json.dump(cases, f, indent=1)
