"""CZI files for the reader, written from the segment layout by cziwriter.py,
with the volumes numpy expects of them.

Usage: czireader_fixtures.py <output folder>

cases.json: "volumes" (file, size, channels, frames, sampleBytes, expected:
raw samples in frame, z, y, x, channel order), "metadata" (what the reader
reports of small files), "refused" (files an open must refuse) and "mosaic"
(positions inside mosaic.czi).
"""

import json
import os
import sys

import numpy as np

# The writer runs first when the tests join it to this script; run alone,
# this script imports it from beside itself.
if "write_czi" not in globals():
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from cziwriter import metadata_xml, pixel_bytes, write_czi  # noqa: E402

OUT = sys.argv[1]
rng = np.random.default_rng(130)
cases = {"volumes": [], "metadata": [], "refused": []}


def path(name):
    return os.path.join(OUT, name)


def expect(name, volume, channels, frames):
    """volume: (frames, z, y, x, channels)."""
    raw = name.replace(".czi", ".raw")
    with open(path(raw), "wb") as f:
        f.write(np.ascontiguousarray(volume).tobytes())
    cases["volumes"].append({"file": name, "size": [volume.shape[3], volume.shape[2], volume.shape[1]],
                             "channels": channels, "frames": frames, "sampleBytes": volume.dtype.itemsize,
                             "expected": raw})


# mosaic.czi: two tiles per plane (X starts 1000 and 1512, 512 wide, rows of
# 7 from Y 40), three 16-bit channels, two time points, three planes. One
# sub-block carries 100 bytes of metadata; one directory entry has no
# dimensions.
volume = rng.integers(0, 65536, size=(2, 3, 7, 1024, 3), dtype=np.uint16)
tiles = []
for t in range(2):
    for c in range(3):
        for z in range(3):
            for half, x in enumerate((1000, 1512)):
                tile = volume[t, z:z + 1, :, half * 512:(half + 1) * 512, c].astype("<u2")
                tiles.append({"dims": [("X", x, 512), ("Y", 40, 7), ("Z", z, 1), ("C", c, 1), ("T", t, 1)],
                              "pixels": pixel_bytes(tile)})
tiles[5]["metadata"] = b"\xab" * 100
tiles.insert(9, {"dims": [], "entry_dims": 0})
xml = metadata_xml((1024, 7, 3), channels=3, frames=2, pixel_type="Gray16", names=["DAPI", "GFP", "mCherry"],
                   distances={"X": "1.5e-07", "Y": "2.5E-07"})
where = write_czi(path("mosaic.czi"), xml, tiles)
expect("mosaic.czi", volume, 3, 2)
cases["mosaic"] = {"file": "mosaic.czi", "metadataSubBlock": where["subblocks"][5], "pixels": where["pixels"][5],
                   "size": where["size"], "directory": where["directory"], "metadataSegment": where["metadata"],
                   "lastPixels": where["pixels"][-1]}

# edges.czi, 8-bit, 2 planes, 3 time points: overlapping tiles (the later
# wins), a two-plane sub-block (rows y by y, each with both planes), a
# sub-block of twelve dimension entries, a time entry of start 2 and size 2,
# huge channel and time sizes, and sub-blocks that are left out: compressed,
# of a reduced pyramid level, with two entries, with no time entry, and of a
# channel the metadata does not have.
frames, depth, height, width = 3, 2, 6, 12
edges = np.zeros((frames, depth, height, width, 1), dtype=np.uint8)
tiles = []


def tile(x, y, z, shape, t=0, c=0, extra=(), t_size=1, c_size=1, paint=True, **options):
    samples = rng.integers(1, 256, size=shape, dtype=np.uint8)
    dims = [("X", x, shape[2]), ("Y", y, shape[1]), ("Z", z, shape[0]), ("C", c, c_size), ("T", t, t_size)]
    dims += list(extra)
    tiles.append(dict({"dims": dims, "pixels": pixel_bytes(samples)}, **options))
    if paint:
        edges[t, z:z + shape[0], y:y + shape[1], x:x + shape[2], 0] = samples


tile(0, 0, 0, (1, 5, 6))
tile(3, 2, 0, (1, 4, 6))                      # overlaps the first: wins there
tile(0, 0, 0, (1, 6, 4), compression=1, paint=False)
tile(0, 0, 0, (1, 6, 8), paint=False)
tiles[-1]["dims"][0] = ("X", 0, 8, 4)         # stored 4 of 8: a reduced level
tile(6, 0, 0, (2, 3, 5), t=1)                 # two planes in one sub-block
tile(9, 3, 1, (1, 2, 3), t=0, extra=[("S", 0, 1), ("M", 0, 1), ("B", 0, 1), ("H", 0, 1), ("I", 0, 1),
                                      ("R", 0, 1), ("V", 0, 1)])
tile(0, 4, 1, (1, 2, 5), t=2, t_size=2)       # registered under 2 and 3, placed in 2
tile(2, 0, 1, (1, 3, 3), t=0, t_size=0x7FFFFFFF, c_size=0x7FFFFFFF)
tiles.append({"dims": [("X", 0, 2), ("Y", 0, 2)], "pixels": b"\xff" * 4})
tiles.append({"dims": [("X", 0, 2), ("Y", 0, 2), ("Z", 0, 1)], "pixels": b"\xff" * 4})
tile(0, 0, 0, (1, 2, 2), c=1, paint=False)    # SizeC is 1
tiles.insert(3, {"dims": [], "entry_dims": 0})
write_czi(path("edges.czi"), metadata_xml((width, height, depth), channels=1, frames=frames), tiles)
expect("edges.czi", edges, 1, frames)
cases["edges"] = {"compressed": 1, "pyramid": 1, "malformed": 2}

