"""LIF files for the reader, written from the block layout by lifwriter.py,
with the volumes numpy expects of them.

Usage: lif_fixtures.py <output folder>

cases.json: "volumes" (file, size, channels, frames, sampleBytes, expected:
raw samples in frame, z, y, x, channel order), "metadata" (what the reader
reports), "refused" (files an open refuses) and "unreadable" (files that
open but have a time point that cannot be read).
"""

import json
import os
import sys

import numpy as np

# The writer runs first when the tests join it to this script; run alone,
# this script imports it from beside itself.
if "write_lif" not in globals():
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from lifwriter import image_xml, write_lif  # noqa: E402

OUT = sys.argv[1]
rng = np.random.default_rng(132)
cases = {"volumes": [], "metadata": [], "refused": [], "unreadable": []}


def path(name):
    return os.path.join(OUT, name)


def expect(name, volume):
    """volume: (frames, z, y, x, channels)."""
    raw = name.replace(".lif", ".raw")
    with open(path(raw), "wb") as f:
        f.write(np.ascontiguousarray(volume).tobytes())
    cases["volumes"].append({"file": name, "size": [volume.shape[3], volume.shape[2], volume.shape[1]],
                             "channels": volume.shape[4], "frames": volume.shape[0],
                             "sampleBytes": volume.dtype.itemsize, "expected": raw})


def side_by_side(stack):
    """(z, y, x, c) -> bytes with every channel's plane at each z in turn."""
    return np.ascontiguousarray(stack.transpose(0, 3, 1, 2)).tobytes()


# Version 1, one 8-bit channel, rows 511 wide; memory blocks of 0 bytes, then
# one per time point.
v1 = rng.integers(0, 256, size=(2, 3, 5, 511, 1), dtype=np.uint8)
xml = image_xml(1, [(8, None)], [(511, "3.689e-004", None), (5, "1.0e-005", None), (3, "2e-006", None)], 2)
write_lif(path("v1.lif"), xml, [b""] + [side_by_side(v1[t]) for t in range(2)], version=1)
expect("v1.lif", v1)

# Version 2, five 12-bit channels (16-bit samples) side by side per plane;
# four are read.
five = rng.integers(0, 4096, size=(2, 3, 4, 511, 5), dtype=np.uint16).astype("<u2")
xml = image_xml(2, [(12, None)] * 5, [(511, "5.11e-004", None), (4, "4e-006", None), (3, "3e-006", None)], 2)
write_lif(path("five.lif"), xml, [side_by_side(five[t]) for t in range(2)])
expect("five.lif", five[..., :4])

# BytesInc: each channel's whole stack in turn.
stacks = rng.integers(0, 256, size=(1, 5, 6, 7, 3), dtype=np.uint8)
x, y, z = 7, 6, 5
xml = image_xml(2, [(8, c * x * y * z) for c in range(3)], [(x, "7e-6", 1), (y, "6e-6", x), (z, "5e-6", x * y)], 1)
write_lif(path("stacks.lif"), xml, [np.ascontiguousarray(stacks[0].transpose(3, 0, 1, 2)).tobytes()])
expect("stacks.lif", stacks)

# BytesInc: two channels interleaved sample by sample.
pairs = rng.integers(0, 256, size=(1, 2, 3, 9, 2), dtype=np.uint8)
xml = image_xml(2, [(8, 0), (8, 1)], [(9, "9e-6", 2), (3, "3e-6", 18), (2, "2e-6", 54)], 1)
write_lif(path("interleaved.lif"), xml, [pairs[0].tobytes()])
expect("interleaved.lif", pairs)

# Memory blocks of 0, 1000 and 2000 bytes: time point 0 is the first 1000,
# time point 1 the first 1000 of the 2000.
blocks = rng.integers(0, 256, size=3000, dtype=np.uint8).tobytes()
xml = image_xml(1, [(8, None)], [(10, "1e-5", None), (10, "1e-5", None), (10, "1e-5", None)], 2)
write_lif(path("blocks.lif"), xml, [b"", blocks[:1000], blocks[1000:]], version=1)
expect("blocks.lif", np.stack([np.frombuffer(blocks[:1000], np.uint8), np.frombuffer(blocks[1000:2000], np.uint8)])
       .reshape(2, 10, 10, 10, 1))

# A test value of 113: logged, and the file read all the same.
write_lif(path("test113.lif"), image_xml(2, [(8, None)], [(4, "4e-6", None), (2, "2e-6", None), (1, "1e-6", None)]),
          [bytes(range(8))], test=113)
expect("test113.lif", np.arange(8, dtype=np.uint8).reshape(1, 1, 2, 4, 1))

# What the reader reports of small files of one 8 x 2 x 1 plane.
def described(name, channels, dimensions, stamps, version=2, **reported):
    sample = max(r for r, _ in channels)
    nbytes = 1 if sample <= 8 else 2 if sample <= 16 else 4
    write_lif(path(name), image_xml(version, channels, dimensions, stamps), [bytes(16 * nbytes * len(channels))],
              version=version)
    cases["metadata"].append(dict({"file": name}, **reported))


plane = [(512, "3.689e-004", None), (2, "2e-6", None), (1, "1e-6", None)]
described("res8.lif", [(8, None)], plane, 0, dataType=0, channelCount=1, frames=1, size=[512, 2, 1],
          voxel=[3.689e-4 / 512, 1e-6, 1e-6])
described("res12.lif", [(12, None)], plane, 3, dataType=1, channelCount=1, frames=3, size=[512, 2, 1],
          voxel=[3.689e-4 / 512, 1e-6, 1e-6])
described("res16.lif", [(16, None)], plane, 1, version=1, dataType=1, channelCount=1, frames=1, size=[512, 2, 1],
          voxel=[3.689e-4 / 512, 1e-6, 1e-6])
described("res32.lif", [(8, None), (32, None)], plane, 0, dataType=2, channelCount=2, frames=1, size=[512, 2, 1],
          voxel=[3.689e-4 / 512, 1e-6, 1e-6])

# Files an open refuses.
good = image_xml(2, [(8, None)], [(4, "4e-6", None), (2, "2e-6", None), (1, "1e-6", None)])
write_lif(path("version3.lif"), good.replace('Version="2"', 'Version="3"'), [bytes(8)])
cases["refused"].append({"file": "version3.lif", "log": "header version is 3"})
write_lif(path("noversion.lif"), image_xml(header=False, dimensions=[(4, "1", None)] * 3), [bytes(8)])
cases["refused"].append({"file": "noversion.lif", "log": "header version is 0"})
write_lif(path("nochannels.lif"), image_xml(2, [], [(4, "4e-6", None), (2, "2e-6", None), (1, "1e-6", None)]),
          [bytes(8)])
cases["refused"].append({"file": "nochannels.lif", "log": "describes no channels"})
write_lif(path("longxml.lif"), good, [bytes(8)], length=1 << 30)
cases["refused"].append({"file": "longxml.lif", "log": "does not fit in the file"})
write_lif(path("flat.lif"), image_xml(2, [(8, None)], [(4, "4e-6", None), (2, "2e-6", None)]), [bytes(8)])
cases["refused"].append({"file": "flat.lif", "log": "no size along z"})
with open(path("cut-header.lif"), "wb") as f:
    f.write(open(path("v1.lif"), "rb").read()[:6])
cases["refused"].append({"file": "cut-header.lif", "log": "cut short"})
with open(path("cut-xml.lif"), "wb") as f:
    f.write(open(path("v1.lif"), "rb").read()[:200])
cases["refused"].append({"file": "cut-xml.lif", "log": "does not fit in the file"})

# Files that open but cannot be read whole: a third time point without a
# memory block, a last block cut short, and a block smaller than its image.
write_lif(path("threestamps.lif"), image_xml(2, [(8, None)], [(4, "4e-6", None), (2, "2e-6", None),
                                                               (1, "1e-6", None)], 3), [bytes(8), bytes(8)])
cases["unreadable"].append({"file": "threestamps.lif", "frame": 2, "log": "time point 2 has no memory block"})
whole = open(path("v1.lif"), "rb").read()
with open(path("cut-data.lif"), "wb") as f:
    f.write(whole[:-100])
cases["unreadable"].append({"file": "cut-data.lif", "frame": 1, "log": "past the end"})
write_lif(path("small.lif"), good, [bytes(5)])
cases["unreadable"].append({"file": "small.lif", "frame": 0, "log": "past the end"})

with open(path("cases.json"), "w") as f:
    json.dump(cases, f, indent=1)