# Metadata read from small files with one 2 x 2 tile each.
def small(name, xml, sample="u1", dims=None, expect_case=None):
    samples = np.arange(1, 5, dtype=sample).reshape(1, 2, 2)
    write_czi(path(name), xml, [{"dims": dims or [("X", 0, 2), ("Y", 0, 2), ("Z", 0, 1), ("C", 0, 1),
                                                   ("T", 0, 1)], "pixels": pixel_bytes(samples.astype("<" + sample))}])
    cases["metadata"].append(dict({"file": name}, **expect_case))


small("gray16.czi", metadata_xml((2, 2, 1), channels=1, frames=1, pixel_type="Gray16",
                                 distances={"X": "1.5e-07", "Y": "1e-6", "Z": "2e-6"}), "u2",
      expect_case={"dataType": 1, "channels": 1, "frames": 1, "size": [2, 2, 1], "voxel": [0.15, 1.0, 2.0]})
small("gray32.czi", metadata_xml((2, 2, 1), pixel_type="Gray32", distances={"X": "1.5e-07"}), "u4",
      expect_case={"dataType": 2, "channels": 1, "frames": 1, "size": [2, 2, 1], "voxel": [0.15, 0.0, 1.0]})
small("lowercase.czi", metadata_xml((2, 2, 1), pixel_type="gray16"),
      expect_case={"dataType": 0, "channels": 1, "frames": 1, "size": [2, 2, 1], "voxel": [0.0, 0.0, 1.0]})
small("nopixeltype.czi", metadata_xml((2, 2, 1), pixel_type=None, size_z=False),
      expect_case={"dataType": 0, "channels": 1, "frames": 1, "size": [2, 2, 1], "voxel": [0.0, 0.0, 1.0]})
small("sixchannels.czi", metadata_xml((2, 2, 0), channels=6, frames=4, names=list("ABCDEF")),
      expect_case={"dataType": 0, "channels": 4, "frames": 4, "size": [2, 2, 1], "voxel": [0.0, 0.0, 1.0],
                   "names": list("ABCDEF")})
# A sub-block of 3 planes where the metadata has none: one plane is read.
write_czi(path("flat.czi"), metadata_xml((2, 2, 0)),
          [{"dims": [("X", 0, 2), ("Y", 0, 2), ("Z", 0, 3), ("C", 0, 1), ("T", 0, 1)],
            "pixels": pixel_bytes(np.arange(12, dtype=np.uint8).reshape(3, 2, 2))}])
cases["metadata"].append({"file": "flat.czi", "dataType": 0, "channels": 1, "frames": 1, "size": [2, 2, 1],
                          "voxel": [0.0, 0.0, 1.0]})

# Files an open refuses.
plain = [{"dims": [("X", 0, 2), ("Y", 0, 2), ("Z", 0, 1), ("C", 0, 1), ("T", 0, 1)], "pixels": b"\x01\x02\x03\x04"}]
write_czi(path("directoryfirst.czi"), metadata_xml((2, 2, 1)), plain, first=b"ZISRAWDIRECTORY")
cases["refused"].append({"file": "directoryfirst.czi", "log": "WARNING: Input file does not start with a ZISRAWFILE"})
where = write_czi(path("nodirectory.czi"), metadata_xml((2, 2, 1)), plain)
data = bytearray(open(path("nodirectory.czi"), "rb").read())
data[32 + 52:32 + 60] = bytes(8)
open(path("nodirectory.czi"), "wb").write(data)
cases["refused"].append({"file": "nodirectory.czi", "log": "WARNING: Missing subblock position."})
compressed = [dict(plain[0], compression=2)]
write_czi(path("compressedonly.czi"), metadata_xml((2, 2, 1)), compressed)
cases["refused"].append({"file": "compressedonly.czi", "log": "1 compressed sub-blocks are left out"})
write_czi(path("empty.czi"), metadata_xml((2, 2, 1)), [])
cases["refused"].append({"file": "empty.czi", "log": "holds no sub-block this reader can read"})
# A plane count of 2^31 - 1 claims pixels far past the end of the file.
write_czi(path("deep.czi"), metadata_xml((2, 2, 2147483647)),
          [{"dims": [("X", 0, 2), ("Y", 0, 2), ("Z", 0, 0x7FFFFFFF), ("C", 0, 1), ("T", 0, 1)],
            "pixels": b"\x01\x02\x03\x04"}])
cases["refused"].append({"file": "deep.czi", "log": "pixels of sub-block 0 would end past its end"})
# mosaic.czi cut short in its file header, its metadata, a sub-block's
# pixels and its directory.
whole = open(path("mosaic.czi"), "rb").read()
m = cases["mosaic"]
for name, length, log in (("cut-header.czi", 60, "cut short"),
                          ("cut-metadata.czi", m["metadataSegment"] + 100, "cut short"),
                          ("cut-pixels.czi", m["directory"] - 1000, "cut short"),
                          ("cut-directory.czi", m["size"] - 10, "cut short")):
    open(path(name), "wb").write(whole[:length])
    cases["refused"].append({"file": name, "log": log})

with open(path("cases.json"), "w") as f:
    json.dump(cases, f, indent=1)
